// Tests of stamping signed launchers: the stamp in the last signer's unauthenticated attributes,
// checked by osslsigncode (the signatures still verify) and by the launcher's own search of the
// last 256 bytes; restamping, clearing, nested signatures, files signed after stamping, and
// certificate tables that must be refused.
#include "tools/pkgtool/pe_image.h"
#include "tools/pkgtool/signature.h"
#include "tools/pkgtool/signed_image.h"
#include "tools/pkgtool/stamp_image.h"
#include "tools/pkgtool/tests/signing.h"
#include "tools/pkgtool/tests/test_pe.h"
#include "tools/pkgtool/tests/test_support.h"

#include <gtest/gtest.h>

namespace {
// Each field acts as a flag: `pe32Plus` makes SignedTestPe build a PE32+ image, and `nested` signs
// with SHA-1 and then nests a SHA-256 signature inside, so osslsigncode must then count two
// verified signatures.
struct Signed {
    const char* what;
    int pe32Plus, nested;
};
// Every loop below runs over all four kinds, so each check covers both optional-header forms, with
// one signature and with two.
const Signed kSignedKinds[] = {
    {"PE32, SHA-256", 0, 0},
    {"PE32+, SHA-256", 1, 0},
    {"PE32, SHA-1 with a nested SHA-256", 0, 1},
    {"PE32+, SHA-1 with a nested SHA-256", 1, 1},
};

// Stamps `exe` with `tags` through the library; fails the test when refused.
std::string Stamped(const std::string& exe, const std::vector<std::string>& tags) {
    // EXPECT rather than ASSERT lets the helper still return bytes after a refusal; the caller's
    // later checks then fail on them.
    StampedFile stamped;
    std::string why;
    EXPECT_TRUE(StampImage(exe, tags, &stamped, &why)) << why;
    return stamped.bytes;
}

// 1 when `a` and `b` are equal but for the checksum and the certificate directory entry, up to
// `length` bytes: what the Authenticode hash covers before the certificate table.
int SameSignedPart(const std::string& a, const std::string& b, size_t length) {
    // A file shorter than `length` gives a shorter substring, and that case counts as different.
    std::string x = a.substr(0, length), y = b.substr(0, length);
    if (x.size() != length || y.size() != length)
        return 0;
    // Both positions are read from `a` and zeroed in both copies: the checksum and the certificate
    // directory's size dword. The directory's offset dword stays in the comparison, so a moved
    // table is caught.
    for (size_t at : {ChecksumAt(a), DirectoryAt(a) + 4}) {
        x.replace(at, 4, 4, '\0');
        y.replace(at, 4, 4, '\0');
    }
    return x == y;
}
} // namespace

