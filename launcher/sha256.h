// SHA-256 (FIPS 180-4), the launcher's own: the CryptoAPI of the oldest Windows the launcher
// supports has no SHA-256, and pkgtool computes the pins with this same code.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kSha256Size = 32; // bytes of a digest

// A hash in progress: plain data, so that it can live on the stack or in .bss.
struct Sha256 {
    uint32_t state[8];
    uint64_t length; // bytes added so far; the first length % 64 of `block` are pending
    unsigned char block[64];
};

// Lets every hash from now on use the processor's SHA instructions where it has them: 1 when it
// will. `systemSavesSse` says the system keeps the SSE registers across task switches (every
// Windows from 2000 and 98 on; NT 4.0 does not, and there the instructions would fault). Until
// called, and where they are missing, the portable code runs; both give the same digests.
int Sha256AllowShaInstructions(int systemSavesSse);

void Sha256Start(Sha256* hash);
void Sha256Add(Sha256* hash, const void* data, size_t size);
// Pads, finishes and writes the digest; the hash must be started again before it is reused.
void Sha256End(Sha256* hash, unsigned char digest[kSha256Size]);
