// Folders, path kinds, file sizes and replacing files on POSIX systems.
#include "tools/pkgtool/fs.h"

#include "tools/pkgtool/fs_platform.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

// stat follows symbolic links, so a link reports its target's kind and a dangling link counts as
// missing. Anything that is neither a folder nor a regular file (a device, pipe or socket) is
// kPathOther.
PathKind KindOf(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return kPathMissing;
    if (S_ISDIR(info.st_mode))
        return kPathFolder;
    return S_ISREG(info.st_mode) ? kPathFile : kPathOther;
}

// Appends to `entries` without clearing it, and returns 0 only when the folder cannot be opened.
// Each entry's kind comes from its own stat of the joined path, so entries follow links just as
// KindOf does.
int ReadFolder(const std::string& folder, std::vector<FolderEntry>* entries) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        entries->push_back(FolderEntry{name, KindOf(PathInFolder(folder, name))});
    }
    closedir(dir);
    return 1;
}

int MakeOneFolder(const std::string& path) {
    // Creates only the last component of `path`. The process umask narrows the 0777 mode.
    return mkdir(path.c_str(), 0777) == 0 ? 1 : 0;
}

int RemoveFolder(const std::string& path) {
    return rmdir(path.c_str()) == 0 ? 1 : 0;
}

int MoveFileOver(const std::string& from, const std::string& to) {
    // rename replaces an existing `to` in one step, but fails when the two paths lie on different
    // file systems.
    return rename(from.c_str(), to.c_str()) == 0 ? 1 : 0;
}

int FullPath(const std::string& path, std::string* full) {
    // With a null buffer, realpath allocates the result with malloc, hence the free. It fails when
    // any component of the path does not exist.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return 0;
    *full = resolved;
    free(resolved);
    return 1;
}

int FileSizeOf(const std::string& path, uint64_t* size) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return 0;
    *size = (uint64_t)info.st_size;
    return 1;
}

int SeekTo(FILE* file, uint64_t offset) {
    return fseeko(file, (off_t)offset, SEEK_SET) == 0;
}

int CutFile(FILE* file, uint64_t size) {
    // The flush writes out buffered data first, so that none of it lands past the new end after
    // the cut.
    if (fflush(file) != 0)
        return 0;
    return ftruncate(fileno(file), (off_t)size) == 0;
}

char SeparatorAfter(const std::string&) {
    return '/';
}
