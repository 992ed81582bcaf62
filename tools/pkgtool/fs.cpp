// Folders, path kinds, file sizes and times, replacing files on POSIX systems and on Windows.
#include "tools/pkgtool/fs.h"

#include <algorithm>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#include <direct.h>
#include <io.h>
#include <stdlib.h>
#else
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#endif

PathKind KindOf(const std::string& path) {
#ifdef _WIN32
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kPathMissing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kPathFolder : kPathFile;
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return kPathMissing;
    if (S_ISDIR(info.st_mode))
        return kPathFolder;
    return S_ISREG(info.st_mode) ? kPathFile : kPathOther;
#endif
}

int ListFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
    entries->clear();
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(JoinPath(folder, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        PathKind kind =
            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kPathFolder : kPathFile;
        entries->push_back(FolderEntry{name, kind});
    } while (FindNextFileA(search, &found));
    FindClose(search);
#else
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        entries->push_back(FolderEntry{name, KindOf(JoinPath(folder, name))});
    }
    closedir(dir);
#endif
    std::sort(entries->begin(), entries->end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return 1;
}

static int MakeOneFolder(const std::string& path) {
#ifdef _WIN32
    return CreateDirectoryA(path.c_str(), nullptr) ? 1 : 0;
#else
    return mkdir(path.c_str(), 0777) == 0 ? 1 : 0;
#endif
}

int MakeFolders(const std::string& path) {
    PathKind kind = KindOf(path);
    if (kind != kPathMissing)
        return kind == kPathFolder;
    size_t cut = path.find_last_of("/\\");
    while (cut != std::string::npos && cut > 0 && (path[cut - 1] == '/' || path[cut - 1] == '\\'))
        cut--;
    if (cut != std::string::npos && cut > 0) {
        std::string parent = path.substr(0, cut);
        bool driveRoot = parent.size() == 2 && parent[1] == ':';
        if (!driveRoot && !MakeFolders(parent))
            return 0;
    }
    MakeOneFolder(path);
    return KindOf(path) == kPathFolder;
}

int RemoveFolder(const std::string& path) {
#ifdef _WIN32
    return RemoveDirectoryA(path.c_str()) ? 1 : 0;
#else
    return rmdir(path.c_str()) == 0 ? 1 : 0;
#endif
}

int MoveFileOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
#else
    return rename(from.c_str(), to.c_str()) == 0 ? 1 : 0;
#endif
}

int FullPath(const std::string& path, std::string* full) {
#ifdef _WIN32
    char buffer[MAX_PATH * 4];
    if (_fullpath(buffer, path.c_str(), sizeof buffer) == nullptr)
        return 0;
    *full = buffer;
    for (char& c : *full) {
        if (c == '/')
            c = '\\';
    }
#else
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return 0;
    *full = resolved;
    free(resolved);
#endif
    return 1;
}

int FileSizeOf(const std::string& path, uint64_t* size) {
#ifdef _WIN32
    // _stati64 (64-bit size, 32-bit times) is in every msvcrt.dll, NT 4.0's too; _stat64 came
    // with Windows 2000's and would keep pkgtool.exe from loading on NT 4.0.
    struct _stati64 info;
    if (_stati64(path.c_str(), &info) != 0)
        return 0;
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return 0;
#endif
    *size = (uint64_t)info.st_size;
    return 1;
}

int ModifiedTime(const std::string& path, struct tm* local) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return 0;
    time_t when = info.st_mtime;
    struct tm* broken = localtime(&when);
    if (broken == nullptr)
        return 0;
    *local = *broken;
    return 1;
}

int SeekTo(FILE* file, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, (long long)offset, SEEK_SET) == 0;
#else
    return fseeko(file, (off_t)offset, SEEK_SET) == 0;
#endif
}

int CutFile(FILE* file, uint64_t size) {
    if (fflush(file) != 0)
        return 0;
#ifdef _WIN32
    return _chsize_s(_fileno(file), (long long)size) == 0;
#else
    return ftruncate(fileno(file), (off_t)size) == 0;
#endif
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    char last = folder.back();
    if (last == '/' || last == '\\')
        return folder + name;
#ifdef _WIN32
    // The separator the folder already uses, so that a path shows one style ("C:/pt/out" gives
    // "C:/pt/out/name"); the Windows one when it has none yet.
    size_t cut = folder.find_last_of("/\\");
    return folder + (cut != std::string::npos && folder[cut] == '/' ? "/" : "\\") + name;
#else
    return folder + "/" + name;
#endif
}

int SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = (char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (char)(y - 'A' + 'a');
        if (x != y)
            return 0;
    }
    return 1;
}
