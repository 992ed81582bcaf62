// Where the program image of a PE file (a Windows .exe) ends: what follows it is trailing data,
// such as a stamp.
#pragma once
#include <cstdint>
#include <string>

enum PeCheck {
    kPeNotImage = 0, // not a PE image, or cut short
    kPeImage = 1,
    kPeSigned = 2, // has a certificate table: a stamp would break the signature, and signing
                   // afterwards would push the stamp out of the window the launcher reads
};

// Finds the end of the program image in `file`: the furthest end of the headers, of any section's
// raw data and of the COFF symbol and string tables. Returns kPeImage and sets *end (never past
// the file's size), or another PeCheck with the reason in *why.
PeCheck PeImageEnd(const std::string& file, uint64_t* end, std::string* why);
