// Tests of the archive layout reader: end records, Zip64, the central directory and its extra
// fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/unzip/tests/archive_builder.h"
#include "tools/unzip/zip_reader.h"

// One window of kDirectoryWindow bytes serves every open and directory walk in this file; the last
// test outgrows it on purpose.
static std::vector<uint8_t> ReaderWindow(kDirectoryWindow);

// Opens `bytes` and reads all entries; returns the first failing result or kZipEnd.
static int ReadAll(const std::string& bytes, std::vector<ZipEntry>* entries,
                   std::vector<std::string>* names, const char** why) {
    static ZipArchive archive;
    int r = ZipOpen(&archive, MemorySource(&bytes), ReaderWindow.data(), why);
    if (r != kZipOk)
        return r;
    DirectoryCursor cursor;
    ZipFirstEntry(&cursor, &archive, ReaderWindow.data());
    ZipEntry entry;
    // The walk stops at the first result other than kZipOk: kZipEnd after the last record, or
    // kZipBad with why set. Entries read before a failure stay in the vectors, which the last test
    // relies on.
    while ((r = ZipNextEntry(&cursor, &entry, why)) == kZipOk) {
        names->push_back(std::string((const char*)entry.name, entry.nameLength));
        entries->push_back(entry);
    }
    return r;
}

// Overwrites with.size() bytes at `at` in a copy, keeping the length, so each case changes only
// chosen fields of a sound archive.
static std::string Replace(std::string bytes, size_t at, const std::string& with) {
    return bytes.replace(at, with.size(), with);
}

// An end record of a one-disk archive.
static std::string EndRecord(uint16_t count, uint32_t size, uint32_t offset, uint16_t comment) {
    // 22 bytes: signature, this disk, the directory's disk, entries on this disk, entries in all,
    // directory size, directory offset, comment length; the tests reach these at end + 8, 12, 16
    // and 20.
    return Le32Bytes(kEndSignature) + Le16Bytes(0) + Le16Bytes(0) + Le16Bytes(count) +
           Le16Bytes(count) + Le32Bytes(size) + Le32Bytes(offset) + Le16Bytes(comment);
}

// `plain` (an archive without comment) given `comment` as its comment.
static std::string WithComment(const std::string& plain, const std::string& comment) {
    // The last two bytes of a comment-free archive hold its comment length, so they take the
    // comment's size and the comment is appended.
    return Replace(plain, plain.size() - 2, Le16Bytes((uint16_t)comment.size())) + comment;
}

