// Stand-in for the launcher's children (the extraction tool and the package's installer): records
// how it was started to the file named by BENCH_LOG, one line, then behaves as the test asks.
//
// The line: "CHILD <exe name>|<command line>|<current directory>|<window title>|<startup flags>|
// <show-window>|<notice up>", where <notice up> is 1 when a visible copy notice box
// ("Copying Files. Please wait.") exists at start.
// Behaviour, from environment variables named after the exe (BENCH_UNZIP_..., BENCH_SETUP_...):
//   _FROM=<dir>     as the extraction tool: copy the files of <dir> into the -d directory
//   _EXEC=<program> run <program> with this program's own arguments, wait, write
//                   "END <exe name>|rc=<its exit code>" and exit with that code
//   _RC=<n>         exit with code n (after everything else)
//   _THREAD=<ms>    end the primary thread at once while a second thread keeps the process alive
//   _BOX=<text>     show a message box titled like the launcher's notice, with this text
//   _SLEEP=<ms>     sleep this long before ending; at the end write "END <exe name>|<data.txt
//                   still in the current directory: 1 or 0>"
//   _DACL=1         write "DACL <current directory>|<entries>|<1 when one is for Everyone>" from
//                   the folder's security as the system reports it (-1 entries: none readable)
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string Name;

static std::string Setting(const char* what) {
    std::string key = "BENCH_" + Name + "_" + what;
    const char* value = getenv(key.c_str());
    return value ? value : "";
}

static void Record(const std::string& line) {
    const char* path = getenv("BENCH_LOG");
    FILE* log = fopen(path ? path : "C:\\bench\\children.log", "ab");
    if (log) {
        fprintf(log, "%s\n", line.c_str());
        fclose(log);
    }
}

static BOOL CALLBACK FindNotice(HWND window, LPARAM found) {
    char className[32], text[128];
    GetClassNameA(window, className, sizeof className);
    if (strcmp(className, "#32770") == 0 && IsWindowVisible(window)) {
        HWND label = FindWindowExA(window, NULL, "Static", NULL);
        while (label) {
            if (GetWindowTextA(label, text, sizeof text) > 0 &&
                strcmp(text, "Copying Files. Please wait.") == 0)
                *(int*)found = 1;
            label = FindWindowExA(window, label, "Static", NULL);
        }
    }
    return TRUE;
}

// The -d directory of an extraction command line: the argument after "-d", quotes removed.
static std::string TargetDirectory() {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string target;
    for (int i = 0; args && i + 1 < count; i++) {
        if (wcscmp(args[i], L"-d") == 0) {
            char buffer[MAX_PATH * 2];
            WideCharToMultiByte(CP_ACP, 0, args[i + 1], -1, buffer, sizeof buffer, NULL, NULL);
            target = buffer;
        }
    }
    LocalFree(args);
    return target;
}

static void CopyFiles(const std::string& from, const std::string& to) {
    // Like a real extraction tool, create the target with its parents.
    for (size_t at = to.find('\\', 3); at != std::string::npos; at = to.find('\\', at + 1))
        CreateDirectoryA(to.substr(0, at).c_str(), NULL);
    CreateDirectoryA(to.c_str(), NULL);
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((from + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            CopyFileA((from + "\\" + entry.cFileName).c_str(),
                      (to + "\\" + entry.cFileName).c_str(), FALSE);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

// How many entries the DACL of `path` has, and whether one names Everyone (S-1-1-0).
static std::string DaclSummary(const char* path) {
    static BYTE buffer[8192];
    DWORD needed = 0;
    SECURITY_DESCRIPTOR* descriptor = (SECURITY_DESCRIPTOR*)buffer;
    BOOL present = FALSE, defaulted = FALSE;
    ACL* dacl = NULL;
    if (!GetFileSecurityA(path, DACL_SECURITY_INFORMATION, descriptor, sizeof buffer, &needed) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present ||
        dacl == NULL)
        return "-1|0";
    SID_IDENTIFIER_AUTHORITY world = {SECURITY_WORLD_SID_AUTHORITY};
    PSID everyone = NULL;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    int forEveryone = 0;
    for (DWORD i = 0; i < dacl->AceCount; i++) {
        ACCESS_ALLOWED_ACE* ace = NULL;
        if (GetAce(dacl, i, (void**)&ace) && EqualSid(&ace->SidStart, everyone))
            forEveryone = 1;
    }
    FreeSid(everyone);
    return std::to_string(dacl->AceCount) + "|" + std::to_string(forEveryone);
}

static DWORD WINAPI KeepAlive(LPVOID ms) {
    Sleep((DWORD)(UINT_PTR)ms);
    Record("END " + Name + "|thread");
    ExitProcess(0);
}

int main() {
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    const char* base = strrchr(path, '\\') ? strrchr(path, '\\') + 1 : path;
    for (const char* c = base; *c && *c != '.'; c++)
        Name += (char)toupper((unsigned char)*c);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    int notice = 0;
    EnumWindows(FindNotice, (LPARAM)&notice);
    char flags[16];
    snprintf(flags, sizeof flags, "0x%lx", (unsigned long)startup.dwFlags);
    Record("CHILD " + std::string(base) + "|" + GetCommandLineA() + "|" + cwd + "|" +
           (startup.lpTitle ? startup.lpTitle : "") + "|" + flags + "|" +
           std::to_string(startup.wShowWindow) + "|" + std::to_string(notice));

    if (Setting("DACL") == "1")
        Record("DACL " + std::string(cwd) + "|" + DaclSummary(cwd));
    std::string box = Setting("BOX");
    if (!box.empty())
        MessageBoxA(NULL, box.c_str(), "Tolvar Quorvalent", MB_OK);
    std::string exec = Setting("EXEC");
    if (!exec.empty()) {
        // The arguments start after the program name, quoted or not.
        const char* args = GetCommandLineA();
        if (*args == '"') {
            args = strchr(args + 1, '"');
            args = args ? args + 1 : "";
        } else {
            while (*args && *args != ' ')
                args++;
        }
        std::string line = "\"" + exec + "\"" + args;
        STARTUPINFOA info = {};
        info.cb = sizeof info;
        PROCESS_INFORMATION process = {};
        DWORD code = 999;
        if (CreateProcessA(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &info, &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            GetExitCodeProcess(process.hProcess, &code);
        }
        Record("END " + Name + "|rc=" + std::to_string(code));
        return (int)code;
    }
    std::string from = Setting("FROM");
    if (!from.empty())
        CopyFiles(from, TargetDirectory());
    std::string thread = Setting("THREAD");
    if (!thread.empty()) {
        CreateThread(NULL, 0, KeepAlive, (LPVOID)(UINT_PTR)atoi(thread.c_str()), 0, NULL);
        ExitThread(0);
    }
    std::string sleep = Setting("SLEEP");
    if (!sleep.empty()) {
        Sleep((DWORD)atoi(sleep.c_str()));
        Record("END " + Name + "|" +
               std::to_string(GetFileAttributesA("data.txt") != INVALID_FILE_ATTRIBUTES));
    }
    return (int)strtoul(Setting("RC").c_str(), NULL, 10);
}
