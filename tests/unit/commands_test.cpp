// The work directory's name and the command lines the launcher starts its children with.
#include "install/command_line.h"
#include "install/work_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/unwritten.h"
#include "tests/unit/wide.h"

namespace {

// Path buffers in these tests hold kPath characters: at most 259 of text plus the terminator,
// which is why the limits below are checked against kPath - 1.
constexpr size_t kPath = 260;
// An output buffer of kPath bytes with one guard byte after it.
struct Out {
    // The extra byte at [kPath] lies past the size handed to the call under test, and stays
    // kUnwritten only if nothing is written beyond the buffer.
    char bytes[kPath + 1];
    Out() { memset(bytes, kUnwritten, sizeof bytes); }
    bool Terminated() const { return memchr(bytes, '\0', kPath) != nullptr; }
};

// A buffer of any size with guard bytes after it, for the command lines.
struct BigOut {
    // Holds n usable bytes followed by 16 guard bytes; every byte starts as kUnwritten, so
    // untouched bytes can be told from written ones.
    std::string bytes;
    size_t size;
    explicit BigOut(size_t n) : bytes(n + 16, kUnwritten), size(n) {}
    char* data() { return &bytes[0]; }
    // find returns npos when there is no zero, and npos is larger than any size, so a missing
    // terminator or one only among the guards counts as not terminated.
    bool Terminated() const { return bytes.find('\0') < size; }
    bool GuardsIntact() const {
        // The search starts at `size`, so only the 16 guard bytes are checked; bytes between the
        // terminator and `size` may hold anything.
        return bytes.find_first_not_of(kUnwritten, size) == std::string::npos;
    }
    // c_str stops at the first zero, so this is the text before the builder's terminator;
    // CheckBoundaries asserts that terminator first.
    std::string Text() const { return std::string(bytes.c_str()); }
};

struct TemporaryCase {
    std::string_view value;
    int temporary;
};

// A value that is empty, or holds only a pair of quotes or a lone quote, asks for a temporary
// directory; a quoted space already names one, so it yields 0.
TEST(WantsTemporaryWorkDir, OnlyWhenNoDirectoryIsNamed) {
    const TemporaryCase cases[] = {
        {"", 1}, {"\"\"", 1}, {"\"", 1}, {"\" \"", 0}, {"C:\\x", 0}, {"x", 0}, {"\"x\"", 0},
    };
    for (const TemporaryCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.temporary, WantsTemporaryWorkDir(Wide(c.value)));
    }
}

// `fits` is the expected return value (1, 0 or kNoNamedDir) and `dir` the expected output, which
// is empty whenever the value is refused.
struct NamedCase {
    std::string value;
    int fits;
    std::string dir;
};

TEST(NamedWorkDir, DropsQuotesAndPutsRelativeNamesUnderC) {
    // "C:\" plus 256 characters gives 259, the longest that fits; 257 gives 260, which leaves no
    // room for the terminator.
    const std::string a256(256, 'a'), a257(257, 'a');
    const NamedCase cases[] = {
        {R"(D:\Drivers\Pkg)", 1, R"(D:\Drivers\Pkg)"},
        {"Keep", 1, R"(C:\Keep)"},
        {R"(Pkg\Out)", 1, R"(C:\Pkg\Out)"},
        {R"("C:\My Pkg")", 1, R"(C:\My Pkg)"},
        {R"("Keep")", 1, R"(C:\Keep)"},
        {"Pkg:x", 1, "Pkg:x"},                // a colon anywhere counts
        {a256, 1, "C:\\" + a256},             // 259 characters
        {a257, 0, ""},                        // 260 characters
        {'"' + a256 + '"', 1, "C:\\" + a256}, // quotes take no room
        {"D:" + a257, 1, "D:" + a257},        // 259 characters
        {"D:" + a257 + "a", 0, ""},           // 260 characters
    };
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.value);
        // The buffer has kPath + 1 characters but kPath is passed as its size, so out[kPath]
        // serves as the guard checked below.
        std::wstring out(kPath + 1, wchar_t(kUnwritten));
        EXPECT_EQ(c.fits, NamedWorkDir(&out[0], kPath, Wide(c.value)));
        // c_str reads up to the first zero, so a refused name must still write a terminator at
        // out[0] for the result to compare as empty.
        EXPECT_EQ(Wide(c.dir), out.c_str()) << "a directory that does not fit must leave out empty";
        EXPECT_EQ(wchar_t(kUnwritten), out[kPath]);
    }
}

