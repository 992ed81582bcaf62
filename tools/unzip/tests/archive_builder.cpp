// Builds small zip archives in memory for the unit tests, with the fields under the test's control.
#include "tools/unzip/tests/archive_builder.h"

#include <cstring>
#include <zlib.h>

#include "launcher/le_bytes.h"

// The low byte comes first: 0x1234 becomes the bytes 0x34 0x12.
std::string Le16Bytes(uint16_t v) {
    return std::string{(char)v, (char)(v >> 8)};
}
std::string Le32Bytes(uint32_t v) {
    // The low half comes first, so the 64-bit form gives eight bytes, least significant first.
    return Le16Bytes((uint16_t)v) + Le16Bytes((uint16_t)(v >> 16));
}
std::string Le64Bytes(uint64_t v) {
    return Le32Bytes((uint32_t)v) + Le32Bytes((uint32_t)(v >> 32));
}

// `at` must leave at least two bytes of `bytes` (four for Le32At).
uint16_t Le16At(const std::string& bytes, size_t at) {
    return Le16((const uint8_t*)bytes.data() + at);
}
uint32_t Le32At(const std::string& bytes, size_t at) {
    return Le32((const uint8_t*)bytes.data() + at);
}

TestEntry MakeEntry(const std::string& name, const std::string& data, uint16_t method,
                    uint16_t flags) {
    TestEntry entry;
    entry.name = name;
    entry.data = data;
    entry.method = method;
    entry.flags = flags;
    return entry;
}

// The layout is a 16-bit id, then a 16-bit body length, then the body.
void AddExtra(std::string* extra, uint16_t id, const std::string& body) {
    *extra += Le16Bytes(id) + Le16Bytes((uint16_t)body.size()) + body;
}

