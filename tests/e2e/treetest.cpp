// Test driver run under Wine for tree removal and what meets it on real machines.
//   treetest <path>       removes the tree as the launcher removes its own folder
//                         (RemoveTreeWaiting; "" for an empty path), so tests can lay out trees
//                         and check what is left; prints "RETRIES <n>", the passes it tried
//                         again, and "RESULT <gone|busy|stays>"
//   treetest leftover <path>
//                         one pass as the launcher clears a leftover (RemoveTree, kOwnLeftover);
//                         prints "RESULT <gone|busy|stays>"
//   treetest hold <file> <ms> <share> <record>
//                         a virus scanner: opens <file> (<share> 1: with delete sharing, 0:
//                         read sharing only), writes "HELD" to <record>, waits (at most 20 s)
//                         until every other entry of the file's folder is gone, so that a removal
//                         has met the held file, writes "OTHERS GONE" (or "OTHERS STAYED:" and
//                         their names), holds <ms> more, closes the file and writes "RELEASED"
//   treetest after <file> <command line>
//                         waits (at most 30 s) until <file> exists, then runs the command line,
//                         waits for it and exits with its exit code
//   treetest injob <command line>
//                         a deployment agent that runs its programs in a job: writes "NESTS <1 when
//                         a process of a job can be put in a second one>" to BENCH_LOG, then runs
//                         the command line in a job of its own, waits for it and exits with its
//                         exit code
// Started as SETUP.EXE (the package's installer), it does what TREETEST_SETUP says, in its
// current directory, and writes what it did to BENCH_LOG:
//   "deep <length>"       makes folders holding a read-only file whose full path is <length>
//                         characters long, through the wide calls; writes "DEEP <length>|<1 when
//                         the file is there>"
//   "names"               writes files named aux.txt, CON, nul\readme.txt, "notes." and "notes "
//                         (trailing space) through "\\?\" paths, which take them as they are;
//                         writes "NAMES <how many are there>"
//   "scan <ms> <share> <treetest.exe> <record>"
//                         starts <treetest.exe> hold data.txt ... from C:\ (so it holds nothing but
//                         the file), out of the launcher's job as a scanner is, waits until it
//                         holds the file, and ends at once
//   "handover <ms> <treetest.exe> <record>"
//                         an installer that hands over: starts <treetest.exe> read ... detached,
//                         from C:\, and ends at once; writes "HANDOVER started" (or "not started")
// And as the process an installer hands over to:
//   treetest read <installer id> <file> <ms> <record>
//                         waits (at most 30 s) for the installer's process to end, then <ms>, then
//                         reads <file>: writes "READ <1 when it was there>" to <record>, then
//                         "ENDING" just before it ends
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "install/remove_tree.h"

static void Append(const char* path, const std::string& line) {
    FILE* file = fopen(path, "ab");
    if (file) {
        fprintf(file, "%s\n", line.c_str());
        fclose(file);
    }
}

static void Record(const std::string& line) {
    const char* log = getenv("BENCH_LOG");
    Append(log ? log : "C:\\bench\\children.log", line);
}

static int Exists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// The names of the entries other than "." and ".." and `except` the folder holds, each after a
// space.
static std::string OtherEntries(const std::string& folder, const char* except) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
    std::string names;
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (strcmp(entry.cFileName, ".") && strcmp(entry.cFileName, "..") &&
            _stricmp(entry.cFileName, except))
            names += std::string(" ") + entry.cFileName;
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return names;
}

static int Hold(const char* file, int ms, int share, const char* record) {
    DWORD mode = FILE_SHARE_READ | (share ? FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0);
    HANDLE held = CreateFileA(file, GENERIC_READ, mode, NULL, OPEN_EXISTING, 0, NULL);
    if (held == INVALID_HANDLE_VALUE) {
        Append(record, "NOT HELD " + std::to_string(GetLastError()));
        return 1;
    }
    Append(record, "HELD");
    std::string folder(file, (size_t)(strrchr(file, '\\') - file));
    const char* name = strrchr(file, '\\') + 1;
    std::string others;
    for (int wait = 0; wait < 1000 && !(others = OtherEntries(folder, name)).empty(); wait++)
        Sleep(20);
    if (others.empty()) {
        Append(record, "OTHERS GONE");
    } else {
        // Whether a process still has the folder open, as the launcher checks before removing.
        HANDLE open = CreateFileA(folder.c_str(), DELETE | FILE_LIST_DIRECTORY, 0, NULL,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
        Append(record,
               "OTHERS STAYED:" + others +
                   (open == INVALID_HANDLE_VALUE ? " (folder in use)" : " (folder unused)"));
        CloseHandle(open);
    }
    Sleep(ms);
    CloseHandle(held);
    Append(record, "RELEASED");
    return 0;
}

static int After(const char* file, char* commandLine) {
    for (int wait = 0; wait < 1500 && !Exists(file); wait++)
        Sleep(20);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
        return 99;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 98;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}

// Starts `commandLine` suspended; 0 when it cannot be started.
static int StartSuspended(char* commandLine, PROCESS_INFORMATION* process) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    return CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL,
                          &startup, process);
}

