// Depth-first removal of the temporary work directory.
#include "install/remove_tree.h"

#include <windows.h>

#include <string_view>

#include "launcher/launcher.h"
#include "launcher/text.h"

static void RemoveEntry(const char* directory, const WIN32_FIND_DATAA* entry) {
    // Win32 calls on a link act on its target under some systems (Wine follows directory links
    // in SetFileAttributesA, DeleteFileA and RemoveDirectoryA), so a link is left alone.
    if (entry->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return;
    std::string_view name(entry->cFileName);
    int isDirectory = (entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (isDirectory && (name == "." || name == ".."))
        return;
    char path[kPathSize];
    if (!JoinPath(path, sizeof path, directory, name))
        return;
    if (isDirectory) {
        RemoveTree(path);
    } else {
        // A read-only file cannot be deleted as it is; hidden and system are cleared with it. A
        // file the listing shows without them needs no call, which halves the work on big trees.
        if (entry->dwFileAttributes &
            (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
            SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path);
    }
}

int RemoveTree(const char* path) {
    if (path[0] == '\0')
        return 1;
    char pattern[kPathSize];
    if (!JoinPath(pattern, sizeof pattern, path, "*.*"))
        return 1;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(pattern, &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            RemoveEntry(path, &entry);
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryA(path);
    return 1;
}
