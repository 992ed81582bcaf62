// Streams one entry's data out of the archive, stored or deflated, checked against its CRC-32 and
// sizes.
#include "tools/unzip/entry_data.h"

#include <cstdlib>
#include <zlib.h>

#include "launcher/le_bytes.h"

// Records the message for the caller and passes `result` through, so each failure is a single
// return statement.
static int Fail(const char** why, const char* text, int result) {
    *why = text;
    return result;
}

int EntryReaderInit(EntryReader* reader) {
    reader->in = (uint8_t*)malloc(kDataChunk);
    reader->out = (uint8_t*)malloc(kDataChunk);
    // calloc leaves zalloc, zfree and opaque null, so zlib uses its default allocator. -MAX_WBITS
    // selects raw deflate with no zlib header or trailer, which is how zip entries hold it.
    reader->inflater = (z_stream*)calloc(1, sizeof(z_stream));
    if (reader->inflater && inflateInit2(reader->inflater, -MAX_WBITS) != Z_OK) {
        free(reader->inflater);
        // A state that inflateInit2 refused is freed without inflateEnd. The null pointer then
        // reports the failure below.
        reader->inflater = nullptr;
    }
    if (!reader->in || !reader->out || !reader->inflater) {
        // Free copes with any mix of null and allocated members here, since free accepts null and
        // the inflater is checked first.
        EntryReaderFree(reader);
        return 0;
    }
    return 1;
}

void EntryReaderFree(EntryReader* reader) {
    if (reader->inflater) {
        inflateEnd(reader->inflater);
        free(reader->inflater);
    }
    free(reader->in);
    free(reader->out);
    // Nulling the members makes a second call harmless.
    reader->in = nullptr;
    reader->out = nullptr;
    reader->inflater = nullptr;
}

static int Read(const ArchiveSource* source, uint64_t offset, void* out, size_t length) {
    return source->readAt(source->context, offset, out, length) ? kDataOk : kDataReadError;
}

static int CopyStored(EntryReader* reader, const ArchiveSource* source, uint64_t offset,
                      const ZipEntry* entry, DataSink sink, uint32_t* crc, const char** why) {
    // Stored data is copied as it is, so both sizes must agree before anything is read.
    if (entry->compressedSize != entry->size)
        return Fail(why, "stored entry with two different sizes", kDataBad);
    uint64_t left = entry->size;
    while (left > 0) {
        // Reads in chunks of at most kDataChunk, carrying the CRC-32 from chunk to chunk. For
        // example, a 600 KiB entry is read as 256, 256 and 88 KiB.
        size_t chunk = left < kDataChunk ? (size_t)left : kDataChunk;
        if (Read(source, offset, reader->in, chunk) != kDataOk)
            return Fail(why, "read error", kDataReadError);
        *crc = (uint32_t)crc32(*crc, reader->in, (uInt)chunk);
        if (!sink.write(sink.context, reader->in, chunk))
            return Fail(why, "write failed", kDataWriteError);
        offset += chunk;
        left -= chunk;
    }
    return kDataOk;
}

