// Stamping a launcher image and checking the result as the launcher will read it.
#include "tools/pkgtool/stamp_image.h"

#include "launcher/stamp.h"
#include "tools/pkgtool/pe_image.h"
#include "tools/pkgtool/tags.h"

#include <algorithm>

int BuildStamp(const std::vector<std::string>& tags, std::string* stamp) {
    stamp->clear();
    for (const std::string& tag : tags)
        *stamp += tag + "\r\n";
    return stamp->size() <= kStampWindow;
}

// The tags other than debug.tag the launcher's search finds in the last bytes of `file`.
static std::vector<std::string> StampedTagsOf(const std::string& file) {
    StampRange range = StampWindowOf(file.size());
    std::vector<std::string> found = TagsInWindow(file.substr((size_t)range.offset, range.length));
    found.erase(std::remove(found.begin(), found.end(), kDebugTag), found.end());
    return found;
}

static int SameTagSet(std::vector<std::string> a, std::vector<std::string> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

int StampImage(const std::string& exe, const std::vector<std::string>& tags, StampedFile* out,
               std::string* why) {
    uint64_t imageEnd = 0;
    if (PeImageEnd(exe, &imageEnd, why) != kPeImage)
        return 0;
    std::string stamp;
    if (!BuildStamp(tags, &stamp)) {
        *why = "the stamp would take " + std::to_string(stamp.size()) +
               " bytes, more than the last " + std::to_string(kStampWindow) +
               " bytes the launcher reads";
        return 0;
    }
    std::vector<std::string> wanted = WithoutRepeats(tags);
    wanted.erase(std::remove(wanted.begin(), wanted.end(), kDebugTag), wanted.end());

    out->imageEnd = imageEnd;
    out->replaced = exe.size() - imageEnd;
    out->stampText = stamp;
    out->padding = 0;
    out->bytes = exe.substr(0, (size_t)imageEnd) + stamp;
    if (!SameTagSet(StampedTagsOf(out->bytes), wanted)) {
        out->padding = kStampWindow - stamp.size();
        out->bytes = exe.substr(0, (size_t)imageEnd) + std::string(out->padding, '\0') + stamp;
    }
    StampRange window = StampWindowOf(out->bytes.size());
    if (window.offset > imageEnd + out->padding || !SameTagSet(StampedTagsOf(out->bytes), wanted)) {
        *why = "the launcher would not read the stamp as intended: its last " +
               std::to_string(kStampWindow) + " bytes do not show exactly the tags asked for";
        return 0;
    }
    return 1;
}
