// SHA-256 as FIPS 180-4 describes it, written for size: one loop of 64 rounds, the message
// schedule kept as a ring of 16 words.
#include "launcher/sha256.h"

static const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

static const uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

static inline uint32_t Rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

// Runs the 64 rounds over one 64-byte block.
static void Compress(uint32_t state[8], const unsigned char* block) {
    uint32_t w[16];
    uint32_t v[8];
    for (int i = 0; i < 8; i++)
        v[i] = state[i];
    for (int i = 0; i < 64; i++) {
        uint32_t word;
        if (i < 16) {
            const unsigned char* p = block + 4 * i;
            word = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
        } else {
            uint32_t a = w[(i - 15) & 15], b = w[(i - 2) & 15];
            word = w[i & 15] + (Rotr(a, 7) ^ Rotr(a, 18) ^ (a >> 3)) + w[(i - 7) & 15] +
                   (Rotr(b, 17) ^ Rotr(b, 19) ^ (b >> 10));
        }
        w[i & 15] = word;
        uint32_t e = v[4];
        uint32_t t1 = v[7] + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & v[5]) ^ (~e & v[6])) +
                      kRound[i] + word;
        uint32_t a = v[0];
        uint32_t t2 =
            (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & v[1]) ^ (a & v[2]) ^ (v[1] & v[2]));
        for (int j = 7; j > 0; j--)
            v[j] = v[j - 1];
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; i++)
        state[i] += v[i];
}

void Sha256Start(Sha256* hash) {
    for (int i = 0; i < 8; i++)
        hash->state[i] = kInitial[i];
    hash->length = 0;
}

void Sha256Add(Sha256* hash, const void* data, size_t size) {
    const unsigned char* p = (const unsigned char*)data;
    while (size > 0) {
        size_t used = (size_t)(hash->length & 63);
        if (used == 0 && size >= 64) {
            // Whole blocks straight from the caller's buffer: no copy.
            Compress(hash->state, p);
            p += 64;
            size -= 64;
            hash->length += 64;
            continue;
        }
        hash->block[used] = *p++;
        size--;
        hash->length++;
        if (used == 63)
            Compress(hash->state, hash->block);
    }
}

void Sha256End(Sha256* hash, unsigned char digest[kSha256Size]) {
    // The message's length in bits, big-endian, ends the last block: taken before the padding.
    unsigned char tail[8];
    uint64_t bits = hash->length * 8;
    for (int i = 7; i >= 0; i--, bits >>= 8)
        tail[i] = (unsigned char)bits;
    unsigned char pad = 0x80;
    do {
        Sha256Add(hash, &pad, 1);
        pad = 0;
    } while ((hash->length & 63) != 56);
    Sha256Add(hash, tail, 8);
    for (size_t i = 0; i < kSha256Size; i++)
        digest[i] = (unsigned char)(hash->state[i / 4] >> (24 - 8 * (i % 4)));
}
