// The demo installer: a stand-in for a package's SETUP.EXE that shows what it was started with.
// It shows one message box titled "Demo installer" with its command line and its current
// directory, then exits with 0. It installs nothing.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char folder[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder)
        lstrcpyA(folder, "(unknown)");
    const char* commandLine = GetCommandLineA();
    const char* parts[] = {"Command line:\n", commandLine, "\n\nCurrent directory:\n", folder};
    int size = 1;
    for (const char* part : parts)
        size += lstrlenA(part);
    char* text = (char*)HeapAlloc(GetProcessHeap(), 0, size);
    if (text == NULL)
        return 0;
    text[0] = '\0';
    for (const char* part : parts)
        lstrcatA(text, part);
    MessageBoxA(NULL, text, "Demo installer", MB_OK | MB_ICONINFORMATION);
    HeapFree(GetProcessHeap(), 0, text);
    return 0;
}
