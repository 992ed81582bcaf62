// Builds small PE images for the tests.
#include "tools/pkgtool/tests/test_pe.h"

#include "tools/pkgtool/bytes.h"

// Writes `value` little-endian in `width` bytes at `at`; the string must already reach at + width,
// because operator[] adds nothing.
static void PutAt(std::string* file, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; i++)
        (*file)[at + i] = (char)(value >> (8 * i) & 0xFF);
}

// The PE signature sits at 0x40, the COFF header at 0x44 and the optional header at 0x58. The 16
// directories of 8 bytes follow 96 (PE32) or 112 (PE32+) bytes, so PE32 section headers start at
// 0x58 + 224 = 0x138.
std::string MakeTestPe(const TestPe& shape) {
    const size_t pe = 0x40, coff = pe + 4, optional = coff + 20;
    const size_t directories = optional + (shape.pe32Plus ? 112 : 96);
    const size_t optionalSize = directories - optional + 16 * 8;
    const size_t sections = optional + optionalSize;
    std::string file(kTestPeEnd, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    PutAt(&file, 0x3C, (uint32_t)pe, 4);
    file.replace(pe, 4, std::string("PE\0\0", 4));
    PutAt(&file, coff, shape.pe32Plus ? 0x8664 : 0x14C, 2);
    PutAt(&file, coff + 2, 2, 2);
    PutAt(&file, coff + 16, (uint32_t)optionalSize, 2);
    PutAt(&file, optional, shape.pe32Plus ? 0x20B : 0x10B, 2);
    PutAt(&file, optional + 60, 0x200, 4);
    PutAt(&file, directories - 4, 16, 4);
    for (int i = 0; i < 2; i++) {
        size_t header = sections + 40 * (size_t)i;
        file.replace(header, 5, i == 0 ? ".text" : ".data");
        PutAt(&file, header + 16, 0x200, 4);
        // Raw data lies at 0x200 and 0x400, each 0x200 long, so the image ends at kTestPeEnd.
        PutAt(&file, header + 20, 0x200 * (uint32_t)(i + 1), 4);
    }
    file.replace(kTestPeEnd - shape.lastBytes.size(), shape.lastBytes.size(), shape.lastBytes);
    if (shape.symbolTable) {
        // Two 18-byte symbols start at 0x600, followed by a string table whose size (13) counts
        // its own 4 bytes plus "longname" and its NUL.
        PutAt(&file, coff + 8, (uint32_t)kTestPeEnd, 4);
        PutAt(&file, coff + 12, 2, 4);
        file += std::string(2 * 18, 's');
        Put32(&file, 4 + 9);
        file += std::string("longname", 9);
    }
    if (shape.certificate) {
        // Directory entry 4, the certificate table, holds a file offset: the current end of the
        // file.
        PutAt(&file, directories + 4 * 8, (uint32_t)file.size(), 4);
        PutAt(&file, directories + 4 * 8 + 4, 16, 4);
        file += std::string(16, 'c');
    }
    return file;
}
