// libFuzzer target: CommandLineTail on arbitrary command lines (the input up to its first zero
// byte). Checked: the tail lies inside the line, at a character above 32 or at the end, and equals
// the tail found by the rule written out here.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/options.h"

static void Check(bool ok) {
    if (!ok)
        abort();
}

static size_t ReferenceTail(const std::string& line) {
    size_t n = strlen(line.c_str());
    size_t at = 0;
    if (n > 0 && line[0] == '"') {
        size_t close = line.find('"', 1);
        at = close == std::string::npos || close >= n ? n : close + 1;
    } else {
        while (at < n && (unsigned char)line[at] > 32)
            at++;
    }
    while (at < n && (unsigned char)line[at] <= 32)
        at++;
    return at;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line((const char*)data, size);
    const char* begin = line.c_str();
    size_t n = strlen(begin);
    const char* tail = CommandLineTail(begin);
    Check(tail >= begin && tail <= begin + n);
    Check(*tail == '\0' ? tail == begin + n : (unsigned char)*tail > 32);
    Check((size_t)(tail - begin) == ReferenceTail(line));
    return 0;
}
