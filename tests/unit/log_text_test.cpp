// The run log's text: its name, each line's time and ending, cut lines, the words for codes, and
// the extraction tool's output cut into lines.
#include "launcher/log_text.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/exit_codes.h"
#include "tests/unit/unwritten.h"
#include "tools/unzip/exit_codes.h"

namespace {

// Builds the time field by field, in the order the struct's members are written.
LogTime Time(unsigned short year, unsigned short month, unsigned short day, unsigned short hour,
             unsigned short minute, unsigned short second, unsigned short ms) {
    // The day of the week (part 2) is set to a value that must never show.
    return LogTime{{year, month, 9, day, hour, minute, second, ms}};
}

// One file-name case: the time, process id and attempt number to format, and the buffer size
// offered.
struct NameCase {
    LogTime time;
    unsigned long pid;
    unsigned attempt;
    size_t size;
    const char* expected; // nullptr: does not fit
};

// The expected names show the pattern: the date, then the time to the second (milliseconds
// dropped), then the process id, then "-attempt" only when the attempt is not 0. The first name is
// 33 characters, so 34 bytes hold it with its terminator.
TEST(LogFileName, FormsTheNameOrNothing) {
    const NameCase cases[] = {
        {Time(2026, 12, 9, 11, 5, 7, 999), 1234, 0, 64, "QUORVALE-20261209-110507-1234.log"},
        {Time(1999, 1, 31, 0, 0, 0, 0), 0, 0, 64, "QUORVALE-19990131-000000-0.log"},
        {Time(2026, 2, 3, 23, 59, 59, 0), 4294967295UL, 0, 64,
         "QUORVALE-20260203-235959-4294967295.log"},
        {Time(2026, 12, 9, 11, 5, 7, 0), 1234, 1, 64, "QUORVALE-20261209-110507-1234-1.log"},
        {Time(2026, 12, 9, 11, 5, 7, 0), 1234, 9, 64, "QUORVALE-20261209-110507-1234-9.log"},
        // Exactly the name and its terminator; one byte less does not fit.
        {Time(2026, 12, 9, 11, 5, 7, 0), 1234, 0, 34, "QUORVALE-20261209-110507-1234.log"},
        {Time(2026, 12, 9, 11, 5, 7, 0), 1234, 0, 33, nullptr},
    };
    for (const NameCase& c : cases) {
        // Larger than any size offered, so the bytes from c.size onward act as a guard.
        char out[80];
        memset(out, kUnwritten, sizeof out);
        // Only the first c.size bytes may be written.
        int fits = LogFileName(out, c.size, c.time, c.pid, c.attempt);
        EXPECT_EQ(fits, c.expected != nullptr) << c.size;
        // When the name does not fit, the buffer must still read as an empty string, never a
        // partial name.
        EXPECT_STREQ(out, c.expected ? c.expected : "");
        for (size_t i = c.size; i < sizeof out; i++)
            ASSERT_EQ(out[i], kUnwritten) << "written past the buffer at " << i;
    }
    // Keeps the number of attempts small.
    EXPECT_LT(kLogNames, 100u) << "the names tried stay few";
}

// A line built by the pieces given, ended; returns the bytes LogLineEnd says make the line.
std::string Line(const LogTime& time, const std::vector<std::string>& pieces, bool text = false) {
    // Static and 16 bytes longer than a line. The guard bytes are refilled on every call, so a
    // write past kLogLineSize shows in the next check.
    static char data[kLogLineSize + 16];
    memset(data, kUnwritten, sizeof data);
    TextBuf line;
    LogLineStart(&line, data, time);
    for (const std::string& piece : pieces) {
        if (text)
            LogAddText(&line, piece.c_str());
        else
            TextAdd(&line, piece);
    }
    // The returned length counts the CRLF. The checks rely on it never exceeding kLogLineSize.
    size_t length = LogLineEnd(&line);
    EXPECT_LE(length, kLogLineSize);
    for (size_t i = kLogLineSize; i < sizeof data; i++)
        EXPECT_EQ(data[i], kUnwritten) << "written past the line at " << i;
    return std::string(data, length);
}

TEST(LogLine, StartsWithTheTimeAndEndsWithCrLf) {
    // Each field is zero-padded to its width: month and day to two digits, milliseconds to three
    // (5 shows as 005).
    EXPECT_EQ(Line(Time(2026, 12, 9, 8, 7, 6, 5), {"hello"}), "2026-12-09 08:07:06.005 hello\r\n");
    EXPECT_EQ(Line(Time(2026, 1, 31, 23, 59, 59, 999), {"a", " b"}),
              "2026-01-31 23:59:59.999 a b\r\n");
    // Even with no text, the prefix keeps its trailing blank.
    EXPECT_EQ(Line(Time(2026, 1, 1, 0, 0, 0, 0), {}), "2026-01-01 00:00:00.000 \r\n");
}

TEST(LogLine, ALongLineIsCutVisiblyWithinItsBuffer) {
    const std::string prefix = "2026-12-09 08:07:06.005 ";
    const LogTime time = Time(2026, 12, 9, 8, 7, 6, 5);
    // A full line is therefore kLogLineSize - 1 bytes: the 24-byte prefix, `room` bytes of text
    // and the CRLF.
    size_t room = kLogLineSize - 2 - 1 - prefix.size(); // text that fits with CRLF
    struct {
        size_t length;
        bool cut;
    } cases[] = {{room - 1, false}, {room, false}, {room + 1, true}, {5 * kLogLineSize, true}};
    for (const auto& c : cases) {
        std::string text(c.length, 'x');
        std::string line = Line(time, {text});
        ASSERT_EQ(line.substr(line.size() - 2), "\r\n") << c.length;
        // A cut line must still end with exactly one line break, with none left inside it.
        ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line only";
        std::string body = line.substr(0, line.size() - 2);
        if (c.cut) {
            // A cut body is as long as the longest uncut one (prefix + room = kLogLineSize - 3).
            // The mark takes the last bytes of the text.
            EXPECT_EQ(body.size(), kLogLineSize - 3) << c.length;
            EXPECT_EQ(body.substr(body.size() - strlen(kLogCutMark)), kLogCutMark) << c.length;
        } else {
            EXPECT_EQ(body, prefix + text);
        }
    }
}

// Through LogAddText, CR and LF become the two visible characters backslash-r and backslash-n,
// other control codes such as tab and escape become '?', and bytes at 0x80 or above pass
// unchanged.
TEST(LogLine, BreaksAndControlCharactersStayOnOneLine) {
    const LogTime time = Time(2026, 12, 9, 8, 7, 6, 5);
    const std::string prefix = "2026-12-09 08:07:06.005 ";
    struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Current: C:\\x\nRun: E:\\pkg\\", "Current: C:\\x\\nRun: E:\\pkg\\"},
        {"a\r\nb", "a\\r\\nb"},
        {"tab\there\x1b[2J", "tab?here?[2J"},
        {"Zo\xeb", "Zo\xeb"}, // a code page's letters go in as they are
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Line(time, {c.text}, true), prefix + c.shown + "\r\n") << c.text;
}

