// Tests of `pkgtool show`: what it reports for package folders laid out in different ways.
#include "tools/pkgtool/package_view.h"
#include "tools/pkgtool/tests/test_pe.h"
#include "tools/pkgtool/tests/test_support.h"
#include "tools/pkgtool/zip_write.h"

#include <functional>
#include <gtest/gtest.h>

namespace {
// Writes a package.zip into `folder` holding a file under each of `names` ('/' between folders).
void PutZip(const std::string& folder, const std::vector<std::string>& names) {
    // The files are made under a scratch folder and packed. The scratch folder is then removed so
    // it does not appear in the package folder that show reads.
    std::string in = folder + "/zip-source";
    for (const std::string& name : names) {
        ASSERT_EQ(0, Shell("mkdir -p \"$(dirname '" + in + "/" + name + "')\""));
        // Every entry holds the same 9 bytes; only the names matter to these tests.
        WriteBytes(in + "/" + name, "installer");
    }
    std::vector<ZipItem> items;
    std::string why;
    ASSERT_TRUE(CollectZipItems(in, &items, &why)) << why;
    ASSERT_TRUE(WriteZip(folder + "/package.zip", items, &why)) << why;
    ASSERT_EQ(0, Shell("rm -r '" + in + "'"));
}

// The stamp is appended after the image bytes; "" leaves the image as it is.
void PutProgram(const std::string& path, const std::string& stamp) {
    WriteBytes(path, MakeTestPe({}) + stamp);
}

// A complete package: a stamped setup.exe, an unstamped unzip.exe and an archive with SETUP.EXE at
// its top level.
void PutComplete(const std::string& folder, const std::string& stamp) {
    PutProgram(folder + "/setup.exe", stamp);
    PutProgram(folder + "/unzip.exe", "");
    PutZip(folder, {"SETUP.EXE"});
}
} // namespace

