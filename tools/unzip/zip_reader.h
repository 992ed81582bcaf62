// Reads the layout of a zip archive: the end records (Zip64 included) and the central directory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tools/unzip/zip_format.h"

// Where the archive's bytes come from. readAt fills exactly `length` bytes from `offset` and
// returns 1, or returns 0 on an I/O error. The reader never asks for bytes past `size`.
struct ArchiveSource {
    int (*readAt)(void* context, uint64_t offset, void* out, size_t length);
    void* context;
    uint64_t size;
};

// Results of the reader's calls. kZipBad means the archive itself is damaged or unsupported.
enum ZipResult { kZipOk = 0, kZipEnd = 1, kZipReadError = -1, kZipBad = -2, kZipNoMemory = -3 };

struct ZipArchive {
    ArchiveSource source;
    uint64_t entryCount;
    uint64_t directoryOffset;
    uint64_t directorySize;
};

// One central directory record with its Zip64 fields applied. `name` and `unicodeName` point
// into the cursor's window and stay valid until the next call on that cursor. `unicodeName` is
// the UTF-8 name of an Info-ZIP Unicode Path field (0x7075) whose CRC matches `name`, else null.
struct ZipEntry {
    const uint8_t* name;
    size_t nameLength;
    const uint8_t* unicodeName;
    size_t unicodeNameLength;
    uint16_t madeBy;
    uint16_t flags;
    uint16_t method;
    uint16_t dosTime;
    uint16_t dosDate;
    uint32_t crc32;
    uint32_t externalAttributes;
    uint64_t compressedSize;
    uint64_t size;
    uint64_t localOffset;
    int hasUnixTime; // 1 when an extended-timestamp or NTFS field gave a UTC time
    int64_t unixTime;
};

// The central directory is read through a window of this size, enough for the largest record
// (46 fixed bytes, then a name and an extra field of up to 65535 bytes each).
constexpr size_t kDirectoryWindow = 256 * 1024;

struct DirectoryCursor {
    const ZipArchive* archive;
    uint64_t nextOffset;
    uint64_t nextIndex;
    uint64_t windowOffset;
    size_t windowLength;
    uint8_t* window; // kDirectoryWindow bytes, owned by the caller
};

// Finds the end record: the one whose comment reaches exactly the end of the file and whose
// central directory (from the Zip64 end records when there are some) ends right where the end
// records start. Refuses an archive in which no record, or more than one, passes. `scratch` must
// hold kDirectoryWindow bytes. On an error, *why says what is wrong.
int ZipOpen(ZipArchive* archive, ArchiveSource source, uint8_t* scratch, const char** why);

void ZipFirstEntry(DirectoryCursor* cursor, const ZipArchive* archive, uint8_t* window);
// Returns kZipOk with *entry filled, kZipEnd after the last entry, or an error with *why. The
// records must fill the central directory exactly: kZipEnd comes only when the count of the end
// record is reached right at the directory's end.
int ZipNextEntry(DirectoryCursor* cursor, ZipEntry* entry, const char** why);
