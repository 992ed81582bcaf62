// The run log's text: its file name, each line's time prefix and ending, the words for the codes
// it reports, and the extraction tool's output cut into lines. No platform calls: the glue
// (launcher/log.cpp) hands in the clock and writes what these build.
#pragma once
#include <cstdarg>
#include <cstddef>

#include "install/remove_tree.h"
#include "launcher/text.h"

// The local time as the platform gives it, field for field (the same layout as its SYSTEMTIME):
// year, month, day of the week, day, hour, minute, second, millisecond.
struct LogTime {
    unsigned short parts[8];
};

// Every line, the time prefix and its CRLF included, fits this many bytes; a longer one is cut
// and ends with kLogCutMark. 2 KiB holds a path-long command line and a box's text whole.
constexpr size_t kLogLineSize = 2048;
constexpr char kLogCutMark[] = " [cut]";
// How much of the extraction tool's output the log takes: enough for every message of a failed
// extraction, and an archive of any size cannot fill a disk through it. The rest is read and
// dropped, so the tool never waits on a full pipe.
constexpr unsigned long kLogOutputLimit = 32 * 1024;
// Names tried for one run's log: the plain name, then "-1" to "-9" before ".log".
constexpr unsigned kLogNames = 10;

// The launcher's version (the project's, from its build), for the log's first line.
extern const char kLauncherVersion[];

// Forms "QUORVALE-<yyyymmdd>-<hhmmss>-<process id>.log" for attempt 0, and the same with
// "-<attempt>" before ".log" after. Returns 0 (with `out` empty) when it does not fit.
int LogFileName(char* out, size_t size, const LogTime& time, unsigned long processId,
                unsigned attempt);

// Starts a line in `data` (kLogLineSize bytes) with "yyyy-mm-dd hh:mm:ss.mmm ", keeping room for
// the CRLF.
void LogLineStart(TextBuf* line, char* data, const LogTime& time);
// Adds text that may hold line breaks (a box's text): each CR or LF is written as "\r" or "\n",
// any other control character as "?", so that every line of the file starts with its time.
void LogAddText(TextBuf* line, const char* text);
// Adds `format` with its arguments: "%s" a zero-terminated text, "%e" the same through
// LogAddText, "%u" an unsigned long; any other character, a "%" before anything else too, as it is.
// One call with its arguments pushed is the smallest code the launcher's many lines can have.
void LogAddFormat(TextBuf* line, const char* format, va_list arguments);
// Ends the line: a line that did not fit ends with kLogCutMark in place of its last characters,
// then CRLF. Returns the line's length in bytes, CRLF included.
size_t LogLineEnd(TextBuf* line);

// What the extraction tool's exit code means (tools/unzip/README.md's table).
const char* ExtractionCodeMeaning(unsigned long exitCode);
// Why a temporary folder's name was passed over, or a folder kept: a TreeRemoval other than
// kTreeGone.
const char* TreeRemovalMeaning(TreeRemoval removal);

// The last line's text: "result=<code> source=installer" and a few words when `fromInstaller`
// (the code is the installer's own, exitcode.tag), else "result=<code> source=launcher" and what
// the launcher's code means.
void LogAddResult(TextBuf* line, unsigned long exitCode, int fromInstaller);

// The extraction tool's output, cut into lines across the pieces a pipe hands over. Bytes beyond
// kLogOutputLimit are counted, not kept.
struct OutputLines {
    char line[256]; // the line being gathered
    size_t length;
    unsigned long total; // every byte seen
};
// Takes one byte: returns 1 when `out` holds a complete line to write (terminated; a CR before
// the LF dropped, other control characters as "?", a line longer than its buffer handed over in
// pieces), else 0. Bytes past kLogOutputLimit are only counted.
int OutputTake(OutputLines* lines, char byte);
// The line left when the output ended without a line break: 1 when there is one.
int OutputRest(OutputLines* lines);