std::string Deflate(const std::string& data) {
    z_stream s = {};
    // Negative window bits make zlib write a raw deflate stream. The output is sized by
    // deflateBound, so a single Z_FINISH call produces the whole stream, and the string is then
    // cut to `total_out`.
    deflateInit2(&s, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, data.size()), '\0');
    s.next_in = (Bytef*)data.data();
    s.avail_in = (uInt)data.size();
    s.next_out = (Bytef*)&out[0];
    s.avail_out = (uInt)out.size();
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string BuildArchive(const std::vector<TestEntry>& entries, bool zip64End,
                         const std::string& comment) {
    std::string body, central;
    for (const TestEntry& e : entries) {
        // `rawData` replaces the stored bytes as they are. Any method other than deflated stores
        // `data` unchanged.
        std::string stored = e.rawData;
        if (stored.empty())
            stored = e.method == kMethodDeflated ? Deflate(e.data) : e.data;
        // The CRC is always taken over `data`, even when `rawData` is used, so tests can pair a
        // broken stream with a correct CRC and sizes.
        uint32_t crc = (uint32_t)crc32(0, (const Bytef*)e.data.data(), (uInt)e.data.size());
        // This is taken before the header is appended, so it is the entry's local header offset.
        uint64_t offset = body.size();
        bool descriptor = (e.flags & kFlagDataDescriptor) != 0;
        // For Zip64 entries, the 32-bit fields are saturated and the real sizes go in the extra
        // field: uncompressed size first, then compressed. The central extra field also carries
        // the offset.
        uint32_t compressed32 = e.zip64 ? 0xFFFFFFFF : (uint32_t)stored.size();
        uint32_t size32 = e.zip64 ? 0xFFFFFFFF : (uint32_t)e.data.size();
        std::string localExtra;
        if (e.zip64)
            AddExtra(&localExtra, kExtraZip64, Le64Bytes(e.data.size()) + Le64Bytes(stored.size()));
        // 45 is the version needed to extract.
        body +=
            Le32Bytes(kLocalSignature) + Le16Bytes(45) + Le16Bytes(e.flags) + Le16Bytes(e.method);
        body += Le16Bytes(0x6000) + Le16Bytes(0x5A21); // 12:00:00, 2025-01-01
        // With a descriptor, the local CRC and sizes are zero. The real values follow the data in
        // a signed descriptor with 32-bit sizes.
        body += descriptor ? Le32Bytes(0) + Le32Bytes(0) + Le32Bytes(0)
                           : Le32Bytes(crc) + Le32Bytes(compressed32) + Le32Bytes(size32);
        body += Le16Bytes((uint16_t)e.name.size()) + Le16Bytes((uint16_t)localExtra.size());
        body += e.name + localExtra + stored;
        if (descriptor)
            body += Le32Bytes(kDescriptorSignature) + Le32Bytes(crc) +
                    Le32Bytes((uint32_t)stored.size()) + Le32Bytes((uint32_t)e.data.size());

        std::string extra;
        if (e.zip64)
            AddExtra(&extra, kExtraZip64,
                     Le64Bytes(e.data.size()) + Le64Bytes(stored.size()) + Le64Bytes(offset));
        // The test's own extra bytes come after any Zip64 field.
        extra += e.centralExtra;
        central += Le32Bytes(kCentralSignature) + Le16Bytes(e.madeBy) + Le16Bytes(45) +
                   Le16Bytes(e.flags) + Le16Bytes(e.method) + Le16Bytes(0x6000) +
                   Le16Bytes(0x5A21) + Le32Bytes(crc) + Le32Bytes(compressed32) + Le32Bytes(size32);
        // Comment length, disk number and internal attributes are zero. The external attributes
        // hold mode 0644 in their upper 16 bits.
        central += Le16Bytes((uint16_t)e.name.size()) + Le16Bytes((uint16_t)extra.size()) +
                   Le16Bytes(0) + Le16Bytes(0) + Le16Bytes(0) + Le32Bytes(0644u << 16) +
                   Le32Bytes(e.zip64 ? 0xFFFFFFFF : (uint32_t)offset);
        central += e.name + extra;
    }
    // The central directory follows the local data directly, so its offset is `body.size()`.
    std::string out = body + central;
    uint64_t count = entries.size();
    if (zip64End) {
        // This is the Zip64 end record's own offset, which the locator points to.
        uint64_t end64 = out.size();
        // The Zip64 end record counts its size from after its signature and size fields.
        out += Le32Bytes(kZip64EndSignature) + Le64Bytes(kZip64EndSize - 12) + Le16Bytes(45) +
               Le16Bytes(45) + Le32Bytes(0) + Le32Bytes(0) + Le64Bytes(count) + Le64Bytes(count) +
               Le64Bytes(central.size()) + Le64Bytes(body.size());
        // The locator holds disk 0, the record offset, and a total of 1 disk.
        out += Le32Bytes(kZip64LocatorSignature) + Le32Bytes(0) + Le64Bytes(end64) + Le32Bytes(1);
        // The saturated counts, size and offset send a reader to the Zip64 record.
        out += Le32Bytes(kEndSignature) + Le16Bytes(0) + Le16Bytes(0) + Le16Bytes(0xFFFF) +
               Le16Bytes(0xFFFF) + Le32Bytes(0xFFFFFFFF) + Le32Bytes(0xFFFFFFFF);
    } else {
        out += Le32Bytes(kEndSignature) + Le16Bytes(0) + Le16Bytes(0) + Le16Bytes((uint16_t)count) +
               Le16Bytes((uint16_t)count) + Le32Bytes((uint32_t)central.size()) +
               Le32Bytes((uint32_t)body.size());
    }
    // The comment is the archive's last bytes, after its length.
    out += Le16Bytes((uint16_t)comment.size()) + comment;
    return out;
}

static int ReadString(void* context, uint64_t offset, void* out, size_t length) {
    const std::string* bytes = (const std::string*)context;
    // The offset is checked first, so `size - offset` cannot underflow. For example, with size
    // 100, offset 90 and length 20, the call is refused because 20 > 10.
    if (offset > bytes->size() || length > bytes->size() - offset)
        return 0;
    memcpy(out, bytes->data() + offset, length);
    return 1;
}

ArchiveSource MemorySource(const std::string* bytes) {
    // Only the pointer is kept, so the string must outlive every read.
    return ArchiveSource{ReadString, (void*)bytes, bytes->size()};
}