static int Inflate(EntryReader* reader, const ArchiveSource* source, uint64_t offset,
                   const ZipEntry* entry, DataSink sink, uint32_t* crc, const char** why) {
    z_stream* stream = reader->inflater;
    // The same inflate state serves every entry, so it is reset first.
    if (inflateReset(stream) != Z_OK)
        return Fail(why, "inflate failed", kDataNoMemory);
    // Empty input forces a read on the first round.
    stream->avail_in = 0;
    uint64_t inputLeft = entry->compressedSize;
    uint64_t output = 0;
    for (;;) {
        if (stream->avail_in == 0 && inputLeft > 0) {
            size_t chunk = inputLeft < kDataChunk ? (size_t)inputLeft : kDataChunk;
            if (Read(source, offset, reader->in, chunk) != kDataOk)
                return Fail(why, "read error", kDataReadError);
            offset += chunk;
            inputLeft -= chunk;
            stream->next_in = reader->in;
            stream->avail_in = (uInt)chunk;
        }
        stream->next_out = reader->out;
        stream->avail_out = (uInt)kDataChunk;
        // Z_BUF_ERROR only means no progress was made in this call. It is judged after the output
        // has been handled.
        int z = inflate(stream, Z_NO_FLUSH);
        size_t produced = kDataChunk - stream->avail_out;
        if (z == Z_MEM_ERROR)
            return Fail(why, "out of memory", kDataNoMemory);
        if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR)
            return Fail(why, "bad deflate data", kDataBad);
        // Output never exceeds entry->size, so the subtraction cannot wrap. Data beyond the
        // recorded size is caught at the first chunk that passes it, before that chunk is written.
        if (produced > entry->size - output)
            return Fail(why, "more data than the recorded size", kDataBad);
        output += produced;
        *crc = (uint32_t)crc32(*crc, reader->out, (uInt)produced);
        if (produced > 0 && !sink.write(sink.context, reader->out, produced))
            return Fail(why, "write failed", kDataWriteError);
        if (z == Z_STREAM_END)
            break;
        // No progress was possible: with all input used, the stream was cut short.
        if (z == Z_BUF_ERROR && (stream->avail_in != 0 || inputLeft == 0))
            return Fail(why, "deflate data ends early", kDataBad);
    }
    // Input left over after the end of the stream means the recorded compressed size is larger
    // than the stream.
    if (stream->avail_in != 0 || inputLeft != 0)
        return Fail(why, "deflate data shorter than the recorded size", kDataBad);
    if (output != entry->size)
        return Fail(why, "less data than the recorded size", kDataBad);
    return kDataOk;
}

int LocalDataOffset(const ArchiveSource* source, const ZipEntry* entry, uint64_t* data,
                    const char** why) {
    uint8_t local[kLocalSize];
    // The values are compared before subtracting, so a localOffset near the 64-bit limit cannot
    // wrap around.
    if (entry->localOffset > source->size || source->size - entry->localOffset < kLocalSize)
        return Fail(why, "local header past the end of the archive", kDataBad);
    if (Read(source, entry->localOffset, local, kLocalSize) != kDataOk)
        return Fail(why, "read error", kDataReadError);
    if (Le32(local) != kLocalSignature)
        return Fail(why, "local header missing", kDataBad);
    *data = entry->localOffset + kLocalSize + Le16(local + 26) + Le16(local + 28);
    if (*data > source->size || source->size - *data < entry->compressedSize)
        return Fail(why, "data runs past the end of the archive", kDataBad);
    return kDataOk;
}

int ExtractEntryData(EntryReader* reader, const ZipArchive* archive, const ZipEntry* entry,
                     DataSink sink, const char** why) {
    // Encryption and the method are checked before anything is read.
    if (entry->flags & (kFlagEncrypted | kFlagStrongEncryption))
        return Fail(why, "encrypted entries are not supported", kDataUnsupported);
    if (entry->method != kMethodStored && entry->method != kMethodDeflated)
        return Fail(why, "compression method not supported", kDataUnsupported);

    const ArchiveSource* source = &archive->source;
    uint64_t data = 0;
    int located = LocalDataOffset(source, entry, &data, why);
    if (located != kDataOk)
        return located;

    // crc32 with a null buffer returns the starting value.
    uint32_t crc = (uint32_t)crc32(0L, Z_NULL, 0);
    int result = entry->method == kMethodStored
                     ? CopyStored(reader, source, data, entry, sink, &crc, why)
                     : Inflate(reader, source, data, entry, sink, &crc, why);
    if (result != kDataOk)
        return result;
    // The sink already holds every byte by now. The CRC-32 is the last check, so a mismatch means
    // the written output is bad.
    if (crc != entry->crc32)
        return Fail(why, "CRC-32 mismatch", kDataBad);
    return kDataOk;
}
