// Wide paths of any length the system takes, for removing trees deeper than a path buffer.
#pragma once
#include <cstddef>

// The longest path, terminator included, that the wide calls take in their "\\?\" form.
constexpr size_t kLongPathSize = 32767;
// The longest path a call takes as it is, without the prefix (MAX_PATH less the terminator).
constexpr size_t kPlainPathLimit = 259;
// "\\?\": the calls then take the path as it stands, of any length, with no parsing of its own.
constexpr size_t kLongPathPrefixLength = 4;

// A full path with room for the prefix in front of it. The prefix only works before a drive path
// ("C:\..."); a path that cannot take it (a network path) is never made longer than the plain
// limit, so every path held here can be handed to a call (LongPathForCall).
struct LongPath {
    wchar_t text[kLongPathSize]; // the prefix's room, then the path and its terminator
    size_t length;               // characters of the path, not counting the prefix
    int prefixed;                // 1 when the path may take the prefix
};

// Where the path goes, and how much room it has there terminator included: a full path is
// written into it (by the system), then handed to LongPathSet.
inline wchar_t* LongPathTail(LongPath* path) {
    return path->text + kLongPathPrefixLength;
}
constexpr size_t kLongPathTailSize = kLongPathSize - kLongPathPrefixLength;

// Takes the `length` characters written at LongPathTail as the path. Returns 0 for an empty path,
// one that does not fit (its terminator included) or a plain path already past the plain limit
// with no prefix possible.
int LongPathSet(LongPath* path, size_t length);

// Appends a backslash and `name` (no backslash when the path already ends in one: after the
// prefix, a doubled one would name nothing). Returns the length before, to go back to with
// LongPathCut, or 0, with the path unchanged, when the result would not fit or could not be used.
size_t LongPathJoin(LongPath* path, const wchar_t* name);

// Cuts the path back to `length` characters (a length LongPathJoin returned).
inline void LongPathCut(LongPath* path, size_t length) {
    path->length = length;
    LongPathTail(path)[length] = L'\0';
}

// The path as a call takes it: as it is up to the plain limit, with the prefix beyond it.
inline const wchar_t* LongPathForCall(LongPath* path) {
    return path->length <= kPlainPathLimit ? LongPathTail(path) : path->text;
}
