// The system calls behind fs.cpp's portable functions: one file of them for each platform
// (fs_posix.cpp, fs_win32.cpp), chosen by CMakeLists.txt.
#pragma once
#include "tools/pkgtool/fs.h"

#include <string>
#include <vector>

// Appends the entries of `folder` without "." and "..", in the order the system gives them.
// Returns 0 when the folder cannot be read.
int ReadFolder(const std::string& folder, std::vector<FolderEntry>* entries);

// Creates the one folder `path`, whose parent exists. Returns 1 on success.
int MakeOneFolder(const std::string& path);

// The separator PathInFolder puts between `folder` and a name: '/' on POSIX systems; on Windows the
// one `folder` already uses, '\\' when it has none.
char SeparatorAfter(const std::string& folder);
