// libFuzzer target of the signature reader, the stamp and the pins: any file is either refused
// with a reason, or its certificate table is read with every element inside the one that holds
// it, and stamping, restamping and clearing it give files whose last 256 bytes show the launcher
// exactly the tags asked for, with nothing the signature covers changed. An unsigned image is
// stamped after its program image (or refused for a stamp too long, and only then), and pinned
// where it carries a pin record: the record reads back with the digests asked for and no other
// byte changes but the checksum, kept right. A signed image is never pinned.
#include "launcher/stamp.h"
#include "launcher/tag_names.h"
#include "tools/pkgtool/bytes.h"
#include "tools/pkgtool/pe_image.h"
#include "tools/pkgtool/pin_image.h"
#include "tools/pkgtool/signed_image.h"
#include "tools/pkgtool/stamp_image.h"
#include "tools/pkgtool/tags.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Stops at a property that does not hold, naming its line (inlining hides it from the trace).
void Require(bool holds, int line = __builtin_LINE()) {
    if (!holds) {
        fprintf(stderr, "fuzz_signature.cpp:%d: property does not hold\n", line);
        abort();
    }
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

// Tags from the third input byte, so that every set is tried (the first two are always "MZ";
// ReadPe reads nothing else of the DOS header but its pointer at 0x3C). With the fourth byte's
// high bit each is repeated as often as its low bits say, so that a stamp too long is tried too.
std::vector<std::string> TagsOf(const uint8_t* data, size_t size, unsigned* wanted) {
    std::vector<std::string> tags;
    unsigned choice = size > 2 ? data[2] : 0;
    unsigned repeats = size > 3 && (data[3] & 0x80) ? data[3] % 24 + 1 : 1;
    for (unsigned i = 0; i < kPackageTagCount; i++) {
        for (unsigned r = 0; (choice >> i & 1) && r < repeats; r++)
            tags.push_back(kPackageTags[i].name);
    }
    *wanted = choice & ((1u << kPackageTagCount) - 1);
    return tags;
}

// Pins `file` (unsigned, or refused when signed) to digests made of the input's last bytes.
void CheckPins(const std::string& file, const PeLayout& pe, PeCheck check) {
    PinState state;
    std::string why;
    if (!ReadPins(file, pe, &state, &why)) {
        Require(!why.empty());
        return;
    }
    unsigned char digests[kPinnedFileCount][kSha256Size];
    for (size_t i = 0; i < sizeof digests; i++)
        (&digests[0][0])[i] =
            file.empty() ? 0 : (unsigned char)file[(file.size() - 1 - i % file.size())];
    std::string pinned = "untouched";
    int was = 0;
    int done = PinLauncher(file, digests, &pinned, &was, &why);
    if (check == kPeSigned || !state.hasRecord) {
        Require(!done && !why.empty() && pinned == "untouched");
        return;
    }
    Require(done && was == state.pinned && pinned.size() == file.size());
    PeLayout again;
    PinState reread;
    Require(ReadPe(pinned, &again, &why) == kPeImage && again.imageEnd == pe.imageEnd);
    Require(ReadPins(pinned, again, &reread, &why) && reread.hasRecord && reread.pinned &&
            reread.offset == state.offset && memcmp(reread.digest, digests, sizeof digests) == 0);
    for (size_t i = 0; i < file.size(); i++) {
        bool record = i >= state.offset && i < state.offset + sizeof(PinRecord);
        bool checksum = i >= pe.checksumField && i < pe.checksumField + 4;
        Require(record || checksum || pinned[i] == file[i]);
    }
    uint32_t sum = Get32(pinned, (size_t)pe.checksumField);
    Require(
        sum ==
        (Get32(file, (size_t)pe.checksumField) == 0 ? 0 : PeChecksum(pinned, pe.checksumField)));
    Require(WindowTags(pinned) == WindowTags(file) ||
            StampWindowOf(file.size()).offset < state.offset + sizeof(PinRecord));
}

// An unsigned image: stamped after the program image, or refused for a stamp too long alone.
void CheckUnsignedStamp(const std::string& file, const PeLayout& pe, const uint8_t* data,
                        size_t size) {
    unsigned wanted;
    std::vector<std::string> tags = TagsOf(data, size, &wanted);
    std::string text, why;
    StampedFile stamped;
    int fits = BuildStamp(tags, &text);
    int done = StampImage(file, tags, &stamped, &why);
    if (!fits) {
        Require(!done && why.find("more than the last") != std::string::npos);
        return;
    }
    Require(done && !stamped.inSignature && stamped.imageEnd == pe.imageEnd);
    Require(stamped.bytes.compare(0, (size_t)pe.imageEnd, file, 0, (size_t)pe.imageEnd) == 0);
    Require(WindowTags(stamped.bytes) == wanted);
    Require(stamped.bytes.size() == pe.imageEnd + stamped.padding + stamped.stampText.size());
    // Cleared, the stamped file and the input agree: the image alone, or with zero bytes after it
    // where the image's own last bytes would show a tag.
    StampedFile cleared, clearedInput;
    Require(StampImage(stamped.bytes, {}, &cleared, &why) &&
            StampImage(file, {}, &clearedInput, &why) && cleared.bytes == clearedInput.bytes);
    Require(WindowTags(cleared.bytes) == 0 &&
            cleared.bytes.compare(0, (size_t)pe.imageEnd, file, 0, (size_t)pe.imageEnd) == 0);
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
    CheckPins(file, pe, check);
    if (check != kPeSigned) {
        CheckUnsignedStamp(file, pe, data, size);
        return 0;
    }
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

    unsigned wanted;
    std::vector<std::string> tags = TagsOf(data, size, &wanted);
    std::string text;
    if (!BuildStamp(tags, &text)) {
        Require(!StampImage(file, tags, &stamped, &why) &&
                why.find("more than the last") != std::string::npos);
        tags = WithoutRepeats(tags);
    }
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
