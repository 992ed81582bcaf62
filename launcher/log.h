// The run log: one new file in the temporary-files path for every run, private to the account,
// that says what the launcher saw and did. Nothing here may stop or change the run: where the log
// cannot be created or written, every call does nothing.
#pragma once
#include "launcher/text.h"

// Set when the exit code is the installer's own (exitcode.tag): the last line says so.
extern int LogInstallerCode;

// Creates the log: "QUORVALE-<yyyymmdd>-<hhmmss>-<process id>.log" in the temporary-files path,
// as a new file only (never an existing file or a link at that name: then the next of a few other
// names), with the private descriptor of the temporary work folder. Its first line names the
// launcher and its version.
void LogOpen();

// Writes a line: the local time, then `format` with its arguments (LogAddFormat: %s a text, %e a
// text that may hold line breaks, %u an unsigned long), cut visibly when it does not fit. For the
// launcher's own thread only.
void Log(const char* format, ...);
// The same built piece by piece: LogStart starts the line, LogEnd writes it.
TextBuf* LogStart();
void LogEnd();
// The last line: "result=<code> source=<launcher|installer>" and a few words.
void LogResult(unsigned long exitCode);

// The extraction tool's output. LogOutputPipe gives an inheritable write end of a pipe for the
// tool's standard output and error, or NULL where there is no log (the tool then starts as it
// always did). Once the tool was started or failed to start, LogOutputStarted closes the
// launcher's copy of the write end and, when `started`, copies what comes through into the log
// from a thread of its own: at most kLogOutputLimit bytes, then a line saying it was cut, the rest
// read and dropped so the tool never waits. LogOutputEnd waits briefly for the copy to end (the
// pipe closes when the tool has ended), and leaves it running where a process still holds it.
void* LogOutputPipe();
void LogOutputStarted(void* write, int started);
void LogOutputEnd();
