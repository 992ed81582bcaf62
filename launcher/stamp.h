// Tags stamped into the tail of the launcher's program file: where the window lies and what counts.
#pragma once
#include <cstddef>
#include <cstdint>

// Only the last kStampWindow bytes of the program file are searched for tags.
constexpr size_t kStampWindow = 256;

// Where the stamp window of a file of `fileSize` bytes starts, and how many bytes it holds
// (fewer than kStampWindow only for a file shorter than that).
struct StampRange {
    uint64_t offset;
    size_t length;
};
StampRange StampWindowOf(uint64_t fileSize);

// Searches the `length` bytes read from the window for `name` as a case-sensitive substring,
// word boundaries ignored. `window` must have room for length + 1 bytes: zero bytes in it are
// replaced by '^' (so they do not end the search) and a terminator is put after the last byte.
// Returns 1 when found, else 0.
int StampWindowHasTag(char* window, size_t length, const char* name);
