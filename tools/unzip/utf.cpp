// UTF-8 checks and conversion between UTF-8 and UTF-16, without the system's code-page calls.
// The system's MultiByteToWideChar takes MB_ERR_INVALID_CHARS with CP_UTF8 only from Windows 2000
// SP4 on, as its documentation says (NT 4.0 fails the call), and older versions let non-shortest
// forms through: the tool checks and converts by itself, the same way on every version.
#include "tools/unzip/utf.h"

// The lead byte gives the length and its payload bits; each continuation byte adds six more, so
// overlong forms can be caught. For example, C0 80 decodes to 0, which is below the 0x80 minimum,
// so the result is 0.
size_t Utf8Sequence(const uint8_t* p, size_t left) {
    // The caller must pass left of at least 1, because this byte is read before any check.
    uint8_t b = p[0];
    if (b < 0x80)
        return 1;
    size_t length;
    uint32_t code, minimum;
    if ((b & 0xE0) == 0xC0) {
        length = 2, code = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, code = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, code = b & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte (10xxxxxx) or a byte from F8 to FF cannot start a sequence.
        return 0;
    }
    if (left < length)
        return 0;
    for (size_t i = 1; i < length; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

int Utf8ToUtf16(const char* text, uint16_t* out, size_t size) {
    const uint8_t* p = (const uint8_t*)text;
    // The length is counted once, up front, so Utf8Sequence never looks past the terminator.
    size_t left = 0;
    while (p[left])
        left++;
    size_t used = 0;
    while (left > 0) {
        size_t step = Utf8Sequence(p, left);
        if (step == 0)
            return 0;
        // This table is indexed by sequence length and keeps the lead byte's payload bits.
        static const uint8_t kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        uint32_t code = p[0] & kLeadMask[step];
        for (size_t i = 1; i < step; i++)
            code = code << 6 | (p[i] & 0x3F);
        size_t units = code >= 0x10000 ? 2 : 1;
        // Room for the terminator is kept at every step, so a text that does not fit fails before
        // any write past out.
        if (size - used < units + 1)
            return 0;
        if (units == 2) {
            // For example, U+1F600 becomes 0xF600, which gives the pair D83D DE00.
            code -= 0x10000;
            out[used++] = (uint16_t)(0xD800 | code >> 10);
            out[used++] = (uint16_t)(0xDC00 | (code & 0x3FF));
        } else {
            out[used++] = (uint16_t)code;
        }
        p += step;
        left -= step;
    }
    if (size - used < 1)
        return 0;
    out[used] = 0;
    return 1;
}

int Utf16ToUtf8(const uint16_t* text, char* out, size_t size) {
    size_t used = 0;
    for (size_t i = 0; text[i]; i++) {
        uint32_t code = text[i];
        // A high surrogate followed by a low one combines into one code point; reading text[i + 1]
        // reaches at most the terminator.
        if (code >= 0xD800 && code <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            i++;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        char bytes[4];
        size_t length;
        if (code < 0x80) {
            bytes[0] = (char)code, length = 1;
        } else if (code < 0x800) {
            bytes[0] = (char)(0xC0 | code >> 6), bytes[1] = (char)(0x80 | (code & 0x3F));
            length = 2;
        } else if (code < 0x10000) {
            bytes[0] = (char)(0xE0 | code >> 12), bytes[1] = (char)(0x80 | (code >> 6 & 0x3F));
            bytes[2] = (char)(0x80 | (code & 0x3F)), length = 3;
        } else {
            bytes[0] = (char)(0xF0 | code >> 18), bytes[1] = (char)(0x80 | (code >> 12 & 0x3F));
            bytes[2] = (char)(0x80 | (code >> 6 & 0x3F)), bytes[3] = (char)(0x80 | (code & 0x3F));
            length = 4;
        }
        // One byte is held back for the terminator, as in the other direction.
        if (size - used < length + 1)
            return 0;
        for (size_t k = 0; k < length; k++)
            out[used++] = bytes[k];
    }
    // An empty text skips the loop, so a size of 0 fails only here.
    if (size - used < 1)
        return 0;
    out[used] = '\0';
    return 1;
}
