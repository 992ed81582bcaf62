// Benchmark floor run under Wine: the least a launcher must do for a silent run into a named
// folder. It creates the work folder and starts the launcher's three children one after another
// with the launcher's own launch profiles and command lines, each awaited on its primary thread:
// the extraction tool (new minimised console titled "Unzip Files", 0x830), the installer and
// PostProcess.cmd (titled "External Program", CREATE_DEFAULT_ERROR_MODE). Nothing else: no tags,
// no version check, no option parsing.
//
// A GUI program with no console, as the launcher is, so its console children get a console of
// their own as the launcher's do.
//
// Usage: floor <package folder> <work folder>. Exits 1, as the launcher does, when all three
// were started; 2 when one could not be.
#include <windows.h>

#include <cstdio>

static int Start(char* commandLine, const char* directory, int extraction) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.lpTitle = (LPSTR)(extraction ? "Unzip Files" : "External Program");
    startup.dwFlags = extraction ? STARTF_USESHOWWINDOW : 0;
    startup.wShowWindow = extraction ? SW_MINIMIZE : 0;
    SECURITY_ATTRIBUTES process = {sizeof process, NULL, FALSE};
    SECURITY_ATTRIBUTES thread = {sizeof thread, NULL, TRUE};
    PROCESS_INFORMATION child = {};
    DWORD flags = extraction ? CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_SEPARATE_WOW_VDM
                             : CREATE_DEFAULT_ERROR_MODE;
    if (!CreateProcessA(NULL, commandLine, extraction ? NULL : &process,
                        extraction ? NULL : &thread, FALSE, flags, NULL, directory, &startup,
                        &child))
        return 0;
    WaitForSingleObject(child.hThread, INFINITE);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const char* package = argv[1];
    const char* work = argv[2];
    char command[1024];
    CreateDirectoryA(work, NULL);
    snprintf(command, sizeof command, "%s\\unzip.exe \"%s\\package.zip\" -d %s", package, package,
             work);
    if (!Start(command, package, 1))
        return 2;
    snprintf(command, sizeof command, "%s\\SETUP.EXE -s -SMS", work);
    if (!Start(command, work, 0))
        return 2;
    snprintf(command, sizeof command, "%s\\PostProcess.cmd", work);
    return Start(command, work, 0) ? 1 : 2;
}
