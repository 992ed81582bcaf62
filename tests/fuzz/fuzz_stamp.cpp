// libFuzzer target: the stamp window and the tag search in it.
// Input: 8 bytes of file size, one byte of name length (0..31), the name (zero bytes in it end it,
// as they would end a C string), then the window bytes (up to 1024, so also longer than a real
// window). Checked: the window range of the file size; the search result against a plain search
// written here; zeros mapped to '^', the terminator at [length] and nothing written after it
// (guard bytes).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/stamp.h"

static void Check(bool ok) {
    if (!ok)
        abort();
}

static const unsigned char kGuard = 0xA5;
static const size_t kGuardBytes = 32;

static int ReferenceHasTag(const std::vector<unsigned char>& window, const char* name) {
    size_t n = strlen(name);
    if (n == 0)
        return 1;
    for (size_t at = 0; at + n <= window.size(); at++) {
        size_t i = 0;
        while (i < n && (window[at + i] == 0 ? '^' : (char)window[at + i]) == name[i])
            i++;
        if (i == n)
            return 1;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9)
        return 0;
    uint64_t fileSize;
    memcpy(&fileSize, data, 8);
    StampRange range = StampWindowOf(fileSize);
    Check(range.length <= kStampWindow);
    Check(range.offset + range.length == fileSize);
    Check(range.length == (fileSize < kStampWindow ? fileSize : kStampWindow));

    size_t nameLength = data[8] % 32;
    data += 9;
    size -= 9;
    if (nameLength > size)
        nameLength = size;
    std::string name((const char*)data, nameLength); // c_str() ends at its first zero byte
    data += nameLength;
    size -= nameLength;

    std::vector<unsigned char> original(data, data + (size < 1024 ? size : 1024));
    size_t length = original.size();
    std::vector<unsigned char> buffer(length + 1 + kGuardBytes, kGuard);
    std::copy(original.begin(), original.end(), buffer.begin());

    int found = StampWindowHasTag((char*)buffer.data(), length, name.c_str());
    Check(found == ReferenceHasTag(original, name.c_str()));
    for (size_t i = 0; i < length; i++)
        Check(buffer[i] == (original[i] == 0 ? '^' : original[i]));
    Check(buffer[length] == 0);
    for (size_t i = length + 1; i < buffer.size(); i++)
        Check(buffer[i] == kGuard);
    return 0;
}