TEST(ZipReader, OpensWellFormedArchivesAndRejectsDamagedEnds) {
    std::vector<TestEntry> two = {MakeEntry("a.txt", "alpha"), MakeEntry("b/c.txt", "beta")};
    std::string plain = BuildArchive(two);
    size_t end = plain.size() - kEndSize;
    uint32_t directory = Le32At(plain, end + 16), directorySize = Le32At(plain, end + 12);
    // The central record of b/c.txt.
    size_t second = plain.find(Le32Bytes(kCentralSignature), directory + 4);
    std::string secondRecord = plain.substr(second, end - second);
    // In the comment: an end record that names only the second record, and one that comes with a
    // copy of that record of its own, so that its directory checks out too.
    std::string hidden = EndRecord(1, (uint32_t)secondRecord.size(), (uint32_t)second, 0);
    std::string hiddenSound =
        secondRecord + EndRecord(1, (uint32_t)secondRecord.size(), (uint32_t)(end + kEndSize), 0);
    std::string zip64 = BuildArchive(two, true);
    size_t zip64End = zip64.size() - kEndSize;
    // The Zip64 end record lies just before its locator, which lies just before the classic end
    // record; inside it the counts start at + 24 and the directory size is at + 40.
    size_t end64 = zip64End - kZip64LocatorSize - kZip64EndSize;
    // "prefix bytes" shifts every offset by 100 while the records keep the old ones; "Zip64 record
    // size off" writes 45 into the Zip64 end record's own size field, short of the locator; the
    // true count 2 in the classic fields is accepted while 1 is refused; "saturated without Zip64"
    // sets the total to 0xFFFF with no Zip64 record to supply it.
    struct {
        const char* what;
        std::string bytes;
        int result; // of ZipOpen and then of reading every entry
        size_t count;
        const char* whyPart = nullptr; // when given: the reason must say this
    } cases[] = {
        {"plain", plain, kZipEnd, 2},
        {"empty archive", BuildArchive({}), kZipEnd, 0},
        {"comment holding an end signature",
         BuildArchive(two, false, Le32Bytes(kEndSignature) + std::string(40, ' ')), kZipEnd, 2},
        {"Zip64 end records", BuildArchive(two, true), kZipEnd, 2},
        {"prefix bytes", std::string(100, 'x') + plain, kZipBad, 0},
        {"too short", Le32Bytes(kEndSignature), kZipBad, 0},
        {"not a zip", std::string(5000, 'z'), kZipBad, 0},
        {"truncated by 1", plain.substr(0, plain.size() - 1), kZipBad, 0},
        {"end record only, directory cut", plain.substr(end - 10), kZipBad, 0},
        {"count beyond directory", Replace(plain, end + 8, Le16Bytes(9) + Le16Bytes(9)), kZipBad,
         0},
        {"count below directory", Replace(plain, end + 8, Le16Bytes(1) + Le16Bytes(1)), kZipBad, 0,
         "more than its end record counts"},
        {"count 0 for a full directory", Replace(plain, end + 8, Le16Bytes(0) + Le16Bytes(0)),
         kZipBad, 0, "more than its end record counts"},
        {"directory size 10 short", Replace(plain, end + 12, Le32Bytes(directorySize - 10)),
         kZipBad, 0, "does not end at the end record"},
        {"gap between directory and end record", Replace(plain, end + 16, Le32Bytes(directory - 1)),
         kZipBad, 0},
        {"bytes after the comment", plain + "x", kZipBad, 0, "does not reach the end of the file"},
        {"comment length past the end", Replace(plain, end + 20, Le16Bytes(1)), kZipBad, 0},
        {"end record hidden in the comment", WithComment(plain, hidden), kZipEnd, 2},
        {"sound end record hidden in the comment", WithComment(plain, hiddenSound), kZipBad, 0,
         "two end records"},
        {"Zip64 count below directory", Replace(zip64, end64 + 24, Le64Bytes(1) + Le64Bytes(1)),
         kZipBad, 0, "more than its end record counts"},
        {"Zip64 record size off", Replace(zip64, end64 + 4, Le64Bytes(45)), kZipBad, 0,
         "size does not reach its locator"},
        {"Zip64 end record where the directory should end",
         Replace(zip64, end64 + 40, Le64Bytes(Le32At(zip64, end64 + 40) - 1)), kZipBad, 0,
         "does not end at the Zip64 end record"},
        {"end record counts agree with Zip64",
         Replace(zip64, zip64End + 8, Le16Bytes(2) + Le16Bytes(2)), kZipEnd, 2},
        {"end record counts disagree with Zip64",
         Replace(zip64, zip64End + 8, Le16Bytes(1) + Le16Bytes(1)), kZipBad, 0,
         "disagrees with the Zip64"},
        {"end record offset disagrees with Zip64", Replace(zip64, zip64End + 16, Le32Bytes(7)),
         kZipBad, 0, "disagrees with the Zip64"},
        {"directory offset past end", Replace(plain, end + 16, Le32Bytes(0x7FFFFFF0)), kZipBad, 0},
        {"directory size past end", Replace(plain, end + 12, Le32Bytes(0x7FFFFFF0)), kZipBad, 0},
        {"split archive", Replace(plain, end + 4, Le16Bytes(1)), kZipBad, 0},
        {"saturated without Zip64", Replace(plain, end + 10, Le16Bytes(0xFFFF)), kZipBad, 0},
        {"damaged directory record",
         Replace(plain, plain.find(Le32Bytes(kCentralSignature)), "PK\x01\x09"), kZipBad, 0},
    };
    // Every kZipBad must carry a reason, checked for whyPart when one is given; the entry count is
    // checked only for other results, since a failed walk may leave a partial list.
    for (const auto& c : cases) {
        std::vector<ZipEntry> entries;
        std::vector<std::string> names;
        const char* why = nullptr;
        int r = ReadAll(c.bytes, &entries, &names, &why);
        EXPECT_EQ(r, c.result) << c.what << ": " << (why ? why : "");
        if (r == kZipBad) {
            ASSERT_NE(why, nullptr) << c.what;
            if (c.whyPart) {
                EXPECT_NE(std::string(why).find(c.whyPart), std::string::npos)
                    << c.what << ": " << why;
            }
        } else
            EXPECT_EQ(entries.size(), c.count) << c.what;
    }
}