// Windows drops the spaces and dots that end a path, so the value is cut there before anyone
// uses it: the extraction tool and the launcher's own paths then name one folder. A last
// component "." or ".." names a folder and keeps its dots; a value with nothing else is refused.
TEST(NamedWorkDir, DropsTheEndWindowsDrops) {
    const std::string a256(256, 'a');
    // Trailing spaces and dots are removed after the quotes are dropped and before the length
    // check; a last component made only of "." or ".." keeps its dots, while "..." or ".. " is cut
    // back to the separator.
    const NamedCase cases[] = {
        {R"(C:\Out )", 1, R"(C:\Out)"},
        {R"(C:\Out.)", 1, R"(C:\Out)"},
        {R"(C:\Out. .)", 1, R"(C:\Out)"},
        {R"("C:\Out ")", 1, R"(C:\Out)"},  // quotes first, then the end
        {R"("C:\Out" .)", 1, R"(C:\Out)"}, // spaces and dots outside the quotes too
        {"Pkg ", 1, R"(C:\Pkg)"},
        {"Pkg..", 1, R"(C:\Pkg)"},
        {"Pkg.x", 1, R"(C:\Pkg.x)"},         // a dot inside a name stays
        {R"(C:\My Pkg)", 1, R"(C:\My Pkg)"}, // and so does a space
        {R"(C:\Out\..)", 1, R"(C:\Out\..)"}, // the parent
        {R"(C:\Out\.)", 1, R"(C:\Out\.)"},
        {R"(C:\Out/..)", 1, R"(C:\Out/..)"},
        {R"(C:\Out\"..")", 1, R"(C:\Out\..)"},
        {"C:..", 1, "C:.."}, // the drive's current folder's parent
        {"..", 1, R"(C:\..)"},
        {".", 1, R"(C:\.)"},
        {R"(C:\Out\...)", 1, R"(C:\Out\)"}, // three dots are no relative component
        {R"(C:\Out\.. )", 1, R"(C:\Out\)"}, // nor is ".." with a space after it
        {R"(C:\Out\. )", 1, R"(C:\Out\)"},
        {R"(C:\Out\ )", 1, R"(C:\Out\)"},
        {R"(C:\)", 1, R"(C:\)"},
        {"C: ", 1, "C:"},
        {" ", kNoNamedDir, ""},
        {"   ", kNoNamedDir, ""},
        {R"(" ")", kNoNamedDir, ""},
        {R"(" "" ")", kNoNamedDir, ""},
        {"...", kNoNamedDir, ""},
        {" .", kNoNamedDir, ""},
        {std::string(300, ' '), kNoNamedDir, ""},         // nothing, however long
        {a256 + std::string(300, ' '), 1, "C:\\" + a256}, // what is dropped takes no room
        {a256 + "a ", 0, ""},
    };
    // The same guard check as above: the call gets kPath as its size and must leave out[kPath]
    // unwritten.
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.value);
        std::wstring out(kPath + 1, wchar_t(kUnwritten));
        EXPECT_EQ(c.fits, NamedWorkDir(&out[0], kPath, Wide(c.value)));
        EXPECT_EQ(Wide(c.dir), out.c_str());
        EXPECT_EQ(wchar_t(kUnwritten), out[kPath]);
    }
}

