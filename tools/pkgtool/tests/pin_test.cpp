// Tests of the pins: the hash against coreutils' sha256sum, `pkgtool pin`, assemble's pinning and
// what `show` says of pinned packages, signed ones included.
#include "launcher/pins.h"
#include "tools/pkgtool/pe_image.h"
#include "tools/pkgtool/pin_image.h"
#include "tools/pkgtool/tests/signing.h"
#include "tools/pkgtool/tests/test_pe.h"
#include "tools/pkgtool/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// An unpinned record, as the launcher is built with it.
std::string UnpinnedRecord() {
    // The record is zero-filled except for the marker, so the flag reads 0 and both digests are
    // all zeros.
    PinRecord record = {};
    memcpy(record.marker, kPinMarker, kPinMarkerSize);
    return std::string((const char*)&record, sizeof record);
}

// A launcher stand-in: a test program whose code section ends with the record.
std::string LauncherPe() {
    return MakeTestPe({0, UnpinnedRecord(), 0, 0});
}

// sha256sum prints 64 hex digits and then the file name; only the digits are kept. Any exit code
// but 0 fails the test.
std::string Sha256sum(const std::string& path) {
    int code = 0;
    std::string said = Capture("sha256sum '" + path + "'", &code);
    EXPECT_EQ(0, code) << said;
    return said.substr(0, 64);
}

// The record read straight from the bytes, without pkgtool's reader.
PinRecord RecordIn(const std::string& exe) {
    // Only the first occurrence of the marker is read. With no marker, a zero record comes back
    // after the failed expectation.
    size_t at = exe.find(std::string((const char*)kPinMarker, kPinMarkerSize));
    PinRecord record = {};
    EXPECT_NE(std::string::npos, at);
    if (at != std::string::npos)
        memcpy(&record, exe.data() + at, sizeof record);
    return record;
}

// A package assembled from a small installer with the launcher stand-in (or `setup`).
std::string AssembledPackage(const std::string& name, const std::string& setup,
                             const Args& more = {}) {
    // The installer's program is named SETUP.EXE in upper case and data.bin adds 100000 bytes.
    // Every package is stamped vst.tag, and `more` can add --no-pin.
    std::string root = FreshFolder(name);
    EXPECT_EQ(0, Shell("mkdir -p '" + root + "/installer'"));
    WriteBytes(root + "/installer/SETUP.EXE", MakeTestPe({}));
    WriteBytes(root + "/installer/data.bin", std::string(100000, 'd'));
    WriteBytes(root + "/launcher.exe", setup);
    WriteBytes(root + "/unzip-tool.exe", MakeTestPe({1, "unzip", 0, 0}));
    Args args = {"assemble",
                 "--installer",
                 root + "/installer",
                 "--setup",
                 root + "/launcher.exe",
                 "--unzip",
                 root + "/unzip-tool.exe",
                 "--out",
                 root + "/pkg",
                 "--tag",
                 "vst.tag"};
    args.insert(args.end(), more.begin(), more.end());
    std::string out, err;
    EXPECT_EQ(0, RunTool(args, &out, &err)) << out << err;
    return root + "/pkg";
}
} // namespace

TEST(PinHash, AgreesWithSha256sum) {
    std::string dir = FreshFolder("pin-hash");
    // Sizes around the reads of 64 KiB and the 64-byte blocks.
    const size_t sizes[] = {0, 1, 55, 64, 65535, 65536, 65537, 1000003};
    // 55 bytes is the longest message whose SHA-256 padding (a 0x80 byte and an 8-byte length)
    // still fits one 64-byte block; 64 bytes need a second block. 1000003 bytes span many 64 KiB
    // reads and end in a partial block.
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; i++)
            bytes[i] = (char)((i * 2654435761u) >> 13);
        std::string path = dir + "/f" + std::to_string(size);
        WriteBytes(path, bytes);
        unsigned char digest[kSha256Size];
        std::string why;
        ASSERT_EQ(1, HashFile(path, digest, &why)) << why;
        EXPECT_EQ(Sha256sum(path), DigestHex(digest));
    }
    unsigned char digest[kSha256Size];
    std::string why;
    // A missing file gives 0, with why naming the path.
    EXPECT_EQ(0, HashFile(dir + "/missing", digest, &why));
    EXPECT_NE(std::string::npos, why.find("missing")) << why;
}

