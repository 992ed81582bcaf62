// UTF-8 checks and conversion between UTF-8 and UTF-16, without the system's code-page calls.
#pragma once
#include <cstddef>
#include <cstdint>

// Length of the well-formed UTF-8 sequence at `p` (shortest form, no surrogates, at most
// U+10FFFF) within `left` bytes, or 0 when the bytes there are not one.
size_t Utf8Sequence(const uint8_t* p, size_t left);

// Converts the terminated UTF-8 `text` into terminated UTF-16 in out[0..size). Returns 1, or 0
// when the text is not valid UTF-8 or does not fit.
int Utf8ToUtf16(const char* text, uint16_t* out, size_t size);

// Converts the terminated UTF-16 `text` into terminated UTF-8 in out[0..size). A surrogate
// without its partner becomes U+FFFD, as the system's conversion makes it. Returns 1, or 0 when
// the result does not fit.
int Utf16ToUtf8(const uint16_t* text, char* out, size_t size);
