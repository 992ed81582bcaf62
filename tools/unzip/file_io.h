// File access for the extractor: what is the same everywhere in file_io.cpp, over POSIX calls on
// Linux (file_io_posix.cpp) or the wide-character Win32 API on Windows (file_io_win32.cpp). Every
// call may be made from several threads at once; the last failure is kept per thread.
#pragma once
#include <cstddef>
#include <cstdint>

// Every path handed to these calls is UTF-8, at most kMaxPath bytes with its terminator; on
// Windows '/' is turned into '\' on the way in.
constexpr size_t kMaxPath = 8192;

struct ArchiveFile {
    intptr_t handle;
    uint64_t size;
};

// Opens an existing regular file for reading. Returns 1, or 0 (see LastErrorText).
int OpenArchiveFile(const char* path, ArchiveFile* file);
// Reads exactly `length` bytes at `offset` of the ArchiveFile `file`; 1 on success, 0 on an I/O
// error or when the file ends first. Fits ArchiveSource::readAt.
int ReadArchiveFile(void* file, uint64_t offset, void* out, size_t length);
void CloseArchiveFile(ArchiveFile* file);

// Turns the target folder given by the user into the prefix of every output path. On Windows
// this is the full path with the \\?\ prefix, so that names are taken literally (no device
// names, no trimming of dots and spaces) and may be long; elsewhere it is the folder as given.
// Trailing separators are dropped unless the folder is a root. Returns 0 when it does not fit.
int MakeOutputRoot(const char* folder, char* out, size_t size);

enum FolderResult { kFolderOk = 0, kFolderParentMissing = 1, kFolderFailed = 2 };
// Creates one folder unless a folder of that name exists already: kFolderOk in both cases.
int MakeFolderIfMissing(const char* path);

enum BelowResult { kBelowCreated = 0, kBelowExisting = 1, kBelowLink = 2, kBelowFailed = 3 };
// Creates one folder below the output root whose parent is known to be sound. When something of
// that name exists already, it is looked at without following it: kBelowExisting for a plain
// folder, kBelowLink for a symbolic link, junction or other reparse point (of any kind), and
// kBelowFailed (see LastErrorText) for anything else or when the creation failed.
int MakeFolderBelow(const char* path);
// 1 when `path` names a link (symbolic link, junction, reparse point), looked at without
// following it; 0 when it is anything else or does not exist.
int IsLink(const char* path);

// What makes a file itself, whatever name it is reached by: the volume and the file's number on
// it.
struct FileIdentity {
    uint64_t volume;
    uint64_t file;
};
// Fills *identity for the existing file `path`; returns 0 when it cannot be had.
int GetFileIdentity(const char* path, FileIdentity* identity);

// A file's modification time: a UTC time when the archive gave one, else the DOS date and time
// read as local time.
struct FileStamp {
    int hasUnixTime;
    int64_t unixTime;
    uint16_t dosDate;
    uint16_t dosTime;
};

struct OutputFile {
    intptr_t handle;
    char tempPath[kMaxPath];
};

// Creates a new empty file under a temporary name in `folder`. Returns 1, or 0 (see
// LastErrorText). `executable` asks for execute permission where the platform has it.
int CreateTempFile(const char* folder, int executable, OutputFile* file);
// Appends to the OutputFile `file`; 1 on success. Fits DataSink::write.
int WriteOutputFile(void* file, const void* data, size_t length);
// Sets the modification time and closes the file, still under its temporary name. Returns 1, or
// 0 (see LastErrorText) after removing the temporary file.
int CloseOutputFile(OutputFile* file, const FileStamp* stamp);
// Renames the closed file to `finalPath`, replacing a file there (a read-only one too). Returns
// 1, or 0 (see LastErrorText) after removing the temporary file.
int PlaceOutputFile(OutputFile* file, const char* finalPath);
// Closes and removes the temporary file.
void DiscardOutputFile(OutputFile* file);
// Removes the closed temporary file.
void RemoveOutputFile(OutputFile* file);
// Removes a folder if it is empty; the last failure is left as it was.
void RemoveEmptyFolder(const char* path);
// Sets a folder's modification time; returns 1 on success.
int SetFolderTime(const char* path, const FileStamp* stamp);

// The system's text for the last failure of the calls above, terminated and cut to fit.
const char* LastErrorText(char* out, size_t size);

// Writes one line (a newline is added) to standard error or standard output.
void PrintError(const char* line);
void PrintInfo(const char* line);
