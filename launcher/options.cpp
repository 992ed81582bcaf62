// Finding the launcher's options in its command line.
#include "launcher/options.h"

#include <type_traits>

// Windows' wide characters are unsigned; elsewhere (the native tests) wchar_t may be signed.
typedef std::make_unsigned_t<wchar_t> WideCode;

const wchar_t* CommandLineTail(const wchar_t* commandLine) {
    const WideCode* p = (const WideCode*)commandLine;
    if (*p == L'"') {
        p++;
        while (*p != L'\0' && *p != L'"')
            p++;
        if (*p == L'"')
            p++;
    } else {
        while (*p > L' ')
            p++;
    }
    while (*p != L'\0' && *p <= L' ')
        p++;
    return (const wchar_t*)p;
}

// The search is written out rather than left to wstring_view::find, which costs the launcher
// more room than it has.
int FindOption(std::wstring_view commandLine, char letter, std::wstring_view* valueOut) {
    char lower = (char)(letter - 'A' + 'a');
    const char keys[4][2] = {{'-', letter}, {'-', lower}, {'/', letter}, {'/', lower}};
    size_t size = commandLine.size();
    for (const char* key : keys) {
        for (size_t at = 0; at + 1 < size; at++) {
            if (commandLine[at] != (wchar_t)key[0] || commandLine[at + 1] != (wchar_t)key[1])
                continue;
            if (valueOut != nullptr) {
                size_t start = at + 2;
                size_t end = start;
                bool quoted = false;
                for (; end < size; end++) {
                    wchar_t c = commandLine[end];
                    if (c == L'"')
                        quoted = !quoted;
                    else if (c == L' ' && !quoted)
                        break;
                }
                *valueOut = std::wstring_view(commandLine.data() + start, end - start);
            }
            return 1;
        }
    }
    return 0;
}
