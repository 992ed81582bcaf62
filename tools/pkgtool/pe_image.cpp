// Reading just enough of the PE headers to find where the program image ends.
#include "tools/pkgtool/pe_image.h"

#include "tools/pkgtool/bytes.h"

#include <algorithm>

namespace {
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kPeOffsetField = 0x3C;
constexpr size_t kCoffHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSymbolSize = 18;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kCertificateDirectory = 4;
} // namespace

static PeCheck NotPe(std::string* why, const char* reason) {
    *why = std::string("not a Windows program (PE image): ") + reason;
    return kPeNotImage;
}

PeCheck PeImageEnd(const std::string& file, uint64_t* end, std::string* why) {
    uint64_t size = file.size();
    if (size < kDosHeaderSize || file[0] != 'M' || file[1] != 'Z')
        return NotPe(why, "it does not start with \"MZ\"");
    uint64_t pe = Get32(file, kPeOffsetField);
    if (pe + 4 + kCoffHeaderSize > size || file.compare((size_t)pe, 4, "PE\0\0", 4) != 0)
        return NotPe(why, "no \"PE\" signature where the DOS header points");
    uint64_t coff = pe + 4;
    uint32_t sectionCount = Get16(file, (size_t)coff + 2);
    uint32_t symbolTable = Get32(file, (size_t)coff + 8);
    uint32_t symbolCount = Get32(file, (size_t)coff + 12);
    uint32_t optionalSize = Get16(file, (size_t)coff + 16);
    uint64_t optional = coff + kCoffHeaderSize;
    uint64_t sections = optional + optionalSize;
    if (sectionCount == 0 || sections + (uint64_t)sectionCount * kSectionHeaderSize > size)
        return NotPe(why, "its section table is missing or cut short");
    if (optionalSize < 2)
        return NotPe(why, "it has no optional header");

    uint16_t magic = Get16(file, (size_t)optional);
    if (magic != kMagicPe32 && magic != kMagicPe32Plus)
        return NotPe(why, "its optional header is neither PE32 nor PE32+");
    uint64_t countField = optional + (magic == kMagicPe32 ? 92 : 108);
    uint64_t directories = countField + 4;
    if (optionalSize < 64)
        return NotPe(why, "its optional header is too short");
    uint64_t imageEnd = Get32(file, (size_t)optional + 60); // SizeOfHeaders
    if (countField + 4 <= sections && Get32(file, (size_t)countField) > kCertificateDirectory) {
        uint64_t certificate = directories + kCertificateDirectory * 8;
        if (certificate + 8 <= sections && Get32(file, (size_t)certificate + 4) != 0) {
            *why = "it is signed (it has a certificate table): a stamp would break the signature, "
                   "and signing after stamping would push the stamp out of the last 256 bytes. "
                   "Stamp an unsigned build";
            return kPeSigned;
        }
    }

    for (uint32_t i = 0; i < sectionCount; i++) {
        uint64_t header = sections + (uint64_t)i * kSectionHeaderSize;
        uint64_t rawSize = Get32(file, (size_t)header + 16);
        uint64_t rawOffset = Get32(file, (size_t)header + 20);
        if (rawSize != 0)
            imageEnd = std::max(imageEnd, rawOffset + rawSize);
    }
    if (symbolTable != 0) {
        uint64_t strings = symbolTable + (uint64_t)symbolCount * kSymbolSize;
        if (strings + 4 > size)
            return NotPe(why, "its symbol table runs past the end of the file (cut short?)");
        imageEnd = std::max(imageEnd, strings + Get32(file, (size_t)strings));
    }
    if (imageEnd > size)
        return NotPe(why, "its sections run past the end of the file (cut short?)");
    *end = imageEnd;
    return kPeImage;
}