TEST(Show, ReportsWhatTheLauncherWillSee) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> lay;
        int exitCode;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    } cases[] = {
        {"stamped",
         [](const std::string& f) { PutComplete(f, "msi.tag\r\nvst.tag\r\n"); },
         0,
         {"  setup.exe     found, 1554 bytes, 32-bit (i386)", "  unzip.exe     found",
          "  package.zip   found: 1 entry, installer SETUP.EXE", "  msi.tag   stamped in setup.exe",
          "  vst.tag   stamped in setup.exe",
          "  no   Windows XP                               wxp.tag",
          "  yes  Windows Vista and later (7, 8, 10, 11)   vst.tag",
          "silent mode runs: SETUP.EXE /qn REBOOT=ReallySuppress  (msi.tag: Windows Installer "
          "options)"},
         {}},
        {"files",
         [](const std::string& f) {
             // A mixed-case program name, which the report gives as it was found; the tag files
             // below are upper, lower and mixed case too.
             PutProgram(f + "/Setup.EXE", "");
             // msi.tag.txt is not a tag, so no msi.tag line may appear for it. No package.zip or
             // unzip.exe is written, which gives the two missing warnings and exit code 1.
             for (const char* name : {"WXP.TAG", "debug.tag", "msi.tag.txt", "nt4.tag"})
                 WriteBytes(f + "/" + name, "");
             // A folder with a tag's name counts as that tag.
             ASSERT_EQ(0, Shell("mkdir '" + f + "/w2k.tag'"));
         },
         1,
         {"  setup.exe     found as Setup.EXE, 1536 bytes, 32-bit (i386)",
          "  unzip.exe     missing", "  package.zip   missing", "  nt4.tag   file nt4.tag",
          "  wxp.tag   file WXP.TAG",
          "  debug.tag file debug.tag: the launcher reports its steps when started here",
          "  yes  Windows NT 4.0                           nt4.tag",
          "  w2k.tag   folder w2k.tag", // the launcher's presence test finds folders too
          "  yes  Windows 2000                             w2k.tag",
          "  yes  Windows XP                               wxp.tag",
          "silent mode runs: SETUP.EXE -s -SMS  (no msi.tag)",
          "warning: unzip.exe is missing: the launcher needs it to unpack package.zip",
          "warning: package.zip is missing: build it with pkgtool assemble"},
         {"  msi.tag   file msi.tag.txt"}},
        {"stamp and file",
         [](const std::string& f) {
             // A stamped debug.tag is reported as having no effect. s23.tag answers yes for both
             // the x86 row and the x64 row of Server 2003.
             PutComplete(f, "debug.tag\r\ns23.tag\r\n");
             // A version tag can come from a file while the others are stamped.
             WriteBytes(f + "/Vst.tag", "");
         },
         0,
         {"  s23.tag   stamped in setup.exe", "  vst.tag   file Vst.tag",
          "  debug.tag stamped: no effect, only a debug.tag file in the launch folder counts",
          "  yes  Windows Server 2003 (x86)                s23.tag",
          "  yes  Windows XP x64, Server 2003 x64          s23.tag"},
         {}},
        {"no version",
         [](const std::string& f) {
             PutComplete(f, "msi.tag\r\n");
             // This rewrites the archive with SETUP.EXE only under sub/. msi.tag alone is not a
             // Windows version tag, so this case gets two warnings.
             PutZip(f, {"sub/SETUP.EXE"});
         },
         1,
         {"warning: package.zip has no SETUP.EXE at its top level, so the launcher finds nothing "
          "to run: rebuild it from the folder that holds SETUP.EXE",
          "warning: no Windows version tag: the launcher refuses to run on every version. Stamp "
          "or add at least one of nt4.tag, w2k.tag, wxp.tag, s23.tag, vst.tag"},
         {}},
        {"empty",
         [](const std::string&) {},
         1,
         {"  setup.exe     missing", "  (none)",
          "warning: setup.exe is missing: copy the launcher into the folder"},
         {}},
        {"broken",
         [](const std::string& f) {
             // This setup.exe holds only a stamp. It is not a program, yet its tag is still found
             // in its last bytes.
             WriteBytes(f + "/setup.exe", "vst.tag\r\n");
             WriteBytes(f + "/unzip.exe", "not a program");
             WriteBytes(f + "/package.zip", "not a zip");
         },
         1,
         {"  vst.tag   stamped in setup.exe", "  package.zip   found, unreadable",
          "warning: setup.exe: not a Windows program (PE image): it does not start with \"MZ\"",
          "warning: package.zip cannot be read: no zip end record: not a zip archive, or cut "
          "short"},
         {}},
    };
    // In the stamped case, 1554 bytes is the 1536-byte test image (the size the unstamped
    // Setup.EXE shows) plus the 18 bytes of "msi.tag\r\nvst.tag\r\n". Any warning makes the exit
    // code 1.
    for (const Case& c : cases) {
        std::string folder = FreshFolder(std::string("show-") + c.name);
        c.lay(folder);
        std::string out, err;
        EXPECT_EQ(c.exitCode, RunTool({"show", folder}, &out, &err)) << c.name << "\n" << err;
        // Every report names the folder it read.
        EXPECT_TRUE(HasLine(out, "package folder: " + folder)) << out;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(HasLine(out, line)) << c.name << ": no line\n" << line << "\nin\n" << out;
        for (const std::string& line : c.absent)
            EXPECT_FALSE(HasLine(out, line)) << c.name << ": unexpected line " << line;
    }
}

TEST(Show, RefusesAFolderThatIsNotThere) {
    std::string out, err;
    // A folder that is not there exits 3. No folder, or two folders, is a usage error with exit
    // code 2.
    EXPECT_EQ(3, RunTool({"show", std::string(PKGTOOL_TEST_TMP) + "/no-such-folder"}, &out, &err));
    EXPECT_NE(std::string::npos, err.find("cannot read the folder")) << err;
    EXPECT_EQ(2, RunTool({"show"}, &out, &err));
    EXPECT_EQ(2, RunTool({"show", "a", "b"}, &out, &err));
}