// The steps run in order on one file, each stamping the previous step's output. This covers a
// first stamp, a longer restamp, a shorter restamp and, with no tags, a clear.
TEST(SignedStamp, StampRestampClearKeepTheSignaturesValid) {
    struct Step {
        std::vector<std::string> tags;
        const char* found; // what the launcher's search finds
    } steps[] = {
        {{"wxp.tag", "vst.tag"}, "wxp.tag vst.tag"},
        {{"msi.tag", "nt4.tag", "w2k.tag", "wxp.tag", "s23.tag", "x64.tag", "vst.tag"},
         "msi.tag nt4.tag w2k.tag wxp.tag s23.tag x64.tag vst.tag"},
        {{"x64.tag"}, "x64.tag"},
        {{}, ""},
    };
    for (const Signed& kind : kSignedKinds) {
        std::string original = SignedTestPe(kind.pe32Plus, kind.nested);
        // The unstamped file must already verify, so a later failure can only come from stamping.
        ASSERT_EQ("", VerifyProblem(original, kind.nested ? 2 : 1)) << kind.what;
        // `before.offset` is the reference both for the table staying in place and for the length
        // SameSignedPart compares.
        TableFields before = FieldsOf(original);
        std::string file = original;
        for (const Step& step : steps) {
            std::string what = std::string(kind.what) + ", stamped " + step.found;
            file = Stamped(file, step.tags);
            EXPECT_EQ("", VerifyProblem(file, kind.nested ? 2 : 1)) << what;
            EXPECT_EQ(step.found, StampedTags(file)) << what;
            TableFields after = FieldsOf(file);
            EXPECT_EQ(before.offset, after.offset) << what;
            // The table must end the file: nothing may be appended after it.
            EXPECT_EQ(file.size(), (size_t)after.offset + after.size) << what;
            EXPECT_EQ(0u, after.size % 8) << what;
            EXPECT_EQ(after.size, after.entryLength) << what << ": as osslsigncode counts it";
            // Size minus the 8-byte entry header minus the DER must stay below 8. For example,
            // 1476 bytes of DER give 1484, padded to 1488, a difference of 4.
            EXPECT_LT(after.size - 8 - after.derLength, 8u) << what << ": only the padding";
            EXPECT_TRUE(SameSignedPart(original, file, before.offset)) << what;
            // The checksum in the header must equal the one recomputed over the stamped bytes.
            EXPECT_EQ(PeChecksum(file, ChecksumAt(file)), after.checksum) << what;
            if (!step.tags.empty()) {
                // The text ends the signature's DER: only the alignment padding follows it.
                std::string text;
                // Each tag is followed by CRLF, so {"wxp.tag", "vst.tag"} gives 18 bytes that must
                // end exactly at `derEnd`.
                for (const std::string& tag : step.tags)
                    text += tag + "\r\n";
                size_t derEnd = after.offset + 8 + after.derLength;
                EXPECT_EQ(text, file.substr(derEnd - text.size(), text.size())) << what;
                EXPECT_EQ(std::string(file.size() - derEnd, '\0'), file.substr(derEnd)) << what;
            }
        }
        // This runs after the empty step. Clearing must also restore the entry length, directory
        // size and checksum, or the files would differ.
        EXPECT_EQ(original, file) << kind.what << ": cleared gives back the signed file";
    }
}

// Only unstamped files are used here, so PeChecksum is checked against a value osslsigncode wrote.
// That makes the checksum check in the stamping test meaningful.
TEST(SignedStamp, ChecksumAgreesWithTheOneOsslsigncodeWrites) {
    for (const Signed& kind : kSignedKinds) {
        std::string file = SignedTestPe(kind.pe32Plus, kind.nested);
        EXPECT_NE(0u, FieldsOf(file).checksum) << kind.what;
        EXPECT_EQ(FieldsOf(file).checksum, PeChecksum(file, ChecksumAt(file))) << kind.what;
    }
}

// The stamped table's DER (`derLength` bytes after the 8-byte entry header) is written out for
// openssl to dump as text.
TEST(SignedStamp, TheAttributeIsThePrivateOidLastAfterANestedSignature) {
    std::string file = Stamped(SignedTestPe(0, 1), {"vst.tag"});
    TableFields f = FieldsOf(file);
    std::string dir = FreshFolder("signed-asn1");
    WriteBytes(dir + "/sig.der", file.substr(f.offset + 8, f.derLength));
    int code = 0;
    std::string parsed = Capture("openssl asn1parse -inform DER -in '" + dir + "/sig.der'", &code);
    ASSERT_EQ(0, code) << parsed;
    // This OID is the type of the nested-signature attribute. Both searches use text positions in
    // the dump, so their order is their order in the DER.
    size_t nested = parsed.find(":1.3.6.1.4.1.311.2.4.1");
    size_t stamp = parsed.find(std::string(":") + kStampOid);
    ASSERT_NE(std::string::npos, nested) << parsed;
    ASSERT_NE(std::string::npos, stamp) << parsed;
    EXPECT_LT(nested, stamp) << "the stamp comes after the nested signature";
    // After the stamp's type only its SET and OCTET STRING follow: it is the last element.
    std::string after = parsed.substr(stamp);
    size_t set = after.find(" cons: SET "), value = after.find(" prim: OCTET STRING      :vst.tag");
    EXPECT_TRUE(set != std::string::npos && value != std::string::npos && set < value) << after;
    // The search for ":d=" starting at the SET finds the next dumped element, the OCTET STRING. No
    // further ":d=" after that means the value is the dump's last element.
    EXPECT_EQ(std::string::npos, after.find(":d=", after.find(":d=", set) + 1)) << after;

    // openssl encodes the dotted kStampOid itself, so the DER constant is checked independently of
    // the library.
    std::string encoded = Capture(std::string("openssl asn1parse -genstr OID:") + kStampOid +
                                      " -out '" + dir + "/oid.der' >/dev/null",
                                  &code);
    ASSERT_EQ(0, code) << encoded;
    EXPECT_EQ(ReadBytes(dir + "/oid.der"), kStampOidDer) << "the constant is the OID's DER";
}

