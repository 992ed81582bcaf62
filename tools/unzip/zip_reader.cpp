// Reads the layout of a zip archive: the end records (Zip64 included) and the central directory.
#include "tools/unzip/zip_reader.h"

#include <zlib.h>

#include "launcher/le_bytes.h"

static int Fail(const char** why, const char* text, int result) {
    *why = text;
    return result;
}

static int ReadAt(const ArchiveSource* source, uint64_t offset, void* out, size_t length) {
    if (offset > source->size || length > source->size - offset)
        return kZipBad;
    return source->readAt(source->context, offset, out, length) ? kZipOk : kZipReadError;
}

// The tail of the archive (end record and comment) is read into the start of the scratch buffer;
// the Zip64 records are read behind it, so that the tail stays intact while candidates are tried.
static const size_t kTailSize = kEndSize + kLongestComment;
static const size_t kRecordBuffer = kTailSize + 3;
static_assert(kRecordBuffer + kZip64EndSize <= kDirectoryWindow, "scratch too small");

// A 16- or 32-bit field of the end record agrees with its Zip64 value when it is saturated or
// equal to it.
static int Agrees(uint64_t small, uint64_t saturated, uint64_t value) {
    return small == saturated || small == value;
}

// Reads the Zip64 end record that the locator just before the end record points at. The
// locator, the Zip64 end record and the central directory must lie back to back, and every
// field of the end record that is not saturated must agree with its Zip64 value.
static int OpenZip64(ZipArchive* archive, const uint8_t* end, uint64_t locatorOffset, uint8_t* buf,
                     const char** why) {
    const ArchiveSource* source = &archive->source;
    int r = ReadAt(source, locatorOffset, buf, kZip64LocatorSize);
    if (r == kZipReadError)
        return Fail(why, "read error", r);
    if (Le32(buf + 4) != 0 || Le32(buf + 16) > 1)
        return Fail(why, "split archives are not supported", kZipBad);
    uint64_t end64 = Le64(buf + 8);
    if (end64 > locatorOffset || locatorOffset - end64 < kZip64EndSize)
        return Fail(why, "Zip64 end record out of place", kZipBad);
    r = ReadAt(source, end64, buf, kZip64EndSize);
    if (r == kZipReadError)
        return Fail(why, "read error", r);
    if (Le32(buf) != kZip64EndSignature)
        return Fail(why, "Zip64 end record missing", kZipBad);
    if (Le64(buf + 4) != locatorOffset - end64 - 12)
        return Fail(why, "Zip64 end record size does not reach its locator", kZipBad);
    if (Le32(buf + 16) != 0 || Le32(buf + 20) != 0)
        return Fail(why, "split archives are not supported", kZipBad);
    if (Le64(buf + 24) != Le64(buf + 32))
        return Fail(why, "split archives are not supported", kZipBad);
    archive->entryCount = Le64(buf + 32);
    archive->directorySize = Le64(buf + 40);
    archive->directoryOffset = Le64(buf + 48);
    if (!Agrees(Le16(end + 4), 0xFFFF, 0) || !Agrees(Le16(end + 6), 0xFFFF, 0) ||
        !Agrees(Le16(end + 8), 0xFFFF, archive->entryCount) ||
        !Agrees(Le16(end + 10), 0xFFFF, archive->entryCount) ||
        !Agrees(Le32(end + 12), 0xFFFFFFFF, archive->directorySize) ||
        !Agrees(Le32(end + 16), 0xFFFFFFFF, archive->directoryOffset))
        return Fail(why, "end record disagrees with the Zip64 end record", kZipBad);
    uint64_t directoryEnd = archive->directoryOffset + archive->directorySize;
    if (directoryEnd < archive->directoryOffset || directoryEnd != end64)
        return Fail(why, "central directory does not end at the Zip64 end record", kZipBad);
    return kZipOk;
}

