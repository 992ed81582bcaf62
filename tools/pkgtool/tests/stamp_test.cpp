// Tests of finding the program image end, checking tags and stamping.
#include "tools/pkgtool/pe_image.h"
#include "tools/pkgtool/stamp_image.h"
#include "tools/pkgtool/tags.h"
#include "tools/pkgtool/tests/test_pe.h"
#include "tools/pkgtool/tests/test_support.h"

#include <gtest/gtest.h>

// Each case gives ReadPe's verdict and, for images, the image end, the machine and the certificate
// directory entry; in signed test files the table starts at 0x600 and holds 16 bytes.
TEST(ReadPe, FindsMachineImageEndAndCertificateTableOrRefuses) {
    std::string plain = MakeTestPe({});
    // 0x500 falls inside the second section's raw data (0x400 to 0x600), so the sections run past
    // the end.
    std::string cutShort = plain.substr(0, 0x500);
    std::string badSignature = plain;
    // 0x41 is the second byte of the PE signature at 0x40.
    badSignature[0x41] = 'X';
    std::string signedPe = MakeTestPe({0, "", 0, 1});
    // Damaged headers: SizeOfHeaders 0 and empty sections, so only the section table (ending at
    // 0x188) says where the headers end; a string table whose size leaves out its own 4 bytes.
    std::string noHeaderSize = plain;
    // 0x94 is SizeOfHeaders (the optional header at 0x58, plus 60); 0x138 and 0x160 are the two
    // PE32 section headers, and +16 is each one's SizeOfRawData. Two 40-byte headers from 0x138
    // end at 0x188.
    for (size_t at : {0x94, 0x138 + 16, 0x160 + 16})
        noHeaderSize.replace(at, 4, 4, '\0');
    std::string shortStrings = MakeTestPe({0, "", 1, 0});
    // The string table's size field sits after the two 18-byte symbols; with it set to 1, the
    // image must still end after the 4-byte field itself, at kTestPeEnd + 40.
    shortStrings.replace(kTestPeEnd + 2 * 18, 4, std::string("\1\0\0\0", 4));
    struct Case {
        const char* what;
        std::string file;
        PeCheck check;
        uint64_t end;
        uint16_t machine;
        uint64_t certificateOffset, certificateSize;
    } cases[] = {
        {"PE32", plain, kPeImage, kTestPeEnd, kMachineI386, 0, 0},
        {"PE32+", MakeTestPe({1, "", 0, 0}), kPeImage, kTestPeEnd, kMachineAmd64, 0, 0},
        {"stamp after the image", plain + "msi.tag\r\n", kPeImage, kTestPeEnd, kMachineI386, 0, 0},
        {"symbol table kept", MakeTestPe({0, "", 1, 0}), kPeImage, kTestPeSymbolsEnd, kMachineI386,
         0, 0},
        {"headers that say no size", noHeaderSize, kPeImage, 0x188, kMachineI386, 0, 0},
        {"string table size under 4", shortStrings, kPeImage, kTestPeEnd + 2 * 18 + 4, kMachineI386,
         0, 0},
        {"signed", signedPe, kPeSigned, kTestPeEnd, kMachineI386, kTestPeEnd, 16},
        {"signed PE32+", MakeTestPe({1, "", 0, 1}), kPeSigned, kTestPeEnd, kMachineAmd64,
         kTestPeEnd, 16},
        {"sections cut short", cutShort, kPeNotImage, 0, 0, 0, 0},
        {"no PE signature", badSignature, kPeNotImage, 0, 0, 0, 0},
        {"not MZ", "msi.tag\r\n" + plain, kPeNotImage, 0, 0, 0, 0},
        {"tiny", "MZ", kPeNotImage, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PeLayout pe;
        std::string why;
        EXPECT_EQ(c.check, ReadPe(c.file, &pe, &why)) << c.what << ": " << why;
        // A refused file is checked only for its reason; the layout fields are not compared.
        if (c.check == kPeNotImage) {
            EXPECT_NE(std::string::npos, why.find("not a Windows program")) << c.what << why;
            continue;
        }
        EXPECT_EQ(c.end, pe.imageEnd) << c.what;
        EXPECT_EQ(c.machine, pe.machine) << c.what;
        EXPECT_EQ(c.certificateOffset, pe.certificateOffset) << c.what;
        EXPECT_EQ(c.certificateSize, pe.certificateSize) << c.what;
    }
}

// debug.tag passes the file check but not the stamp check. A wrong case or a missing .tag gets a
// suggestion, and an unknown tag gets the list of known tags.
TEST(Tags, StampAndFileChecksRefuseWithTheReason) {
    struct Case {
        const char* tag;
        int stampable, fileable;
        const char* reasonHas;
    } cases[] = {
        {"msi.tag", 1, 1, ""},
        {"x64.tag", 1, 1, ""},
        {"exitcode.tag", 1, 1, ""},
        {"ExitCode", 0, 0, "did you mean exitcode.tag?"},
        {"debug.tag", 0, 1, "a stamp of it has no effect"},
        {"MSI.TAG", 0, 0, "did you mean msi.tag?"},
        {"vst", 0, 0, "did you mean vst.tag?"},
        {"w7.tag", 0, 0,
         "msi.tag, exitcode.tag, nt4.tag, w2k.tag, wxp.tag, s23.tag, x64.tag, vst.tag"},
    };
    for (const Case& c : cases) {
        std::string whyStamp, whyFile;
        EXPECT_EQ(c.stampable, CheckStampTag(c.tag, &whyStamp)) << c.tag;
        EXPECT_EQ(c.fileable, CheckFileTag(c.tag, &whyFile)) << c.tag;
        // An empty reasonHas matches any text, so the reasons for accepted tags go unchecked; only
        // the stamp check's reason is searched.
        EXPECT_NE(std::string::npos, whyStamp.find(c.reasonHas)) << whyStamp;
    }
}

// StampImage appends the tags exactly as given, duplicates included, while StampedTags reports
// each found tag once, in known-tag order: {x64.tag, s23.tag, x64.tag} writes 27 bytes and finds
// "s23.tag x64.tag".
TEST(StampImage, TheLauncherFindsExactlyTheStampedTags) {
    struct Case {
        std::vector<std::string> tags;
        const char* found; // what StampWindowHasTag finds, in known-tag order
    } cases[] = {
        {{}, ""},
        {{"msi.tag"}, "msi.tag"},
        {{"vst.tag", "wxp.tag"}, "wxp.tag vst.tag"},
        {{"x64.tag", "s23.tag", "x64.tag"}, "s23.tag x64.tag"},
        {{"vst.tag", "exitcode.tag"}, "exitcode.tag vst.tag"},
        {{"msi.tag", "nt4.tag", "w2k.tag", "wxp.tag", "s23.tag", "x64.tag", "vst.tag",
          "exitcode.tag"},
         "msi.tag exitcode.tag nt4.tag w2k.tag wxp.tag s23.tag x64.tag vst.tag"},
    };
    for (int pe32Plus = 0; pe32Plus <= 1; pe32Plus++) {
        // Images with a symbol table, for both PE32 and PE32+, so the stamp goes after the string
        // table.
        std::string exe = MakeTestPe({pe32Plus, "", 1, 0});
        for (const Case& c : cases) {
            StampedFile stamped;
            std::string why;
            ASSERT_TRUE(StampImage(exe, c.tags, &stamped, &why)) << why;
            EXPECT_EQ(c.found, StampedTags(stamped.bytes));
            // No padding, since this image's own bytes show no tag in the window.
            EXPECT_EQ(0u, stamped.padding);
            EXPECT_EQ(exe, stamped.bytes.substr(0, exe.size())) << "the image must stay intact";
            std::string expected;
            for (const std::string& tag : c.tags)
                expected += tag + "\r\n";
            EXPECT_EQ(exe + expected, stamped.bytes);
        }
    }
}

// Restamping a stamped file must give the same bytes as stamping the bare image.
TEST(StampImage, RestampReplacesTheEarlierStamp) {
    std::string exe = MakeTestPe({0, "", 1, 0});
    StampedFile first, second, direct;
    std::string why;
    ASSERT_TRUE(StampImage(exe, {"msi.tag", "nt4.tag", "vst.tag"}, &first, &why));
    ASSERT_TRUE(StampImage(first.bytes, {"wxp.tag"}, &second, &why)) << why;
    ASSERT_TRUE(StampImage(exe, {"wxp.tag"}, &direct, &why));
    EXPECT_EQ(direct.bytes, second.bytes);
    // The first stamp is what gets replaced: three tags of 9 bytes each, 27 bytes.
    EXPECT_EQ(27u, second.replaced);
    EXPECT_EQ("wxp.tag", StampedTags(second.bytes));

    StampedFile cleared;
    // An empty tag list strips the stamp and leaves the bare image.
    ASSERT_TRUE(StampImage(second.bytes, {}, &cleared, &why));
    EXPECT_EQ(exe, cleared.bytes);
}

TEST(StampImage, AStampLongerThanTheWindowIsRefused) {
    std::string exe = MakeTestPe({});
    std::string stamp;
    // 28 tags of 9 bytes each (with CR LF) fill 252 bytes; 29 need 261, more than 256.
    std::vector<std::string> fits(28, "msi.tag"), tooLong(29, "msi.tag");
    StampedFile stamped;
    std::string why;
    EXPECT_TRUE(StampImage(exe, fits, &stamped, &why)) << why;
    EXPECT_FALSE(StampImage(exe, tooLong, &stamped, &why));
    EXPECT_NE(std::string::npos, why.find("256")) << why;

    // One 254-byte tag plus CR LF is exactly 256 bytes, the most allowed; 255 makes 257.
    EXPECT_TRUE(BuildStamp({std::string(254, 'a')}, &stamp));
    EXPECT_EQ(256u, stamp.size());
    EXPECT_FALSE(BuildStamp({std::string(255, 'a')}, &stamp));
}

// The image's last section ends with text containing vst.tag, which the launcher's search already
// sees in the last 256 bytes before any stamp is added.
TEST(StampImage, PadsWhenTheImageItselfWouldShowATag) {
    std::string exe = MakeTestPe({0, "built for vst.tag", 0, 0});
    ASSERT_EQ("vst.tag", StampedTags(exe));
    // Padding pushes the image's text out of the window. With msi.tag (9 bytes), 247 bytes of
    // padding fill the rest; with no tags, all 256. Stamping vst.tag itself needs none, since what
    // the launcher finds is what was asked for.
    struct Case {
        std::vector<std::string> tags;
        const char* found;
        size_t padding;
    } cases[] = {
        {{"msi.tag"}, "msi.tag", 256 - 9},
        {{}, "", 256},
        {{"vst.tag"}, "vst.tag", 0},
    };
    for (const Case& c : cases) {
        StampedFile stamped;
        std::string why;
        ASSERT_TRUE(StampImage(exe, c.tags, &stamped, &why)) << why;
        EXPECT_EQ(c.found, StampedTags(stamped.bytes));
        EXPECT_EQ(c.padding, stamped.padding);
    }
}

TEST(StampImage, RefusesWhatIsNotAProgramOrNotASignature) {
    StampedFile stamped;
    std::string why;
    // Nine bytes of text are refused as not a program.
    EXPECT_FALSE(StampImage("just text", {"msi.tag"}, &stamped, &why));
    EXPECT_NE(std::string::npos, why.find("not a Windows program")) << why;
    // A certificate table of 16 'c' bytes: named in the header, but no signature.
    EXPECT_FALSE(StampImage(MakeTestPe({0, "", 0, 1}), {"msi.tag"}, &stamped, &why));
    EXPECT_NE(std::string::npos, why.find("certificate table (the signature) cannot be used"))
        << why;
}
