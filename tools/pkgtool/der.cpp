// Reading and writing DER elements with every length checked.
#include "tools/pkgtool/der.h"

#include <cstdint>

namespace {
// All five low bits set marks the multi-byte tag-number form; it is refused, so an identifier is
// always one byte.
constexpr unsigned char kHighTagNumber = 0x1F;
// Bit 7 of the first length byte marks the long form, in which the low seven bits count the length
// bytes that follow.
constexpr unsigned char kLongLength = 0x80;
// At most 4 length bytes, so a length fits in 32 bits and the shifts below cannot overflow a
// uint64_t.
constexpr size_t kLongestLengthField = 4;
} // namespace

int ReadDerItem(const std::string& data, size_t at, size_t end, DerItem* item, std::string* why) {
    // `end` is checked against data.size() first, so p[0] and p[1] stay in bounds. Two bytes is
    // the smallest element: an identifier and a short length.
    if (end > data.size() || at >= end || end - at < 2) {
        *why = "an element is cut short at offset " + std::to_string(at);
        return 0;
    }
    const unsigned char* p = (const unsigned char*)data.data() + at;
    if ((p[0] & kHighTagNumber) == kHighTagNumber) {
        *why = "an element at offset " + std::to_string(at) + " has a tag number above 30";
        return 0;
    }
    // In the short form, p[1] below 0x80 is the content length itself.
    uint64_t length = p[1];
    size_t header = 2;
    if (p[1] & kLongLength) {
        // For example, 30 82 01 00 gives bytes = 2, length = 0x0100 = 256 and header = 4.
        size_t bytes = p[1] & ~kLongLength;
        if (bytes == 0 || bytes > kLongestLengthField) {
            *why = bytes == 0 ? "an element at offset " + std::to_string(at) +
                                    " has an indefinite length (BER, not DER)"
                              : "an element at offset " + std::to_string(at) +
                                    " has a length field of more than 4 bytes";
            return 0;
        }
        // end - at is at least 2 here, so this subtraction cannot wrap.
        if (end - at - 2 < bytes) {
            *why = "an element's length field is cut short at offset " + std::to_string(at);
            return 0;
        }
        length = 0;
        for (size_t i = 0; i < bytes; i++)
            length = length << 8 | p[2 + i];
        header += bytes;
    }
    // The content must fit before `end`: 04 05 followed by only three bytes fails with "says it
    // holds 5 bytes, more than there are (3)".
    if (length > (uint64_t)(end - at - header)) {
        *why = "an element at offset " + std::to_string(at) + " says it holds " +
               std::to_string(length) + " bytes, more than there are (" +
               std::to_string(end - at - header) + ")";
        return 0;
    }
    *item = DerItem{p[0], at, header, (size_t)length};
    return 1;
}

int ReadDerChildren(const std::string& data, const DerItem& outer, size_t most,
                    std::vector<DerItem>* children, std::string* why) {
    children->clear();
    size_t at = DerContent(outer), end = DerEnd(outer);
    while (at < end) {
        // Checked before each read, so exactly `most` children pass and only a further one fails.
        if (children->size() == most) {
            *why = "an element at offset " + std::to_string(outer.offset) + " holds more than " +
                   std::to_string(most) + " elements";
            return 0;
        }
        DerItem child;
        // Each child is bounded by the end of `outer`, so one that runs past it fails here, and
        // the loop stops exactly at the end.
        if (!ReadDerItem(data, at, end, &child, why))
            return 0;
        children->push_back(child);
        at = DerEnd(child);
    }
    return 1;
}

int ReadLastDerChild(const std::string& data, const DerItem& outer, DerItem* last,
                     std::string* why) {
    size_t at = DerContent(outer), end = DerEnd(outer);
    if (at == end) {
        *why = "an element at offset " + std::to_string(outer.offset) + " is empty";
        return 0;
    }
    // Each element read overwrites *last, so after the walk it holds the final one.
    while (at < end) {
        if (!ReadDerItem(data, at, end, last, why))
            return 0;
        at = DerEnd(*last);
    }
    return 1;
}

std::string DerHeader(unsigned char tag, size_t length) {
    std::string header(1, (char)tag);
    // The short form covers lengths up to 127: tag 0x30 with 5 bytes gives 30 05.
    if (length < kLongLength) {
        header.push_back((char)length);
        return header;
    }
    std::string bytes;
    // Bytes are taken low to high and inserted at the front, giving the shortest big-endian form:
    // 300 gives 01 2C and the header 0x82 01 2C. A length of 0 takes the short form, so `bytes` is
    // never empty here.
    for (uint64_t rest = length; rest != 0; rest >>= 8)
        bytes.insert(bytes.begin(), (char)(rest & 0xFF));
    header.push_back((char)(kLongLength | bytes.size()));
    return header + bytes;
}
