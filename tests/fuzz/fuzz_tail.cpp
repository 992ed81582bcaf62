// libFuzzer target: CommandLineTail on arbitrary wide command lines (the input two bytes a
// character, low byte first, up to its first zero character). Checked: the tail lies inside the
// line, at a character above 32 or at the end, and equals the tail found by the rule written out
// here.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "launcher/options.h"

static void Check(bool ok) {
    if (!ok)
        abort();
}

// The characters are 16-bit codes, as on Windows: every one of them is above 32 or not by its
// whole code.
static size_t ReferenceTail(const std::wstring& line) {
    size_t n = wcslen(line.c_str());
    size_t at = 0;
    if (n > 0 && line[0] == L'"') {
        size_t close = line.find(L'"', 1);
        at = close == std::wstring::npos || close >= n ? n : close + 1;
    } else {
        while (at < n && (unsigned)line[at] > 32)
            at++;
    }
    while (at < n && (unsigned)line[at] <= 32)
        at++;
    return at;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::wstring line;
    for (size_t i = 0; i + 1 < size; i += 2)
        line += (wchar_t)(data[i] | data[i + 1] << 8);
    const wchar_t* begin = line.c_str();
    size_t n = wcslen(begin);
    const wchar_t* tail = CommandLineTail(begin);
    Check(tail >= begin && tail <= begin + n);
    Check(*tail == L'\0' ? tail == begin + n : (unsigned)*tail > 32);
    Check((size_t)(tail - begin) == ReferenceTail(line));
    return 0;
}
