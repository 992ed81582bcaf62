// Tests of `pkgtool assemble`: a valid package from an installer folder, and each refusal.
#include "tools/pkgtool/tests/test_pe.h"
#include "tools/pkgtool/tests/test_support.h"

#include <gtest/gtest.h>

namespace {
// Paths one test works with: the folder it owns, the installer folder to pack, and the two
// programs passed as --setup and --unzip.
struct Inputs {
    std::string root, installer, setup, unzip;
};

// An installer folder (setup.exe in lower case at its top, a subfolder) and the two programs;
// setup.exe carries an earlier stamp that assemble must replace.
Inputs MakeInputs(const std::string& name) {
    Inputs in;
    // Each caller passes its own name, so the tests in this file never share their inputs or
    // packages.
    in.root = FreshFolder(name);
    in.installer = in.root + "/installer";
    in.setup = in.root + "/launcher.exe";
    in.unzip = in.root + "/unzip-tool.exe";
    // The lang/de subfolder gives the archive nested entries, which the diff -r in the first test
    // then checks along with the files.
    EXPECT_EQ(0, Shell("mkdir -p '" + in.installer + "/lang/de'"));
    WriteBytes(in.installer + "/setup.exe", MakeTestPe({}));
    WriteBytes(in.installer + "/PostProcess.cmd", "@echo done\r\n");
    // 5004 bytes: 5000 'x' then "ende", so a file that is cut short or padded in the archive no
    // longer matches once unpacked.
    WriteBytes(in.installer + "/lang/de/strings.txt", std::string(5000, 'x') + "ende");
    // The launcher is a test image followed by "nt4.tag\r\n". The first test expects only the
    // newly stamped tags after the image, so this earlier stamp must not survive.
    WriteBytes(in.setup, MakeTestPe({}) + "nt4.tag\r\n");
    // This image differs from the launcher's, so the byte comparison of unzip.exe shows which
    // program was copied where.
    WriteBytes(in.unzip, MakeTestPe({1, "unzip", 0, 0}));
    return in;
}

// The four required options come first and `more` after them, so a case can add tags or --force,
// or give --out a second time.
Args Assemble(const Inputs& in, const std::string& out, const Args& more) {
    Args args = {"assemble", "--installer", in.installer, "--setup", in.setup,
                 "--unzip",  in.unzip,      "--out",      out};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}
} // namespace

TEST(Assemble, WritesAPackageTheLauncherCanUse) {
    Inputs in = MakeInputs("assemble-ok");
    std::string pkg = in.root + "/dist/pkg";
    std::string out, err;
    // Both the separate and the "=" form of --tag are used. debug.tag is accepted as a file,
    // though it may not be stamped.
    ASSERT_EQ(0, RunTool(Assemble(in, pkg,
                                  {"--tag", "vst.tag", "--tag=msi.tag", "--tag-file", "wxp.tag",
                                   "--tag-file", "debug.tag"}),
                         &out, &err))
        << out << err;

    EXPECT_EQ(0, Shell("unzip -tq '" + pkg + "/package.zip' >/dev/null"));
    ASSERT_EQ(0, Shell("unzip -q '" + pkg + "/package.zip' -d '" + in.root + "/unpacked'"));
    EXPECT_EQ(0, Shell("diff -r '" + in.installer + "' '" + in.root + "/unpacked'"));
    // Both the list and the raw bytes are checked. StampedTags reports the tags in a different
    // order from the one they lie in the file, and only the bytes show that nt4.tag is gone.
    EXPECT_EQ("msi.tag vst.tag", StampedTags(ReadBytes(pkg + "/setup.exe")));
    EXPECT_EQ(MakeTestPe({}) + "vst.tag\r\nmsi.tag\r\n", ReadBytes(pkg + "/setup.exe"));
    EXPECT_EQ(ReadBytes(in.unzip), ReadBytes(pkg + "/unzip.exe"));
    // ReadBytes gives "" for an empty file and "<missing>" for an absent one, so these show that
    // the tag files were written empty.
    EXPECT_EQ("", ReadBytes(pkg + "/wxp.tag"));
    EXPECT_EQ("", ReadBytes(pkg + "/debug.tag"));
    // The installer holds three files, so the 5 entries also take in the folders lang and lang/de.
    EXPECT_TRUE(HasLine(out, "  package.zip   found: 5 entries, installer setup.exe, "
                             "PostProcess.cmd"))
        << out;
    EXPECT_TRUE(HasLine(out, "  wxp.tag   file wxp.tag")) << out;
    // grep -v -x drops the five expected names, so test -z succeeds only if ls lists nothing
    // besides them.
    EXPECT_EQ(0, Shell("test -z \"$(ls '" + pkg +
                       "' | grep -v -x -e package.zip -e setup.exe "
                       "-e unzip.exe -e wxp.tag -e debug.tag)\""))
        << "nothing else, no temporary files, in the package folder";
}

