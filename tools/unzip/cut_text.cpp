// Cut text: messages and paths built from pieces in a fixed buffer, cut at a UTF-8 character
// boundary when a piece does not fit.
#include "tools/unzip/cut_text.h"

void CutTextStart(CutText* text, char* out, size_t size) {
    text->out = out;
    text->size = size;
    text->length = 0;
    text->cut = 0;
    out[0] = '\0';
}

void CutTextAdd(CutText* text, const char* piece) {
    size_t room = text->size - 1 - text->length;
    size_t n = 0;
    while (piece[n] && n < room)
        n++;
    if (piece[n]) {
        text->cut = 1;
        // Back to the start of the character that did not fit whole.
        while (n > 0 && ((unsigned char)piece[n] & 0xC0) == 0x80)
            n--;
    }
    for (size_t i = 0; i < n; i++)
        text->out[text->length + i] = piece[i];
    text->length += n;
    text->out[text->length] = '\0';
}

void CutTextAddNumber(CutText* text, uint64_t value) {
    char digits[24];
    size_t at = sizeof digits - 1;
    digits[at] = '\0';
    do {
        digits[--at] = (char)('0' + value % 10);
        value /= 10;
    } while (value > 0);
    CutTextAdd(text, digits + at);
}
