// Depth-first removal of the temporary work directory.
#include "install/remove_tree.h"

#include <windows.h>

#include "install/long_path.h"
#include "launcher/launcher.h"

// What one removal works with, static: a path may be 32,767 characters long, and the launcher
// uses no heap and keeps its stack small. It is handed down by pointer, which keeps the code small.
struct Removal {
    LongPath path; // one for every level: each level puts its name on and takes it off again
    WIN32_FIND_DATAW entry; // one for every level too: used up before a deeper level lists
    int linkLeft; // a pass met a link: it stays, so do its folders, and trying again gains nothing
};
static Removal State;

static int IsDotName(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Removes what the directory at the removal's path holds, then the directory; returns the result
// of removing it (its error then in GetLastError). The path is the same on return.
// Not specialised for the one static removal: through the pointer the code needs no relocations.
__attribute__((noipa)) static BOOL RemoveLevel(Removal* removal) {
    LongPath* path = &removal->path;
    WIN32_FIND_DATAW* entry = &removal->entry;
    size_t here = path->length;
    HANDLE find = INVALID_HANDLE_VALUE;
    if (LongPathJoin(path, L"*")) {
        find = FindFirstFileW(LongPathForCall(path), entry);
        LongPathCut(path, here);
    }
    if (find != INVALID_HANDLE_VALUE) {
        do {
            DWORD attributes = entry->dwFileAttributes;
            // Win32 calls on a link act on its target under some systems (Wine follows
            // directory links in SetFileAttributes, DeleteFile and RemoveDirectory), so a link
            // is left alone.
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                removal->linkLeft = 1;
                continue;
            }
            int isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if ((isDirectory && IsDotName(entry->cFileName)) ||
                !LongPathJoin(path, entry->cFileName))
                continue;
            if (isDirectory) {
                RemoveLevel(removal);
            } else {
                // A read-only file cannot be deleted as it is; hidden and system are cleared with
                // it. A file the listing shows without them needs no call, which halves the work
                // on big trees.
                if (attributes &
                    (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
                    SetFileAttributesW(LongPathForCall(path), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(LongPathForCall(path));
            }
            LongPathCut(path, here);
        } while (FindNextFileW(find, entry));
        FindClose(find);
    }
    return RemoveDirectoryW(LongPathForCall(path));
}

int RemoveTree(const char* path) {
    if (path[0] == '\0')
        return 1;
    // The full form, so that the prefix can go before it: after the prefix nothing is parsed,
    // so "/", "." and ".." would not be read as they are without it.
    Removal* removal = &State;
    wchar_t wide[kPathSize];
    if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide, kPathSize) ||
        !LongPathSet(&removal->path,
                     GetFullPathNameW(wide, kLongPathTailSize, LongPathTail(&removal->path), NULL)))
        return 1;
    // A file a scanner holds cannot be deleted, or (held with delete sharing) is deleted only
    // when the scanner closes it, and its folder stays until then: the pass is tried again.
    for (int pass = 0;; pass++) {
        removal->linkLeft = 0;
        if (RemoveLevel(removal))
            return 1;
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || removal->linkLeft ||
            pass == kRemovalRetries)
            return 1;
        Sleep(kRemovalRetrySleepMs);
    }
}
