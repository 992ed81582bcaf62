// Tests of the layout check: the whole directory read through, local data apart from each other
// and before the central directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/unzip/layout.h"
#include "tools/unzip/tests/archive_builder.h"

static std::vector<uint8_t> LayoutWindow(kDirectoryWindow);

// Offsets of the central records in bytes[at, stop), in order.
static std::vector<size_t> RecordsBetween(const std::string& bytes, size_t at, size_t stop) {
    std::vector<size_t> records;
    while (at < stop) {
        records.push_back(at);
        at +=
            kCentralSize + Le16At(bytes, at + 28) + Le16At(bytes, at + 30) + Le16At(bytes, at + 32);
    }
    return records;
}

// Offsets of the central records, in order, read from the end record of `bytes`.
static std::vector<size_t> CentralRecords(const std::string& bytes) {
    size_t end = bytes.size() - kEndSize;
    size_t at = Le32At(bytes, end + 16);
    return RecordsBetween(bytes, at, at + Le32At(bytes, end + 12));
}

static void Put32(std::string* bytes, size_t at, uint32_t value) {
    bytes->replace(at, 4, Le32Bytes(value));
}

struct LayoutResult {
    int result;
    int aboutEntry;
    std::string entryName;
    std::string why;
};

static LayoutResult Check(const std::string& bytes) {
    ZipArchive archive;
    const char* why = "";
    LayoutResult out = {ZipOpen(&archive, MemorySource(&bytes), LayoutWindow.data(), &why), 0, "",
                        ""};
    if (out.result == kZipOk) {
        ZipEntry entry = {};
        out.result = CheckLayout(&archive, LayoutWindow.data(), &entry, &out.aboutEntry, &why);
        if (out.aboutEntry)
            out.entryName.assign((const char*)entry.name, entry.nameLength);
    }
    out.why = out.result == kZipOk ? "" : why;
    return out;
}

TEST(CheckLayout, AcceptsEntriesApartAndRefusesSharedOrMisplacedData) {
    // a.txt is stored and its data holds a local header of its own, as overlap bombs do.
    std::string inner = Le32Bytes(kLocalSignature) + std::string(kLocalSize - 8, '\0') +
                        Le16Bytes(2) + Le16Bytes(0) + "in" + std::string(3000, 'a');
    std::vector<TestEntry> three = {MakeEntry("a.txt", inner, kMethodStored),
                                    MakeEntry("b.txt", "beta", kMethodStored),
                                    MakeEntry("dir/", "", kMethodStored)};
    std::string plain = BuildArchive(three);
    std::vector<size_t> records = CentralRecords(plain);
    ASSERT_EQ(records.size(), 3u);
    uint32_t bLocal = Le32At(plain, records[1] + 42);
    uint32_t directory = Le32At(plain, plain.size() - kEndSize + 16);

    std::string sameOffset = plain; // b.txt's record points at a.txt's local header
    Put32(&sameOffset, records[1] + 42, 0);
    std::string intoData = plain; // dir/'s record points at the header inside a.txt's data
    Put32(&intoData, records[2] + 42, kLocalSize + 5);
    std::string longer = plain; // a.txt's compressed size runs over b.txt's local header
    Put32(&longer, records[0] + 20, bLocal - kLocalSize - 5 + 1);
    std::string intoDirectory = plain; // the last entry's data runs into the directory
    Put32(&intoDirectory, records[2] + 20,
          directory - Le32At(plain, records[2] + 42) - kLocalSize - 4 + 1);
    std::string noLocal = plain; // b.txt's record points at nothing like a local header
    Put32(&noLocal, records[1] + 42, 10);
    std::string pastEnd = plain;
    Put32(&pastEnd, records[1] + 20, 0x7FFFFFF0);

    TestEntry described =
        MakeEntry("streamed.bin", std::string(5000, 's'), kMethodDeflated, kFlagDataDescriptor);
    TestEntry big = MakeEntry("zip64.bin", std::string(2000, 'z'));
    big.zip64 = true;
    struct {
        const char* what;
        std::string bytes;
        int result;
        const char* whyPart;
        const char* entry; // the entry named in the report, if any
    } cases[] = {
        {"entries apart", plain, kZipOk, "", nullptr},
        {"empty archive", BuildArchive({}), kZipOk, "", nullptr},
        {"data descriptors and Zip64", BuildArchive({described, big, MakeEntry("last", "x")}, true),
         kZipOk, "", nullptr},
        {"two records, one local header", sameOffset, kZipBad, "overlap", nullptr},
        {"record pointing into another's data", intoData, kZipBad, "overlap", nullptr},
        {"compressed size over the next header", longer, kZipBad, "overlap", nullptr},
        {"data running into the directory", intoDirectory, kZipBad, "central directory", nullptr},
        {"local header missing", noLocal, kZipBad, "local header missing", "b.txt"},
        {"data past the end", pastEnd, kZipBad, "past the end", "b.txt"},
    };
    for (const auto& c : cases) {
        LayoutResult got = Check(c.bytes);
        EXPECT_EQ(got.result, c.result) << c.what << ": " << got.why;
        EXPECT_NE(got.why.find(c.whyPart), std::string::npos) << c.what << ": " << got.why;
        EXPECT_EQ(got.aboutEntry, c.entry != nullptr) << c.what;
        if (c.entry) {
            EXPECT_EQ(got.entryName, c.entry) << c.what;
        }
    }
}

TEST(CheckLayout, FindsOneSharedHeaderAmong70000Records) {
    // 70,000 small entries, then every record pointed at its own header except one pointed at
    // its neighbour's: the one overlap is found wherever it is, and the sound archive passes.
    std::vector<TestEntry> list;
    for (int i = 0; i < 70000; i++)
        list.push_back(MakeEntry("f" + std::to_string(i), std::to_string(i), kMethodStored));
    std::string bytes = BuildArchive(list, true);
    EXPECT_EQ(Check(bytes).result, kZipOk) << Check(bytes).why;
    // Central records of a Zip64 archive: the directory offset sits in the Zip64 end record.
    size_t end64 = bytes.size() - kEndSize - kZip64LocatorSize - kZip64EndSize;
    std::vector<size_t> records = RecordsBetween(bytes, Le32At(bytes, end64 + 48), end64);
    ASSERT_EQ(records.size(), 70000u);
    std::string bomb = bytes;
    Put32(&bomb, records[54321] + 42, Le32At(bytes, records[54320] + 42));
    LayoutResult got = Check(bomb);
    EXPECT_EQ(got.result, kZipBad);
    EXPECT_NE(got.why.find("overlap"), std::string::npos) << got.why;
}
