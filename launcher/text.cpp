// Bounded text building for paths, command lines and messages.
#include "launcher/text.h"

// A zero size leaves fits 0 and writes no byte, so every later TextAdd returns at once and TextEnd
// reports failure.
void TextStart(TextBuf* text, char* data, size_t size) {
    text->data = data;
    text->size = size;
    text->length = 0;
    text->fits = size > 0;
    if (size > 0)
        data[0] = '\0';
}

void TextAdd(TextBuf* text, std::string_view piece) {
    if (text->size == 0)
        return;
    // One byte is kept for the terminator: with size 8 and length 5, room is 2, so a piece of 4 is
    // cut to 2 and fits turns 0.
    size_t room = text->size - 1 - text->length;
    size_t n = piece.size();
    if (n > room) {
        n = room;
        text->fits = 0;
    }
    for (size_t i = 0; i < n; i++)
        text->data[text->length + i] = piece[i];
    text->length += n;
    text->data[text->length] = '\0';
}

void TextAddUnsigned(TextBuf* text, unsigned long value) {
    char digits[24];
    size_t at = sizeof digits;
    // The do-while writes at least one digit, so 0 gives "0"; digits fill from the end, so 1234
    // leaves at at 20.
    do {
        digits[--at] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    TextAdd(text, std::string_view(digits + at, sizeof digits - at));
}

void TextAdd(TextBuf* text, const char* piece) {
    TextAdd(text, std::string_view(piece));
}

void TextAddNumber(TextBuf* text, long value) {
    if (value < 0)
        TextAdd(text, "-");
    // Negating in unsigned arithmetic also handles the most negative long, whose positive value
    // does not fit in a long.
    TextAddUnsigned(text, value < 0 ? 0UL - (unsigned long)value : (unsigned long)value);
}

void TextAddArg(TextBuf* text, std::string_view path) {
    bool quoted = !path.empty() && path.front() == '"';
    if (quoted || path.find(' ') == std::string_view::npos) {
        TextAdd(text, path);
        return;
    }
    size_t slashes = 0;
    while (slashes < path.size() && path[path.size() - 1 - slashes] == '\\')
        slashes++;
    TextAdd(text, "\"");
    TextAdd(text, path);
    TextAdd(text, std::string_view(path.data() + path.size() - slashes, slashes));
    TextAdd(text, "\"");
}

int TextEnd(TextBuf* text) {
    if (!text->fits && text->size > 0) {
        text->length = 0;
        text->data[0] = '\0';
    }
    return text->fits;
}

int CopyText(char* out, size_t size, std::string_view source) {
    TextBuf text;
    TextStart(&text, out, size);
    TextAdd(&text, source);
    return TextEnd(&text);
}

int JoinPath(char* out, size_t size, std::string_view dir, std::string_view name) {
    TextBuf text;
    TextStart(&text, out, size);
    TextAdd(&text, dir);
    TextAdd(&text, "\\");
    TextAdd(&text, name);
    return TextEnd(&text);
}