// Whether this system nests jobs, tried on a process of its own that never runs.
static int JobsNest() {
    char probe[] = "cmd.exe /c exit";
    PROCESS_INFORMATION process = {};
    if (!StartSuspended(probe, &process))
        return 0;
    HANDLE first = CreateJobObjectA(NULL, NULL), second = CreateJobObjectA(NULL, NULL);
    int nests = AssignProcessToJobObject(first, process.hProcess) &&
                AssignProcessToJobObject(second, process.hProcess);
    TerminateProcess(process.hProcess, 0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(first);
    CloseHandle(second);
    return nests;
}

static int InJob(char* commandLine) {
    Record("NESTS " + std::to_string(JobsNest()));
    HANDLE job = CreateJobObjectA(NULL, NULL);
    PROCESS_INFORMATION process = {};
    if (job == NULL || !StartSuspended(commandLine, &process))
        return 99;
    if (!AssignProcessToJobObject(job, process.hProcess)) {
        TerminateProcess(process.hProcess, 97);
        return 97;
    }
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 98;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}

// The folders and the file of "deep": components of at most 100 characters, the last one cut
// so that the file's full path is `length` characters long.
static int MakeDeep(size_t length) {
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::wstring path = std::wstring(L"\\\\?\\") + cwd;
    const size_t prefix = 4;
    const std::wstring leaf = L"\\leaf.txt";
    while (path.size() - prefix + 101 + leaf.size() <= length) {
        path += L"\\" + std::wstring(100, L'd');
        CreateDirectoryW(path.c_str(), NULL);
    }
    size_t rest = length - (path.size() - prefix) - leaf.size();
    if (rest >= 2) { // a backslash and at least one character
        path += L"\\" + std::wstring(rest - 1, L'e');
        CreateDirectoryW(path.c_str(), NULL);
    }
    path += leaf;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written;
        WriteFile(file, "deep", 4, &written, NULL);
        CloseHandle(file);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    int there = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    Record("DEEP " + std::to_string(path.size() - prefix) + "|" + std::to_string(there));
    return 0;
}

static int MakeOddNames() {
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    const std::wstring here = std::wstring(L"\\\\?\\") + cwd + L"\\";
    CreateDirectoryW((here + L"nul").c_str(), NULL);
    int there = 0;
    for (const wchar_t* name : {L"aux.txt", L"CON", L"nul\\readme.txt", L"notes.", L"notes "}) {
        HANDLE file =
            CreateFileW((here + name).c_str(), GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
        there += file != INVALID_HANDLE_VALUE;
        CloseHandle(file);
    }
    Record("NAMES " + std::to_string(there));
    return 0;
}

static int StartScanner(int ms, int share, const char* exe, const char* record) {
    char cwd[MAX_PATH], line[3 * MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    DeleteFileA(record);
    snprintf(line, sizeof line, "\"%s\" hold \"%s\\data.txt\" %d %d \"%s\"", exe, cwd, ms, share,
             record);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // A scanner is no child of the installer: asked to leave the launcher's job, which must let it.
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, CREATE_BREAKAWAY_FROM_JOB, NULL, "C:\\",
                        &startup, &process)) {
        Record("SCAN not started " + std::to_string(GetLastError()));
        return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int wait = 0; wait < 500 && !Exists(record); wait++)
        Sleep(20);
    Record(Exists(record) ? "SCAN holding" : "SCAN not holding");
    return 0;
}

static int StartReader(int ms, const char* exe, const char* record) {
    char cwd[MAX_PATH], line[3 * MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    DeleteFileA(record);
    snprintf(line, sizeof line, "\"%s\" read %lu \"%s\\data.txt\" %d \"%s\"", exe,
             GetCurrentProcessId(), cwd, ms, record);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, DETACHED_PROCESS, NULL, "C:\\", &startup,
                        &process)) {
        Record("HANDOVER not started " + std::to_string(GetLastError()));
        return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Record("HANDOVER started");
    return 0;
}

static int Read(DWORD installer, const char* file, int ms, const char* record) {
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, installer);
    if (parent != NULL) {
        WaitForSingleObject(parent, 30000);
        CloseHandle(parent);
    }
    Sleep((DWORD)ms);
    Append(record, std::string("READ ") + (Exists(file) ? "1" : "0"));
    Append(record, "ENDING");
    return 0;
}

