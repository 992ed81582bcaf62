// Tests of entry data extraction: stored and deflated data, and every check that must stop it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/unzip/entry_data.h"
#include "tools/unzip/tests/archive_builder.h"

// Appends each chunk to the string; returning 1 accepts it.
static int Collect(void* context, const void* data, size_t length) {
    ((std::string*)context)->append((const char*)data, length);
    return 1;
}

// Returning 0 stands for a failed write, which ExtractEntryData must report as kDataWriteError.
static int Refuse(void*, const void*, size_t) {
    return 0;
}

// Mixed content: long runs that compress and noise that does not.
static std::string Mixed(size_t size) {
    // A fixed seed makes the content the same on every run. Each round adds a text line (which
    // includes the current size) and 64 bytes from the top byte of the generator state, and the
    // result is cut to exactly `size`.
    std::string out;
    uint32_t state = 12345;
    while (out.size() < size) {
        out += "line " + std::to_string(out.size()) + " of the text part\n";
        for (int i = 0; i < 64; i++) {
            state = state * 1103515245 + 12345;
            out += (char)(state >> 24);
        }
    }
    out.resize(size);
    return out;
}

// Extracts entry `index` of `bytes` into *out; returns the ExtractEntryData result.
static int ExtractIndex(const std::string& bytes, size_t index, std::string* out, const char** why,
                        DataSink sink = {nullptr, nullptr}) {
    // The window is static, so it is allocated once for all calls. Entry names point into it, so
    // it must outlive their use.
    static std::vector<uint8_t> window(kDirectoryWindow);
    ZipArchive archive;
    // The results 99, 98 and 97 mark which setup step failed.
    if (ZipOpen(&archive, MemorySource(&bytes), window.data(), why) != kZipOk)
        return 99;
    DirectoryCursor cursor;
    ZipFirstEntry(&cursor, &archive, window.data());
    ZipEntry entry;
    // Reading `index + 1` records leaves record `index` in `entry`.
    for (size_t i = 0; i <= index; i++)
        if (ZipNextEntry(&cursor, &entry, why) != kZipOk)
            return 98;
    EntryReader reader;
    if (!EntryReaderInit(&reader))
        return 97;
    // A sink passed in replaces the collecting one, so `out` may then be null.
    if (!sink.write)
        sink = DataSink{Collect, out};
    int r = ExtractEntryData(&reader, &archive, &entry, sink, why);
    // The reader is freed whatever the extraction returned.
    EntryReaderFree(&reader);
    return r;
}

TEST(ExtractEntryData, RestoresStoredDeflatedAndDescribedEntries) {
    // At 1500 KiB, both the stored and the deflated entry need many reads and sink calls.
    std::string big = Mixed(1500 * 1024); // several input and output chunks
    TestEntry stored = MakeEntry("stored.bin", big, kMethodStored);
    TestEntry deflated = MakeEntry("deflated.bin", big, kMethodDeflated);
    TestEntry described =
        MakeEntry("described.txt", Mixed(70000), kMethodDeflated, kFlagDataDescriptor);
    TestEntry zip64 = MakeEntry("zip64.bin", Mixed(5000), kMethodDeflated);
    zip64.zip64 = true;
    // Empty entries check that zero bytes of stored data and an empty deflate stream both succeed.
    TestEntry emptyStored = MakeEntry("empty", "", kMethodStored);
    TestEntry emptyDeflated = MakeEntry("empty2", "", kMethodDeflated);
    std::vector<TestEntry> list = {stored, deflated, described, zip64, emptyStored, emptyDeflated};
    std::string bytes = BuildArchive(list);
    for (size_t i = 0; i < list.size(); i++) {
        std::string out;
        // `why` starts as "", so the message prints even when extraction leaves it unset.
        const char* why = "";
        ASSERT_EQ(ExtractIndex(bytes, i, &out, &why), kDataOk) << list[i].name << ": " << why;
        EXPECT_TRUE(out == list[i].data) << list[i].name << ": " << out.size() << " bytes";
    }
}

// Sets the central record's 32-bit field at `field` (16 CRC, 20 compressed size, 24 size).
static std::string SetCentral32(std::string bytes, size_t field, uint32_t value) {
    // Only the first central record is changed, which is the only one in these one-entry archives.
    // Offset 42 in that record is the local header offset.
    size_t central = bytes.find(Le32Bytes(kCentralSignature));
    return bytes.replace(central + field, 4, Le32Bytes(value));
}

