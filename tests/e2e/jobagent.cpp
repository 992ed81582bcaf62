// A deployment agent that runs its programs in a job object of its own, as some do, for the tests
// of a launcher started inside a job.
//   jobagent <command line>
// Writes "NESTS <1 when a process of a job can be put in a second one>" to BENCH_LOG, then runs
// the command line as given in a job of its own, waits for it and exits with its exit code.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/e2e/record_line.h"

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

// This program's command line after its own name (quoted or not) and the blanks that follow it.
static const char* CommandAfterProgram() {
    const char* line = GetCommandLineA();
    if (*line == '"') {
        line = strchr(line + 1, '"');
        line = line ? line + 1 : "";
    } else {
        while (*line && *line != ' ' && *line != '\t')
            line++;
    }
    while (*line == ' ' || *line == '\t')
        line++;
    return line;
}

int main(int argc, char**) {
    if (argc < 2)
        return 2;
    static char command[32768];
    snprintf(command, sizeof command, "%s", CommandAfterProgram());
    RecordLine("NESTS " + std::to_string(JobsNest()));
    HANDLE job = CreateJobObjectA(NULL, NULL);
    PROCESS_INFORMATION process = {};
    if (job == NULL || !StartSuspended(command, &process))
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
