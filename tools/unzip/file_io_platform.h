// The system calls behind file_io.cpp's portable part: one file of them for each platform
// (file_io_posix.cpp, file_io_win32.cpp), chosen by CMakeLists.txt. Each keeps the failure where
// LastErrorText finds it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tools/unzip/file_io.h"

// Reads up to `length` bytes at `offset` of the open file. Returns how many it read: 0 on an I/O
// error or at the end of the file.
size_t ReadSome(intptr_t handle, uint64_t offset, void* out, size_t length);
// Writes up to `length` bytes at the file's position. Returns how many it wrote, 0 on a failure.
size_t WriteSome(intptr_t handle, const void* data, size_t length);
// Closes a file. Returns 1, or 0 when the system reports a failure.
int CloseFile(intptr_t handle);

// The number of this process, for the temporary names.
uint64_t ProcessNumber();
// Workers create files at the same time: each takes a number of its own.
unsigned NextTempNumber();
// Records "name too long" as the last failure.
void SetNameTooLong();

enum NewFileResult { kNewFileCreated = 0, kNewFileExists = 1, kNewFileFailed = 2 };
// Creates the file `path`, which must not exist yet, for writing; `executable` asks for execute
// permission where the platform has it.
int CreateNewFile(const char* path, int executable, intptr_t* handle);
// Sets the modification time of the open file when the stamp gives a valid one.
void SetOpenFileTime(intptr_t handle, const FileStamp* stamp);
// Renames the file `from` to `to`, replacing a file there (a read-only one too). Returns 1, or 0.
int RenameOver(const char* from, const char* to);
// Removes the file `path`; the last failure is left as it was.
void RemoveFileQuietly(const char* path);