TEST(SignedStamp, PadsWhenTheSignaturesOwnLastBytesWouldShowATag) {
    // An unauthenticated attribute of another type ending in "vst.tag": made from a stamp whose
    // type is changed by one byte, so the signature stays valid.
    std::string file = Stamped(SignedTestPe(0, 0), {"vst.tag"});
    // rfind finds the stamp's type, the last occurrence in the file.
    size_t type = file.rfind(kStampOidDer);
    ASSERT_NE(std::string::npos, type);
    // Flipping the low bit of the OID's last byte keeps its length, so the DER stays well formed.
    // The attribute is no longer a stamp, but its text still ends the file.
    file[type + kStampOidDer.size() - 1] ^= 1;
    ASSERT_EQ("vst.tag", StampedTags(file));
    StampedFile stamped;
    std::string why;
    // Restamping adds a new stamp after the disguised one. 247 zero bytes plus the 9 bytes of
    // "msi.tag\r\n" fill the 256-byte window, pushing "vst.tag" out of it.
    ASSERT_TRUE(StampImage(file, {"msi.tag"}, &stamped, &why)) << why;
    EXPECT_EQ("msi.tag", StampedTags(stamped.bytes));
    EXPECT_EQ(256u - 9, stamped.padding);
    EXPECT_EQ("", VerifyProblem(stamped.bytes, 1));
}

