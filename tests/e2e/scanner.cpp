// A virus scanner, for the tree-removal tests: holds one file of a folder the launcher is about to
// remove, until the removal has taken everything else in that folder.
//   scanner <file> <ms> <share> <record>
// Opens <file> (<share> 1: with delete sharing, 0: read sharing only), writes "HELD" to <record>,
// waits (at most 20 s) until every other entry of the file's folder is gone, so that a removal
// has met the held file, writes "OTHERS GONE" (or "OTHERS STAYED:" and their names), holds <ms>
// more, closes the file and writes "RELEASED".
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/e2e/record_line.h"

// The names of the entries other than "." and ".." and `except` the folder holds, each after a
// space.
static std::string OtherEntries(const std::string& folder, const char* except) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &entry);
    std::string names;
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (strcmp(entry.cFileName, ".") && strcmp(entry.cFileName, "..") &&
            _stricmp(entry.cFileName, except))
            names += std::string(" ") + entry.cFileName;
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return names;
}

static int Hold(const char* file, int ms, int share, const char* record) {
    DWORD mode = FILE_SHARE_READ | (share ? FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0);
    HANDLE held = CreateFileA(file, GENERIC_READ, mode, NULL, OPEN_EXISTING, 0, NULL);
    if (held == INVALID_HANDLE_VALUE) {
        AppendLine(record, "NOT HELD " + std::to_string(GetLastError()));
        return 1;
    }
    AppendLine(record, "HELD");
    std::string folder(file, (size_t)(strrchr(file, '\\') - file));
    const char* name = strrchr(file, '\\') + 1;
    std::string others;
    for (int wait = 0; wait < 1000 && !(others = OtherEntries(folder, name)).empty(); wait++)
        Sleep(20);
    if (others.empty()) {
        AppendLine(record, "OTHERS GONE");
    } else {
        // Whether a process still has the folder open, as the launcher checks before removing.
        HANDLE open = CreateFileA(folder.c_str(), DELETE | FILE_LIST_DIRECTORY, 0, NULL,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
        AppendLine(record,
                   "OTHERS STAYED:" + others +
                       (open == INVALID_HANDLE_VALUE ? " (folder in use)" : " (folder unused)"));
        CloseHandle(open);
    }
    Sleep(ms);
    CloseHandle(held);
    AppendLine(record, "RELEASED");
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    return Hold(argv[1], atoi(argv[2]), atoi(argv[3]), argv[4]);
}
