// The pins in a launcher image: its pin record found by the marker (launcher/pins.h), read, and
// filled with the SHA-256 of package.zip and unzip.exe, computed by the launcher's own code.
#pragma once
#include "launcher/pins.h"
#include "tools/pkgtool/pe_image.h"

#include <cstdint>
#include <string>

struct PinState {
    int hasRecord;   // the launcher carries a pin record (built with pins)
    uint64_t offset; // where the record lies in the file
    int pinned;      // its flag is set: the launcher checks the files
    unsigned char digest[kPinnedFileCount][kSha256Size]; // as recorded, in kPinnedFiles' order
};

// Finds the pin record in the program bytes of `exe` (`pe` from ReadPe): wholly inside one
// section's raw data, so never in the headers, a stamp or a signature. Returns 1 with *state
// filled, also when there is no record (state->hasRecord 0: a launcher built before pins); 0 with
// the reason in *why when two records are found, which no launcher build has.
int ReadPins(const std::string& exe, const PeLayout& pe, PinState* state, std::string* why);

// `exe` with the record at `state.offset` set pinned to `digests`; the PE checksum at
// `checksumField` is computed anew when it was set (not 0), so that it stays right.
std::string PinnedImage(const std::string& exe, const PinState& state, uint64_t checksumField,
                        const unsigned char digests[kPinnedFileCount][kSha256Size]);

// The SHA-256 of the file at `path`, read in pieces (package.zip may be large). Returns 0 with the
// reason in *why when it cannot be read whole.
int HashFile(const std::string& path, unsigned char digest[kSha256Size], std::string* why);

// The digest in lower-case hexadecimal.
std::string DigestHex(const unsigned char digest[kSha256Size]);

// The workflow, for the refusal to pin a signed setup.exe and for the help texts.
extern const char kPinWorkflow[];

// Pins the launcher `exe` to `digests` into *out. Refused (0, the reason in *why, *out untouched):
// not a PE image, a signed image (pinning would break its signature: kPinWorkflow), a launcher
// without a pin record, a marker found twice. *wasPinned says whether it was pinned before.
int PinLauncher(const std::string& exe, const unsigned char digests[kPinnedFileCount][kSha256Size],
                std::string* out, int* wasPinned, std::string* why);
