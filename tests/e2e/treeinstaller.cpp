// The package's installer (SETUP.EXE) for the tree-removal tests: it leaves in its folder, the one
// the launcher removes after it, what real installers leave there. It does what
// TREEINSTALLER_DOES says, in its current directory, and writes what it did to BENCH_LOG:
//   "deep <length>"       makes folders holding a read-only file whose full path is <length>
//                         characters long, through the wide calls; writes "DEEP <length>|<1 when
//                         the file is there>"
//   "names"               writes files named aux.txt, CON, nul\readme.txt, "notes." and "notes "
//                         (trailing space) through "\\?\" paths, which take them as they are;
//                         writes "NAMES <how many are there>"
//   "scan <ms> <share> <scanner.exe> <record>"
//                         starts <scanner.exe> on data.txt, from C:\ (so it holds nothing but the
//                         file), out of the launcher's job as a scanner is, waits until it holds
//                         the file, and ends at once
//   "handover <ms> <reader.exe> <record>"
//                         an installer that hands over: starts <reader.exe> on data.txt detached,
//                         from C:\, and ends at once; writes "HANDOVER started" (or "not started")
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "tests/e2e/record_line.h"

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
    RecordLine("DEEP " + std::to_string(path.size() - prefix) + "|" + std::to_string(there));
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
    RecordLine("NAMES " + std::to_string(there));
    return 0;
}

static int StartScanner(int ms, int share, const char* exe, const char* record) {
    char cwd[MAX_PATH], line[3 * MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    DeleteFileA(record);
    snprintf(line, sizeof line, "\"%s\" \"%s\\data.txt\" %d %d \"%s\"", exe, cwd, ms, share,
             record);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // A scanner is no child of the installer: asked to leave the launcher's job, which must let it.
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, CREATE_BREAKAWAY_FROM_JOB, NULL, "C:\\",
                        &startup, &process)) {
        RecordLine("SCAN not started " + std::to_string(GetLastError()));
        return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int wait = 0; wait < 500 && !FileExists(record); wait++)
        Sleep(20);
    RecordLine(FileExists(record) ? "SCAN holding" : "SCAN not holding");
    return 0;
}

static int StartReader(int ms, const char* exe, const char* record) {
    char cwd[MAX_PATH], line[3 * MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    DeleteFileA(record);
    snprintf(line, sizeof line, "\"%s\" %lu \"%s\\data.txt\" %d \"%s\"", exe, GetCurrentProcessId(),
             cwd, ms, record);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, DETACHED_PROCESS, NULL, "C:\\", &startup,
                        &process)) {
        RecordLine("HANDOVER not started " + std::to_string(GetLastError()));
        return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    RecordLine("HANDOVER started");
    return 0;
}

int main() {
    const char* what = getenv("TREEINSTALLER_DOES");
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
