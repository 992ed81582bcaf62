// Test helper run under Wine: another process that holds a file open, as a scanner or an
// installer writing beside the launcher does.
//   sharehold <file> <access> <share> <record> <until> [<box>]
// <access> is "r" (GENERIC_READ) or "rw" (GENERIC_READ | GENERIC_WRITE); <share> is the share
// mode as letters, any of "r", "w" and "d" (read, write, delete), or "-" for none. Appends
// "HELD" to <record> once the file is open (or "NOT HELD <error code>" and exits 1), keeps it open
// until <until> exists (at most 120 s, then "UNRELEASED"), closes it and appends "RELEASED".
// With <box>, it first waits (at most 30 s) for a visible dialog box whose text holds <box> (a
// box the harness leaves open), opens the file, and only then presses the box's OK: so a program
// already running meets the file held at the step after that box. Without the box's coming it
// appends "NO BOX" and exits 1.
#include <windows.h>

#include <cstdio>
#include <cstring>

static void Append(const char* record, const char* line) {
    // The test reads the record while this appends: every open shares everything.
    HANDLE file = CreateFileA(record, FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line, (DWORD)strlen(line), &written, NULL);
    WriteFile(file, "\r\n", 2, &written, NULL);
    CloseHandle(file);
}

struct BoxSearch {
    const char* text;
    HWND found;
};

static BOOL CALLBACK FindLabel(HWND label, LPARAM param) {
    BoxSearch* search = (BoxSearch*)param;
    char text[512];
    if (GetWindowTextA(label, text, sizeof text) > 0 && strstr(text, search->text) != NULL)
        search->found = GetParent(label);
    return search->found == NULL;
}

static HWND AwaitBox(const char* text) {
    BoxSearch search = {text, NULL};
    for (int wait = 0; wait < 1500 && search.found == NULL; wait++) {
        for (HWND box = FindWindowExA(NULL, NULL, "#32770", NULL); box && !search.found;
             box = FindWindowExA(NULL, box, "#32770", NULL)) {
            if (IsWindowVisible(box))
                EnumChildWindows(box, FindLabel, (LPARAM)&search);
        }
        if (search.found == NULL)
            Sleep(20);
    }
    return search.found;
}

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7)
        return 2;
    HWND box = NULL;
    if (argc == 7 && (box = AwaitBox(argv[6])) == NULL) {
        Append(argv[4], "NO BOX");
        return 1;
    }
    DWORD access = strcmp(argv[2], "rw") == 0 ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    DWORD share = 0;
    for (const char* c = argv[3]; *c; c++)
        share |= *c == 'r'   ? FILE_SHARE_READ
                 : *c == 'w' ? FILE_SHARE_WRITE
                 : *c == 'd' ? FILE_SHARE_DELETE
                             : 0;
    HANDLE held = CreateFileA(argv[1], access, share, NULL, OPEN_EXISTING, 0, NULL);
    if (held == INVALID_HANDLE_VALUE) {
        char line[64];
        snprintf(line, sizeof line, "NOT HELD %lu", GetLastError());
        Append(argv[4], line);
        if (box != NULL)
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        return 1;
    }
    Append(argv[4], "HELD");
    if (box != NULL)
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    int wait = 0;
    for (; wait < 6000 && GetFileAttributesA(argv[5]) == INVALID_FILE_ATTRIBUTES; wait++)
        Sleep(20);
    if (wait == 6000)
        Append(argv[4], "UNRELEASED");
    CloseHandle(held);
    Append(argv[4], "RELEASED");
    return 0;
}
