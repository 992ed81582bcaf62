// The certificate table of a signed PE file: checked, its stamp read, and rewritten with a new
// stamp in the signature while everything the signature covers stays as it is.
#pragma once
#include "tools/pkgtool/pe_image.h"
#include "tools/pkgtool/signature.h"

#include <cstdint>
#include <string>
#include <vector>

struct SignedImage {
    PeLayout pe;
    uint64_t tableOffset; // the certificate table: from here to the end of the file
    uint32_t entryLength; // the WIN_CERTIFICATE's dwLength (8 + signature + padding, or less)
    uint16_t revision;    // its wRevision and wCertificateType, kept as they are
    uint16_t type;
    std::string der;        // the signature (ContentInfo), without padding
    SignatureLayout layout; // read from `der`
    // Tags the launcher's search finds in the last 256 bytes of what lies between the program
    // image and the certificate table, without the zero bytes that align the table: a stamp
    // made before signing, which the launcher no longer reads.
    std::vector<std::string> stampBeforeSignature;
};

// Reads the certificate table of `file`, which ReadPe found signed (`pe`). It must be the end of
// the file, start after the program image, hold one WIN_CERTIFICATE of PKCS #7 signed data whose
// lengths agree with the table, and be followed by nothing but zero padding up to the next
// multiple of 8 bytes. Returns 0 with the reason in *why otherwise.
int ReadSignedImage(const std::string& file, const PeLayout& pe, SignedImage* image,
                    std::string* why);

// The file with the signature's stamp attribute replaced by one holding `stamp` (removed when
// `stamp` is empty): the WIN_CERTIFICATE, its zero padding to a multiple of 8 bytes, the table's
// directory entry and, when it was set, the checksum are written anew; no other byte changes.
std::string RestampSignedImage(const std::string& file, const SignedImage& image,
                               const std::string& stamp);
