// Folders, path kinds, file sizes and replacing files on Windows, through the ANSI Win32 calls and
// msvcrt.dll.
#include "tools/pkgtool/fs.h"

#include "tools/pkgtool/fs_platform.h"

#include <windows.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>

PathKind KindOf(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return kPathMissing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kPathFolder : kPathFile;
}

int ReadFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(PathInFolder(folder, "*").c_str(), &found);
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
    return 1;
}

int MakeOneFolder(const std::string& path) {
    return CreateDirectoryA(path.c_str(), nullptr) ? 1 : 0;
}

int RemoveFolder(const std::string& path) {
    return RemoveDirectoryA(path.c_str()) ? 1 : 0;
}

int MoveFileOver(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
}

int FullPath(const std::string& path, std::string* full) {
    char buffer[MAX_PATH * 4];
    if (_fullpath(buffer, path.c_str(), sizeof buffer) == nullptr)
        return 0;
    *full = buffer;
    for (char& c : *full) {
        if (c == '/')
            c = '\\';
    }
    return 1;
}

int FileSizeOf(const std::string& path, uint64_t* size) {
    // _stati64 (64-bit size, 32-bit times) is in every msvcrt.dll, NT 4.0's too; _stat64 came
    // with Windows 2000's and would keep pkgtool.exe from loading on NT 4.0.
    struct _stati64 info;
    if (_stati64(path.c_str(), &info) != 0)
        return 0;
    *size = (uint64_t)info.st_size;
    return 1;
}

int SeekTo(FILE* file, uint64_t offset) {
    return _fseeki64(file, (long long)offset, SEEK_SET) == 0;
}

int CutFile(FILE* file, uint64_t size) {
    if (fflush(file) != 0)
        return 0;
    return _chsize_s(_fileno(file), (long long)size) == 0;
}

char SeparatorAfter(const std::string& folder) {
    // The separator the folder already uses, so that a path shows one style ("C:/pt/out" gives
    // "C:/pt/out/name"); the Windows one when it has none yet.
    size_t cut = folder.find_last_of("/\\");
    return cut != std::string::npos && folder[cut] == '/' ? '/' : '\\';
}
