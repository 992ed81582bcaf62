// Checks an archive's layout as a whole before anything is written: the central directory reads
// through to its end, and no entry's local data overlaps another's or the central directory.
#pragma once
#include <cstdint>

#include "tools/unzip/zip_reader.h"

// Walks every central record and reads every local header. An entry's local data is its local
// header, name, extra field and compressed data; the local data of all entries must lie apart
// and end before the central directory starts. Overlapping entries are how a small archive
// ("zip bomb") makes an extractor write far more than its size.
// Returns kZipOk, or kZipBad, kZipReadError or kZipNoMemory with *why. When the problem lies
// with one entry (its record or its local header), *aboutEntry is 1 and *entry holds it (names
// pointing into `window`, which must hold kDirectoryWindow bytes); else *aboutEntry is 0.
int CheckLayout(const ZipArchive* archive, uint8_t* window, ZipEntry* entry, int* aboutEntry,
                const char** why);
