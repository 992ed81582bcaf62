// Bounded text building for messages and paths: pieces appended to a fixed buffer, never past
// it, always terminated.
// Kept apart from launcher/text.h: this one cuts only between UTF-8 characters and counts in 64
// bits, and the tool must build on its own (cmake -S tools/unzip), outside the launcher's tree.
#pragma once
#include <cstddef>
#include <cstdint>

struct TextBuf {
    char* out;
    size_t size; // at least 1
    size_t length;
    int cut; // 1 once a piece did not fit whole
};

void TextStart(TextBuf* text, char* out, size_t size);
// Appends `piece`, or as much of it as fits without splitting a UTF-8 character; sets `cut` when
// not all of it went in.
void TextAdd(TextBuf* text, const char* piece);
// Appends `value` in decimal.
void TextAddNumber(TextBuf* text, uint64_t value);
