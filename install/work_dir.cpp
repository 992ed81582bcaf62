// Choosing the work directory's name.
#include "install/work_dir.h"

#include "launcher/text.h"

int WantsTemporaryWorkDir(std::wstring_view outputValue) {
    for (wchar_t c : outputValue) {
        if (c != L'"')
            return 0;
    }
    return 1;
}

int NamedWorkDir(wchar_t* out, size_t size, std::wstring_view outputValue) {
    // How much of the value counts: up to its last character other than a space, a dot or a
    // quote, or all of it when its last component is "." or "..". `dots` counts the dots of the
    // last component while it holds nothing else (3 and up: not a "." or ".." component).
    size_t kept = 0;
    size_t dots = 0;
    bool colon = false;
    for (size_t at = 0; at < outputValue.size(); at++) {
        wchar_t c = outputValue[at];
        if (c == L'"')
            continue;
        if (c == L'.') {
            dots++;
        } else if (c == L' ') {
            dots = 3;
        } else {
            kept = at + 1;
            colon |= c == L':';
            dots = c == L'\\' || c == L'/' || c == L':' ? 0 : 3;
        }
    }
    if (dots == 1 || dots == 2)
        kept = outputValue.size();
    if (size > 0)
        out[0] = L'\0';
    if (kept == 0)
        return kNoNamedDir;
    size_t length = 0;
    auto put = [&](wchar_t c) {
        if (length + 1 < size)
            out[length] = c;
        length++;
    };
    if (!colon) {
        put(L'C');
        put(L':');
        put(L'\\');
    }
    // Indexed rather than through substr, whose range check costs the launcher more room than
    // it has.
    for (size_t at = 0; at < kept; at++) {
        if (outputValue[at] != L'"')
            put(outputValue[at]);
    }
    if (length >= size) {
        if (size > 0)
            out[0] = L'\0';
        return 0;
    }
    out[length] = L'\0';
    return 1;
}

int TemporaryWorkDir(char* out, size_t size, std::string_view tempPath, unsigned attempt) {
    TextBuf text;
    TextStart(&text, out, size);
    TextAdd(&text, tempPath);
    TextAdd(&text, "QUORVALE");
    if (attempt > 0) {
        TextAdd(&text, ".");
        TextAddNumber(&text, (long)attempt);
    }
    return TextEnd(&text);
}

// Written out rather than left to wstring_view::find, which costs the launcher more room than it
// has.
size_t PathRootLength(std::wstring_view path) {
    size_t size = path.size();
    if (size >= 3 && path[1] == L':' && path[2] == L'\\')
        return 3;
    if (size < 2 || path[0] != L'\\' || path[1] != L'\\')
        return 0;
    // \\server\share\: the root ends at the backslash after the share name.
    int separators = 0;
    for (size_t at = 2; at < size; at++) {
        if (path[at] != L'\\')
            continue;
        if (at == 2)
            return 0; // no server name
        if (++separators == 2)
            return at + 1;
    }
    // With no backslash after the share name the whole path is the root; with none after the
    // server name there is no share.
    return separators == 1 ? size : 0;
}
