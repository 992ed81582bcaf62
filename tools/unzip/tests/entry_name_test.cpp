// Tests of name decoding and checking: what becomes a path under the target folder, what is
// refused.
#include <gtest/gtest.h>

#include <string>

#include "tools/unzip/entry_name.h"

static ZipEntry EntryNamed(const std::string& name, uint16_t flags, uint16_t madeBy) {
    ZipEntry entry = {};
    entry.name = (const uint8_t*)name.data();
    entry.nameLength = name.size();
    entry.flags = flags;
    entry.madeBy = madeBy;
    return entry;
}

// What MakeEntryPath made of an entry's name.
struct PathResult {
    int ok;
    std::string path; // when accepted
    int isDirectory;
    const char* why; // when refused
};

static PathResult PathOf(const ZipEntry& entry) {
    PathResult result = {0, "", -1, nullptr};
    char out[kMaxEntryPath];
    result.ok = MakeEntryPath(&entry, out, sizeof out, &result.isDirectory, &result.why);
    if (result.ok)
        result.path = out;
    return result;
}

static PathResult PathOf(const std::string& name, uint16_t flags, uint16_t madeBy) {
    return PathOf(EntryNamed(name, flags, madeBy));
}

struct NameCase {
    std::string name;
    uint16_t flags;
    uint16_t madeBy;  // host in the high byte: 0 DOS, 3 Unix, 10 NTFS
    const char* path; // expected path, or null when refused
    int isDirectory;
};

TEST(MakeEntryPath, DecodesNormalisesAndRefuses) {
    const uint16_t dos = 0x0014, unixHost = 0x031E, ntfs = 0x0A14;
    const NameCase cases[] = {
        // Plain names, separators of both kinds, empty and "." components dropped.
        {"file.txt", 0, dos, "file.txt", 0},
        {"a/b/c.txt", 0, dos, "a/b/c.txt", 0},
        {"a\\b\\c.txt", 0, ntfs, "a/b/c.txt", 0},
        {"a//b/./c", 0, unixHost, "a/b/c", 0},
        {"dir/", 0, dos, "dir", 1},
        {"dir\\sub\\", 0, ntfs, "dir/sub", 1},
        {"./", 0, dos, "", 1},
        {"a..b/..c/d..e", 0, dos, "a..b/..c/d..e", 0},
        // Names that would land outside the target folder or cannot exist on Windows.
        {"../x", 0, dos, nullptr, 0},
        {"..\\x", 0, ntfs, nullptr, 0},
        {"/abs", 0, unixHost, nullptr, 0},
        {"\\abs", 0, ntfs, nullptr, 0},
        {"C:x", 0, ntfs, nullptr, 0},
        {"c:/x", 0, ntfs, nullptr, 0},
        {"a/../../x", 0, dos, nullptr, 0},
        {"a/b/..", 0, dos, nullptr, 0},
        {"a\\..\\..\\x", 0, ntfs, nullptr, 0},
        {"...", 0, dos, nullptr, 0},
        {"a/.. /x", 0, dos, nullptr, 0},
        {"a/ /x", 0, dos, nullptr, 0},
        {"file.txt:stream", 0, ntfs, nullptr, 0},
        {"1:x", 0, ntfs, nullptr, 0},
        {"a?b", 0, dos, nullptr, 0},
        {"a*b", 0, dos, nullptr, 0},
        {"a|b", 0, dos, nullptr, 0},
        {"a\"b", 0, dos, nullptr, 0},
        {"a<b>", 0, dos, nullptr, 0},
        {"tab\tname", 0, dos, nullptr, 0},
        {std::string("nul\0x", 5), 0, dos, nullptr, 0},
        {"", 0, dos, nullptr, 0},
        {"/", 0, dos, nullptr, 0},
        {".", 0, dos, nullptr, 0},
        // Code page 437 from DOS hosts, and from Unix hosts when the bytes are not UTF-8.
        {"caf\x82.txt", 0, dos, "caf\xC3\xA9.txt", 0},
        {"\x80\xE1\xB0\xFF", 0, dos, "\xC3\x87\xC3\x9F\xE2\x96\x91\xC2\xA0", 0},
        {"caf\x82.txt", 0, unixHost, "caf\xC3\xA9.txt", 0},
        // UTF-8: flagged, or as stored by a Unix host.
        {"caf\xC3\xA9.txt", kFlagUtf8, dos, "caf\xC3\xA9.txt", 0},
        {"caf\xC3\xA9.txt", 0, unixHost, "caf\xC3\xA9.txt", 0},
        {"caf\xC3\xA9.txt", 0, dos, "caf\xE2\x94\x9C\xE2\x8C\x90.txt", 0},
        {"\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80", kFlagUtf8, dos,
         "\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80", 0},
        {"bad\xC3(", kFlagUtf8, dos, nullptr, 0},
        {"over\xC0\xAF", kFlagUtf8, dos, nullptr, 0},        // overlong '/'
        {"sur\xED\xA0\x80", kFlagUtf8, dos, nullptr, 0},     // surrogate
        {"big\xF4\x90\x80\x80", kFlagUtf8, dos, nullptr, 0}, // past U+10FFFF
        // DEL and the C1 controls, flagged or from a Unix host; U+00A0 and U+202E are no controls.
        {"del\x7F.txt", 0, dos, nullptr, 0},
        {"c1\xC2\x80.txt", kFlagUtf8, dos, nullptr, 0},
        {"c1\xC2\x9F.txt", 0, unixHost, nullptr, 0},
        {"nel\xC2\x85/x", kFlagUtf8, dos, nullptr, 0},
        {"nbsp\xC2\xA0.txt", kFlagUtf8, dos, "nbsp\xC2\xA0.txt", 0},
        {"rlo\xE2\x80\xAEtxt.exe", kFlagUtf8, dos, "rlo\xE2\x80\xAEtxt.exe", 0},
    };
    for (const NameCase& c : cases) {
        PathResult got = PathOf(c.name, c.flags, c.madeBy);
        if (!c.path) {
            EXPECT_EQ(got.ok, 0) << "accepted: " << c.name << " as " << got.path;
            EXPECT_NE(got.why, nullptr) << c.name;
            continue;
        }
        ASSERT_EQ(got.ok, 1) << c.name << ": " << got.why;
        EXPECT_EQ(got.path, c.path) << c.name;
        EXPECT_EQ(got.isDirectory, c.isDirectory) << c.name;
    }
}

