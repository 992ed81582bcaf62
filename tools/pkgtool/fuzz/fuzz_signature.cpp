// libFuzzer target of the signature reader and the signed stamp: any file is either refused with
// a reason, or its certificate table is read with every element inside the one that holds it,
// and stamping, restamping and clearing it give files whose last 256 bytes show the launcher
// exactly the tags asked for, with nothing the signature covers changed.
#include "launcher/stamp.h"
#include "launcher/tag_names.h"
#include "tools/pkgtool/bytes.h"
#include "tools/pkgtool/pe_image.h"
#include "tools/pkgtool/signed_image.h"
#include "tools/pkgtool/stamp_image.h"

#include <cstdlib>
#include <cstring>

namespace {

void Require(bool holds) {
    if (!holds)
        abort();
}

// The tags the launcher's own search finds in the last 256 bytes of `file`, as a bit set
// (debug.tag, whose stamp has no effect, left out).
unsigned WindowTags(const std::string& file) {
    StampRange range = StampWindowOf(file.size());
    unsigned found = 0;
    for (unsigned i = 0; i < kPackageTagCount; i++) {
        char window[kStampWindow + 1];
        memcpy(window, file.data() + range.offset, range.length);
        if (StampWindowHasTag(window, range.length, kPackageTags[i].name))
            found |= 1u << i;
    }
    return found;
}

// Each element of the layout lies inside the one before it and ends where it ends.
void CheckLayout(const SignatureLayout& l, size_t size) {
    const DerItem* path[] = {&l.contentInfo, &l.explicitContent, &l.signedData, &l.signerInfos,
                             &l.signerInfo};
    Require(l.contentInfo.offset == 0 && DerEnd(l.contentInfo) == size);
    for (size_t i = 1; i < 5; i++) {
        Require(path[i]->offset >= DerContent(*path[i - 1]));
        Require(DerEnd(*path[i]) == DerEnd(*path[i - 1]));
    }
    if (l.hasUnauthenticated) {
        Require(DerEnd(l.unauthenticated) == size);
        size_t at = DerContent(l.unauthenticated);
        for (const DerItem& attribute : l.attributes) {
            Require(attribute.offset == at);
            at = DerEnd(attribute);
        }
        Require(at == size);
    }
    Require(l.stampCount >= 0 && (size_t)l.stampCount <= l.attributes.size());
}

// The bytes of `file` before `length` with the checksum and the directory entry's size zeroed.
std::string SignedPart(std::string file, const PeLayout& pe, uint64_t length) {
    file.resize((size_t)length);
    file.replace((size_t)pe.checksumField, 4, 4, '\0');
    file.replace((size_t)pe.certificateField + 4, 4, 4, '\0');
    return file;
}

// The unauthenticated attributes other than stamps, byte for byte.
std::string OtherAttributes(const SignedImage& image) {
    std::string kept;
    for (const DerItem& attribute : image.layout.attributes) {
        if (image.der.compare(DerContent(attribute), kStampOidDer.size(), kStampOidDer) != 0)
            kept += image.der.substr(attribute.offset, attribute.header + attribute.length);
    }
    return kept;
}

// Reads `file` as a signed image; aborts when it does not read back.
SignedImage Reread(const std::string& file) {
    PeLayout pe;
    SignedImage image;
    std::string why;
    Require(ReadPe(file, &pe, &why) == kPeSigned);
    Require(ReadSignedImage(file, pe, &image, &why));
    return image;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string file((const char*)data, size), why;
    PeLayout pe;
    PeCheck check = ReadPe(file, &pe, &why);
    if (check == kPeNotImage) {
        Require(!why.empty());
        return 0;
    }
    Require(pe.imageEnd <= size && pe.checksumField + 4 <= size);
    if (check != kPeSigned)
        return 0;
    SignedImage image;
    StampedFile stamped;
    if (!ReadSignedImage(file, pe, &image, &why)) {
        Require(!why.empty());
        std::string again;
        Require(!StampImage(file, {"vst.tag"}, &stamped, &again) && !again.empty());
        return 0;
    }
    Require(image.tableOffset + pe.certificateSize == size);
    Require(image.der.size() + 8 <= pe.certificateSize);
    CheckLayout(image.layout, image.der.size());

    // The tags come from the first input byte, so that every set is tried.
    std::vector<std::string> tags;
    for (unsigned i = 0; i < kPackageTagCount; i++) {
        if (size > 0 && (data[0] >> i & 1))
            tags.push_back(kPackageTags[i].name);
    }
    unsigned wanted = size > 0 ? data[0] & ((1u << kPackageTagCount) - 1) : 0;
    Require(StampImage(file, tags, &stamped, &why) && stamped.inSignature);
    SignedImage after = Reread(stamped.bytes);
    CheckLayout(after.layout, after.der.size());
    Require(WindowTags(stamped.bytes) == wanted);
    Require(after.layout.stampCount == (tags.empty() && stamped.padding == 0 ? 0 : 1));
    Require(SignedPart(stamped.bytes, pe, image.tableOffset) ==
            SignedPart(file, pe, image.tableOffset));
    Require(OtherAttributes(after) == OtherAttributes(image));
    uint32_t table = Get32(stamped.bytes, (size_t)pe.certificateField + 4);
    Require(table % 8 == 0 && image.tableOffset + table == stamped.bytes.size());
    if (Get32(stamped.bytes, (size_t)pe.checksumField) != 0)
        Require(Get32(stamped.bytes, (size_t)pe.checksumField) ==
                PeChecksum(stamped.bytes, pe.checksumField));

    // Restamping gives the same file; clearing the stamped file and the input agree.
    StampedFile restamped, cleared, clearedInput;
    Require(StampImage(stamped.bytes, tags, &restamped, &why) && restamped.bytes == stamped.bytes);
    Require(StampImage(stamped.bytes, {}, &cleared, &why));
    Require(StampImage(file, {}, &clearedInput, &why) && cleared.bytes == clearedInput.bytes);
    Require(WindowTags(cleared.bytes) == 0);
    return 0;
}
