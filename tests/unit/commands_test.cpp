// The work directory's name and the command lines the launcher starts its children with.
#include "install/command_line.h"
#include "install/work_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr size_t kPath = 260;
constexpr char kUnwritten = '#';

// An output buffer of kPath bytes with one guard byte after it.
struct Out {
    char bytes[kPath + 1];
    Out() { memset(bytes, kUnwritten, sizeof bytes); }
    bool Terminated() const { return memchr(bytes, '\0', kPath) != nullptr; }
};

struct TemporaryCase {
    std::string_view value;
    int temporary;
};

TEST(WantsTemporaryWorkDir, OnlyWhenNoDirectoryIsNamed) {
    const TemporaryCase cases[] = {
        {"", 1}, {"\"\"", 1}, {"\"", 1}, {"\" \"", 0}, {"C:\\x", 0}, {"x", 0}, {"\"x\"", 0},
    };
    for (const TemporaryCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.temporary, WantsTemporaryWorkDir(c.value));
    }
}

struct NamedCase {
    std::string value;
    int fits;
    std::string dir;
};

TEST(NamedWorkDir, DropsQuotesAndPutsRelativeNamesUnderC) {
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
        Out out;
        EXPECT_EQ(c.fits, NamedWorkDir(out.bytes, kPath, c.value));
        EXPECT_EQ(c.dir, out.bytes) << "a directory that does not fit must leave out empty";
        EXPECT_EQ(kUnwritten, out.bytes[kPath]);
    }
}

struct TemporaryDirCase {
    std::string temp;
    unsigned attempt;
    int fits;
    std::string dir;
};

TEST(TemporaryWorkDir, NumbersEachAttempt) {
    const std::string temp = R"(C:\users\u\Temp\)";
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
        EXPECT_EQ(c.dir, out.bytes);
        EXPECT_EQ(kUnwritten, out.bytes[kPath]);
    }
}

struct ExtractionCase {
    const char* source;
    const char* work;
    const char* command;
};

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
        Out out;
        EXPECT_EQ(1, BuildExtractionCommand(out.bytes, kPath, c.source, c.work));
        EXPECT_STREQ(c.command, out.bytes);
    }
}

struct InstallerCase {
    const char* work;
    int silent;
    int msi;
    const char* command;
};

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
        Out out;
        EXPECT_EQ(1, BuildInstallerCommand(out.bytes, kPath, c.work, c.silent, c.msi));
        EXPECT_STREQ(c.command, out.bytes);
    }
}

struct ScriptCase {
    const char* work;
    const char* path;
    const char* command;
};

TEST(BuildScript, PathIsPlainAndCommandQuotedOnlyWithASpace) {
    const ScriptCase cases[] = {
        {R"(D:\W)", R"(D:\W\PostProcess.cmd)", R"(D:\W\PostProcess.cmd)"},
        {R"(C:\My Pkg)", R"(C:\My Pkg\PostProcess.cmd)", R"("C:\My Pkg\PostProcess.cmd")"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.work);
        Out path, command;
        EXPECT_EQ(1, BuildScriptPath(path.bytes, kPath, c.work));
        EXPECT_STREQ(c.path, path.bytes);
        EXPECT_EQ(1, BuildScriptCommand(command.bytes, kPath, c.path));
        EXPECT_STREQ(c.command, command.bytes);
    }
}

struct BoundaryCase {
    const char* name;
    const char* dirStart; // grown one character at a time
    int (*build)(char* out, size_t size, std::string_view dir);
    std::string (*expected)(const std::string& dir);
};

TEST(Commands, FitUpTo259Characters) {
    const BoundaryCase cases[] = {
        {"extraction", "D:\\W",
         [](char* o, size_t s, std::string_view d) {
             return BuildExtractionCommand(o, s, "E:\\pkg", d);
         },
         [](const std::string& d) { return R"(E:\pkg\unzip.exe "E:\pkg\package.zip" -d )" + d; }},
        {"extraction, quoted work dir", "C:\\My Pkg",
         [](char* o, size_t s, std::string_view d) {
             return BuildExtractionCommand(o, s, "E:\\pkg", d);
         },
         [](const std::string& d) {
             return R"(E:\pkg\unzip.exe "E:\pkg\package.zip" -d ")" + d + '"';
         }},
        {"interactive installer", "D:\\W",
         [](char* o, size_t s, std::string_view d) { return BuildInstallerCommand(o, s, d, 0, 0); },
         [](const std::string& d) { return d + "\\SETUP.EXE"; }},
        {"silent msi installer", "D:\\W",
         [](char* o, size_t s, std::string_view d) { return BuildInstallerCommand(o, s, d, 1, 1); },
         [](const std::string& d) { return d + "\\SETUP.EXE /qn REBOOT=ReallySuppress"; }},
        {"silent installer, quoted", "C:\\My Pkg",
         [](char* o, size_t s, std::string_view d) { return BuildInstallerCommand(o, s, d, 1, 0); },
         [](const std::string& d) { return '"' + d + "\\SETUP.EXE\" -s -SMS"; }},
        {"script path", "C:\\My Pkg",
         [](char* o, size_t s, std::string_view d) { return BuildScriptPath(o, s, d); },
         [](const std::string& d) { return d + "\\PostProcess.cmd"; }},
        {"script command", "D:\\W",
         [](char* o, size_t s, std::string_view d) { return BuildScriptCommand(o, s, d); },
         [](const std::string& d) { return d; }},
        {"script command, quoted", "C:\\My Pkg",
         [](char* o, size_t s, std::string_view d) { return BuildScriptCommand(o, s, d); },
         [](const std::string& d) { return '"' + d + '"'; }},
    };
    for (const BoundaryCase& c : cases) {
        bool saw259 = false, saw260 = false;
        for (size_t grow = 0; grow <= 270; grow++) {
            const std::string dir = c.dirStart + std::string(grow, 'w');
            const std::string expected = c.expected(dir);
            SCOPED_TRACE(testing::Message() << c.name << ", " << expected.size() << " characters");
            Out out;
            const int fits = c.build(out.bytes, kPath, dir);
            ASSERT_TRUE(out.Terminated()) << "out must always be terminated";
            EXPECT_EQ(expected.size() <= kPath - 1 ? 1 : 0, fits);
            if (fits)
                EXPECT_EQ(expected, out.bytes);
            else
                EXPECT_STREQ("", out.bytes) << "a command that does not fit must leave out empty";
            EXPECT_EQ(kUnwritten, out.bytes[kPath]) << "nothing written past " << kPath << " bytes";
            saw259 |= expected.size() == 259;
            saw260 |= expected.size() == 260;
        }
        EXPECT_TRUE(saw259 && saw260) << c.name << ": both sides of the limit must be tried";
    }
}

} // namespace
