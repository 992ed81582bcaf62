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
    size_t length = 0;
    auto put = [&](wchar_t c) {
        if (length + 1 < size)
            out[length] = c;
        length++;
    };
    bool colon = false;
    for (wchar_t c : outputValue)
        colon |= c == L':';
    if (!colon) {
        put(L'C');
        put(L':');
        put(L'\\');
    }
    for (wchar_t c : outputValue) {
        if (c != L'"')
            put(c);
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