TEST(Pin, WritesBothDigestsAndNothingElse) {
    // --no-pin leaves the launcher's record unpinned, so `pkgtool pin` does the pinning here.
    std::string pkg = AssembledPackage("pin-command", LauncherPe(), {"--no-pin"});
    std::string before = ReadBytes(pkg + "/setup.exe");
    EXPECT_EQ(0u, RecordIn(before).pinned);

    std::string out, err;
    ASSERT_EQ(0, RunTool({"pin", pkg}, &out, &err)) << out << err;
    std::string after = ReadBytes(pkg + "/setup.exe");
    PinRecord record = RecordIn(after);
    EXPECT_EQ(kPinnedFlag, record.pinned);
    // kPinPackage and kPinUnzip index the two digests in the record.
    EXPECT_EQ(Sha256sum(pkg + "/package.zip"), DigestHex(record.digest[kPinPackage]));
    EXPECT_EQ(Sha256sum(pkg + "/unzip.exe"), DigestHex(record.digest[kPinUnzip]));
    EXPECT_NE(std::string::npos, out.find(Sha256sum(pkg + "/package.zip"))) << out;
    // Only the flag and the digests changed; the stamp after the image is kept.
    ASSERT_EQ(before.size(), after.size());
    // at is where the record starts. The loop skips the bytes from the record's pinned field to
    // its end and requires every other byte, the marker included, to be unchanged.
    size_t at = before.find(std::string((const char*)kPinMarker, kPinMarkerSize));
    for (size_t i = 0; i < before.size(); i++) {
        if (i >= at + offsetof(PinRecord, pinned) && i < at + sizeof(PinRecord))
            continue;
        ASSERT_EQ(before[i], after[i]) << "byte " << i;
    }
    EXPECT_EQ("vst.tag", StampedTags(after));

    // Pinned again after package.zip changed: the new digest replaces the old.
    WriteBytes(pkg + "/package.zip", ReadBytes(pkg + "/package.zip") + "more");
    ASSERT_EQ(0, RunTool({"pin", pkg}, &out, &err)) << out << err;
    EXPECT_NE(std::string::npos, out.find("pinned again")) << out;
    EXPECT_EQ(Sha256sum(pkg + "/package.zip"),
              DigestHex(RecordIn(ReadBytes(pkg + "/setup.exe")).digest[kPinPackage]));
}

TEST(Pin, KeepsASetChecksumRight) {
    std::string exe = LauncherPe();
    // ChecksumAt gives the offset of the PE checksum field.
    size_t field = ChecksumAt(exe);
    exe[field] = 1; // set: must be computed anew
    std::string root = FreshFolder("pin-checksum");
    WriteBytes(root + "/setup.exe", exe);
    WriteBytes(root + "/package.zip", "zip");
    WriteBytes(root + "/unzip.exe", "unzip");
    std::string out, err;
    ASSERT_EQ(0, RunTool({"pin", root}, &out, &err)) << out << err;
    std::string pinned = ReadBytes(root + "/setup.exe");
    uint32_t stored = 0;
    // The stored checksum is four bytes, least significant first.
    for (int i = 0; i < 4; i++)
        stored |= (uint32_t)(unsigned char)pinned[field + i] << (8 * i);
    EXPECT_EQ(PeChecksum(pinned, field), stored);
    // A nonzero value shows the field was computed, not cleared.
    EXPECT_NE(0u, stored);
}