// The -d value is taken from the wide command line: a folder in any script is kept as it is.
TEST(NamedWorkDir, KeepsEveryCharacter) {
    // Three code units outside ASCII, the last one being the highest 16-bit value; each must come
    // through unchanged.
    const std::wstring name = std::wstring(1, wchar_t(0x0420)) + wchar_t(0x5B89) + wchar_t(0xFFFF);
    // This buffer has no guard and is reused, so the second call's terminator must end its own
    // shorter result, not the first result.
    std::wstring out(kPath, L'#');
    ASSERT_EQ(1, NamedWorkDir(&out[0], kPath, L"\"D:\\" + name + L"\""));
    EXPECT_EQ(L"D:\\" + name, out.c_str());
    // The same name without quotes and without a drive is relative, so it is put under "C:\".
    ASSERT_EQ(1, NamedWorkDir(&out[0], kPath, name));
    EXPECT_EQ(L"C:\\" + name, out.c_str());
}

struct TemporaryDirCase {
    std::string temp;
    unsigned attempt;
    int fits;
    std::string dir;
};

// Attempt 0 adds the bare name, and attempt n adds "." and n in decimal; kTemporaryNames - 1 is
// expected to give ".99".
TEST(TemporaryWorkDir, NumbersEachAttempt) {
    const std::string temp = R"(C:\users\u\Temp\)";
    // 3 + 247 + 1 = 251; adding "QUORVALE" (8) gives 259, which fits, while ".1" brings it to 261
    // and one more 't' brings it to 260, and both of those are refused.
    const std::string long251 = "C:\\" + std::string(247, 't') + "\\"; // 251 characters
    const TemporaryDirCase cases[] = {
        {temp, 0, 1, temp + "QUORVALE"},
        {temp, 1, 1, temp + "QUORVALE.1"},
        {temp, 42, 1, temp + "QUORVALE.42"},
        {temp, kTemporaryNames - 1, 1, temp + "QUORVALE.99"},
        {long251, 0, 1, long251 + "QUORVALE"}, // 259 characters
        {long251, 1, 0, ""},                   // 261 characters
        {long251 + "t", 0, 0, ""},             // 260 characters
    };
    for (const TemporaryDirCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.temp.size() << " characters, attempt " << c.attempt);
        Out out;
        EXPECT_EQ(c.fits, TemporaryWorkDir(out.bytes, kPath, c.temp, c.attempt));
        // The result is compared as a C string, so a refused directory must leave an empty string
        // in out.
        EXPECT_EQ(c.dir, out.bytes);
        EXPECT_EQ(kUnwritten, out.bytes[kPath]);
    }
}

struct ExtractionCase {
    const char* source;
    const char* work;
    const char* command;
};

// The zip path is always quoted; unzip.exe and the work directory are quoted only when they
// contain a space, and a source ending in a backslash gets a second one added.
TEST(BuildExtractionCommand, QuotesPathsWithASpace) {
    const ExtractionCase cases[] = {
        {R"(E:\pkg)", R"(D:\Drivers\Pkg)",
         R"(E:\pkg\unzip.exe "E:\pkg\package.zip" -d D:\Drivers\Pkg)"},
        {R"(E:\)", R"(D:\W)", R"(E:\\unzip.exe "E:\\package.zip" -d D:\W)"}, // kept byte for byte
        {R"(C:\Program Files\Pkg)", R"(C:\W)",
         R"("C:\Program Files\Pkg\unzip.exe" "C:\Program Files\Pkg\package.zip" -d C:\W)"},
        {R"(E:\pkg)", R"(C:\My Pkg)", R"(E:\pkg\unzip.exe "E:\pkg\package.zip" -d "C:\My Pkg")"},
    };
    for (const ExtractionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " into " << c.work);
        BigOut out(kCommandLineSize);
        EXPECT_EQ(1, BuildExtractionCommand(out.data(), out.size, c.source, c.work));
        EXPECT_EQ(c.command, out.Text());
    }
}

struct InstallerCase {
    const char* work;
    int silent;
    int msi;
    const char* command;
};

