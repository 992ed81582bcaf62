// The pins: the SHA-256 of package.zip and unzip.exe that pkgtool writes into the launcher's own
// code section, where an Authenticode signature covers them (the stamp at the end of the file
// lies in the signature's unauthenticated part, which anyone may change). The launcher carries
// one record of this layout, unpinned; pkgtool finds it by its marker and fills it in. The
// launcher reads it from its loaded image, so the file on disk is never read for it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/sha256.h"

// The files the pins vouch for, in the record's order; the launcher starts the one and hands it
// the other.
constexpr char kPackageFile[] = "package.zip";
constexpr char kUnzipFile[] = "unzip.exe";
constexpr size_t kPinnedFileCount = 2;
constexpr size_t kPinPackage = 0, kPinUnzip = 1; // their places in the record

// Sixteen bytes that occur nowhere else in the launcher, so that pkgtool finds the record by
// them. A macro too, since the record itself is initialised with the same bytes.
#define SETUP_PIN_MARKER                                                                           \
    0x51, 0x56, 0x50, 0x49, 0x4e, 0x53, 0x1a, 0x7e, 0xc4, 0x29, 0x93, 0x5d, 0x0b, 0xe1, 0x66, 0xa8
constexpr unsigned char kPinMarker[] = {SETUP_PIN_MARKER};
constexpr size_t kPinMarkerSize = sizeof kPinMarker;

// `pinned` holds this value (little-endian, as both builds are) once pkgtool has filled the
// digests; 0 in a launcher that was never pinned. Any other value counts as pinned too, so that
// a damaged record never turns the check off (see PinsSet).
constexpr uint32_t kPinnedFlag = 0x314e4950; // "PIN1"

// No pointers in it: the loader never relocates it, so the loaded bytes are the file's.
struct PinRecord {
    unsigned char marker[kPinMarkerSize];
    uint32_t pinned;
    unsigned char digest[kPinnedFileCount][kSha256Size]; // package.zip, then unzip.exe
};
static_assert(sizeof(PinRecord) == kPinMarkerSize + 4 + kPinnedFileCount * kSha256Size,
              "the record has no padding: pkgtool writes it byte for byte");

// The file the record's digest `index` is of.
constexpr const char* kPinnedFiles[kPinnedFileCount] = {kPackageFile, kUnzipFile};
static_assert(kPinnedFiles[kPinPackage] == kPackageFile && kPinnedFiles[kPinUnzip] == kUnzipFile,
              "the names in the record's order");

// 1 when the files must be checked: the flag is anything but 0. Inline, as is SameDigest: the
// launcher calls each once.
inline int PinsSet(const PinRecord* record) {
    return record->pinned != 0;
}

// 1 when the two digests are equal.
inline int SameDigest(const unsigned char* a, const unsigned char* b) {
    unsigned char differ = 0;
    for (size_t i = 0; i < kSha256Size; i++)
        differ |= (unsigned char)(a[i] ^ b[i]);
    return differ == 0;
}