TEST(MakeEntryPath, RefusesDeviceNamesAndTrailingDotsOrSpaces) {
    const uint16_t dos = 0x0014, ntfs = 0x0A14;
    const char* device = "name of a Windows device";
    const char* trailing = "component ending in a dot or a space";
    struct {
        std::string name;
        uint16_t flags;
        uint16_t madeBy;
        const char* why; // the reason, or null when accepted as it is
    } cases[] = {
        // Device names in any case, with or without an extension, in any component.
        {"aux.txt", 0, dos, device},
        {"CON", 0, dos, device},
        {"nul/readme.txt", 0, dos, device},
        {"dir/Com1.log", 0, dos, device},
        {"lpt9", 0, dos, device},
        {"con .txt", 0, dos, device},
        {"con  .txt", 0, dos, device},
        {"Prn", 0, dos, device},
        {"NUL.tar.gz", 0, dos, device},
        {"a\\b\\aux", 0, ntfs, device},
        {"x/y/com9/", 0, dos, device},
        {"LPT1.", 0, dos, trailing},
        {"conin$", 0, dos, device},
        {"CONOUT$.log", 0, dos, device},
        // Superscript digits as UTF-8, flagged or decoded from code page 437 (0xFD is U+00B2).
        {"COM\xC2\xB9", kFlagUtf8, dos, device},
        {"lpt\xC2\xB2.txt", kFlagUtf8, dos, device},
        {"Com\xC2\xB3/x", kFlagUtf8, dos, device},
        {"com\xFD", 0, dos, device},
        // Components ending in a dot or a space.
        {"notes.", 0, dos, trailing},
        {"notes ", 0, dos, trailing},
        {"dir./x", 0, dos, trailing},
        {"a /b", 0, dos, trailing},
        {"dir./", 0, dos, trailing},
        {"a\\b.\\c", 0, ntfs, trailing},
        {"x.txt. ", 0, dos, trailing},
        // Close to those, but plain names.
        {"console.txt", 0, dos, nullptr},
        {"auxiliary", 0, dos, nullptr},
        {"com10", 0, dos, nullptr},
        {"lpt0.txt", 0, dos, nullptr},
        {"nullable/x", 0, dos, nullptr},
        {"xcon", 0, dos, nullptr},
        {"com", 0, dos, nullptr},
        {"lpt", 0, dos, nullptr},
        {"co n", 0, dos, nullptr},
        {"comA", 0, dos, nullptr},
        {"com1x.txt", 0, dos, nullptr},
        {"conout", 0, dos, nullptr},
        {".con", 0, dos, nullptr},
        {"com\xC2\xB4", kFlagUtf8, dos, nullptr},         // U+00B4, no superscript digit
        {"com\xC2\xB9\xC2\xB9", kFlagUtf8, dos, nullptr}, // two digits
        {"a. b/.hidden", 0, dos, nullptr},
    };
    for (const auto& c : cases) {
        PathResult got = PathOf(c.name, c.flags, c.madeBy);
        if (c.why) {
            EXPECT_EQ(got.ok, 0) << "accepted: " << c.name << " as " << got.path;
            EXPECT_STREQ(got.why, c.why) << c.name;
        } else {
            EXPECT_EQ(got.ok, 1) << c.name << ": " << (got.why ? got.why : "");
        }
    }
}