TEST(Pin, RefusalsLeaveSetupAsItWas) {
    std::string signedLauncher;
    {
        std::string dir = FreshFolder("pin-signing");
        WriteBytes(dir + "/plain.exe", LauncherPe());
        // The signed copy is one of the refused cases below, since pinning would change the bytes
        // of a signed file.
        SignFile(dir + "/plain.exe", dir + "/signed.exe", "sha256", 0);
        signedLauncher = ReadBytes(dir + "/signed.exe");
    }
    std::string twice = LauncherPe();
    // A second unpinned record is written into the image, so the marker appears twice.
    twice.replace(0x300, sizeof(PinRecord), UnpinnedRecord());
    // A record in the headers (before the first section's data) is none: pinning it would
    // change the headers.
    std::string inHeaders = MakeTestPe({});
    inHeaders.replace(0x190, sizeof(PinRecord), UnpinnedRecord());
    struct Case {
        const char* name;
        std::string setup; // empty: no setup.exe
        int withZip, withUnzip;
        int code;
        const char* says;
    } cases[] = {
        {"signed", signedLauncher, 1, 1, 3, "pin, sign, then stamp"},
        {"no record", MakeTestPe({}), 1, 1, 3, "no pin record"},
        {"marker twice", twice, 1, 1, 3, "two pin records"},
        {"record in the headers", inHeaders, 1, 1, 3, "no pin record"},
        {"not a program", "MZ and nothing more", 1, 1, 3, "setup.exe"},
        {"no package.zip", LauncherPe(), 0, 1, 3, "no package.zip"},
        {"no unzip.exe", LauncherPe(), 1, 0, 3, "no unzip.exe"},
        {"no setup.exe", "", 1, 1, 3, "no setup.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, numbered by its index in the array.
        std::string root = FreshFolder(std::string("pin-refused-") + std::to_string(&c - cases));
        if (!c.setup.empty())
            WriteBytes(root + "/setup.exe", c.setup);
        if (c.withZip)
            WriteBytes(root + "/package.zip", "zip");
        if (c.withUnzip)
            WriteBytes(root + "/unzip.exe", "unzip");
        std::string out, err;
        // Every case here is refused with exit code 3, and err names the reason.
        EXPECT_EQ(c.code, RunTool({"pin", root}, &out, &err)) << out << err;
        EXPECT_NE(std::string::npos, err.find(c.says)) << err;
        if (!c.setup.empty()) {
            // A refusal must leave setup.exe byte for byte as it was written.
            EXPECT_EQ(c.setup, ReadBytes(root + "/setup.exe"));
        }
        // No file with pkgtool-tmp in its name may be left behind.
        EXPECT_EQ(0, Shell("test -z \"$(ls '" + root + "' | grep pkgtool-tmp)\""));
    }
    std::string out, err;
    // No folder, or an unknown option, is a usage error with exit code 2. A folder that is not
    // there exits 3.
    EXPECT_EQ(2, RunTool({"pin"}, &out, &err));
    EXPECT_EQ(2, RunTool({"pin", "--sign"}, &out, &err));
    EXPECT_EQ(3, RunTool({"pin", FreshFolder("pin-refused-x") + "/nowhere"}, &out, &err));
}

TEST(Pin, AssemblePinsAndShowReportsEachFile) {
    // Without --no-pin, assemble pins the launcher's record itself.
    std::string pkg = AssembledPackage("pin-show", LauncherPe());
    PinRecord record = RecordIn(ReadBytes(pkg + "/setup.exe"));
    EXPECT_EQ(kPinnedFlag, record.pinned);
    EXPECT_EQ(Sha256sum(pkg + "/package.zip"), DigestHex(record.digest[kPinPackage]));
    EXPECT_EQ(Sha256sum(pkg + "/unzip.exe"), DigestHex(record.digest[kPinUnzip]));

    // These are the assembled bytes, which the cases expecting a match write back.
    std::string zip = ReadBytes(pkg + "/package.zip"), unzip = ReadBytes(pkg + "/unzip.exe");
    std::string zipPin = "  package.zip   matches " + Sha256sum(pkg + "/package.zip");
    std::string unzipPin = "  unzip.exe     matches " + Sha256sum(pkg + "/unzip.exe");
    struct Case {
        const char* name;
        std::string zip, unzip; // empty: the file is removed
        int code;
        const char* line;    // a whole line of the report
        const char* warning; // in a warning line, or ""
    } cases[] = {
        {"as assembled", zip, unzip, 0, zipPin.c_str(), ""},
        {"as assembled, unzip", zip, unzip, 0, unzipPin.c_str(), ""},
        {"another package.zip", zip + "x", unzip, 1, "",
         "warning: package.zip does not match the pin in setup.exe"},
        {"another unzip.exe", zip, unzip + "x", 1, "",
         "warning: unzip.exe does not match the pin in setup.exe"},
        {"no unzip.exe", zip, "", 1, "",
         "warning: unzip.exe is pinned in setup.exe but missing or unreadable"},
    };
    // The cases run in turn on the same folder, and each writes package.zip again and writes or
    // removes unzip.exe, so one case's change does not carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(pkg + "/package.zip", c.zip);
        if (c.unzip.empty())
            Shell("rm -f '" + pkg + "/unzip.exe'");
        else
            WriteBytes(pkg + "/unzip.exe", c.unzip);
        std::string out, err;
        // A mismatch or a missing pinned file is a warning and gives exit code 1. A matching
        // package exits 0 with no warning at all.
        EXPECT_EQ(c.code, RunTool({"show", pkg}, &out, &err)) << out << err;
        if (*c.line) {
            EXPECT_TRUE(HasLine(out, c.line)) << out;
        }
        if (*c.warning) {
            EXPECT_NE(std::string::npos, out.find(c.warning)) << out;
        } else {
            EXPECT_EQ(std::string::npos, out.find("warning:")) << out;
        }
    }
}

