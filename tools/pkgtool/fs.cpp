// Folders, path kinds, file times and paths: the part that is the same on every platform, over the
// system calls of fs_posix.cpp or fs_win32.cpp.
#include "tools/pkgtool/fs.h"

#include "tools/pkgtool/fs_platform.h"

#include <algorithm>
#include <sys/stat.h>

int ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
    entries->clear();
    if (!ReadFolder(folder, entries))
        return 0;
    // Sorting with std::string's < makes the order byte for byte and the same on every system:
    // "Zeta" comes before "alpha".
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return 1;
}

int MakeFolderAndParents(const std::string& path) {
    PathKind kind = KindOf(path);
    // An existing path succeeds only if it is a folder; a file already there fails.
    if (kind != kPathMissing)
        return kind == kPathFolder;
    size_t cut = path.find_last_of("/\\");
    // This steps back over a run of separators, so the parent of "a//b" is "a": the cut moves from
    // index 2 to 1.
    while (cut != std::string::npos && cut > 0 && (path[cut - 1] == '/' || path[cut - 1] == '\\'))
        cut--;
    if (cut != std::string::npos && cut > 0) {
        std::string parent = path.substr(0, cut);
        // A parent such as "C:" in "C:\x" is a drive and is not created; a cut at 0, as in "/x",
        // leaves no parent to make.
        bool driveRoot = parent.size() == 2 && parent[1] == ':';
        if (!driveRoot && !MakeFolderAndParents(parent))
            return 0;
    }
    // The result of MakeOneFolder is ignored; success is judged by what is there afterwards, so a
    // folder that appeared some other way also counts.
    MakeOneFolder(path);
    return KindOf(path) == kPathFolder;
}

int ModifiedTime(const std::string& path, struct tm* local) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return 0;
    time_t when = info.st_mtime;
    // localtime returns shared storage, so the fields are copied out before returning.
    struct tm* broken = localtime(&when);
    if (broken == nullptr)
        return 0;
    *local = *broken;
    return 1;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    char last = folder.back();
    if (last == '/' || last == '\\')
        return folder + name;
    return folder + SeparatorAfter(folder) + name;
}

int SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        // Only ASCII A–Z are folded; other bytes, including those of non-ASCII names, must match
        // exactly.
        if (x >= 'A' && x <= 'Z')
            x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (char)(y - 'A' + 'a');
        if (x != y)
            return 0;
    }
    return 1;
}
