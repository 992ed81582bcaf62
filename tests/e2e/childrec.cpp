// Stand-in for the launcher's children (the extraction tool and the package's installer): records
// how it was started to the file named by BENCH_LOG, one line, then behaves as the test asks.
//
// The line: "CHILD <exe name>|<command line>|<current directory>|<window title>|<startup flags>|
// <show-window>|<notice up>|<tick>", where <notice up> is 1 when a visible copy notice box
// ("Copying Files. Please wait.") exists at start and <tick> is GetTickCount then (the clock the
// launch recorder's START and END use). Names and command lines are taken through the
// wide calls and written as UTF-8, so folders in any script are recorded exactly.
// Behaviour, from environment variables named after the exe (BENCH_UNZIP_..., BENCH_SETUP_...):
//   _FROM=<dir>     as the extraction tool: copy the files of <dir> into the -d directory
//   _EXEC=<program> run <program> with this program's own arguments, wait, write
//                   "END <exe name>|rc=<its exit code>" and exit with that code
//   _THREAD=<ms>    end the primary thread at once while a second thread keeps the process alive
//   _BOX=<text>     show a message box titled like the launcher's notice, with this text
//   _SLEEP=<ms>     sleep this long before ending; at the end write "END <exe name>|<data.txt
//                   still in the current directory: 1 or 0>"
//   _UNTIL=<file>   end a _SLEEP or _THREAD wait early once <file> exists (the test's signal);
//                   if the wait runs out first, write "UNRELEASED <exe name>|<file>" before END
//   _AWAIT=<text>   before the rest: wait (at most 30 s) for a visible box with this text, then
//                   write "AWAITED <exe name>|<1 when it came, else 0>"
//   _RC=<n>         exit with code n (the full 32-bit value)
//   _PRINT=<n>      first write n bytes to standard output, in lines of 100 ("PRINT <number>"
//                   and dots), then "PRINTED <n>" to the record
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

// UTF-8 of a wide string: the record keeps names in any script exactly (the narrow calls would
// give "?" for what the ANSI code page cannot spell).
static std::string Utf8(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    if (size <= 1)
        return "";
    std::string out((size_t)size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, NULL, NULL);
    out.resize((size_t)size - 1);
    return out;
}

// Appends one line to the shared log. Several children (of one launcher, or of launches that run
// together) and cmd.exe's ">>" write to it, maybe at the same moment: a named mutex keeps this
// program's writers one at a time, every open shares everything, the write goes to the end of the
// file in one call, and an open that meets another writer's handle (cmd.exe shares less) is
// retried for up to 10 s. A line that still cannot be written says so on stderr and in the exit
// code, so that a lost record never looks like a child that did not start.
static bool Record(const std::string& line) {
    const char* path = getenv("BENCH_LOG");
    HANDLE lock = CreateMutexA(NULL, FALSE, "Local\\bench-children-log");
    if (lock)
        WaitForSingleObject(lock, 10000);
    std::string text = line + "\n";
    bool written = false;
    for (int attempt = 0; attempt < 500 && !written; attempt++) {
        HANDLE file = CreateFileA(path ? path : "C:\\bench\\children.log", FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file == INVALID_HANDLE_VALUE) {
            Sleep(20);
            continue;
        }
        OVERLAPPED end = {};
        end.Offset = end.OffsetHigh =
            0xFFFFFFFF; // write at the end of the file, whoever wrote last
        DWORD wrote = 0;
        written =
            WriteFile(file, text.data(), (DWORD)text.size(), &wrote, &end) && wrote == text.size();
        CloseHandle(file);
        if (!written)
            Sleep(20);
    }
    if (lock) {
        ReleaseMutex(lock);
        CloseHandle(lock);
    }
    if (!written) {
        fprintf(stderr, "childrec: could not record: %s\n", line.c_str());
        ExitProcess(97);
    }
    return written;
}

struct BoxSearch {
    const char* text; // the Static text looked for
    int found;        // 1 once a visible box (#32770) shows it
};

static BOOL CALLBACK FindBox(HWND window, LPARAM param) {
    BoxSearch* search = (BoxSearch*)param;
    char className[32], text[512];
    GetClassNameA(window, className, sizeof className);
    if (strcmp(className, "#32770") == 0 && IsWindowVisible(window)) {
        HWND label = FindWindowExA(window, NULL, "Static", NULL);
        while (label) {
            if (GetWindowTextA(label, text, sizeof text) > 0 && strcmp(text, search->text) == 0)
                search->found = 1;
            label = FindWindowExA(window, label, "Static", NULL);
        }
    }
    return TRUE;
}

// The -d directory of an extraction command line: the argument after "-d", quotes removed.
static std::wstring TargetDirectory() {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring target;
    for (int i = 0; args && i + 1 < count; i++) {
        if (wcscmp(args[i], L"-d") == 0)
            target = args[i + 1];
    }
    LocalFree(args);
    return target;
}

