// SHA-256 as FIPS 180-4 describes it, written for size: one loop of 64 rounds, the message
// schedule kept as a ring of 16 words; and, where the processor has them, its SHA instructions,
// some ten times faster, for the large files the launcher checks.
#include "launcher/sha256.h"

#include <cpuid.h>
#include <immintrin.h>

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

// Set by Sha256AllowShaInstructions.
static int UseShaInstructions;

// The processor's SHA instructions, four rounds at a time, over `blocks` blocks of 64 bytes. The
// state is kept as the instructions want it: ABEF and CDGH. The stack is aligned on entry: 32-bit
// Windows keeps it to 4 bytes, and the message words live there.
__attribute__((target("sha,ssse3,sse4.1"), force_align_arg_pointer)) static void
CompressWithShaInstructions(uint32_t state[8], const unsigned char* data, size_t blocks) {
    const __m128i bigEndian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)&state[0]), 0xB1);
    __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)&state[4]), 0x1B);
    __m128i abef = _mm_alignr_epi8(dcba, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, dcba, 0xF0);
    for (; blocks > 0; blocks--, data += 64) {
        __m128i startAbef = abef, startCdgh = cdgh;
        // The schedule as a ring of four groups of four words.
        __m128i w[4];
        for (int i = 0; i < 4; i++)
            w[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * i)), bigEndian);
        for (int i = 0; i < 16; i++) {
            __m128i words =
                _mm_add_epi32(w[i & 3], _mm_loadu_si128((const __m128i*)&kRound[4 * i]));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(words, 0x0E));
            // The group four on: w[t-16] + s0(w[t-15]) + w[t-7] + s1(w[t-2]). The last four
            // rounds' groups are made too and never used: fewer bytes than a branch around them.
            __m128i next = _mm_sha256msg1_epu32(w[i & 3], w[(i + 1) & 3]);
            next = _mm_add_epi32(next, _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4));
            w[i & 3] = _mm_sha256msg2_epu32(next, w[(i + 3) & 3]);
        }
        abef = _mm_add_epi32(abef, startAbef);
        cdgh = _mm_add_epi32(cdgh, startCdgh);
    }
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128((__m128i*)&state[0], _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128((__m128i*)&state[4], _mm_alignr_epi8(dchg, feba, 8));
}

int Sha256AllowShaInstructions(int systemSavesSse) {
    // __get_cpuid_max first asks whether the processor has the CPUID instruction at all (a 486 may
    // not), and gives 0 then. Leaf 1: SSSE3 (ecx bit 9) and SSE4.1 (ecx bit 19); leaf 7: SHA (ebx
    // bit 29).
    unsigned a, b, c, d, sse = 0, sha = 0;
    if (systemSavesSse && __get_cpuid_max(0, nullptr) >= 7) {
        __cpuid(1, a, b, sse, d);
        __cpuid_count(7, 0, a, sha, c, d);
    }
    UseShaInstructions = (sse & 0x80200) == 0x80200 && (sha & (1u << 29)) != 0;
    return UseShaInstructions;
}

// The whole blocks at `data`, by the fastest way allowed.
static void CompressBlocks(uint32_t state[8], const unsigned char* data, size_t blocks) {
    if (UseShaInstructions) {
        CompressWithShaInstructions(state, data, blocks);
        return;
    }
    for (; blocks > 0; blocks--, data += 64)
        Compress(state, data);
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
            size_t whole = size & ~(size_t)63;
            CompressBlocks(hash->state, p, whole / 64);
            p += whole;
            size -= whole;
            hash->length += whole;
            continue;
        }
        hash->block[used] = *p++;
        size--;
        hash->length++;
        if (used == 63)
            CompressBlocks(hash->state, hash->block, 1);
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
