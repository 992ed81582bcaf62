// Wide strings for the tests of the launcher's wide-text code, written as narrow literals.
#pragma once
#include <string>
#include <string_view>

// Each byte becomes the character of the same code: Latin-1, as the tables are written.
inline std::wstring Wide(std::string_view text) {
    std::wstring wide;
    for (char c : text)
        wide += (wchar_t)(unsigned char)c;
    return wide;
}

// For messages: every character past ASCII shows as its code.
inline std::string Shown(std::wstring_view text) {
    std::string shown;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F)
            shown += (char)c;
        else
            shown += "\\u" + std::to_string((unsigned long)c);
    }
    return shown;
}
