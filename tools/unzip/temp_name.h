// The temporary name a file is written under before it is renamed to its own.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tools/unzip/text.h"

// Sets `out` to "<folder>/.unz<pid>-<number>.tmp". Returns 0 when it does not fit.
inline int TempFileName(char* out, size_t size, const char* folder, uint64_t pid, unsigned number) {
    TextBuf text;
    TextStart(&text, out, size);
    TextAdd(&text, folder);
    TextAdd(&text, "/.unz");
    TextAddNumber(&text, pid);
    TextAdd(&text, "-");
    TextAddNumber(&text, number);
    TextAdd(&text, ".tmp");
    return !text.cut;
}
