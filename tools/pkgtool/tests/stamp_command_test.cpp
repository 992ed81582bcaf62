// Tests of the `pkgtool stamp` command line: copies, in place, clearing, and what it refuses.
#include "tools/pkgtool/tests/test_pe.h"
#include "tools/pkgtool/tests/test_support.h"

#include <gtest/gtest.h>

// The source starts out already stamped with w2k.tag, so the copy shows that an earlier stamp is
// replaced, not added to, and that a tag named twice on the command line is written once, in the
// order first given.
TEST(StampCommand, WritesCopiesOrStampsInPlace) {
    std::string dir = FreshFolder("stamp-command");
    std::string setup = dir + "/setup.exe", copy = dir + "/copy.exe";
    // PE32 with a symbol table and no certificate, so the image ends at kTestPeSymbolsEnd: 0x600 +
    // 2 × 18 + 4 + 9 = 1585 bytes.
    std::string image = MakeTestPe({0, "", 1, 0});
    WriteBytes(setup, image + "w2k.tag\r\n");
    std::string out, err;

    ASSERT_EQ(0, RunTool({"stamp", setup, copy, "vst.tag", "msi.tag", "vst.tag"}, &out, &err))
        << err;
    EXPECT_EQ(image + "vst.tag\r\nmsi.tag\r\n", ReadBytes(copy));
    EXPECT_EQ(image + "w2k.tag\r\n", ReadBytes(setup)) << "the source stays as it was";
    // 18 bytes is two tags of 7 characters, each followed by CR LF.
    EXPECT_TRUE(HasLine(out, copy + ": stamped vst.tag msi.tag (18 bytes after the 1585-byte "
                                    "program image)"))
        << out;

    // In place, the file's own stamp, w2k.tag, is replaced by s23.tag, and no output path is
    // given.
    ASSERT_EQ(0, RunTool({"stamp", "--in-place", setup, "s23.tag"}, &out, &err)) << err;
    EXPECT_EQ(image + "s23.tag\r\n", ReadBytes(setup));
    // --clear takes no tags and leaves exactly the program image, with nothing after it.
    ASSERT_EQ(0, RunTool({"stamp", "--clear", "--in-place", setup}, &out, &err)) << err;
    EXPECT_EQ(image, ReadBytes(setup));
    // The folder listing must hold no name containing "tmp": grep prints nothing, so test -z exits
    // 0.
    EXPECT_EQ(0, Shell("test -z \"$(ls '" + dir + "' | grep tmp)\"")) << "no temporary file left";
}

// A tag for the other word size is still written but warned of, with exit code 1; the matching tag
// exits 0 with no warning.
TEST(StampCommand, WarnsOfTheTagItsBuildNeverAsksFor) {
    std::string dir = FreshFolder("stamp-machine");
    struct Case {
        int pe32Plus;
        const char* tag;
        int exitCode;
        const char* warning; // "" for none
    } cases[] = {
        {0, "x64.tag", 1,
         "warning: x64.tag (stamped) has no effect: setup.exe is a 32-bit program"},
        {0, "s23.tag", 0, ""},
        {1, "s23.tag", 1,
         "warning: s23.tag (stamped) has no effect: setup.exe is a 64-bit program"},
        {1, "x64.tag", 0, ""},
    };
    for (const Case& c : cases) {
        // No symbol table, so the stamp follows the image at 0x600.
        std::string image = MakeTestPe({c.pe32Plus, "", 0, 0});
        WriteBytes(dir + "/setup.exe", image);
        std::string out, err;
        EXPECT_EQ(
            c.exitCode,
            RunTool({"stamp", dir + "/setup.exe", dir + "/out.exe", "vst.tag", c.tag}, &out, &err))
            << c.tag << "\n"
            << out << err;
        EXPECT_EQ(image + "vst.tag\r\n" + c.tag + "\r\n", ReadBytes(dir + "/out.exe"))
            << "a warning still writes the stamp";
        // A warning must appear exactly when one is expected; for an empty expected warning the
        // find below matches at position 0, so that check always passes.
        EXPECT_EQ(*c.warning != '\0', out.find("warning:") != std::string::npos) << out;
        EXPECT_NE(std::string::npos, out.find(c.warning)) << out;
    }
}

// Exit codes in the table: 2 for a bad command line or tag, 3 for an input that cannot be found or
// used, and 4 for an output that cannot be created.
TEST(StampCommand, RefusesWithAReason) {
    std::string dir = FreshFolder("stamp-refused");
    std::string setup = dir + "/setup.exe", copy = dir + "/copy.exe";
    WriteBytes(setup, MakeTestPe({}));
    // This file carries a certificate table of 16 'c' bytes, which names a signature but holds
    // none.
    WriteBytes(dir + "/signed.exe", MakeTestPe({0, "", 0, 1}));
    struct Case {
        Args args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"stamp", setup, copy, "debug.tag"}, 2, "a stamp of it has no effect"},
        {{"stamp", setup, copy, "vista.tag"},
         2,
         "The known tags are msi.tag, exitcode.tag, nt4.tag"},
        {{"stamp", setup, "msi.tag"}, 2, "is a tag, not the file to write"},
        {{"stamp", setup, copy}, 2, "name the tags to stamp"},
        {{"stamp", "--clear", setup, copy, "msi.tag"}, 2, "--clear takes no tags"},
        {{"stamp", "--inplace", setup, "msi.tag"}, 2, "unknown option \"--inplace\""},
        {{"stamp", dir + "/none.exe", copy, "msi.tag"}, 3, "cannot find the file"},
        {{"stamp", dir + "/signed.exe", copy, "msi.tag"}, 3, "(the signature) cannot be used"},
        {{"stamp", setup, dir + "/no/such/folder/x.exe", "msi.tag"}, 4, "cannot create"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(c.exitCode, RunTool(c.args, &out, &err)) << c.says << "\n" << err;
        EXPECT_NE(std::string::npos, err.find(c.says)) << "expected: " << c.says << "\n" << err;
        // No refusal may create copy.exe; ReadBytes gives "<missing>" when the file cannot be
        // opened.
        EXPECT_EQ("<missing>", ReadBytes(copy));
    }
}
