// Stamping a launcher image, unsigned or signed, and checking the result as the launcher reads it.
#include "tools/pkgtool/stamp_image.h"

#include "launcher/stamp.h"
#include "tools/pkgtool/pe_image.h"
#include "tools/pkgtool/signed_image.h"
#include "tools/pkgtool/tags.h"

#include <algorithm>

// The text is built in full even when it is too long, so the caller can report its size. Tags "a"
// and "b" give "a\r\nb\r\n", 6 bytes; no tags give "" and 1.
int BuildStamp(const std::vector<std::string>& tags, std::string* stamp) {
    stamp->clear();
    for (const std::string& tag : tags)
        *stamp += tag + "\r\n";
    return stamp->size() <= kStampWindow;
}

// No space goes before the first tag because `text` is still empty: "a", "b" gives "a b".
std::string JoinedTags(const std::vector<std::string>& tags) {
    std::string text;
    for (const std::string& tag : tags)
        text += (text.empty() ? "" : " ") + tag;
    return text;
}

std::string StampBeforeSigningProblem(const std::vector<std::string>& tags) {
    return "it was stamped before it was signed: its stamp (" + JoinedTags(tags) +
           ") now lies before the signature, outside the last 256 bytes the launcher reads, so "
           "the launcher does not see it. Sign first, then stamp (pkgtool stamp puts the tags "
           "into the signature, which stays valid), or put tag files beside setup.exe";
}

// The tags other than debug.tag the launcher's search finds in the last bytes of `file`.
static std::vector<std::string> StampedTagsOf(const std::string& file) {
    // debug.tag is removed here just as it is from the wanted list, so the two compare like with
    // like.
    StampRange range = StampWindowOf(file.size());
    std::vector<std::string> found = TagsInWindow(file.substr((size_t)range.offset, range.length));
    found.erase(std::remove(found.begin(), found.end(), kDebugTag), found.end());
    return found;
}

// Takes copies so that sorting them leaves the callers' order alone; the order of tags then does
// not matter.
static int SameTagSet(std::vector<std::string> a, std::vector<std::string> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

static int StampSigned(const std::string& exe, const PeLayout& pe,
                       const std::vector<std::string>& wanted, StampedFile* out, std::string* why) {
    SignedImage image;
    if (!ReadSignedImage(exe, pe, &image, why))
        return 0;
    out->inSignature = 1;
    out->imageEnd = image.tableOffset;
    // For a signed file, `replaced` counts the stamp attributes that the rewrite drops.
    out->replaced = (uint64_t)image.layout.stampCount;
    out->nestedSignatures = image.layout.nestedSignatures;
    out->stampBeforeSignature = image.stampBeforeSignature;
    std::string value = out->stampText;
    out->bytes = RestampSignedImage(exe, image, value);
    // If the bytes before the stamp text show the launcher another tag, the value is rebuilt as
    // padding zeros plus the stamp, 256 bytes in all, so the window's bytes before the text are
    // zeros rather than DER.
    if (!SameTagSet(StampedTagsOf(out->bytes), wanted)) {
        out->padding = kStampWindow - out->stampText.size();
        value = std::string(out->padding, '\0') + out->stampText;
        out->bytes = RestampSignedImage(exe, image, value);
    }
    // The new file must read back as a signature that ends with exactly this stamp.
    PeLayout again;
    SignedImage reread;
    std::string ignored;
    // An empty value must leave no stamp attribute behind; a padded empty stamp is still written
    // as one.
    int stamped = value.empty() ? 0 : 1;
    // The new bytes go through the same readers as the input: the file must still be signed, with
    // one stamp attribute, last, holding exactly `value`.
    int readsBack = ReadPe(out->bytes, &again, &ignored) == kPeSigned &&
                    ReadSignedImage(out->bytes, again, &reread, &ignored) &&
                    reread.layout.stampCount == stamped && reread.layout.stampIsLast == stamped &&
                    reread.layout.stamp == value;
    if (!readsBack || !SameTagSet(StampedTagsOf(out->bytes), wanted)) {
        *why = "the launcher would not read the stamp as intended: the last " +
               std::to_string(kStampWindow) +
               " bytes of the signed file do not show exactly the tags asked for";
        return 0;
    }
    return 1;
}

int StampImage(const std::string& exe, const std::vector<std::string>& tags, StampedFile* out,
               std::string* why) {
    *out = StampedFile();
    PeLayout pe;
    PeCheck check = ReadPe(exe, &pe, why);
    // ReadPe has already set *why; an unsigned or a signed image goes on.
    if (check == kPeNotImage)
        return 0;
    std::string stamp;
    if (!BuildStamp(tags, &stamp)) {
        *why = "the stamp would take " + std::to_string(stamp.size()) +
               " bytes, more than the last " + std::to_string(kStampWindow) +
               " bytes the launcher reads";
        return 0;
    }
    // The search finds each tag at most once and never reports debug.tag as stamped, so repeats
    // and debug.tag are dropped from the comparison; the stamp text keeps them as given.
    std::vector<std::string> wanted = WithoutRepeats(tags);
    wanted.erase(std::remove(wanted.begin(), wanted.end(), kDebugTag), wanted.end());
    out->machine = pe.machine;
    out->stampText = stamp;
    if (check == kPeSigned)
        return StampSigned(exe, pe, wanted, out, why);

    uint64_t imageEnd = pe.imageEnd;
    out->imageEnd = imageEnd;
    // Everything after the image counts as replaced, for example an earlier stamp.
    out->replaced = exe.size() - imageEnd;
    out->bytes = exe.substr(0, (size_t)imageEnd) + stamp;
    if (!SameTagSet(StampedTagsOf(out->bytes), wanted)) {
        // For a 14-byte stamp, 242 zeros go before it, so the file ends in 256 bytes of which only
        // the stamp is nonzero.
        out->padding = kStampWindow - stamp.size();
        out->bytes = exe.substr(0, (size_t)imageEnd) + std::string(out->padding, '\0') + stamp;
    }
    StampRange window = StampWindowOf(out->bytes.size());
    // The window must start no later than the first byte of the stamp text (imageEnd + padding),
    // so the whole stamp is searched.
    if (window.offset > imageEnd + out->padding || !SameTagSet(StampedTagsOf(out->bytes), wanted)) {
        *why = "the launcher would not read the stamp as intended: its last " +
               std::to_string(kStampWindow) + " bytes do not show exactly the tags asked for";
        return 0;
    }
    return 1;
}