TEST(Show, SaysWhatEachBuildAsksForOnEveryVersion) {
    // This is the same 64-bit test image as the 64-bit cases below, which report 1545 bytes: 1536
    // of image plus the 9 of "x64.tag\r\n".
    std::string arm64 = MakeTestPe({1, "", 0, 0});
    // These two bytes, least significant first, set the machine type that the report prints as
    // 0xAA64.
    arm64[0x44] = '\x64', arm64[0x45] = '\xAA';
    struct Case {
        const char* name;
        std::string program, stamp;
        std::vector<const char*> files;
        int exitCode;
        std::vector<std::string> lines, absent;
    } cases[] = {
        {"32-bit with x64.tag stamped",
         MakeTestPe({}),
         "x64.tag\r\nwxp.tag\r\n",
         {},
         1,
         {"  setup.exe     found, 1554 bytes, 32-bit (i386)",
          "runs on (32-bit setup.exe, told x86 even on 64-bit Windows: s23.tag on every 5.2):",
          "  yes  Windows XP                               wxp.tag",
          "  no   Windows Server 2003 (x86)                s23.tag",
          "  no   Windows XP x64, Server 2003 x64          s23.tag",
          "  no   never asked for by a 32-bit setup.exe    x64.tag",
          "warning: x64.tag (stamped in setup.exe) has no effect: setup.exe is a 32-bit program, "
          "and 64-bit Windows tells a 32-bit program it runs on x86 (WOW64), so on every 5.2 "
          "(Server 2003, XP x64, Server 2003 x64) it asks for s23.tag and never for x64.tag. Use "
          "s23.tag for those systems"},
         {}},
        {"32-bit with an x64.tag file",
         MakeTestPe({}),
         "s23.tag\r\n",
         {"X64.TAG"},
         1,
         {"  yes  Windows Server 2003 (x86)                s23.tag",
          "  yes  Windows XP x64, Server 2003 x64          s23.tag",
          "  no   never asked for by a 32-bit setup.exe    x64.tag"},
         {}},
        {"64-bit with x64.tag",
         MakeTestPe({1, "", 0, 0}),
         "x64.tag\r\n",
         {},
         0,
         {"  setup.exe     found, 1545 bytes, 64-bit (x64)",
          "runs on (64-bit setup.exe, told x64, starts only on 64-bit Windows: x64.tag on 5.2):",
          "  yes  Windows XP x64, Server 2003 x64          x64.tag",
          "  no   Windows XP                               wxp.tag",
          "  no   never asked for by a 64-bit setup.exe    s23.tag"},
         {"  no   Windows Server 2003 (x86)                s23.tag",
          "  no   Windows Server 2003 (x86)                x64.tag"}},
        {"64-bit with s23.tag",
         MakeTestPe({1, "", 0, 0}),
         "s23.tag\r\nvst.tag\r\n",
         {},
         1,
         {"  no   Windows XP x64, Server 2003 x64          x64.tag",
          "  yes  Windows Vista and later (7, 8, 10, 11)   vst.tag",
          "warning: s23.tag (stamped in setup.exe) has no effect: setup.exe is a 64-bit program, "
          "which Windows always tells it runs on x64, so on 5.2 it asks for x64.tag and never for "
          "s23.tag (and it does not start on 32-bit Windows at all). Use x64.tag, or ship the "
          "32-bit setup.exe"},
         {}},
        {"another machine",
         arm64,
         "x64.tag\r\n",
         {},
         1,
         {"  setup.exe     found, 1545 bytes, machine type 0xAA64",
          "runs on:", "  no   Windows Server 2003 (x86)                s23.tag",
          "  yes  Windows XP x64, Server 2003 x64          x64.tag",
          "warning: setup.exe is built for machine type 0xAA64, neither 32-bit x86 (i386) nor x64 "
          "(AMD64): the launcher is built for one of those"},
         {}},
    };
    // Each case writes its program and stamp as setup.exe beside an unzip.exe and an archive with
    // SETUP.EXE at the top, so only the machine type and the tags decide the verdicts.
    for (const Case& c : cases) {
        std::string folder = FreshFolder("show-machine");
        WriteBytes(folder + "/setup.exe", c.program + c.stamp);
        PutProgram(folder + "/unzip.exe", "");
        PutZip(folder, {"SETUP.EXE"});
        // Tag files add to the stamp. An X64.TAG file in a 32-bit case still gets the "never asked
        // for" row.
        for (const char* name : c.files)
            WriteBytes(folder + "/" + name, "");
        std::string out, err;
        EXPECT_EQ(c.exitCode, RunTool({"show", folder}, &out, &err)) << c.name << "\n" << out;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(HasLine(out, line)) << c.name << ": no line\n" << line << "\nin\n" << out;
        for (const std::string& line : c.absent)
            EXPECT_FALSE(HasLine(out, line)) << c.name << ": unexpected line " << line;
        // Every version tag gets a verdict at the end of a "yes"/"no" line.
        for (const char* tag : {"nt4.tag", "w2k.tag", "wxp.tag", "s23.tag", "x64.tag", "vst.tag"}) {
            std::string ending = std::string(" ") + tag + "\n";
            EXPECT_NE(std::string::npos, out.find(ending)) << c.name << ": no row for " << tag;
        }
    }
}