TEST(SignedStamp, StampedThenSignedIsReportedRefusedOrFixed) {
    std::string dir = FreshFolder("signed-after-stamp");
    std::string pkg = dir + "/pkg";
    ASSERT_EQ(0, Shell("mkdir -p '" + pkg + "' '" + dir + "/installer'"));
    // The tags are appended as plain text to an unsigned image. Signing then places the
    // certificate table after them, outside the launcher's window.
    WriteBytes(dir + "/stamped.exe", MakeTestPe({}) + "wxp.tag\r\nvst.tag\r\n");
    SignFile(dir + "/stamped.exe", pkg + "/setup.exe", "sha256", 0);
    WriteBytes(pkg + "/unzip.exe", MakeTestPe({}));
    WriteBytes(dir + "/installer/SETUP.EXE", MakeTestPe({}));
    std::string out, err;
    // The zip is built from the unsigned stamped file. It is then copied next to the signed
    // setup.exe so that `show` inspects a whole package.
    ASSERT_EQ(
        0, RunTool({"assemble", "--installer", dir + "/installer", "--setup", dir + "/stamped.exe",
                    "--unzip", pkg + "/unzip.exe", "--out", dir + "/zip-only", "--tag", "vst.tag"},
                   &out, &err))
        << out << err;
    ASSERT_EQ(0, Shell("cp '" + dir + "/zip-only/package.zip' '" + pkg + "/'"));
    const std::string words =
        "it was stamped before it was signed: its stamp (wxp.tag vst.tag) now lies before the "
        "signature, outside the last 256 bytes the launcher reads, so the launcher does not see "
        "it. Sign first, then stamp (pkgtool stamp puts the tags into the signature, which stays "
        "valid), or put tag files beside setup.exe";

    // `show` exits 1 and still lists the package's tags as none. The old stamp is reported, not
    // used.
    EXPECT_EQ(1, RunTool({"show", pkg}, &out, &err)) << out << err;
    EXPECT_TRUE(HasLine(out, "warning: setup.exe: " + words)) << out;
    EXPECT_TRUE(HasLine(out, "  (none)")) << out;

    // Exit code 3 means a refusal, with the exact message on stderr and no output folder created.
    EXPECT_EQ(3,
              RunTool({"assemble", "--installer", dir + "/installer", "--setup", pkg + "/setup.exe",
                       "--unzip", pkg + "/unzip.exe", "--out", dir + "/out", "--tag", "vst.tag"},
                      &out, &err));
    EXPECT_EQ("pkgtool assemble: " + pkg + "/setup.exe: " + words + "\n", err);
    EXPECT_EQ(1, Shell("test -e '" + dir + "/out'")) << "refused means nothing written";

    // Stamping it now puts the tags where the launcher reads them; the old stamp stays inert.
    EXPECT_EQ(0, RunTool({"stamp", "--in-place", pkg + "/setup.exe", "wxp.tag"}, &out, &err))
        << err;
    EXPECT_NE(std::string::npos, out.find("note: a stamp made before signing (wxp.tag vst.tag)"))
        << out;
    EXPECT_EQ("wxp.tag", StampedTags(ReadBytes(pkg + "/setup.exe")));
    EXPECT_EQ("", VerifyProblem(ReadBytes(pkg + "/setup.exe"), 1));
    EXPECT_EQ(0, RunTool({"show", pkg}, &out, &err)) << out;
}

namespace {
// Writes `value` little-endian into four bytes at `at`.
void Put32At(std::string* file, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++)
        (*file)[at + i] = (char)(value >> (8 * i) & 0xFF);
}

// `file` with its certificate directory entry set to `offset` and `size`.
std::string WithDirectory(std::string file, uint32_t offset, uint32_t size) {
    Put32At(&file, DirectoryAt(file), offset);
    Put32At(&file, DirectoryAt(file) + 4, size);
    return file;
}
} // namespace

