// Cut text: messages and paths built from pieces in a fixed buffer, never past it, always
// terminated. A piece that does not fit whole goes in up to the last UTF-8 character that fits,
// and `cut` says so: the text stays, cut at a character boundary.
// Not the launcher's TextBuf (launcher/text.h), which empties a text that does not fit so that a
// cut path is never used: here the caller decides by `cut`, messages are shown cut, and numbers
// count in 64 bits.
#pragma once
#include <cstddef>
#include <cstdint>

struct CutText {
    char* out;
    size_t size; // at least 1
    size_t length;
    int cut; // 1 once a piece did not fit whole
};

void CutTextStart(CutText* text, char* out, size_t size);
// Appends `piece`, or as much of it as fits without splitting a UTF-8 character; sets `cut` when
// not all of it went in.
void CutTextAdd(CutText* text, const char* piece);
// Appends `value` in decimal.
void CutTextAddNumber(CutText* text, uint64_t value);