TEST(Show, SaysWhatTheLauncherExitsWith) {
    struct Case {
        const char* name;
        const char* stamp;
        const char* file;
        std::vector<std::string> lines, absent;
    } cases[] = {
        {"without exitcode.tag",
         "vst.tag\r\n",
         nullptr,
         {"the launcher exits with (no exitcode.tag):",
          "  1      once SETUP.EXE ran, whatever its exit code (waited for within the launcher's "
          "time limit)",
          "  0      on a Windows version the package does not declare",
          "  1603   the extraction failed or SETUP.EXE could not be started: nothing was "
          "installed"},
         {"  1633   on a Windows version the package does not declare"}},
        {"exitcode.tag stamped",
         "exitcode.tag\r\nvst.tag\r\n",
         nullptr,
         {"  exitcode.tag stamped in setup.exe", "the launcher exits with (exitcode.tag):",
          "  SETUP.EXE's own exit code once it ran (waited for without a time limit)",
          "  1633   on a Windows version the package does not declare",
          "  1603   the extraction failed or SETUP.EXE could not be started: nothing was "
          "installed"},
         {"  0      on a Windows version the package does not declare"}},
        {"exitcode.tag as a file",
         "vst.tag\r\n",
         "EXITCODE.TAG",
         {"  exitcode.tag file EXITCODE.TAG", "the launcher exits with (exitcode.tag):"},
         {"the launcher exits with (no exitcode.tag):"}},
    };
    for (const Case& c : cases) {
        std::string folder = FreshFolder("show-exit-codes");
        PutComplete(folder, c.stamp);
        if (c.file != nullptr)
            WriteBytes(folder + "/" + c.file, "");
        std::string out, err;
        // exitcode.tag is not a Windows version tag: it alone is no reason for a warning.
        EXPECT_EQ(0, RunTool({"show", folder}, &out, &err)) << c.name << "\n" << out;
        // Without exitcode.tag, the launcher exits 1 once SETUP.EXE ran and 0 on an undeclared
        // version. With it, it exits with SETUP.EXE's own code or 1633. 1603 is the same in both
        // tables.
        for (const std::string& line : c.lines)
            EXPECT_TRUE(HasLine(out, line)) << c.name << ": no line\n" << line << "\nin\n" << out;
        for (const std::string& line : c.absent)
            EXPECT_FALSE(HasLine(out, line)) << c.name << ": unexpected line " << line;
    }
    // exitcode.tag alone declares no Windows version, so this package gets the version warning and
    // exit code 1.
    std::string folder = FreshFolder("show-exit-code-only");
    PutComplete(folder, "exitcode.tag\r\n");
    std::string out, err;
    EXPECT_EQ(1, RunTool({"show", folder}, &out, &err));
    EXPECT_NE(std::string::npos, out.find("warning: no Windows version tag")) << out;
}

