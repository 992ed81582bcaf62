// Checking and rewriting the certificate table of a signed PE file.
#include "tools/pkgtool/signed_image.h"

#include "tools/pkgtool/bytes.h"
#include "tools/pkgtool/tags.h"

#include "launcher/stamp.h"

namespace {
// The header is a 4-byte dwLength and two 2-byte fields, so the DER starts 8 bytes into the table.
constexpr uint64_t kEntryHeader = 8; // dwLength, wRevision, wCertificateType
// The wCertificateType of WIN_CERT_TYPE_PKCS_SIGNED_DATA.
constexpr uint16_t kPkcsSignedData = 2;
constexpr uint64_t kAlignment = 8;
} // namespace

static int BadTable(std::string* why, const std::string& reason) {
    *why = "its certificate table (the signature) cannot be used: " + reason;
    return 0;
}

// Rounds up to a multiple of 8: 1013 gives (1013 + 7) / 8 * 8 = 1016, and 1016 stays 1016.
static uint64_t Aligned(uint64_t size) {
    return (size + kAlignment - 1) / kAlignment * kAlignment;
}

// An empty range (from == to) counts as all zero; the caller keeps `to` within `bytes`.
static int AllZero(const std::string& bytes, uint64_t from, uint64_t to) {
    for (uint64_t at = from; at < to; at++) {
        if (bytes[(size_t)at] != '\0')
            return 0;
    }
    return 1;
}

int ReadSignedImage(const std::string& file, const PeLayout& pe, SignedImage* image,
                    std::string* why) {
    *image = SignedImage();
    image->pe = pe;
    uint64_t size = file.size(), offset = pe.certificateOffset, length = pe.certificateSize;
    // Comparing `length` with `size - offset` rather than `offset + length` with `size` means a
    // huge length cannot wrap around and pass.
    if (offset > size || length > size - offset)
        return BadTable(why, "its directory entry points outside the file (offset " +
                                 std::to_string(offset) + ", " + std::to_string(length) +
                                 " bytes, in a file of " + std::to_string(size) + ")");
    if (offset + length != size)
        return BadTable(why, std::to_string(size - offset - length) +
                                 " bytes follow it: it is not the end of the file (data "
                                 "appended after signing breaks the signature)");
    if (offset < pe.imageEnd)
        return BadTable(why, "it overlaps the program image");
    if (length < kEntryHeader)
        return BadTable(why, "it is shorter than one entry header");
    image->tableOffset = offset;
    image->entryLength = Get32(file, (size_t)offset);
    image->revision = Get16(file, (size_t)offset + 4);
    image->type = Get16(file, (size_t)offset + 6);
    if (image->entryLength < kEntryHeader || image->entryLength > length)
        return BadTable(why, "its entry says it is " + std::to_string(image->entryLength) +
                                 " bytes long, in a table of " + std::to_string(length));
    if (image->type != kPkcsSignedData)
        return BadTable(why, "its entry is of type " + std::to_string(image->type) +
                                 ", not a PKCS #7 signature");
    // Rounding dwLength up to 8 must reach the table's end. With dwLength 1013, a table of 1016
    // passes, but one of 2048 has room for a second entry and is refused.
    if (Aligned(image->entryLength) < length)
        return BadTable(why, "it holds more than one entry: only a table of one signature can be "
                             "stamped (nest further signatures inside it instead)");

    // dwLength may count the padding, so `entry` can end in zeros; ParseSignature looks only at
    // the ContentInfo at its start.
    uint64_t derStart = offset + kEntryHeader, entryEnd = offset + image->entryLength;
    std::string entry = file.substr((size_t)derStart, (size_t)(entryEnd - derStart));
    SignatureLayout layout;
    if (!ParseSignature(entry, &layout, why))
        return BadTable(why, *why);
    uint64_t derEnd = derStart + DerEnd(layout.contentInfo);
    // derEnd is the absolute end of the ContentInfo. A 1000-byte ContentInfo ends 1008 bytes into
    // the table, which rounds to 1008, so a 1016-byte table is refused; the rest up to the end of
    // the file must be zero.
    if (Aligned(derEnd - offset) < length || !AllZero(file, derEnd, size))
        return BadTable(why, "bytes other than zero padding follow the signature");
    // The layout's offsets count from the start of `entry`, which is also the start of `der`, so
    // they stay valid after the padding is cut off.
    image->der = entry.substr(0, DerEnd(layout.contentInfo));
    image->layout = layout;

    // Trailing zeros are dropped first, so that TagsInWindow's last bytes are those of an earlier
    // stamp rather than the zeros that align the table.
    std::string between = file.substr((size_t)pe.imageEnd, (size_t)(offset - pe.imageEnd));
    while (!between.empty() && between.back() == '\0')
        between.pop_back();
    image->stampBeforeSignature = TagsInWindow(between);
    return 1;
}

std::string RestampSignedImage(const std::string& file, const SignedImage& image,
                               const std::string& stamp) {
    std::string der = RewriteSignature(image.der, image.layout, stamp);
    // Header plus DER, rounded up: a 1003-byte DER gives 1011, then 1016.
    uint64_t tableLength = Aligned(kEntryHeader + der.size());
    // Keep the input's way of counting: with or without the padding in dwLength.
    int countsPadding = image.entryLength == image.pe.certificateSize;
    // With the numbers above, this is 1016 when the old dwLength equalled the table size, else
    // 1011.
    uint64_t entryLength = countsPadding ? tableLength : kEntryHeader + der.size();

    // The table starts where it did, so everything before it is copied unchanged and the
    // directory's offset stays right.
    std::string out = file.substr(0, (size_t)image.tableOffset);
    Put32(&out, (uint32_t)entryLength);
    Put16(&out, image.revision);
    Put16(&out, image.type);
    out += der;
    // The zero padding: 1016 - 8 - 1003 = 5 bytes.
    out.append((size_t)(tableLength - kEntryHeader - der.size()), '\0');
    std::string field;
    Put32(&field, (uint32_t)tableLength);
    // Only the directory entry's size, the 4 bytes after its offset, is rewritten.
    out.replace((size_t)image.pe.certificateField + 4, 4, field);
    // A checksum of zero is left at zero; any other is computed over the new bytes.
    if (Get32(out, (size_t)image.pe.checksumField) != 0) {
        field.clear();
        Put32(&field, PeChecksum(out, image.pe.checksumField));
        out.replace((size_t)image.pe.checksumField, 4, field);
    }
    return out;
}
