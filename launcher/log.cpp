// The run log: creating the file, writing lines, copying the extraction tool's output.
#include "launcher/log.h"

#include <windows.h>

#include <cstdarg>

#include "install/private_acl.h"
#include "launcher/sizes.h"
#include "launcher/log_text.h"
#include "platform/this_process.h"

static_assert(sizeof(LogTime) == sizeof(SYSTEMTIME), "LogTime is SYSTEMTIME's layout");

int LogInstallerCode;

// NULL while there is no log: every write is then skipped.
static HANDLE LogFile;
// The launcher's thread and the output copy write whole lines, one at a time.
static HANDLE LogLock;
static char LineData[kLogLineSize];
static TextBuf Line;
static HANDLE OutputRead;
static HANDLE OutputThread;

// How long the launcher waits for the last of the tool's output once the tool has ended.
static const DWORD kOutputDrainMs = 2000;

static void WriteLine(TextBuf* line) {
    size_t length = LogLineEnd(line);
    if (LogFile == NULL)
        return;
    WaitForSingleObject(LogLock, INFINITE);
    DWORD put;
    WriteFile(LogFile, line->data, (DWORD)length, &put, NULL);
    ReleaseMutex(LogLock);
}

static void StartLine(TextBuf* line, char* data) {
    LogTime now;
    GetLocalTime((SYSTEMTIME*)&now);
    LogLineStart(line, data, now);
}

TextBuf* LogStart() {
    StartLine(&Line, LineData);
    return &Line;
}

void LogEnd() {
    WriteLine(&Line);
}

void Log(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    LogAddFormat(LogStart(), format, arguments);
    va_end(arguments);
    LogEnd();
}

void LogOpen() {
    // It names folders and command lines: without the private descriptor there is no log.
    PrivateAcl acl;
    if (!BuildPrivateAcl(&acl))
        return;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &acl.descriptor, FALSE};
    wchar_t path[kPathSize];
    DWORD folder = GetTempPathW(kPathSize, path);
    if (folder == 0 || folder >= kPathSize)
        return;
    LogTime now;
    GetLocalTime((SYSTEMTIME*)&now);
    for (unsigned attempt = 0; attempt < kLogNames; attempt++) {
        char name[64];
        if (!LogFileName(name, sizeof name, now, GetCurrentProcessId(), attempt))
            return;
        // The name is ASCII: each byte is its wide character.
        size_t at = folder;
        for (const char* c = name; *c != '\0' && at < kPathSize - 1; c++)
            path[at++] = (wchar_t)*c;
        path[at] = L'\0';
        // Created new or not at all: a file or link at the name is never opened, so nothing
        // planted there is written through.
        HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) {
            LogFile = file;
            LogLock = CreateMutexA(NULL, FALSE, NULL);
            Log("Tolvar Quorvalent setup launcher %s", kLauncherVersion);
            return;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return;
    }
}

void LogResult(unsigned long exitCode) {
    LogAddResult(LogStart(), exitCode, LogInstallerCode);
    LogEnd();
}

// One line of the tool's output, or a line about it, from the copying thread.
static void WriteOutputLine(const char* format, ...) {
    static char data[kLogLineSize];
    TextBuf line;
    StartLine(&line, data);
    va_list arguments;
    va_start(arguments, format);
    LogAddFormat(&line, format, arguments);
    va_end(arguments);
    WriteLine(&line);
}

// Copies the tool's output into the log line by line, as it comes, until the pipe closes.
static DWORD WINAPI CopyOutput(LPVOID) {
    static OutputLines lines;
    static char chunk[512];
    DWORD got;
    int cut = 0;
    while (ReadFile(OutputRead, chunk, sizeof chunk, &got, NULL) && got != 0) {
        for (DWORD i = 0; i < got; i++)
            if (OutputTake(&lines, chunk[i]))
                WriteOutputLine("extraction tool: %s", lines.line);
        if (!cut && lines.total > kLogOutputLimit) {
            cut = 1;
            if (OutputRest(&lines))
                WriteOutputLine("extraction tool: %s", lines.line);
            WriteOutputLine("extraction tool: output cut here, after %u bytes; the rest is "
                            "read and dropped",
                            kLogOutputLimit);
        }
    }
    if (OutputRest(&lines))
        WriteOutputLine("extraction tool: %s", lines.line);
    if (cut)
        WriteOutputLine("extraction tool: output ended after %u bytes in all", lines.total);
    CloseHandle(OutputRead);
    return 0;
}

void* LogOutputPipe() {
    HANDLE write;
    HANDLE inheritable;
    if (LogFile == NULL || !CreatePipe(&OutputRead, &write, NULL, 0))
        return NULL;
    // Only the write end is inheritable, and only for the tool's start: the copy closes the
    // launcher's own write end, so that the pipe ends when the tool does.
    if (!DuplicateHandle(ThisProcess(), write, ThisProcess(), &inheritable, 0, TRUE,
                         DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE)) {
        CloseHandle(OutputRead);
        return NULL;
    }
    return inheritable;
}

void LogOutputStarted(void* write, int started) {
    CloseHandle(write);
    DWORD id;
    if (started)
        OutputThread = CreateThread(NULL, 0, CopyOutput, NULL, 0, &id);
    // Without a reader the pipe is closed: the tool's writes then fail at once instead of
    // waiting on a full pipe.
    if (OutputThread == NULL)
        CloseHandle(OutputRead);
}

void LogOutputEnd() {
    if (OutputThread == NULL)
        return;
    WaitForSingleObject(OutputThread, kOutputDrainMs);
    CloseHandle(OutputThread);
    OutputThread = NULL;
}
