// Builds small zip archives in memory for the unit tests, with the fields under the test's control.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/unzip/zip_reader.h"

struct TestEntry {
    std::string name;
    std::string data;                  // uncompressed content
    uint16_t method = kMethodDeflated; // others than kMethodDeflated are written stored
    uint16_t flags = 0;                // kFlagDataDescriptor writes a descriptor after the data
    uint16_t madeBy = 0x031E;          // Unix host
    bool zip64 = false;                // sizes and offset only in a Zip64 extra field
    std::string centralExtra;          // appended to the central record's extra field
    std::string rawData;               // when not empty: stored as the entry's data instead
};

// An entry with the usual fields; the others are set on the result.
TestEntry MakeEntry(const std::string& name, const std::string& data,
                    uint16_t method = kMethodDeflated, uint16_t flags = 0);

// Adds one extra field (id, length, body) to `extra`.
void AddExtra(std::string* extra, uint16_t id, const std::string& body);
std::string Le16Bytes(uint16_t value);
std::string Le32Bytes(uint32_t value);
std::string Le64Bytes(uint64_t value);
// The little-endian field at `at` of `bytes`.
uint16_t Le16At(const std::string& bytes, size_t at);
uint32_t Le32At(const std::string& bytes, size_t at);

// The whole archive. `zip64End` writes the Zip64 end record and locator with the usual end
// record saturated.
std::string BuildArchive(const std::vector<TestEntry>& entries, bool zip64End = false,
                         const std::string& comment = "");

// Raw deflate (no zlib header) of `data`.
std::string Deflate(const std::string& data);

// An ArchiveSource over a string that must outlive it.
ArchiveSource MemorySource(const std::string* bytes);