// Passes its own variable arguments as a va_list. The result is taken by the buffer's length, not
// by a terminator.
std::string Format(const char* format, ...) {
    char data[128];
    TextBuf line;
    TextStart(&line, data, sizeof data);
    va_list arguments;
    va_start(arguments, format);
    LogAddFormat(&line, format, arguments);
    va_end(arguments);
    return std::string(data, line.length);
}

TEST(LogFormat, PutsEachArgumentInItsPlace) {
    EXPECT_EQ(Format("starting %s in %s", "E:\\pkg\\unzip.exe x", "E:\\pkg"),
              "starting E:\\pkg\\unzip.exe x in E:\\pkg");
    // Arguments for %u are passed as unsigned long here. The larger one still prints in full.
    EXPECT_EQ(Format("it ended after %u ms with exit code %u", 12UL, 3221225477UL),
              "it ended after 12 ms with exit code 3221225477");
    // %e shows its text escaped as LogAddText does, while %s copies it as given.
    EXPECT_EQ(Format("%s: \"%e\": %e", "box shown", "T", "a\nb"), "box shown: \"T\": a\\nb");
    // A percent sign before a blank, and "%%", are written as they stand without consuming an
    // argument.
    EXPECT_EQ(Format("100% sure, 5%%"), "100% sure, 5%%") << "no argument read for these";
    EXPECT_EQ(Format("no arguments"), "no arguments");
}

// Each code's words must contain the expected phrase. Codes 8 and 3221225477 fall outside the
// tool's set.
TEST(ExtractionCodeMeaning, FollowsTheToolsOwnCodes) {
    // The tool's own names for its codes, so that a code renumbered there fails here.
    struct {
        unsigned long code;
        const char* words;
    } cases[] = {
        {kUnzipOk, "every entry extracted"},
        {1, "warnings"},
        {kUnzipUsage, "bad command line"},
        {kUnzipUnreadable, "cannot be opened or read"},
        {kUnzipBadArchive, "bad archive"},
        {kUnzipRefused, "refused for their names"},
        {kUnzipWriteFailed, "could not be written"},
        {kUnzipNoMemory, "out of memory"},
        {8, "not one of its codes"},
        {3221225477UL, "not one of its codes"},
    };
    for (const auto& c : cases)
        EXPECT_NE(std::string(ExtractionCodeMeaning(c.code)).find(c.words), std::string::npos)
            << c.code << ": " << ExtractionCodeMeaning(c.code);
}

TEST(TreeRemovalMeaning, SaysWhyAFolderStays) {
    EXPECT_STREQ(TreeRemovalMeaning(kTreeBusy), "in use");
    EXPECT_NE(std::string(TreeRemovalMeaning(kTreeStays)).find("not this account's private"),
              std::string::npos);
}