// Tries the end record at `endOffset`, whose 22 bytes are at `end`: fills `archive` from it (or
// from the Zip64 records before it) and checks that the central directory it describes ends
// right where the end records start and begins with a central record.
static int TryEndRecord(ZipArchive* archive, const uint8_t* end, uint64_t endOffset, uint8_t* buf,
                        const char** why) {
    uint16_t disk = Le16(end + 4), directoryDisk = Le16(end + 6);
    uint16_t diskEntries = Le16(end + 8), entries = Le16(end + 10);
    uint32_t directorySize = Le32(end + 12), directoryOffset = Le32(end + 16);
    int result = kZipOk;
    int zip64 = 0;
    if (endOffset >= kZip64LocatorSize) {
        uint64_t locator = endOffset - kZip64LocatorSize;
        result = ReadAt(&archive->source, locator, buf, 4);
        if (result != kZipOk)
            return Fail(why, "read error", kZipReadError);
        zip64 = Le32(buf) == kZip64LocatorSignature;
        if (zip64)
            result = OpenZip64(archive, end, locator, buf, why);
    }
    if (!zip64) {
        if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
            return Fail(why, "Zip64 end records missing", kZipBad);
        if (disk != 0 || directoryDisk != 0 || diskEntries != entries)
            return Fail(why, "split archives are not supported", kZipBad);
        archive->entryCount = entries;
        archive->directorySize = directorySize;
        archive->directoryOffset = directoryOffset;
        if ((uint64_t)directoryOffset + directorySize != endOffset)
            return Fail(why, "central directory does not end at the end record", kZipBad);
    }
    if (result != kZipOk)
        return result;
    // Every record takes at least 46 bytes: a count beyond that is a lie.
    if (archive->entryCount > archive->directorySize / kCentralSize)
        return Fail(why, "entry count does not fit the central directory", kZipBad);
    if (archive->directorySize > 0) {
        result = ReadAt(&archive->source, archive->directoryOffset, buf, 4);
        if (result != kZipOk)
            return Fail(why, "read error", kZipReadError);
        if (Le32(buf) != kCentralSignature)
            return Fail(why, "central directory damaged", kZipBad);
    }
    return kZipOk;
}

// The end record is the one whose comment reaches exactly the end of the file and whose central
// directory is sound. A comment may hold bytes that look like an end record: such a record is
// passed over when its directory does not check out, and when two records both check out, the
// archive reads two ways and is refused.
int ZipOpen(ZipArchive* archive, ArchiveSource source, uint8_t* scratch, const char** why) {
    archive->source = source;
    archive->entryCount = 0;
    archive->directoryOffset = 0;
    archive->directorySize = 0;
    if (source.size < kEndSize)
        return Fail(why, "too short to be a zip archive", kZipBad);

    size_t tail = kTailSize;
    if (tail > source.size)
        tail = (size_t)source.size;
    uint64_t tailOffset = source.size - tail;
    if (!source.readAt(source.context, tailOffset, scratch, tail))
        return Fail(why, "read error", kZipReadError);
    uint8_t* buf = scratch + kRecordBuffer;
    ZipArchive found = *archive;
    int valid = 0, signatures = 0, candidates = 0;
    const char* firstProblem = nullptr;
    for (size_t at = tail - kEndSize;; at--) {
        if (Le32(scratch + at) == kEndSignature) {
            signatures++;
            if (Le16(scratch + at + 20) == tail - at - kEndSize) {
                candidates++;
                ZipArchive tried = *archive;
                const char* problem = nullptr;
                int r = TryEndRecord(&tried, scratch + at, tailOffset + at, buf, &problem);
                if (r == kZipReadError)
                    return Fail(why, problem, r);
                if (r == kZipOk) {
                    if (++valid > 1)
                        return Fail(why, "two end records, each with a sound central directory",
                                    kZipBad);
                    found = tried;
                } else if (!firstProblem) {
                    firstProblem = problem;
                }
            }
        }
        if (at == 0)
            break;
    }
    if (valid == 1) {
        *archive = found;
        return kZipOk;
    }
    if (candidates > 0)
        return Fail(why, firstProblem, kZipBad);
    if (signatures > 0)
        return Fail(why, "end record's comment does not reach the end of the file", kZipBad);
    return Fail(why, "end of central directory not found", kZipBad);
}

void ZipFirstEntry(DirectoryCursor* cursor, const ZipArchive* archive, uint8_t* window) {
    cursor->archive = archive;
    cursor->nextOffset = archive->directoryOffset;
    cursor->nextIndex = 0;
    cursor->windowOffset = 0;
    cursor->windowLength = 0;
    cursor->window = window;
}

// Makes [offset, offset + length) of the central directory available in the window and returns
// a pointer to it, or null with *result set when it lies past the directory's end.
static const uint8_t* Window(DirectoryCursor* cursor, uint64_t offset, size_t length, int* result) {
    const ZipArchive* archive = cursor->archive;
    uint64_t directoryEnd = archive->directoryOffset + archive->directorySize;
    if (offset > directoryEnd || length > directoryEnd - offset) {
        *result = kZipBad;
        return nullptr;
    }
    if (offset >= cursor->windowOffset && offset - cursor->windowOffset <= cursor->windowLength &&
        length <= cursor->windowLength - (offset - cursor->windowOffset))
        return cursor->window + (offset - cursor->windowOffset);
    uint64_t available = directoryEnd - offset;
    size_t fill = available < kDirectoryWindow ? (size_t)available : kDirectoryWindow;
    if (length > fill) {
        *result = kZipBad;
        return nullptr;
    }
    cursor->windowLength = 0;
    *result = ReadAt(&archive->source, offset, cursor->window, fill);
    if (*result != kZipOk)
        return nullptr;
    cursor->windowOffset = offset;
    cursor->windowLength = fill;
    return cursor->window;
}

