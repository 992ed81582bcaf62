// Folders, path kinds, file sizes and times, replacing files: the same calls on every platform,
// made portably in fs.cpp over the system calls of fs_posix.cpp or fs_win32.cpp.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

enum PathKind { kPathMissing, kPathFile, kPathFolder, kPathOther };

// What `path` is, following links.
PathKind KindOf(const std::string& path);

struct FolderEntry {
    std::string name;
    PathKind kind;
};

// Lists `folder` without "." and "..", sorted by name byte for byte. Returns 0 when the folder
// cannot be read.
int ListFolder(const std::string& folder, std::vector<FolderEntry>* entries);

// Creates `path` and any missing parent folders. Returns 1 when `path` is a folder afterwards,
// also when it was one already.
int MakeFolderAndParents(const std::string& path);

// Removes an empty folder. Returns 1 on success.
int RemoveFolder(const std::string& path);

// Renames `from` to `to`, replacing a file already at `to`. Returns 1 on success.
int MoveFileOver(const std::string& from, const std::string& to);

// The absolute form of an existing path, without "." or ".." parts or links where the system
// resolves them. Returns 0 when it cannot be worked out.
int FullPath(const std::string& path, std::string* full);

// The size of the file at `path`. Returns 0 when it cannot be read.
int FileSizeOf(const std::string& path, uint64_t* size);

// The local time at which `path` was last modified. Returns 0 when it cannot be read.
int ModifiedTime(const std::string& path, struct tm* local);

// Moves the position of `file` to `offset` bytes from its start, beyond 2 GiB too. 1 on success.
int SeekTo(FILE* file, uint64_t offset);

// Cuts the open `file` to `size` bytes. Returns 1 on success.
int CutFile(FILE* file, uint64_t size);

// The path of `name` in `folder`, of any length: `folder` and `name` joined with '/' on POSIX
// systems; on Windows with the separator `folder` already uses ('\\' when it has none), so that
// printed paths keep one style. No separator is added after one `folder` ends with, and an empty
// `folder` gives `name` alone.
std::string PathInFolder(const std::string& folder, const std::string& name);

// 1 when `a` and `b` are equal with ASCII letters compared case-insensitively, as Windows compares
// the file names that matter here.
int SameNameIgnoringCase(const std::string& a, const std::string& b);
