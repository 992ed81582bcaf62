// libFuzzer target: SHA-256 by the processor's SHA instructions against the portable code, the
// message added in pieces whose sizes the input's first bytes choose. Checked: both ways give the
// same digest, and the same digest as the message added whole. A processor without the
// instructions checks the portable code against itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "launcher/sha256.h"

static void Check(bool ok) {
    if (!ok)
        abort();
}

// Adds `data` in pieces of 1 to 256 bytes, sizes taken in turn from `sizes`; 0 sizes: whole.
static void Digest(const uint8_t* data, size_t size, const uint8_t* sizes, size_t count,
                   unsigned char digest[kSha256Size]) {
    Sha256 hash;
    Sha256Start(&hash);
    for (size_t at = 0, i = 0; at < size; i++) {
        size_t piece = count == 0 ? size : (size_t)sizes[i % count] + 1;
        if (piece > size - at)
            piece = size - at;
        Sha256Add(&hash, data + at, piece);
        at += piece;
    }
    Sha256End(&hash, digest);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte: how many piece sizes follow it (at most 15).
    size_t count = size == 0 ? 0 : data[0] & 15;
    if (size < 1 + count)
        return 0;
    const uint8_t* sizes = data + 1;
    const uint8_t* message = data + 1 + count;
    size_t length = size - 1 - count;
    unsigned char portable[kSha256Size], fast[kSha256Size], whole[kSha256Size];
    Sha256AllowShaInstructions(0);
    Digest(message, length, sizes, count, portable);
    Digest(message, length, nullptr, 0, whole);
    Sha256AllowShaInstructions(1);
    Digest(message, length, sizes, count, fast);
    Check(memcmp(portable, fast, kSha256Size) == 0);
    Check(memcmp(portable, whole, kSha256Size) == 0);
    return 0;
}
