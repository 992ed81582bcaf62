// Builds small PE images for the tests, so that they need no cross compiler.
#pragma once
#include <cstdint>
#include <string>

struct TestPe {
    int pe32Plus;          // PE32+ (64-bit) optional header instead of PE32
    std::string lastBytes; // what the last section's raw data ends with
    int symbolTable;       // COFF symbols and a string table after the sections
    int certificate;       // a certificate table at the end: a signed file
};

// Two sections of 0x200 bytes after 0x200 bytes of headers; the image ends at 0x600, or at
// kTestPeSymbolsEnd with the symbol table. A certificate goes after the image.
constexpr uint64_t kTestPeEnd = 0x600;
constexpr uint64_t kTestPeSymbolsEnd = 0x600 + 2 * 18 + 4 + 9;
std::string MakeTestPe(const TestPe& shape);
