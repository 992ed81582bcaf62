// Streams one entry's data out of the archive, stored or deflated, checked against its CRC-32 and
// sizes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tools/unzip/zip_reader.h"

// Where the entry's bytes go. write returns 1, or 0 when it failed (the extraction then stops).
struct DataSink {
    int (*write)(void* context, const void* data, size_t length);
    void* context;
};

// Results of ExtractEntryData.
enum DataResult {
    kDataOk = 0,
    kDataReadError = -1,   // the archive could not be read
    kDataBad = -2,         // damaged or truncated data, or a CRC-32 or size mismatch
    kDataUnsupported = -3, // encryption or a compression method other than stored and deflate
    kDataWriteError = -4,  // the sink failed
    kDataNoMemory = -5,
};

constexpr size_t kDataChunk = 256 * 1024;

struct z_stream_s;

// Buffers and inflate state reused from entry to entry.
struct EntryReader {
    uint8_t* in;  // kDataChunk bytes
    uint8_t* out; // kDataChunk bytes
    z_stream_s* inflater;
};

// Allocates the reader's buffers; returns 0 when memory runs out.
int EntryReaderInit(EntryReader* reader);
void EntryReaderFree(EntryReader* reader);

// Reads the entry's local header and sets *data to the offset of its compressed data, which is
// checked to lie inside the archive. Returns kDataOk, kDataBad or kDataReadError with *why.
int LocalDataOffset(const ArchiveSource* source, const ZipEntry* entry, uint64_t* data,
                    const char** why);

// Sends the entry's uncompressed bytes to `sink`. The bytes go out before they are fully checked:
// only a kDataOk result means all of them were good. On an error, *why says what went wrong.
int ExtractEntryData(EntryReader* reader, const ZipArchive* archive, const ZipEntry* entry,
                     DataSink sink, const char** why);