// The msi flag changes only the silent switches: "/qn REBOOT=ReallySuppress" for msi and "-s -SMS"
// otherwise; the executable path is quoted only when it contains a space.
TEST(BuildInstallerCommand, AddsTheSilentSwitchesOfThePackageKind) {
    const InstallerCase cases[] = {
        {R"(D:\W)", 0, 0, R"(D:\W\SETUP.EXE)"},
        {R"(D:\W)", 0, 1, R"(D:\W\SETUP.EXE)"}, // msi matters only when silent
        {R"(D:\Drivers\Pkg)", 1, 1, R"(D:\Drivers\Pkg\SETUP.EXE /qn REBOOT=ReallySuppress)"},
        {R"(D:\W)", 1, 0, R"(D:\W\SETUP.EXE -s -SMS)"},
        {R"(C:\My Pkg)", 1, 0, R"("C:\My Pkg\SETUP.EXE" -s -SMS)"},
        {R"(C:\My Pkg)", 0, 0, R"("C:\My Pkg\SETUP.EXE")"},
    };
    for (const InstallerCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.work << " silent " << c.silent << " msi " << c.msi);
        BigOut out(kCommandLineSize);
        EXPECT_EQ(1, BuildInstallerCommand(out.data(), out.size, c.work, c.silent, c.msi));
        EXPECT_EQ(c.command, out.Text());
    }
}

struct ScriptCase {
    const char* work;
    const char* path;
    const char* command;
};

// The path buffer never gets quotes; the command built from that path is quoted only when the path
// contains a space.
TEST(BuildScript, PathIsPlainAndCommandQuotedOnlyWithASpace) {
    const ScriptCase cases[] = {
        {R"(D:\W)", R"(D:\W\PostProcess.cmd)", R"(D:\W\PostProcess.cmd)"},
        {R"(C:\My Pkg)", R"(C:\My Pkg\PostProcess.cmd)", R"("C:\My Pkg\PostProcess.cmd")"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.work);
        Out path;
        EXPECT_EQ(1, BuildScriptPath(path.bytes, kPath, c.work));
        EXPECT_STREQ(c.path, path.bytes);
        BigOut command(kCommandLineSize);
        EXPECT_EQ(1, BuildScriptCommand(command.data(), command.size, c.path));
        EXPECT_EQ(c.command, command.Text());
    }
}

using Builder = int (*)(char* out, size_t size, std::string_view dir);

// Adapts one builder so that a single directory argument varies: `expected` gives the command for
// that directory, and `longestPath` gives the length of the longest path inside it.
struct BoundaryCase {
    const char* name;
    const char* dirStart; // grown one character at a time
    Builder build;
    std::string (*expected)(const std::string& dir);
    // the longest path the command names, for a directory of this length
    size_t (*longestPath)(size_t dirLength);
};