TEST(Pin, UnpinnedAndOldLaunchersAreSaidSo) {
    struct Case {
        const char* name;
        std::string setup;
        Args more;
        const char* line;
    } cases[] = {
        {"--no-pin",
         LauncherPe(),
         {"--no-pin"},
         "pins: none (setup.exe is not pinned: it runs whatever package.zip and unzip.exe lie "
         "beside it)"},
        {"built before pins",
         MakeTestPe({}),
         {},
         "pins: none (this setup.exe has no pin record: a launcher built before pins)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pkg = AssembledPackage(std::string("pin-none-") + c.name, c.setup, c.more);
        // An unpinned record is appended so RecordIn finds a marker even in a launcher without
        // one. Where setup.exe has its own record, that one comes first and is the one read.
        EXPECT_EQ(0u, RecordIn(ReadBytes(pkg + "/setup.exe") + UnpinnedRecord()).pinned);
        std::string out, err;
        EXPECT_EQ(0, RunTool({"show", pkg}, &out, &err)) << out << err;
        EXPECT_TRUE(HasLine(out, c.line)) << out;
    }
}

TEST(Pin, PinSignThenStampKeepsTheSignatureAndThePins) {
    std::string pkg = AssembledPackage("pin-sign", LauncherPe());
    // The signed copy replaces setup.exe, and the stamp is then added to the signed file in place.
    SignFile(pkg + "/setup.exe", pkg + "/signed.exe", "sha256", 0);
    Shell("mv '" + pkg + "/signed.exe' '" + pkg + "/setup.exe'");
    std::string out, err;
    ASSERT_EQ(
        0, RunTool({"stamp", "--in-place", pkg + "/setup.exe", "vst.tag", "wxp.tag"}, &out, &err))
        << out << err;
    std::string stamped = ReadBytes(pkg + "/setup.exe");
    // VerifyProblem returns "" when the signature still verifies after stamping.
    EXPECT_EQ("", VerifyProblem(stamped, 1));
    EXPECT_EQ("wxp.tag vst.tag", StampedTags(stamped));
    EXPECT_EQ(0, RunTool({"show", pkg}, &out, &err)) << out << err;
    // The pins that assemble wrote before signing are still read and still match.
    EXPECT_TRUE(HasLine(out, "  package.zip   matches " + Sha256sum(pkg + "/package.zip"))) << out;

    // Pinning it now would break the signature: refused, nothing written.
    EXPECT_EQ(3, RunTool({"pin", pkg}, &out, &err));
    EXPECT_NE(std::string::npos, err.find("pin, sign, then stamp")) << err;
    EXPECT_EQ(stamped, ReadBytes(pkg + "/setup.exe"));
    // And assembling with it signed leaves it unpinned by this run: its earlier pins stay, and
    // show measures the new package against them.
    WriteBytes(pkg + "/package.zip", "another archive");
    EXPECT_EQ(1, RunTool({"show", pkg}, &out, &err));
    EXPECT_NE(std::string::npos, out.find("warning: package.zip does not match")) << out;
    EXPECT_NE(std::string::npos, out.find("pin an unsigned setup.exe")) << out;
}