// Applies the extra fields this reader understands. The 32-bit sizes and offset that are
// saturated must be given by the Zip64 field, in its fixed order.
static int ApplyExtra(ZipEntry* entry, const uint8_t* extra, size_t length, const char** why) {
    // The values a Zip64 field may give, in its order, and which of them it must give.
    uint64_t* const wide[] = {&entry->size, &entry->compressedSize, &entry->localOffset};
    int saturated[3];
    for (int i = 0; i < 3; i++)
        saturated[i] = *wide[i] == 0xFFFFFFFF;
    while (length >= 4) {
        uint16_t id = Le16(extra), fieldLength = Le16(extra + 2);
        const uint8_t* field = extra + 4;
        if (fieldLength > length - 4)
            break; // a damaged tail: the fields before it still count
        if (id == kExtraZip64) {
            size_t at = 0;
            for (int i = 0; i < 3; i++) {
                if (!saturated[i])
                    continue;
                if (fieldLength - at < 8)
                    return Fail(why, "Zip64 field too short", kZipBad);
                *wide[i] = Le64(field + at);
                at += 8;
                saturated[i] = 0;
            }
        } else if (id == kExtraTimestamp && fieldLength >= 5 && (field[0] & 1)) {
            entry->hasUnixTime = 1;
            entry->unixTime = Le32(field + 1);
        } else if (id == kExtraNtfs && fieldLength >= 32 && Le16(field + 4) == 1 &&
                   Le16(field + 6) >= 24) {
            // NTFS times: 100 ns ticks since 1601; the first of the three is the modification.
            uint64_t ticks = Le64(field + 8);
            entry->hasUnixTime = 1;
            entry->unixTime = (int64_t)(ticks / 10000000) - 11644473600LL;
        } else if (id == kExtraUnicodePath && fieldLength >= 5 && field[0] == 1) {
            uLong crc = crc32(0L, Z_NULL, 0);
            crc = crc32(crc, entry->name, (uInt)entry->nameLength);
            if (crc == Le32(field + 1)) {
                entry->unicodeName = field + 5;
                entry->unicodeNameLength = fieldLength - 5u;
            }
        }
        extra += 4 + fieldLength;
        length -= 4 + fieldLength;
    }
    if (saturated[0] || saturated[1] || saturated[2])
        return Fail(why, "Zip64 field missing", kZipBad);
    return kZipOk;
}

int ZipNextEntry(DirectoryCursor* cursor, ZipEntry* entry, const char** why) {
    const ZipArchive* archive = cursor->archive;
    if (cursor->nextIndex == archive->entryCount) {
        // Records left over would be read by other tools: the archive would read two ways.
        if (cursor->nextOffset != archive->directoryOffset + archive->directorySize)
            return Fail(why, "central directory holds more than its end record counts", kZipBad);
        return kZipEnd;
    }
    int result = kZipOk;
    const uint8_t* record = Window(cursor, cursor->nextOffset, kCentralSize, &result);
    if (!record)
        return Fail(why, result == kZipBad ? "central directory truncated" : "read error", result);
    if (Le32(record) != kCentralSignature)
        return Fail(why, "central directory damaged", kZipBad);
    size_t nameLength = Le16(record + 28), extraLength = Le16(record + 30);
    size_t commentLength = Le16(record + 32);
    uint64_t recordEnd = cursor->nextOffset + kCentralSize + nameLength + extraLength;
    recordEnd += commentLength;
    if (recordEnd > archive->directoryOffset + archive->directorySize)
        return Fail(why, "central directory truncated", kZipBad);
    record = Window(cursor, cursor->nextOffset, kCentralSize + nameLength + extraLength, &result);
    if (!record)
        return Fail(why, result == kZipBad ? "central directory truncated" : "read error", result);

    entry->madeBy = Le16(record + 4);
    entry->flags = Le16(record + 8);
    entry->method = Le16(record + 10);
    entry->dosTime = Le16(record + 12);
    entry->dosDate = Le16(record + 14);
    entry->crc32 = Le32(record + 16);
    entry->compressedSize = Le32(record + 20);
    entry->size = Le32(record + 24);
    entry->externalAttributes = Le32(record + 38);
    entry->localOffset = Le32(record + 42);
    entry->name = record + kCentralSize;
    entry->nameLength = nameLength;
    entry->unicodeName = nullptr;
    entry->unicodeNameLength = 0;
    entry->hasUnixTime = 0;
    entry->unixTime = 0;
    result = ApplyExtra(entry, record + kCentralSize + nameLength, extraLength, why);
    if (result != kZipOk)
        return result;
    cursor->nextOffset = recordEnd;
    cursor->nextIndex++;
    return kZipOk;
}