// Installer codes are shown as they are. The launcher's own codes are turned into the number a
// script reads: stopped to 0, installer-ran to 1, failed to 1603 and not-supported to 1633. An
// unknown code is shown as itself.
TEST(LogResult, TheLastLineSaysTheCodeAndWhoseItIs) {
    struct {
        unsigned long code;
        int fromInstaller;
        const char* start; // what a script parses
    } cases[] = {
        {3010, 1, "result=3010 source=installer:"},
        {0, 1, "result=0 source=installer:"},
        {1603, 1, "result=1603 source=installer:"},
        {kExitStopped, 0, "result=0 source=launcher: nothing installed"},
        {kExitInstallerRan, 0, "result=1 source=launcher: the installer ran"},
        {kExitInstallFailed, 0, "result=1603 source=launcher: the installation failed"},
        {kExitNotSupported, 0, "result=1633 source=launcher: Windows version not declared"},
        {4294967295UL, 0, "result=4294967295 source=launcher"},
    };
    for (const auto& c : cases) {
        char data[128];
        TextBuf line;
        TextStart(&line, data, sizeof data);
        LogAddResult(&line, c.code, c.fromInstaller);
        // Only the start is compared, and `data` is read as a C string, so LogAddResult must leave
        // it terminated within 128 bytes.
        EXPECT_EQ(std::string(data).substr(0, strlen(c.start)), c.start) << data;
        EXPECT_EQ(strchr(data, '\n'), nullptr);
    }
}

// Feeds `pieces` through OutputTake as a pipe would hand them over, then OutputRest; returns the
// lines handed out and the bytes counted.
std::vector<std::string> Split(const std::vector<std::string>& pieces, unsigned long* total) {
    // Zeroed, as OutputLines starts empty. Bytes are given one at a time, whatever the pieces.
    OutputLines lines = {};
    std::vector<std::string> out;
    for (const std::string& piece : pieces)
        for (char c : piece)
            if (OutputTake(&lines, c))
                out.push_back(lines.line);
    if (OutputRest(&lines))
        out.push_back(lines.line);
    *total = lines.total;
    return out;
}

TEST(OutputLines, CutsTheToolsOutputIntoLines) {
    using Lines = std::vector<std::string>;
    const std::string longLine(600, 'y');
    struct {
        std::vector<std::string> pieces;
        Lines expected;
    } cases[] = {
        {{"unzip: package.zip: SETUP.EXE: CRC mismatch\r\n"},
         {"unzip: package.zip: SETUP.EXE: CRC mismatch"}},
        {{"one\r", "\ntwo\n", "thr", "ee"}, {"one", "two", "three"}},
        {{"\r\n\n\r\n"}, {}},
        {{"bell\x07 esc\x1b"}, {"bell? esc?"}},
        // A line longer than the buffer is handed over in pieces of 255 bytes.
        {{longLine + "\n"}, {std::string(255, 'y'), std::string(255, 'y'), std::string(90, 'y')}},
    };
    for (const auto& c : cases) {
        unsigned long total;
        size_t bytes = 0;
        for (const std::string& piece : c.pieces)
            bytes += piece.size();
        EXPECT_EQ(Split(c.pieces, &total), c.expected);
        // The total counts every byte given, line breaks included.
        EXPECT_EQ(total, bytes);
    }
}

TEST(OutputLines, KeepsNothingPastTheLimitButCountsIt) {
    std::string line = std::string(99, 'z') + "\n"; // 100 bytes a line
    // Twice the limit in 100-byte lines, so half of them lie past it.
    std::vector<std::string> pieces(2 * kLogOutputLimit / 100, line);
    unsigned long total;
    std::vector<std::string> lines = Split(pieces, &total);
    EXPECT_EQ(total, pieces.size() * 100);
    // Every line but the last was ended by its line break, which counts towards the limit.
    size_t kept = lines.size() - 1;
    for (const std::string& l : lines)
        kept += l.size();
    EXPECT_EQ(kept, kLogOutputLimit) << "everything up to the limit is kept, nothing after";
    // The line the limit falls inside keeps only its first kLogOutputLimit % 100 bytes.
    EXPECT_EQ(lines.back(), std::string(kLogOutputLimit % 100, 'z'));
}

} // namespace

namespace {

// Starting three below the largest value, the count reaches it after three bytes and then stays
// there instead of wrapping to a small number that would fall under the limit. No byte is kept.
TEST(OutputLines, ACountNearItsLargestValueNeverWrapsUnderTheLimit) {
    OutputLines lines = {};
    lines.total = (unsigned long)-3; // as after gigabytes of output
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(0, OutputTake(&lines, i % 2 ? '\n' : 'x')) << "byte " << i;
    EXPECT_EQ((unsigned long)-1, lines.total);
}

} // namespace