TEST(Show, MeasuresEntriesUnderATypicalTemporaryFolder) {
    // The launcher's first work folder under a 20-character user name: 58 characters.
    EXPECT_EQ("C:\\Users\\xxxxxxxxxxxxxxxxxxxx\\AppData\\Local\\Temp\\QUORVALE\\",
              TypicalWorkFolder());
    // The 58 characters are "C:\" 3, "Users\" 6, the 20 x's and "\" 21, "AppData\" 8, "Local\" 6,
    // "Temp\" 5 and "QUORVALE\" 9.
    struct Case {
        std::vector<std::string> names;
        const char* deepest;
        size_t length;
    } cases[] = {
        {{}, "", 0},
        {{"SETUP.EXE", "a/b/cd.txt", "a/b/"}, "a\\b\\cd.txt", 58 + 10},
        {{"a/bcdef/", "a/b.txt"}, "a\\bcdef", 58 + 7}, // a folder counts without its '/'
        {{"ab.txt", "cd.txt"}, "ab.txt", 58 + 6},      // the first of equals
        // UTF-8 names count in UTF-16 units: "é" 1, "€" 1, U+1F600 2 (a surrogate pair).
        {{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "abc"},
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         58 + 4},
        // Not UTF-8 (a code page name): one character a byte.
        {{"\x82\x8A\xE9.txt"}, "\x82\x8A\xE9.txt", 58 + 7},
        {{"/"}, "", 0},
    };
    // '/' becomes '\', so "a/b/cd.txt" counts 10 and gives 68. The folder "a/bcdef/" counts 7
    // without its trailing '/'. The non-UTF-8 name is 3 bytes plus ".txt", 7 in all.
    for (const Case& c : cases) {
        std::string deepest;
        // length starts at 99, so the empty cases show that DeepestEntry sets it to 0 even when it
        // returns false.
        size_t length = 99;
        // DeepestEntry returns true only when there is an entry to measure; an empty list and a
        // lone "/" give none.
        EXPECT_EQ(c.length != 0, DeepestEntry(c.names, 58, &deepest, &length)) << c.deepest;
        EXPECT_EQ(c.deepest, deepest);
        EXPECT_EQ(c.length, length) << c.deepest;
    }
}

TEST(Show, WarnsOfAnEntryTooDeepForATypicalTemporaryFolder) {
    // 58 characters of folder: a path of 201 characters reaches 259 (fits), 202 reach 260.
    std::string fits = std::string(100, 'a') + "/" + std::string(100, 'b');
    std::string over = std::string(100, 'a') + "/" + std::string(101, 'c');
    struct Case {
        const char* name;
        std::vector<std::string> files;
        int exitCode;
    } cases[] = {
        {"259 characters", {"SETUP.EXE", fits}, 0},
        {"260 characters", {"SETUP.EXE", fits, over}, 1},
    };
    for (const Case& c : cases) {
        std::string folder = FreshFolder("show-deep");
        PutProgram(folder + "/setup.exe", "vst.tag\r\n");
        PutProgram(folder + "/unzip.exe", "");
        // The archive holds SETUP.EXE at its top, so only the depth of an entry can cause a
        // warning.
        PutZip(folder, c.files);
        std::string out, err;
        EXPECT_EQ(c.exitCode, RunTool({"show", folder}, &out, &err)) << c.name << "\n" << out;
        std::string warning =
            "warning: package.zip: " + std::string(100, 'a') + "\\" + std::string(101, 'c') +
            " reaches 260 characters under a typical temporary folder "
            "(C:\\Users\\<20-character user name>\\AppData\\Local\\Temp\\QUORVALE\\), more than "
            "the 259 that most programs can open: the installer, or whatever it hands the file "
            "to, may not read it. Shorten its folder or file names";
        // The warning must appear exactly when the exit code is 1, so the 259 case gets no depth
        // warning at all.
        EXPECT_EQ(c.exitCode == 1, HasLine(out, warning)) << c.name << "\n" << out;
    }
}
