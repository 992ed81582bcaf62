// The parts of a PE file (a Windows .exe) that stamping needs: the machine it is built for, where
// its program image ends (what follows is trailing data, such as a stamp), the checksum field and
// the certificate table (the signature).
#pragma once
#include <cstdint>
#include <string>

enum PeCheck {
    kPeNotImage = 0, // not a PE image, or cut short
    kPeImage = 1,
    kPeSigned = 2, // has a certificate table (an Authenticode signature)
};

// COFF machine types of the launcher's two builds.
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMachineAmd64 = 0x8664;

struct PeLayout {
    uint16_t machine;           // the COFF header's machine type
    uint64_t imageEnd;          // furthest end of the headers (and the section table), sections and
                                // COFF symbol table
    uint64_t checksumField;     // file offset of the optional header's CheckSum
    uint64_t certificateField;  // file offset of the certificate table's directory entry, 0 when
                                // the optional header has no such entry
    uint64_t certificateOffset; // that entry: a file offset (not an address) and a size; both 0
    uint64_t certificateSize;   // when the file is not signed. Not checked against the file.
    uint64_t headersEnd;        // the end of the headers: SizeOfHeaders or the section table's end
    uint64_t sectionTable;      // file offset of the section table, and its number of entries
    uint32_t sectionCount;
};

// Reads the layout of `file`. Returns kPeImage or kPeSigned (a certificate table is named, not
// yet checked) with *pe filled in, or kPeNotImage with the reason in *why. pe->imageEnd is never
// past the file's size.
PeCheck ReadPe(const std::string& file, PeLayout* pe, std::string* why);

// 1 when the `length` bytes at `offset` lie after the headers, inside the raw data of one section
// of `file` (read by ReadPe into `pe`): program bytes, which the loader maps and a signature
// covers.
int InSectionData(const std::string& file, const PeLayout& pe, uint64_t offset, uint64_t length);

// The PE checksum of `file` as the loader and signing tools compute it: the 16-bit one's
// complement style sum of the file with the CheckSum field at `checksumField` read as zero, plus
// the file size.
uint32_t PeChecksum(const std::string& file, uint64_t checksumField);
