// Checks an archive's layout as a whole before anything is written: the central directory reads
// through to its end, and no entry's local data overlaps another's or the central directory.
#include "tools/unzip/layout.h"

#include <cstdint>
#include <cstdlib>

#include "tools/unzip/entry_data.h"

struct Span {
    uint64_t start;
    uint64_t end;
};

static int ByStart(const void* a, const void* b) {
    uint64_t x = ((const Span*)a)->start, y = ((const Span*)b)->start;
    return x < y ? -1 : x > y ? 1 : 0;
}

static int Fail(const char** why, const char* text, int result) {
    *why = text;
    return result;
}

int CheckLayout(const ZipArchive* archive, uint8_t* window, ZipEntry* entry, int* aboutEntry,
                const char** why) {
    *aboutEntry = 0;
    // ZipOpen has bounded the count by the directory's size, so the array is at most about a
    // third of the archive's size.
    if (archive->entryCount > SIZE_MAX / sizeof(Span))
        return Fail(why, "out of memory", kZipNoMemory);
    size_t count = (size_t)archive->entryCount;
    Span* spans = (Span*)malloc((count > 0 ? count : 1) * sizeof(Span));
    if (!spans)
        return Fail(why, "out of memory", kZipNoMemory);
    DirectoryCursor cursor;
    ZipFirstEntry(&cursor, archive, window);
    size_t used = 0;
    int result;
    while ((result = ZipNextEntry(&cursor, entry, why)) == kZipOk) {
        uint64_t data = 0;
        int located = LocalDataOffset(&archive->source, entry, &data, why);
        if (located != kDataOk) {
            free(spans);
            *aboutEntry = 1;
            return located == kDataReadError ? kZipReadError : kZipBad;
        }
        spans[used].start = entry->localOffset;
        spans[used].end = data + entry->compressedSize;
        used++;
    }
    if (result != kZipEnd) {
        free(spans);
        return result;
    }
    qsort(spans, used, sizeof(Span), ByStart);
    uint64_t reached = 0; // the furthest end of the spans so far
    for (size_t i = 0; i < used; i++) {
        if (i > 0 && spans[i].start < reached) {
            free(spans);
            return Fail(why, "entries overlap: their local data share bytes", kZipBad);
        }
        if (spans[i].end > reached)
            reached = spans[i].end;
    }
    free(spans);
    if (used > 0 && reached > archive->directoryOffset)
        return Fail(why, "an entry's data runs into the central directory", kZipBad);
    return kZipOk;
}
