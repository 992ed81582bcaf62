// Bounded text building: every path, command line and message is assembled in a fixed buffer.
#pragma once
#include <cstddef>
#include <string_view>

// A fixed buffer filled piece by piece. The text is always terminated. A piece that does not fit
// is cut at the end of the buffer and `fits` turns 0 for good: a command line or path whose
// `fits` is 0 must never be used; a message may be shown cut.
struct TextBuf {
    char* data;
    size_t size;
    size_t length;
    int fits;
};

void TextStart(TextBuf* text, char* data, size_t size);
void TextAdd(TextBuf* text, std::string_view piece);
// The same for a zero-terminated piece: a call passes one pointer, where a string_view is made
// and passed in two words at every call.
void TextAdd(TextBuf* text, const char* piece);
void TextAddNumber(TextBuf* text, long value);
// Exit codes are unsigned: 3221225477, not -1073741819, for an access violation.
void TextAddUnsigned(TextBuf* text, unsigned long value);
// Adds a path as one command-line argument: in double quotes when it holds a space and is not
// quoted already, with trailing backslashes doubled inside the quotes so that the closing quote
// stays a quote; any other path goes in byte for byte.
void TextAddArg(TextBuf* text, std::string_view path);

// Ends a path or command line: returns `fits`, and empties the text when it does not fit, so
// that a cut path can never be used by mistake.
int TextEnd(TextBuf* text);

// Forms <dir>\<name> in `out` whole; returns 0 (and leaves `out` empty) when it does not fit.
int JoinPath(char* out, size_t size, std::string_view dir, std::string_view name);

// Copies `source` into `out` whole; returns 0 (and leaves `out` empty) when it does not fit.
int CopyText(char* out, size_t size, std::string_view source);