TEST(MakeEntryPath, UsesAUnicodePathFieldOnlyThroughTheEntry) {
    // The reader sets unicodeName only when the field's CRC matched; when set it wins over
    // the stored bytes, but a UTF-8 flag means the stored name is already right.
    std::string stored = "caf\x82.txt", unicode = "caf\xC3\xA9-u.txt";
    ZipEntry entry = EntryNamed(stored, 0, 0x0014);
    entry.unicodeName = (const uint8_t*)unicode.data();
    entry.unicodeNameLength = unicode.size();
    PathResult got = PathOf(entry);
    ASSERT_EQ(got.ok, 1) << got.why;
    EXPECT_EQ(got.path, "caf\xC3\xA9-u.txt");
    std::string flagged = "plain.txt";
    entry.name = (const uint8_t*)flagged.data();
    entry.nameLength = flagged.size();
    entry.flags = kFlagUtf8;
    got = PathOf(entry);
    ASSERT_EQ(got.ok, 1) << got.why;
    EXPECT_EQ(got.path, "plain.txt");
}

TEST(MakeEntryPath, RefusesNamesThatDoNotFitAfterDecoding) {
    // 2000 box-drawing bytes grow to 6000 UTF-8 bytes: past kMaxEntryPath.
    EXPECT_EQ(PathOf(std::string(2000, '\xB0'), 0, 0x0014).ok, 0);
    PathResult fits = PathOf(std::string(1000, '\xB0'), 0, 0x0014);
    EXPECT_EQ(fits.ok, 1) << fits.why;
    EXPECT_EQ(fits.path.size(), 3000u);
}

TEST(DisplayEntryName, EscapesControlsInvisibleCharactersAndBrokenUtf8AndCuts) {
    struct {
        std::string name;
        uint16_t flags;
        size_t size;
        const char* shown;
    } cases[] = {
        {"a\x1b[31mb", kFlagUtf8, 64, "a\\x1B[31mb"},
        {"ok\xC3", kFlagUtf8, 64, "ok\\xC3"},
        {"new\nline\x7F", kFlagUtf8, 64, "new\\x0Aline\\x7F"},
        {"c1\xC2\x85", kFlagUtf8, 64, "c1\\u{85}"},
        {"evil\xE2\x80\xAEtxt.exe", kFlagUtf8, 64, "evil\\u{202E}txt.exe"},
        {"\xE2\x81\xA6x\xE2\x81\xA9\xEF\xBB\xBF", kFlagUtf8, 64, "\\u{2066}x\\u{2069}\\u{FEFF}"},
        {"zw\xE2\x80\x8B\xE2\x80\xA8", kFlagUtf8, 64, "zw\\u{200B}\\u{2028}"},
        {"tag\xF3\xA0\x80\x81", kFlagUtf8, 64, "tag\\u{E0001}"},
        {"caf\x82", 0, 64, "caf\xC3\xA9"},
        {"a\\b\xC2\xA0\xE6\x97\xA5", kFlagUtf8, 64, "a\\b\xC2\xA0\xE6\x97\xA5"}, // copied as it is
        {"abcdefghij", 0, 8, "abcd..."},
        {"abcdefg", 0, 8, "abcdefg"},               // fits exactly: no dots
        {"ab\xC3\xA9zzzzz", kFlagUtf8, 7, "ab..."}, // never cuts inside a character
        {"a\x01zzzzzzzz", kFlagUtf8, 8, "a..."},    // nor inside an escape
        {"\xE2\x80\xAE", kFlagUtf8, 4, "..."},
    };
    for (const auto& c : cases) {
        ZipEntry entry = EntryNamed(c.name, c.flags, 0x0014);
        char out[64];
        DisplayEntryName(&entry, out, c.size);
        EXPECT_STREQ(out, c.shown) << c.name;
    }
}