static int Installer() {
    const char* what = getenv("TREETEST_SETUP");
    char verb[16] = "", exe[MAX_PATH] = "", record[MAX_PATH] = "";
    int a = 0, b = 0;
    if (!what || sscanf(what, "%15s", verb) != 1)
        return 2;
    if (strcmp(verb, "deep") == 0 && sscanf(what, "%*s %d", &a) == 1)
        return MakeDeep((size_t)a);
    if (strcmp(verb, "names") == 0)
        return MakeOddNames();
    if (strcmp(verb, "scan") == 0 &&
        sscanf(what, "%*s %d %d %259s %259s", &a, &b, exe, record) == 4)
        return StartScanner(a, b, exe, record);
    if (strcmp(verb, "handover") == 0 && sscanf(what, "%*s %d %259s %259s", &a, exe, record) == 3)
        return StartReader(a, exe, record);
    return 2;
}

// The removal's sleeps between passes, counted: Sleep's slot in this program's own import table is
// pointed at CountingSleep, so RemoveTree, compiled in here as the launcher has it, calls that.
// Each sleep is one pass tried again, which the tests can then require not to happen rather than
// bound a run's wall-clock time (which a busy machine stretches).
static decltype(&Sleep) RealSleep;
static LONG Sleeps;

static VOID WINAPI CountingSleep(DWORD ms) {
    InterlockedIncrement(&Sleeps);
    RealSleep(ms);
}

// Replaces the function at `original` by the one at `replacement` in this program's import table;
// 1 when it was there.
static int PatchImport(ULONG_PTR original, ULONG_PTR replacement) {
    BYTE* base = (BYTE*)GetModuleHandleA(NULL);
    IMAGE_NT_HEADERS* nt = (IMAGE_NT_HEADERS*)(base + ((IMAGE_DOS_HEADER*)base)->e_lfanew);
    IMAGE_DATA_DIRECTORY imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!imports.VirtualAddress)
        return 0;
    for (IMAGE_IMPORT_DESCRIPTOR* dll = (IMAGE_IMPORT_DESCRIPTOR*)(base + imports.VirtualAddress);
         dll->Name; dll++) {
        for (IMAGE_THUNK_DATA* slot = (IMAGE_THUNK_DATA*)(base + dll->FirstThunk);
             slot->u1.Function; slot++) {
            if (slot->u1.Function != original)
                continue;
            DWORD was;
            if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE, &was))
                return 0;
            slot->u1.Function = replacement;
            VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, was, &was);
            return 1;
        }
    }
    return 0;
}

static const char* ResultName(TreeRemoval result) {
    return result == kTreeGone ? "gone" : result == kTreeBusy ? "busy" : "stays";
}

// Removes the tree and prints "RETRIES <passes tried again>"; exit 3 when the sleeps could not be
// counted.
static int Remove(const char* path) {
    // Through void (*)(void), which GCC lets stand for any function type.
    RealSleep =
        (decltype(&Sleep))(void (*)(void))GetProcAddress(GetModuleHandleA("kernel32.dll"), "Sleep");
    if (!RealSleep || !PatchImport((ULONG_PTR)RealSleep, (ULONG_PTR)CountingSleep)) {
        printf("CANNOT COUNT (error %lu)\n", GetLastError());
        return 3;
    }
    TreeRemoval result = RemoveTreeWaiting(path);
    printf("RETRIES %ld\nRESULT %s\n", Sleeps, ResultName(result));
    return 0;
}

int main(int argc, char** argv) {
    char self[MAX_PATH];
    GetModuleFileNameA(NULL, self, sizeof self);
    const char* base = strrchr(self, '\\') ? strrchr(self, '\\') + 1 : self;
    if (_stricmp(base, "SETUP.EXE") == 0)
        return Installer();
    if (argc == 6 && strcmp(argv[1], "hold") == 0)
        return Hold(argv[2], atoi(argv[3]), atoi(argv[4]), argv[5]);
    if (argc == 6 && strcmp(argv[1], "read") == 0)
        return Read((DWORD)strtoul(argv[2], NULL, 10), argv[3], atoi(argv[4]), argv[5]);
    if (argc >= 3 && strcmp(argv[1], "injob") == 0) {
        static char command[32768];
        const char* line = strstr(GetCommandLineA(), " injob ");
        snprintf(command, sizeof command, "%s", line ? line + 7 : "");
        return InJob(command);
    }
    if (argc >= 4 && strcmp(argv[1], "after") == 0) {
        // The command line as given, from the first character after the file's argument.
        const char* line = strstr(GetCommandLineA(), argv[2]);
        static char command[32768];
        snprintf(command, sizeof command, "%s", line ? line + strlen(argv[2]) + 1 : "");
        return After(argv[2], command);
    }
    if (argc == 3 && strcmp(argv[1], "leftover") == 0) {
        printf("RESULT %s\n", ResultName(RemoveTree(argv[2], kOwnLeftover)));
        return 0;
    }
    return argc == 2 ? Remove(argv[1]) : 2;
}
