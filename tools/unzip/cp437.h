// Conversion of names stored in the DOS code page 437 to UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>

// Converts `length` bytes of code page 437 into UTF-8 at `out` (not terminated). Bytes below 0x80
// are taken as ASCII. Returns the UTF-8 length, or SIZE_MAX when it does not fit in `size`.
size_t Cp437ToUtf8(const uint8_t* in, size_t length, char* out, size_t size);