TEST(ExtractEntryData, StopsOnEveryKindOfDamage) {
    std::string text = Mixed(300000);
    std::string goodDeflate = Deflate(text);
    std::string plain = BuildArchive({MakeEntry("e", text, kMethodDeflated)});
    std::string stored = BuildArchive({MakeEntry("e", text, kMethodStored)});
    // The real CRC is read back from the directory, so the flipped variants differ from it by
    // exactly one bit.
    uint32_t crc = Le32At(plain, plain.find(Le32Bytes(kCentralSignature)) + 16);
    uint32_t compressed = (uint32_t)goodDeflate.size();
    std::string flippedData = plain;
    // The entry's local header has no extra field and a one-byte name, so this byte lies 1000
    // bytes into the compressed data.
    flippedData[kLocalSize + 1 + 1000] ^= 0x01; // inside the deflate stream
    std::string garbage = goodDeflate;
    // Every seventh byte becomes 0xFF, while the CRC and sizes still describe `text`.
    for (size_t i = 0; i < garbage.size(); i += 7)
        garbage[i] = (char)0xFF;
    TestEntry badStream = MakeEntry("e", text, kMethodDeflated);
    badStream.rawData = garbage;
    TestEntry cutStream = MakeEntry("e", text, kMethodDeflated);
    // Half of the stream, so the data ends before the stream does.
    cutStream.rawData = goodDeflate.substr(0, goodDeflate.size() / 2);
    TestEntry paddedStream = MakeEntry("e", text, kMethodDeflated);
    // A complete stream followed by five more bytes.
    paddedStream.rawData = goodDeflate + "extra";
    TestEntry encrypted = MakeEntry("e", text, kMethodStored, kFlagEncrypted);
    // BuildArchive writes method 12 as stored bytes, so only the method number makes the entry
    // unsupported.
    TestEntry bzip2 = MakeEntry("e", text, 12);
    std::string noLocal = plain;
    // Byte 2 lies in the first local header's signature, since that header starts at offset 0.
    noLocal[2] = 'X';

    struct {
        const char* what;
        std::string bytes;
        int result;
    } cases[] = {
        {"CRC byte flipped in the directory", SetCentral32(plain, 16, crc ^ 0x100), kDataBad},
        {"stored CRC byte flipped", SetCentral32(stored, 16, crc ^ 1), kDataBad},
        {"data byte flipped", flippedData, kDataBad},
        {"bad deflate stream", BuildArchive({badStream}), kDataBad},
        {"deflate stream cut short", BuildArchive({cutStream}), kDataBad},
        {"bytes after the deflate stream", BuildArchive({paddedStream}), kDataBad},
        {"size recorded too small", SetCentral32(plain, 24, (uint32_t)text.size() - 1), kDataBad},
        {"size recorded too large", SetCentral32(plain, 24, (uint32_t)text.size() + 1), kDataBad},
        {"compressed size past the end", SetCentral32(plain, 20, compressed + 1000), kDataBad},
        {"stored sizes differ", SetCentral32(stored, 24, (uint32_t)text.size() - 1), kDataBad},
        {"local header signature broken", noLocal, kDataBad},
        {"local header offset past the end", SetCentral32(plain, 42, 0x7FFFFFFF), kDataBad},
        {"encrypted", BuildArchive({encrypted}), kDataUnsupported},
        {"method 12", BuildArchive({bzip2}), kDataUnsupported},
    };
    for (const auto& c : cases) {
        std::string out;
        // `why` starts as null, so the check below shows that every failure gives a reason.
        const char* why = nullptr;
        EXPECT_EQ(ExtractIndex(c.bytes, 0, &out, &why), c.result) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        // Never more than the recorded size reaches the sink.
        EXPECT_LE(out.size(), text.size() + 1) << c.what;
    }
}

TEST(ExtractEntryData, ReportsAFailingSink) {
    std::string bytes = BuildArchive(
        {MakeEntry("e", Mixed(1000), kMethodDeflated), MakeEntry("f", Mixed(1000), kMethodStored)});
    // Both a deflated and a stored entry must pass the sink's failure on. `out` is null because
    // Refuse never touches it.
    for (size_t index = 0; index < 2; index++) {
        const char* why = nullptr;
        EXPECT_EQ(ExtractIndex(bytes, index, nullptr, &why, DataSink{Refuse, nullptr}),
                  kDataWriteError);
    }
}
