// Reading and writing DER (the ASN.1 encoding of signatures) one element at a time, every length
// checked against the element that holds it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct DerItem {
    unsigned char tag; // the identifier byte (tag numbers up to 30 only)
    size_t offset;     // where the identifier byte is
    size_t header;     // identifier and length bytes
    size_t length;     // content bytes
};

// The offset just past `item`, and where its content starts.
inline size_t DerEnd(const DerItem& item) {
    return item.offset + item.header + item.length;
}
inline size_t DerContent(const DerItem& item) {
    return item.offset + item.header;
}

// Reads the element at `at`, which must end at or before `end` (at most data.size()). Returns 0
// with the reason in *why when it does not: cut short, a length running past `end`, an
// indefinite length (BER, not DER), a length field of more than 4 bytes, or a tag number above 30.
int ReadDerItem(const std::string& data, size_t at, size_t end, DerItem* item, std::string* why);

// Reads the elements that make up the content of `outer`, in order. Returns 0 with the reason
// when they do not fill it exactly, or when there are more than `most`.
int ReadDerChildren(const std::string& data, const DerItem& outer, size_t most,
                    std::vector<DerItem>* children, std::string* why);

// Reads the last element in the content of `outer`, walking over the ones before it. Returns 0
// with the reason when the content is empty or its elements do not fill it exactly.
int ReadLastDerChild(const std::string& data, const DerItem& outer, DerItem* last,
                     std::string* why);

// The identifier byte and the shortest length field for `length` content bytes.
std::string DerHeader(unsigned char tag, size_t length);