const BoundaryCase kBoundaries[] = {
    {"extraction", "D:\\W",
     [](char* o, size_t s, std::string_view d) { return BuildExtractionCommand(o, s, d, "D:\\W"); },
     [](const std::string& d) { return d + "\\unzip.exe \"" + d + "\\package.zip\" -d D:\\W"; },
     [](size_t n) { return n + 12; }}, // <dir>\package.zip
    {"extraction, quoted source", "C:\\My Pkg",
     [](char* o, size_t s, std::string_view d) { return BuildExtractionCommand(o, s, d, "D:\\W"); },
     [](const std::string& d) {
         // A source containing a space quotes both the executable and the zip path.
         return '"' + d + "\\unzip.exe\" \"" + d + "\\package.zip\" -d D:\\W";
     },
     [](size_t n) { return n + 12; }},
    {"extraction, work dir", "D:\\W",
     [](char* o, size_t s, std::string_view d) {
         return BuildExtractionCommand(o, s, "E:\\pkg", d);
     },
     [](const std::string& d) { return R"(E:\pkg\unzip.exe "E:\pkg\package.zip" -d )" + d; },
     [](size_t n) { return n; }},
    {"extraction, quoted work dir", "C:\\My Pkg",
     [](char* o, size_t s, std::string_view d) {
         return BuildExtractionCommand(o, s, "E:\\pkg", d);
     },
     [](const std::string& d) { return R"(E:\pkg\unzip.exe "E:\pkg\package.zip" -d ")" + d + '"'; },
     [](size_t n) { return n; }},
    {"interactive installer", "D:\\W",
     [](char* o, size_t s, std::string_view d) { return BuildInstallerCommand(o, s, d, 0, 0); },
     [](const std::string& d) { return d + "\\SETUP.EXE"; }, [](size_t n) { return n + 10; }},
    {"silent msi installer", "D:\\W",
     [](char* o, size_t s, std::string_view d) { return BuildInstallerCommand(o, s, d, 1, 1); },
     [](const std::string& d) { return d + "\\SETUP.EXE /qn REBOOT=ReallySuppress"; },
     [](size_t n) { return n + 10; }},
    {"silent installer, quoted", "C:\\My Pkg",
     [](char* o, size_t s, std::string_view d) { return BuildInstallerCommand(o, s, d, 1, 0); },
     [](const std::string& d) { return '"' + d + "\\SETUP.EXE\" -s -SMS"; },
     [](size_t n) { return n + 10; }},
    {"script path", "C:\\My Pkg",
     [](char* o, size_t s, std::string_view d) { return BuildScriptPath(o, s, d); },
     [](const std::string& d) { return d + "\\PostProcess.cmd"; }, [](size_t n) { return n + 16; }},
    {"script command", "D:\\W",
     [](char* o, size_t s, std::string_view d) { return BuildScriptCommand(o, s, d); },
     [](const std::string& d) { return d; }, [](size_t n) { return n; }},
    {"script command, quoted", "C:\\R&D",
     [](char* o, size_t s, std::string_view d) { return BuildScriptCommand(o, s, d); },
     [](const std::string& d) { return '"' + d + '"'; }, [](size_t n) { return n; }},
};

// Grows the directory across both limits: every path a command names must fit a path buffer
// (259 characters), and the whole command must fit `size`. Nothing is ever cut.
void CheckBoundaries(size_t size) {
    for (const BoundaryCase& c : kBoundaries) {
        bool sawPathLimit = false, sawPastPathLimit = false;
        for (size_t grow = 0; grow <= 270; grow++) {
            const std::string dir = c.dirStart + std::string(grow, 'w');
            const std::string expected = c.expected(dir);
            const bool pathFits = c.longestPath(dir.size()) <= kPath - 1;
            // The command needs one extra byte for its terminator, so with size 1 nothing fits and
            // the expected output is the empty string.
            const bool fits = pathFits && expected.size() <= size - 1;
            SCOPED_TRACE(testing::Message()
                         << c.name << ", buffer " << size << ", " << expected.size()
                         << " characters, longest path " << c.longestPath(dir.size()));
            BigOut out(size);
            // The expected result depends on both limits: a path of 260 characters is refused even
            // when the whole command would fit the buffer.
            EXPECT_EQ(fits ? 1 : 0, c.build(out.data(), size, dir));
            // This is an ASSERT because Text() would otherwise read on into the guard bytes.
            ASSERT_TRUE(out.Terminated()) << "out must always be terminated";
            EXPECT_EQ(fits ? expected : "", out.Text())
                << "a command that does not fit is refused whole";
            EXPECT_TRUE(out.GuardsIntact()) << "nothing written past " << size << " bytes";
            // Because the directory grows one character at a time, reaching exactly 259 and
            // exactly 260 proves the case was tested on both sides of the limit.
            sawPathLimit |= c.longestPath(dir.size()) == kPath - 1;
            sawPastPathLimit |= c.longestPath(dir.size()) == kPath;
        }
        EXPECT_TRUE(sawPathLimit && sawPastPathLimit) << c.name << ": both sides of the path limit";
    }
}

TEST(Commands, EveryPathInACommandFitsAPathBuffer) {
    // A buffer of kCommandLineSize characters, the size the other tests pass to the builders.
    CheckBoundaries(kCommandLineSize);
}

// Size 1 leaves room only for the terminator; 40, 100 and 300 cut through commands of different
// lengths partway along.
TEST(Commands, AFullBufferRefusesTheCommand) {
    // Buffers smaller than the command: the builders still never write past them.
    for (size_t size : {1, 40, 100, 300})
        CheckBoundaries(size);
}

