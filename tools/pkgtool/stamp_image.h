// Stamping a launcher: tags within the last bytes of the file that the launcher searches. An
// unsigned file gets them appended after its program image, each followed by CR LF; a signed one
// gets the same text as the value of an unauthenticated attribute of its signature's last
// signer, the last bytes of the signature, so that the signature stays valid.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Builds the stamp text: every tag followed by CR LF. Returns 0 when it is longer than the
// window the launcher reads, so that it could never be found whole.
int BuildStamp(const std::vector<std::string>& tags, std::string* stamp);

struct StampedFile {
    std::string bytes;     // the whole new file
    uint16_t machine;      // the COFF machine type of the program
    int inSignature;       // the file is signed: the stamp went into its signature
    uint64_t imageEnd;     // where the program image ends and anything added begins; for a
                           // signed file, where the certificate table begins
    uint64_t replaced;     // unsigned: bytes after the image in the old file (an earlier stamp);
                           // signed: stamp attributes removed from the old signature
    size_t padding;        // zero bytes put before the stamp (see StampImage)
    std::string stampText; // the stamp itself
    int nestedSignatures;  // signed: nested signatures in the signature, left as they are
    // Signed: tags of a stamp made before signing, which the launcher does not read.
    std::vector<std::string> stampBeforeSignature;
};

// Replaces the stamp of `exe` with a stamp of `tags` (none: clears the stamp). Unsigned: whatever
// follows the program image is replaced. Signed: every stamp attribute of the last signer is
// removed and a new one put after its other unauthenticated attributes (after a nested
// signature too); nothing the signature covers changes. When the last bytes would otherwise
// show the launcher a tag that was not asked for, zero bytes go before the stamp so that the
// window holds nothing else. Returns 1 when the launcher's search of the new file's window finds
// exactly `tags`; else 0 with the reason in *why (not a PE image, a certificate table that
// cannot be used, stamp too long).
int StampImage(const std::string& exe, const std::vector<std::string>& tags, StampedFile* out,
               std::string* why);

// The problem of a signed file stamped before it was signed (`tags`: the stamp now before the
// signature), and what to do instead. Shared by show's warning and assemble's refusal.
std::string StampBeforeSigningProblem(const std::vector<std::string>& tags);

// `tags` separated by spaces.
std::string JoinedTags(const std::vector<std::string>& tags);
