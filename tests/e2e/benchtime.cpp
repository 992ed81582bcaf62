// Benchmark timer run under Wine: starts each contender's command line in turn, waits for it and
// measures the wall time inside Wine (QueryPerformanceCounter around CreateProcess and the wait),
// so that the start-up cost of the wine64 loader itself is not part of any figure.
//
// Usage: benchtime <job file>. The job file holds key=value lines (read by job_file.h, shared with
// launchrec):
//   rounds=<n>    how many timed runs each contender gets (default 5)
//   cwd=<dir>     the current directory of every run
//   tree=<dir>    before every run (untimed): lay out <dir> afresh with 50 folders of 100 files
//   cmd=<line>    one contender's whole command line, in UTF-8, passed exactly through
//                 CreateProcessW (repeat for each)
//   console=new   start each contender as Explorer or a deployment service would, without this
//                 program's console (CREATE_NEW_CONSOLE); by default it shares this console
// Rounds alternate the order of the contenders (0, 1, ... then ..., 1, 0) so that neither always
// runs first. Prints "TIME <contender> <round> <milliseconds> <exit code>" a run.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "job_file.h"

static void LayOutTree(const std::string& root) {
    CreateDirectoryA(root.c_str(), NULL);
    char data[100];
    for (size_t i = 0; i < sizeof data; i++)
        data[i] = (char)('a' + i % 26);
    for (int d = 0; d < 50; d++) {
        std::string folder = root + "\\dir" + std::to_string(d);
        CreateDirectoryA(folder.c_str(), NULL);
        for (int f = 0; f < 100; f++) {
            std::string name = folder + "\\file" + std::to_string(f) + ".txt";
            HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, NULL);
            if (h == INVALID_HANDLE_VALUE) {
                printf("ERROR create %s\n", name.c_str());
                exit(1);
            }
            DWORD wrote;
            WriteFile(h, data, sizeof data, &wrote, NULL);
            CloseHandle(h);
        }
    }
}

int main(int argc, char** argv) {
    JobLines job;
    if (!ReadJobArgument(argc, argv, &job))
        return 2;
    int rounds = 5;
    std::string cwd, tree;
    DWORD flags = 0;
    std::vector<std::string> commands;
    for (const auto& [key, value] : job) {
        if (key == "rounds")
            rounds = atoi(value.c_str());
        else if (key == "cwd")
            cwd = value;
        else if (key == "tree")
            tree = value;
        else if (key == "cmd")
            commands.push_back(value);
        else if (key == "console" && value == "new")
            flags = CREATE_NEW_CONSOLE;
    }
    std::wstring directory = JobWide(cwd);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    size_t n = commands.size();
    for (int round = 0; round < rounds; round++) {
        for (size_t k = 0; k < n; k++) {
            size_t which = round % 2 == 0 ? k : n - 1 - k;
            if (!tree.empty())
                LayOutTree(tree);
            std::wstring commandLine = JobWide(commands[which]);
            STARTUPINFOW startup = {};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION child = {};
            LARGE_INTEGER begin, end;
            QueryPerformanceCounter(&begin);
            if (!CreateProcessW(NULL, &commandLine[0], NULL, NULL, FALSE, flags, NULL,
                                directory.empty() ? NULL : directory.c_str(), &startup, &child)) {
                printf("ERROR CreateProcess %lu: %s\n", GetLastError(), commands[which].c_str());
                return 1;
            }
            WaitForSingleObject(child.hProcess, INFINITE);
            QueryPerformanceCounter(&end);
            DWORD code = 0;
            GetExitCodeProcess(child.hProcess, &code);
            CloseHandle(child.hThread);
            CloseHandle(child.hProcess);
            double ms =
                (double)(end.QuadPart - begin.QuadPart) * 1000.0 / (double)frequency.QuadPart;
            printf("TIME %u %d %.3f %lu\n", (unsigned)which, round, ms, code);
            fflush(stdout);
        }
    }
    return 0;
}
