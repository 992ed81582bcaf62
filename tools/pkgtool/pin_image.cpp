// Finding, reading and filling the launcher's pin record.
#include "tools/pkgtool/pin_image.h"

#include "tools/pkgtool/pe_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

// The text is appended to PinLauncher's refusal of a signed image.
const char kPinWorkflow[] =
    "pin, sign, then stamp: pin (pkgtool assemble does it, or pkgtool pin) an unsigned "
    "setup.exe, sign it, then stamp its tags (pkgtool stamp --in-place), which go into the "
    "signature";

// Every occurrence of the marker is tried; only those where a whole PinRecord fits in one
// section's raw data count. Copies in headers, a stamp or a signature are passed over, and a
// second counted one is refused.
int ReadPins(const std::string& exe, const PeLayout& pe, PinState* state, std::string* why) {
    memset(state, 0, sizeof *state);
    std::string marker((const char*)kPinMarker, kPinMarkerSize);
    size_t found = std::string::npos;
    // Searching again from at + 1 also catches a marker that overlaps the previous one.
    for (size_t at = exe.find(marker); at != std::string::npos; at = exe.find(marker, at + 1)) {
        if (!InSectionData(exe, pe, at, sizeof(PinRecord)))
            continue;
        if (found != std::string::npos) {
            *why = "its program holds two pin records, so the one the launcher reads cannot be "
                   "told: not a launcher that pkgtool can pin";
            return 0;
        }
        found = at;
    }
    // Having no record is not an error: the result is 1 with hasRecord left 0.
    if (found == std::string::npos)
        return 1;
    PinRecord record;
    memcpy(&record, exe.data() + found, sizeof record);
    state->hasRecord = 1;
    state->offset = found;
    state->pinned = PinsSet(&record);
    memcpy(state->digest, record.digest, sizeof state->digest);
    return 1;
}

// Expects state.offset from a ReadPins that found a record; `exe` itself is left unchanged and a
// changed copy is returned.
std::string PinnedImage(const std::string& exe, const PinState& state, uint64_t checksumField,
                        const unsigned char digests[kPinnedFileCount][kSha256Size]) {
    std::string out = exe;
    size_t at = (size_t)state.offset;
    // Little-endian, as the launcher's builds read it.
    for (int i = 0; i < 4; i++)
        out[at + offsetof(PinRecord, pinned) + i] = (char)((kPinnedFlag >> (8 * i)) & 0xFF);
    memcpy(&out[at + offsetof(PinRecord, digest)], digests, kPinnedFileCount * kSha256Size);
    // A zero checksum is left zero. PeChecksum skips the field itself, so its old value does not
    // affect the new sum.
    if (checksumField != 0 && checksumField + 4 <= out.size()) {
        uint32_t old = 0;
        for (int i = 0; i < 4; i++)
            old |= (uint32_t)(unsigned char)out[checksumField + i] << (8 * i);
        if (old != 0) {
            uint32_t sum = PeChecksum(out, checksumField);
            for (int i = 0; i < 4; i++)
                out[checksumField + i] = (char)((sum >> (8 * i)) & 0xFF);
        }
    }
    return out;
}

// Reads in 64 KiB pieces until fread returns 0. ferror then tells a read failure from the end of
// the file, and an empty file hashes as zero bytes.
int HashFile(const std::string& path, unsigned char digest[kSha256Size], std::string* why) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *why = "cannot open " + path;
        return 0;
    }
    Sha256 hash;
    Sha256Start(&hash);
    std::vector<unsigned char> chunk(1 << 16);
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), file)) > 0)
        Sha256Add(&hash, chunk.data(), got);
    int failed = ferror(file);
    fclose(file);
    if (failed) {
        *why = "cannot read " + path + " whole";
        return 0;
    }
    Sha256End(&hash, digest);
    return 1;
}

// Writes the high nibble first, so the byte 0xA5 becomes "a5", two characters per byte.
std::string DigestHex(const unsigned char digest[kSha256Size]) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < kSha256Size; i++) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}

// Steps run in order: read the PE layout, refuse a signed image, find the record, refuse a missing
// one. *out and *wasPinned are written only once all of these pass.
int PinLauncher(const std::string& exe, const unsigned char digests[kPinnedFileCount][kSha256Size],
                std::string* out, int* wasPinned, std::string* why) {
    PeLayout pe;
    PeCheck check = ReadPe(exe, &pe, why);
    if (check == kPeNotImage)
        return 0;
    if (check == kPeSigned) {
        *why = std::string("it is signed, and the pins lie in the part the signature covers: "
                           "pinning it would break the signature. The order is ") +
               kPinWorkflow;
        return 0;
    }
    PinState state;
    if (!ReadPins(exe, pe, &state, why))
        return 0;
    if (!state.hasRecord) {
        *why = "it has no pin record: a launcher built before pins. Use a current setup.exe";
        return 0;
    }
    *wasPinned = state.pinned;
    *out = PinnedImage(exe, state, pe.checksumField, digests);
    return 1;
}