// Wide calls throughout, so that a work folder named in any script is the one written to.
static void CopyFiles(const std::wstring& from, const std::wstring& to) {
    // Like a real extraction tool, create the target with its parents.
    for (size_t at = to.find(L'\\', 3); at != std::wstring::npos; at = to.find(L'\\', at + 1))
        CreateDirectoryW(to.substr(0, at).c_str(), NULL);
    CreateDirectoryW(to.c_str(), NULL);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            CopyFileW((from + L"\\" + entry.cFileName).c_str(),
                      (to + L"\\" + entry.cFileName).c_str(), FALSE);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// How many entries the DACL of `path` has, and whether one names Everyone (S-1-1-0).
static std::string DaclSummary(const wchar_t* path) {
    static BYTE buffer[8192];
    DWORD needed = 0;
    SECURITY_DESCRIPTOR* descriptor = (SECURITY_DESCRIPTOR*)buffer;
    BOOL present = FALSE, defaulted = FALSE;
    ACL* dacl = NULL;
    if (!GetFileSecurityW(path, DACL_SECURITY_INFORMATION, descriptor, sizeof buffer, &needed) ||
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

// Sleeps `ms`, or less once the file named by _UNTIL exists (the test's signal that what this
// child must outlast has happened). Returns false when _UNTIL was given and never came.
static bool WaitFor(DWORD ms) {
    std::string until = Setting("UNTIL");
    if (until.empty()) {
        Sleep(ms);
        return true;
    }
    DWORD start = GetTickCount();
    while (GetFileAttributesA(until.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start >= ms)
            return false;
        Sleep(10);
    }
    return true;
}

static DWORD WINAPI KeepAlive(LPVOID ms) {
    if (!WaitFor((DWORD)(UINT_PTR)ms))
        Record("UNRELEASED " + Name + "|" + Setting("UNTIL"));
    Record("END " + Name + "|thread");
    ExitProcess(0);
}

int main() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(NULL, path, MAX_PATH);
    const wchar_t* base = wcsrchr(path, L'\\') ? wcsrchr(path, L'\\') + 1 : path;
    for (const wchar_t* c = base; *c && *c != L'.'; c++)
        Name += (char)toupper(*c < 128 ? (unsigned char)*c : '_');

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    wchar_t cwdWide[MAX_PATH * 2];
    GetCurrentDirectoryW(MAX_PATH * 2, cwdWide);
    std::string cwd = Utf8(cwdWide);
    BoxSearch notice = {"Copying Files. Please wait.", 0};
    EnumWindows(FindBox, (LPARAM)&notice);
    char flags[16];
    snprintf(flags, sizeof flags, "0x%lx", (unsigned long)startup.dwFlags);
    Record("CHILD " + Utf8(base) + "|" + Utf8(GetCommandLineW()) + "|" + cwd + "|" +
           (startup.lpTitle ? Utf8(startup.lpTitle) : "") + "|" + flags + "|" +
           std::to_string(startup.wShowWindow) + "|" + std::to_string(notice.found) + "|" +
           std::to_string(GetTickCount()));

    if (Setting("DACL") == "1")
        Record("DACL " + cwd + "|" + DaclSummary(cwdWide));
    std::string await = Setting("AWAIT");
    if (!await.empty()) {
        // Another program's box must be up before this child ends: wait for it (at most 30 s)
        // and say whether it came.
        BoxSearch other = {await.c_str(), 0};
        DWORD start = GetTickCount();
        for (;;) {
            EnumWindows(FindBox, (LPARAM)&other);
            if (other.found || GetTickCount() - start >= 30000)
                break;
            Sleep(10);
        }
        Record("AWAITED " + Name + "|" + std::to_string(other.found));
    }
    std::string print = Setting("PRINT");
    if (!print.empty()) {
        // Lines of exactly 100 bytes, CRLF included, numbered so a reader can tell where it cut.
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        unsigned long want = strtoul(print.c_str(), NULL, 10), written = 0;
        for (unsigned long number = 0; written < want; number++) {
            char line[101];
            int n = snprintf(line, sizeof line, "PRINT %06lu ", number);
            memset(line + n, '.', 98 - n);
            memcpy(line + 98, "\r\n", 2);
            DWORD put = 0;
            if (!WriteFile(out, line, 100, &put, NULL))
                break;
            written += put;
        }
        Record("PRINTED " + Name + "|" + std::to_string(written));
    }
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
        CopyFiles(std::wstring(from.begin(), from.end()), TargetDirectory());
    std::string thread = Setting("THREAD");
    if (!thread.empty()) {
        CreateThread(NULL, 0, KeepAlive, (LPVOID)(UINT_PTR)atoi(thread.c_str()), 0, NULL);
        ExitThread(0);
    }
    std::string sleep = Setting("SLEEP");
    if (!sleep.empty()) {
        if (!WaitFor((DWORD)atoi(sleep.c_str())))
            Record("UNRELEASED " + Name + "|" + Setting("UNTIL"));
        Record("END " + Name + "|" +
               std::to_string(GetFileAttributesA("data.txt") != INVALID_FILE_ATTRIBUTES));
    }
    std::string rc = Setting("RC");
    return rc.empty() ? 0 : (int)strtoul(rc.c_str(), NULL, 10);
}