TEST(SignedStamp, HostileCertificateTablesAreRefusedAndNothingIsWritten) {
    const std::string good = SignedTestPe(0, 0);
    const std::string stamped = Stamped(good, {"vst.tag"});
    const TableFields f = FieldsOf(good);
    // The DER starts after the certificate entry's 8-byte header (length dword, then revision and
    // type words).
    const size_t der = f.offset + 8;
    auto edit = [](std::string file, size_t at, const std::string& bytes) {
        file.replace(at, bytes.size(), bytes);
        return file;
    };
    std::string lyingEntry = good, shortEntry = good, twoEntries = good, dirty = good;
    // The entry claims 8 more bytes than the directory gives the table.
    Put32At(&lyingEntry, f.offset, f.size + 8);
    Put32At(&shortEntry, f.offset, 4);
    // Adds a 16-byte second entry: length 16, revision bytes 00 02 and type 2 as in the first,
    // then 8 zero bytes. The directory size grows by 16 so it covers both entries.
    twoEntries += std::string("\x10\0\0\0\0\x02\x02\0", 8) + std::string(8, '\0');
    twoEntries = WithDirectory(twoEntries, f.offset, f.size + 16);
    // Seven zeros and an 'x' are appended, and both the directory size and the entry length grow
    // by 8. The non-zero byte therefore lies inside the entry but after the DER.
    dirty = WithDirectory(dirty + std::string(7, '\0') + "x", f.offset, f.size + 8);
    Put32At(&dirty, f.offset, f.size + 8);
    // The first four DER bytes (tag and two-byte length) are kept, so only the contents fail to
    // read as a signature.
    std::string notSignature = good;
    for (size_t at = der + 4; at < good.size(); at++)
        notSignature[at] = (char)(at * 7 + 3);
    // The stamp's OCTET STRING header: just before the 9 bytes of "vst.tag\r\n" that end the DER.
    size_t value = FieldsOf(stamped).offset + 8 + FieldsOf(stamped).derLength - 9 - 2;
    const std::string longEntry = "its entry says it is " + std::to_string(f.size + 8) + " bytes";
    // Each case pairs a file with a phrase that must appear in the refusal, both from the library
    // and on the tool's stderr.
    struct Case {
        const char* what;
        std::string file;
        std::string says;
    } cases[] = {
        {"cut short", good.substr(0, good.size() - 100), "points outside the file"},
        {"directory past the end", WithDirectory(good, (uint32_t)good.size() + 8, 16),
         "points outside the file"},
        {"directory wrapping around", WithDirectory(good, 0xFFFFFFF0u, 0x100), "outside the file"},
        {"bytes after the table", good + "vst.tag\r\n", "9 bytes follow it"},
        {"table inside the image", WithDirectory(good, 0x400, (uint32_t)good.size() - 0x400),
         "overlaps the program image"},
        {"table shorter than an entry", WithDirectory(good.substr(0, f.offset + 4), f.offset, 4),
         "shorter than one entry header"},
        {"dwLength past the table", lyingEntry, longEntry},
        {"dwLength below its header", shortEntry, "its entry says it is 4 bytes long"},
        {"an X.509 entry", edit(good, f.offset + 6, std::string("\x01\x00", 2)),
         "not a PKCS #7 signature"},
        {"two entries", twoEntries, "more than one entry"},
        {"not zero after the signature", dirty, "other than zero padding"},
        {"not a signature at all", notSignature, "not an Authenticode signature"},
        {"outer length too long", edit(good, der + 2, "\x05\xC0"), "more than there are"},
        {"inner length deeper than the file", edit(good, der + 19 + 2, "\xFF\xFF"),
         "more than there are"},
        {"five-byte length", edit(good, der + 1, "\x85"), "more than 4 bytes"},
        {"indefinite length", edit(good, der + 1, "\x80"), "indefinite length"},
        {"stamp of the wrong type", edit(stamped, value, "\x0C"), "does not hold one OCTET"},
    };
    std::string dir = FreshFolder("signed-hostile");
    // Each case is refused four ways: by the library, by the tool writing to a new file, by the
    // tool in place, and by `show`, which must warn.
    for (const Case& c : cases) {
        StampedFile out;
        std::string why;
        EXPECT_FALSE(StampImage(c.file, {"wxp.tag"}, &out, &why)) << c.what;
        EXPECT_NE(std::string::npos, why.find(c.says)) << c.what << ": " << why;

        WriteBytes(dir + "/in.exe", c.file);
        std::string said, err;
        EXPECT_EQ(3, RunTool({"stamp", dir + "/in.exe", dir + "/out.exe", "wxp.tag"}, &said, &err))
            << c.what;
        EXPECT_NE(std::string::npos, err.find(c.says)) << c.what << ": " << err;
        // A refusal must leave no out.exe behind.
        EXPECT_EQ("<missing>", ReadBytes(dir + "/out.exe")) << c.what;
        EXPECT_EQ(3, RunTool({"stamp", "--in-place", dir + "/in.exe", "wxp.tag"}, &said, &err));
        // A refused in-place stamp must leave the input byte for byte as it was.
        EXPECT_EQ(c.file, ReadBytes(dir + "/in.exe")) << c.what << ": refused, yet written";

        ASSERT_EQ(0, Shell("mkdir -p '" + dir + "/pkg' && cp '" + dir + "/in.exe' '" + dir +
                           "/pkg/setup.exe'"));
        EXPECT_EQ(1, RunTool({"show", dir + "/pkg"}, &said, &err)) << c.what;
        EXPECT_NE(std::string::npos, said.find("warning: setup.exe: ")) << c.what << said;
    }
}
