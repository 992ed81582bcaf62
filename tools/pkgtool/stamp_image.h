// Stamping a launcher: tags appended after the program image, each followed by CR LF, within the
// last bytes of the file that the launcher searches.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Builds the stamp text: every tag followed by CR LF. Returns 0 when it is longer than the
// window the launcher reads, so that it could never be found whole.
int BuildStamp(const std::vector<std::string>& tags, std::string* stamp);

struct StampedFile {
    std::string bytes;     // the whole new file
    uint64_t imageEnd;     // where the program image ends and anything added begins
    uint64_t replaced;     // bytes after the image in the old file (an earlier stamp)
    size_t padding;        // zero bytes put between the image and the stamp (see StampImage)
    std::string stampText; // the stamp itself
};

// Replaces whatever follows the program image of `exe` with a stamp of `tags` (none: clears the
// stamp). When the image's own last bytes would show the launcher a tag that was not asked for,
// zero bytes go between image and stamp so that the window holds nothing of the image. Returns 1
// when the launcher's search of the new file's window finds exactly `tags`; else 0 with the
// reason in *why (not a PE image, signed, stamp too long).
int StampImage(const std::string& exe, const std::vector<std::string>& tags, StampedFile* out,
               std::string* why);
