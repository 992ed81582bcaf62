// libFuzzer target: FindOption on arbitrary command lines, for every option letter.
// Input: one byte choosing the letter ('A' + byte % 26), then the wide command line, two bytes a
// character (low byte first), so that characters that share a low byte with a key's are tried.
// Checked against a reference search written here: found or not, the value's start, and that the
// value lies inside the input and stops at the first space outside double quotes or at the end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/options.h"

static void Check(bool ok) {
    if (!ok)
        abort();
}

// Where the value of `letter` starts in `line`, or npos: the first of "-X", "-x", "/X", "/x"
// that occurs anywhere wins, at its first occurrence.
static size_t ReferenceValueStart(const std::wstring& line, char letter) {
    wchar_t upper = (wchar_t)letter, lower = (wchar_t)(letter + 32);
    const std::wstring keys[4] = {std::wstring{L'-', upper}, std::wstring{L'-', lower},
                                  std::wstring{L'/', upper}, std::wstring{L'/', lower}};
    for (const std::wstring& key : keys) {
        size_t at = line.find(key);
        if (at != std::wstring::npos)
            return at + 2;
    }
    return std::wstring::npos;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    char letter = (char)('A' + data[0] % 26);
    // A copy of its own, so that a read past the end of the line is caught by the sanitizer.
    std::wstring line;
    for (size_t i = 1; i + 1 < size; i += 2)
        line += (wchar_t)(data[i] | data[i + 1] << 8);
    std::wstring_view input(line);

    const std::wstring_view untouched(L"untouched");
    std::wstring_view value = untouched;
    int found = FindOption(input, letter, &value);
    Check(found == FindOption(input, letter, nullptr));

    size_t start = ReferenceValueStart(line, letter);
    if (start == std::wstring::npos) {
        Check(found == 0);
        Check(value.data() == untouched.data() && value.size() == untouched.size());
        return 0;
    }
    Check(found == 1);
    // the view lies inside the input and starts right after the key
    Check(value.data() == input.data() + start);
    Check(value.size() <= input.size() - start);
    size_t end = start + value.size();
    // no space outside quotes inside the value
    bool quoted = false;
    for (wchar_t c : value) {
        if (c == L'"')
            quoted = !quoted;
        else
            Check(!(c == L' ' && !quoted));
    }
    // it stops at the end, or at a space outside quotes
    Check(end == input.size() || (input[end] == L' ' && !quoted));
    return 0;
}
