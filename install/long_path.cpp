// Building and extending wide paths that may pass the plain limit.
#include "install/long_path.h"

static int IsDrivePath(const wchar_t* text) {
    // Or-ing 0x20 folds an upper-case ASCII letter to lower case, so 'C' (0x43) becomes 'c'
    // (0x63).
    wchar_t letter = text[0] | 0x20; // lower case for letters
    return letter >= L'a' && letter <= L'z' && text[1] == L':' && text[2] == L'\\';
}

int LongPathSet(LongPath* path, size_t length) {
    wchar_t* tail = LongPathTail(path);
    // This is decided before the length checks.
    path->prefixed = IsDrivePath(tail);
    if (length == 0 || length >= kLongPathTailSize || (!path->prefixed && length > kPlainPathLimit))
        return 0;
    path->text[0] = L'\\';
    path->text[1] = L'\\';
    path->text[2] = L'?';
    path->text[3] = L'\\';
    path->length = length;
    tail[length] = L'\0';
    return 1;
}

size_t LongPathJoin(LongPath* path, const wchar_t* name) {
    size_t before = path->length;
    wchar_t* end = LongPathTail(path) + before;
    // The tail keeps one place for the terminator. A prefixed path of 10 characters has 32763 - 1
    // - 10 = 32752 places left.
    size_t room = (path->prefixed ? kLongPathTailSize - 1 : kPlainPathLimit) - before;
    wchar_t* at = end;
    // Reading at[-1] is safe because LongPathSet never accepts an empty path.
    if (at[-1] != L'\\') {
        if (room-- == 0)
            return 0;
        *at++ = L'\\';
    }
    while (*name != L'\0') {
        if (room-- == 0) {
            *end = L'\0'; // back to the path as it was
            return 0;
        }
        *at++ = *name++;
    }
    *at = L'\0';
    path->length = at - LongPathTail(path);
    // `before` is at least 1, so 0 can only mean failure.
    return before;
}