// The archive carries Zip64 end records; getting all three names in order shows the walk located
// the directory through them.
TEST(ZipReader, Zip64EndRecordsWinOverTheSaturatedOnes) {
    std::string bytes =
        BuildArchive({MakeEntry("a", "1"), MakeEntry("b", "2"), MakeEntry("c", "3")}, true);
    std::vector<ZipEntry> entries;
    std::vector<std::string> names;
    const char* why;
    ASSERT_EQ(ReadAll(bytes, &entries, &names, &why), kZipEnd);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
    // A locator that points at something else is an error, not a fallback.
    size_t locator = bytes.size() - kEndSize - kZip64LocatorSize;
    std::string moved = Replace(bytes, locator + 8, Le64Bytes(3));
    entries.clear();
    EXPECT_EQ(ReadAll(moved, &entries, &names, &why), kZipBad);
}

// The zip64 entry's central record carries a Zip64 extra field, from which the reader must take
// the real size, compressed size and local offset.
TEST(ZipReader, AppliesZip64FieldsAndFailsWhenOneIsMissing) {
    TestEntry big = MakeEntry("big.bin", std::string(1000, 'q'));
    big.zip64 = true;
    std::string bytes = BuildArchive({MakeEntry("first", "x"), big});
    std::vector<ZipEntry> entries;
    std::vector<std::string> names;
    const char* why;
    ASSERT_EQ(ReadAll(bytes, &entries, &names, &why), kZipEnd);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].size, 1000u);
    EXPECT_GT(entries[1].compressedSize, 0u);
    EXPECT_LT(entries[1].compressedSize, 100u);
    // The local offset must land on a local header signature: kLocalSize header bytes, the 5-byte
    // name "first" and 3 bytes of deflated "x".
    EXPECT_EQ(bytes.compare(entries[1].localOffset, 4, Le32Bytes(kLocalSignature)), 0);
    // After "first", whose deflate is 3 bytes.
    EXPECT_EQ(entries[1].localOffset, kLocalSize + 5 + 3);

    // The same record with the Zip64 field's id changed: the saturated sizes have no source.
    size_t field = bytes.find(Le16Bytes(kExtraZip64) + Le16Bytes(24),
                              bytes.find(Le32Bytes(kCentralSignature)));
    // The search starts at the central directory, so the match is the central record's field: its
    // id, then length 24 for three 8-byte values.
    ASSERT_NE(field, std::string::npos);
    std::string lost = Replace(bytes, field, Le16Bytes(0x6666));
    entries.clear();
    EXPECT_EQ(ReadAll(lost, &entries, &names, &why), kZipBad);
    // A Zip64 field too short for the three values it must carry.
    std::string shortField = Replace(bytes, field + 2, Le16Bytes(16));
    entries.clear();
    EXPECT_EQ(ReadAll(shortField, &entries, &names, &why), kZipBad);
}

