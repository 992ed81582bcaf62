// Reading just enough of the PE headers to find the machine, the image end and the signature.
#include "tools/pkgtool/pe_image.h"

#include "tools/pkgtool/bytes.h"

#include <algorithm>

namespace {
// The DOS header is 64 bytes with the PE header's offset at 0x3C; a COFF symbol is 18 bytes, and
// the certificate table is data directory 4.
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kPeOffsetField = 0x3C;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSymbolSize = 18;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kCertificateDirectory = 4;
constexpr size_t kChecksumInOptional = 64;
} // namespace

// Every refusal in ReadPe goes through here, so each reason carries the same prefix and the same
// result.
static PeCheck NotPe(std::string* why, const char* reason) {
    *why = std::string("not a Windows program (PE image): ") + reason;
    return kPeNotImage;
}

// Clears *pe first, so fields the file lacks, such as certificateField, stay 0. The result follows
// the header chain: "MZ", then the "PE" signature at the offset stored at 0x3C, then the COFF
// header, the optional header and the section table. Each part is bounds-checked before it is
// read.
PeCheck ReadPe(const std::string& file, PeLayout* pe, std::string* why) {
    *pe = PeLayout();
    uint64_t size = file.size();
    if (size < kDosHeaderSize || file[0] != 'M' || file[1] != 'Z')
        return NotPe(why, "it does not start with \"MZ\"");
    uint64_t header = Get32(file, kPeOffsetField);
    // The header offset is held in 64 bits, so adding to a 32-bit value cannot wrap. For example,
    // an offset of 0x80 needs at least 0x80 + 24 = 152 bytes.
    if (header + 4 + kCoffHeaderSize > size || file.compare((size_t)header, 4, "PE\0\0", 4) != 0)
        return NotPe(why, "no \"PE\" signature where the DOS header points");
    uint64_t coff = header + 4;
    // The COFF header holds the section count at +2, the symbol table's offset at +8, its count at
    // +12 and the optional header's size at +16.
    uint32_t sectionCount = Get16(file, (size_t)coff + 2);
    uint32_t symbolTable = Get32(file, (size_t)coff + 8);
    uint32_t symbolCount = Get32(file, (size_t)coff + 12);
    uint32_t optionalSize = Get16(file, (size_t)coff + 16);
    uint64_t optional = coff + kCoffHeaderSize;
    uint64_t sections = optional + optionalSize;
    // Once the section table fits in the file, so does the optional header before it, which makes
    // the magic read below in range.
    if (sectionCount == 0 || sections + (uint64_t)sectionCount * kSectionHeaderSize > size)
        return NotPe(why, "its section table is missing or cut short");
    if (optionalSize < 2)
        return NotPe(why, "it has no optional header");

    uint16_t magic = Get16(file, (size_t)optional);
    if (magic != kMagicPe32 && magic != kMagicPe32Plus)
        return NotPe(why, "its optional header is neither PE32 nor PE32+");
    // NumberOfRvaAndSizes sits at 92 in PE32 and 108 in PE32+, because the PE32+ header has wider
    // fields before it.
    uint64_t countField = optional + (magic == kMagicPe32 ? 92 : 108);
    uint64_t directories = countField + 4;
    // At least 68 bytes are needed, so that SizeOfHeaders (at 60) and CheckSum (at 64) lie inside
    // the declared header.
    if (optionalSize < 64 + 4)
        return NotPe(why, "its optional header is too short");
    pe->machine = Get16(file, (size_t)coff);
    pe->checksumField = optional + kChecksumInOptional;
    uint64_t imageEnd = Get32(file, (size_t)optional + 60); // SizeOfHeaders
    // The certificate entry is used only when the directory count reaches past index 4 and the
    // entry lies inside the optional header. With 16 directories, for example, it is read at
    // directories + 32.
    if (countField + 4 <= sections && Get32(file, (size_t)countField) > kCertificateDirectory) {
        uint64_t certificate = directories + kCertificateDirectory * 8;
        if (certificate + 8 <= sections) {
            pe->certificateField = certificate;
            pe->certificateOffset = Get32(file, (size_t)certificate);
            pe->certificateSize = Get32(file, (size_t)certificate + 4);
        }
    }

    pe->sectionTable = sections;
    pe->sectionCount = sectionCount;
    // The headers end at SizeOfHeaders, or after the section table where a damaged file says less:
    // the image never ends inside what was read here, so nothing cuts into it.
    pe->headersEnd = std::max(imageEnd, sections + (uint64_t)sectionCount * kSectionHeaderSize);
    imageEnd = pe->headersEnd;
    // Raw size is at +16 and raw offset at +20 of each section header. Sections with no raw data
    // add nothing to the file's end.
    for (uint32_t i = 0; i < sectionCount; i++) {
        uint64_t section = sections + (uint64_t)i * kSectionHeaderSize;
        uint64_t rawSize = Get32(file, (size_t)section + 16);
        uint64_t rawOffset = Get32(file, (size_t)section + 20);
        if (rawSize != 0)
            imageEnd = std::max(imageEnd, rawOffset + rawSize);
    }
    // The string table follows the symbols. For example, a table at 0x1000 with 10 symbols puts
    // the strings at 0x10B4.
    if (symbolTable != 0) {
        uint64_t strings = symbolTable + (uint64_t)symbolCount * kSymbolSize;
        if (strings + 4 > size)
            return NotPe(why, "its symbol table runs past the end of the file (cut short?)");
        // The string table's size counts its own 4 bytes; a damaged one saying less still has them.
        imageEnd =
            std::max(imageEnd, strings + std::max<uint64_t>(4, Get32(file, (size_t)strings)));
    }
    // This check keeps imageEnd within the file, as callers rely on it.
    if (imageEnd > size)
        return NotPe(why, "its sections run past the end of the file (cut short?)");
    pe->imageEnd = imageEnd;
    // Only a nonzero certificate size counts as signed; its offset and contents are not looked at
    // here.
    return pe->certificateSize != 0 ? kPeSigned : kPeImage;
}

// The section table is read again from `file`, so `file` must be the same bytes ReadPe saw. A
// range that crosses two sections, or runs into the trailing data, gives 0.
int InSectionData(const std::string& file, const PeLayout& pe, uint64_t offset, uint64_t length) {
    if (offset < pe.headersEnd || offset + length > pe.imageEnd)
        return 0;
    for (uint32_t i = 0; i < pe.sectionCount; i++) {
        uint64_t section = pe.sectionTable + (uint64_t)i * kSectionHeaderSize;
        uint64_t rawSize = Get32(file, (size_t)section + 16);
        uint64_t rawOffset = Get32(file, (size_t)section + 20);
        if (offset >= rawOffset && offset + length <= rawOffset + rawSize)
            return 1;
    }
    return 0;
}

// Sums 16-bit little-endian words, folding the carry back in after each one. An odd last byte
// counts as a word with a zero high byte. For example, the bytes 01 02 03 give 0x0201 + 0x0003 =
// 0x0204, and adding the size 3 gives 0x0207.
uint32_t PeChecksum(const std::string& file, uint64_t checksumField) {
    const unsigned char* p = (const unsigned char*)file.data();
    uint64_t size = file.size();
    uint32_t sum = 0;
    for (uint64_t at = 0; at < size; at += 2) {
        // The offset steps by 2, so the 4-byte field at an even offset drops exactly two words,
        // which reads it as zero.
        if (at >= checksumField && at < checksumField + 4)
            continue;
        uint32_t word = p[at] | (at + 1 < size ? p[at + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return sum + (uint32_t)size;
}