TEST(Assemble, ForceReplacesThePackageAndDropsOldTagFiles) {
    Inputs in = MakeInputs("assemble-force");
    std::string pkg = in.root + "/pkg";
    ASSERT_EQ(0, Shell("mkdir '" + pkg + "'"));
    // An upper-case tag file, an unrelated file and an old archive make the folder non-empty.
    for (const char* name : {"X64.TAG", "notes.txt", "package.zip"})
        WriteBytes(pkg + "/" + name, "old");
    std::string out, err;
    // Exit code 3 is a refusal before anything is written, as the unchanged package.zip then
    // shows.
    EXPECT_EQ(3, RunTool(Assemble(in, pkg, {"--tag", "vst.tag"}), &out, &err));
    EXPECT_NE(std::string::npos, err.find("is not empty: choose a new folder, or add --force"))
        << err;
    EXPECT_EQ("old", ReadBytes(pkg + "/package.zip")) << "refused means untouched";

    // With --force the tag file is removed even though its name is upper case. notes.txt is kept
    // and package.zip is rewritten.
    ASSERT_EQ(0, RunTool(Assemble(in, pkg, {"--tag", "vst.tag", "--force"}), &out, &err)) << err;
    EXPECT_EQ("<missing>", ReadBytes(pkg + "/X64.TAG"));
    EXPECT_EQ("old", ReadBytes(pkg + "/notes.txt"));
    EXPECT_EQ(0, Shell("unzip -tq '" + pkg + "/package.zip' >/dev/null"));
    EXPECT_TRUE(HasLine(out, "removed the old tag file " + pkg + "/X64.TAG")) << out;
}

TEST(Assemble, WritesThePackageButWarnsOfATagItsLauncherNeverAsksFor) {
    Inputs in = MakeInputs("assemble-warns");
    std::string pkg = in.root + "/pkg";
    std::string out, err;
    // Exit code 1 means the package is written with a warning, here for x64.tag stamped into a
    // 32-bit launcher.
    EXPECT_EQ(1,
              RunTool(Assemble(in, pkg, {"--tag", "x64.tag", "--tag-file", "vst.tag"}), &out, &err))
        << out << err;
    EXPECT_EQ("x64.tag", StampedTags(ReadBytes(pkg + "/setup.exe")));
    EXPECT_EQ(0, Shell("unzip -tq '" + pkg + "/package.zip' >/dev/null"));
    EXPECT_TRUE(HasLine(out, "  no   Windows XP x64, Server 2003 x64          s23.tag")) << out;
    EXPECT_NE(std::string::npos,
              out.find("\nwarning: x64.tag (stamped in setup.exe) has no effect: setup.exe is a "
                       "32-bit program"))
        << out;
}

TEST(Assemble, RefusesWithAReasonAndWritesNothing) {
    Inputs in = MakeInputs("assemble-refused");
    // This folder has no setup.exe at its top. The copy below puts SETUP.EXE one level down, in
    // de, and the refusal then suggests that folder.
    Inputs noSetup = in;
    noSetup.installer = in.root + "/installer/lang";
    ASSERT_EQ(0, Shell("cp '" + in.setup + "' '" + in.installer + "/lang/de/SETUP.EXE'"));
    Inputs notProgram = in;
    // A text file given as --setup must be refused as not a program.
    notProgram.setup = in.installer + "/PostProcess.cmd";
    std::string fresh = in.root + "/fresh";
    struct Case {
        Args args;
        int exitCode;
        std::string says;
    } cases[] = {
        {Assemble(noSetup, fresh, {}), 3, "Did you mean --installer " + noSetup.installer + "/de?"},
        {Assemble(in, fresh, {"--tag", "w10.tag"}), 2, "unknown tag \"w10.tag\""},
        {Assemble(in, fresh, {"--tag-file", "Msi.Tag"}), 2, "did you mean msi.tag?"},
        {Assemble(in, fresh, {"--tag", "debug.tag"}), 2, "a stamp of it has no effect"},
        {Assemble(notProgram, fresh, {}), 3, "not a Windows program"},
        {Assemble(in, in.installer + "/lang/pkg", {}), 3, "lies inside --installer"},
        {Assemble(in, fresh, {"--out", "twice"}), 2, "--out is given twice"},
        {Assemble(in, fresh, {"--tag"}), 2, "--tag needs a value"},
        {{"assemble", "--installer", in.installer}, 2, "missing --setup, --unzip, --out"},
        {Assemble(in, fresh, {"extra"}), 2, "unexpected \"extra\""},
    };
    // In these cases, errors in the arguments exit 2 and problems with the inputs exit 3. After
    // each case, neither a package.zip in the fresh folder nor a pkg folder inside the installer
    // may exist.
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(c.exitCode, RunTool(c.args, &out, &err)) << c.says << "\n" << out << err;
        EXPECT_NE(std::string::npos, err.find(c.says)) << "expected: " << c.says << "\n" << err;
        EXPECT_EQ("<missing>", ReadBytes(fresh + "/package.zip"));
        // test -e exits 1 when the path is absent.
        EXPECT_EQ(1, Shell("test -e '" + in.installer + "/lang/pkg'")) << "left a folder behind";
    }
}