// Five entries share one stored name, so one CRC suits both Unicode path fields; each entry gets
// one central extra field, the last with a length running past the extra data.
TEST(ZipReader, ReadsTimesAndUnicodePathsFromExtraFields) {
    std::string ut, ntfs, unicodeOk, unicodeStale, truncated;
    // Flag byte 3 marks a modification and an access time; the modification time, 1700000000, is
    // the one expected back.
    AddExtra(&ut, kExtraTimestamp, std::string("\x03", 1) + Le32Bytes(1700000000) + Le32Bytes(5));
    // NTFS: reserved, tag 1 of 24 bytes: mtime, atime, ctime.
    uint64_t ticks = (1600000000ull + 11644473600ull) * 10000000ull;
    // ticks counts 100-nanosecond steps since 1601: 11644473600 seconds to 1970 plus the Unix
    // time, times 10,000,000, which the reader must turn back into 1600000000.
    AddExtra(&ntfs, kExtraNtfs,
             Le32Bytes(0) + Le16Bytes(1) + Le16Bytes(24) + Le64Bytes(ticks) + Le64Bytes(0) +
                 Le64Bytes(0));
    std::string stored = "caf\x82";
    uint32_t crc = 0x71D308CB; // CRC-32 of "caf\x82", checked below through the reader
    // Version byte 1, the CRC-32 of the stored name, then the UTF-8 name; the stale field flips
    // the CRC's lowest bit, so its name must be dropped.
    AddExtra(&unicodeOk, kExtraUnicodePath,
             std::string("\x01", 1) + Le32Bytes(crc) + "caf\xC3\xA9");
    AddExtra(&unicodeStale, kExtraUnicodePath,
             std::string("\x01", 1) + Le32Bytes(crc ^ 1) + "other");
    truncated = Le16Bytes(kExtraTimestamp) + Le16Bytes(200) + "xx"; // runs past the extra field

    std::vector<TestEntry> list(5);
    const std::string extras[] = {ut, ntfs, unicodeOk, unicodeStale, truncated};
    for (int i = 0; i < 5; i++) {
        list[i].name = stored;
        list[i].data = "d";
        list[i].madeBy = 0x0014;
        list[i].centralExtra = extras[i];
    }
    std::vector<ZipEntry> entries;
    std::vector<std::string> names;
    const char* why;
    std::string bytes = BuildArchive(list);
    ASSERT_EQ(ReadAll(bytes, &entries, &names, &why), kZipEnd);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].hasUnixTime, 1);
    EXPECT_EQ(entries[0].unixTime, 1700000000);
    EXPECT_EQ(entries[1].hasUnixTime, 1);
    EXPECT_EQ(entries[1].unixTime, 1600000000);
    ASSERT_NE(entries[2].unicodeName, nullptr) << "CRC of the stored name did not match";
    EXPECT_EQ(std::string((const char*)entries[2].unicodeName, entries[2].unicodeNameLength),
              "caf\xC3\xA9");
    EXPECT_EQ(entries[3].unicodeName, nullptr);
    // The overrunning field gives no time; the entry is still read and keeps its DOS date and
    // time.
    EXPECT_EQ(entries[4].hasUnixTime, 0);
    EXPECT_EQ(entries[4].dosDate, 0x5A21);
    EXPECT_EQ(entries[4].dosTime, 0x6000);
}

TEST(ZipReader, WalksADirectoryLargerThanItsWindow) {
    // 3000 records of about 250 bytes: the window is refilled several times, and records
    // straddle its edges.
    std::vector<TestEntry> list;
    // Names of 208 to 211 bytes make records of about 250 bytes, so the walk refills the window
    // several times and some records cross its edges.
    for (int i = 0; i < 3000; i++) {
        TestEntry e;
        e.name = "folder/" + std::string(200, 'n') + std::to_string(i);
        e.data = std::to_string(i);
        e.method = kMethodStored;
        list.push_back(e);
    }
    std::string bytes = BuildArchive(list);
    std::vector<ZipEntry> entries;
    std::vector<std::string> names;
    const char* why;
    ASSERT_EQ(ReadAll(bytes, &entries, &names, &why), kZipEnd);
    ASSERT_EQ(names.size(), 3000u);
    for (int i = 0; i < 3000; i++)
        ASSERT_EQ(names[i], list[i].name) << i;
    // A count one short is caught at the last record, past several refills of the window.
    size_t end = bytes.size() - kEndSize;
    // Both counts set to 2999: the walk reads 2999 records, meets one more and fails, keeping the
    // 2999 names read before.
    std::string shortCount = Replace(bytes, end + 8, Le16Bytes(2999) + Le16Bytes(2999));
    entries.clear();
    names.clear();
    EXPECT_EQ(ReadAll(shortCount, &entries, &names, &why), kZipBad);
    EXPECT_EQ(names.size(), 2999u);
}
