// A small reader of the zip end record and central directory.
#include "tools/pkgtool/zip_read.h"

#include "tools/pkgtool/bytes.h"
#include "tools/pkgtool/file_io.h"
#include "tools/unzip/zip_format.h"

#include <cstdint>
#include <cstdio>

// Reads only the last kEndSize + kLongestComment bytes, where any end record must lie, and
// searches backwards from the last place a record fits.
int ZipListNames(const std::string& path, std::vector<std::string>* names, std::string* why) {
    names->clear();
    std::string tail;
    uint64_t fileSize = 0;
    if (!ReadFileTail(path, kEndSize + kLongestComment, &tail, &fileSize, why))
        return 0;
    size_t end = std::string::npos;
    // A signature counts only when its comment length makes the record end exactly at the file's
    // end, so signature-like bytes elsewhere are skipped. A tail shorter than kEndSize leaves
    // nothing to search.
    for (size_t at = tail.size() >= kEndSize ? tail.size() - kEndSize + 1 : 0; at-- > 0;) {
        if (Get32(tail, at) == kEndSignature &&
            at + kEndSize + Get16(tail, at + 20) == tail.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) {
        *why = "no zip end record: not a zip archive, or cut short";
        return 0;
    }
    // End record fields: +10 is the total entry count, +12 the directory size and +16 the
    // directory offset.
    uint32_t count = Get16(tail, end + 10);
    uint64_t directorySize = Get32(tail, end + 12);
    uint64_t directoryOffset = Get32(tail, end + 16);
    // Turns the record's place in the tail into a file offset.
    uint64_t endOffset = fileSize - tail.size() + end;
    // All-ones counts or offsets mark a zip64 archive, whose real values are stored elsewhere.
    if (count == 0xFFFF || directoryOffset == 0xFFFFFFFF) {
        *why = "a zip64 archive, which this reader does not handle";
        return 0;
    }
    // The directory must end before the end record; uint64 arithmetic keeps the sum from wrapping.
    if (directoryOffset + directorySize > endOffset) {
        *why = "its central directory lies outside the file";
        return 0;
    }

    std::string directory;
    if (!ReadFileRange(path, directoryOffset, (size_t)directorySize, &directory, why))
        return 0;
    size_t at = 0;
    for (uint32_t i = 0; i < count; i++) {
        // Each entry must fit and start with the central signature. Its name, extra and comment
        // lengths sit at +28, +30 and +32, and the name follows the fixed part.
        if (at + kCentralSize > directory.size() || Get32(directory, at) != kCentralSignature) {
            *why = "its central directory is damaged at entry " + std::to_string(i + 1);
            return 0;
        }
        size_t nameLength = Get16(directory, at + 28);
        size_t extraLength = Get16(directory, at + 30);
        size_t commentLength = Get16(directory, at + 32);
        size_t next = at + kCentralSize + nameLength + extraLength + commentLength;
        if (next > directory.size()) {
            *why = "its central directory is cut short at entry " + std::to_string(i + 1);
            return 0;
        }
        names->push_back(directory.substr(at + kCentralSize, nameLength));
        at = next;
    }
    return 1;
}