TEST(Commands, DeepPackageFolderFitsTheCommandLine) {
    // A package folder of 240 characters and a temporary work folder of 60: far more than 259
    // characters of command, every path within its limit.
    const std::string source = "E:\\" + std::string(236, 's');
    const std::string work = "C:\\Users\\deployment\\AppData\\Local\\Temp\\QUORVALE.12";
    BigOut out(kCommandLineSize);
    ASSERT_EQ(1, BuildExtractionCommand(out.data(), out.size, source, work));
    EXPECT_EQ(source + "\\unzip.exe \"" + source + "\\package.zip\" -d " + work, out.Text());
    // Only each path is held to 259 characters, not the command as a whole: here the command is
    // well over 500 characters and is still accepted.
    EXPECT_GT(out.Text().size(), 500u);
}

struct QuoteCase {
    const char* path;
    int quoted;
};

// Letters, digits, '.', '-', '_', '%', ':' and '\' leave a path unquoted; a space, a '~', or any
// other punctuation listed below makes the builder quote it.
TEST(BuildScriptCommand, QuotesForTheCommandInterpreter) {
    const QuoteCase cases[] = {
        {R"(D:\W\PostProcess.cmd)", 0},
        {R"(C:\Users\a.b-c_d\Temp\QUORVALE.1\PostProcess.cmd)", 0},
        {R"(C:\50%\PostProcess.cmd)", 0}, // quotes would not stop %NAME% expansion anyway
        {R"(C:\My Pkg\PostProcess.cmd)", 1},
        {R"(C:\R&D\PostProcess.cmd)", 1},
        {R"(C:\A^B\PostProcess.cmd)", 1},
        {R"(C:\Q&A (old)\PostProcess.cmd)", 1},
        {R"(C:\x(1)\PostProcess.cmd)", 1},
        {R"(C:\a;b\PostProcess.cmd)", 1},
        {R"(C:\a,b\PostProcess.cmd)", 1},
        {R"(C:\a=b\PostProcess.cmd)", 1},
        {R"(C:\it's\PostProcess.cmd)", 1},
        {R"(C:\[x]\PostProcess.cmd)", 1},
        {R"(C:\{x}\PostProcess.cmd)", 1},
        {R"(C:\a+b\PostProcess.cmd)", 1},
        {R"(C:\wow!\PostProcess.cmd)", 1},
        {R"(C:\a`b\PostProcess.cmd)", 1},
        {R"(C:\PROGRA~1\PostProcess.cmd)", 1},
        {"C:\\a<b|c>\\PostProcess.cmd", 1},
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.quoted, NeedsInterpreterQuotes(c.path));
        BigOut out(kCommandLineSize);
        ASSERT_EQ(1, BuildScriptCommand(out.data(), out.size, c.path));
        // When quoting is needed, the command is the path wrapped in a single pair of quotes;
        // otherwise it is the path unchanged.
        EXPECT_EQ(c.quoted ? '"' + std::string(c.path) + '"' : std::string(c.path), out.Text());
    }
}

struct RootCase {
    const char* path;
    size_t root;
};

// A drive letter followed by a colon and a backslash gives 3; "\\server\share" gives its own
// length plus 1 if a backslash follows (11 or 12 here); anything else gives 0, including a drive
// without a backslash, a server without a share, or three leading backslashes.
TEST(PathRootLength, DriveAndShareRoots) {
    const RootCase cases[] = {
        {R"(C:\Windows\Temp\)", 3},
        {R"(C:\)", 3},
        {"C:", 0},
        {R"(C:x\)", 0},
        {R"(\\srv\share\tmp\)", 12},
        {R"(\\srv\share)", 11},
        {R"(\\srv)", 0},
        {R"(\\\x)", 0},
        {R"(\tmp\)", 0},
        {"", 0},
        {R"(tmp\x\)", 0},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.root, PathRootLength(Wide(c.path)));
    }
}

} // namespace
