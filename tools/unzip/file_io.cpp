// File access for the extractor: the part that is the same on every platform, over the system
// calls of file_io_posix.cpp or file_io_win32.cpp.
#include "tools/unzip/file_io.h"

#include "tools/unzip/cut_text.h"
#include "tools/unzip/file_io_platform.h"

// Loops because ReadSome may return fewer bytes than asked; a return of 0 (an error or the file's
// end) fails the whole read, so a caller never gets a partly filled buffer.
int ReadArchiveFile(void* context, uint64_t offset, void* out, size_t length) {
    ArchiveFile* file = (ArchiveFile*)context;
    char* at = (char*)out;
    while (length > 0) {
        size_t got = ReadSome(file->handle, offset, at, length);
        if (got == 0)
            return 0;
        at += got;
        offset += got;
        length -= got;
    }
    return 1;
}

void CloseArchiveFile(ArchiveFile* file) {
    CloseFile(file->handle);
}

// Sets `out` to "<folder>/.unz<pid>-<number>.tmp". Returns 0 when it does not fit.
static int TempFileName(char* out, size_t size, const char* folder, uint64_t pid, unsigned number) {
    CutText text;
    CutTextStart(&text, out, size);
    CutTextAdd(&text, folder);
    CutTextAdd(&text, "/.unz");
    CutTextAddNumber(&text, pid);
    CutTextAdd(&text, "-");
    CutTextAddNumber(&text, number);
    CutTextAdd(&text, ".tmp");
    return !text.cut;
}

int CreateTempFile(const char* folder, int executable, OutputFile* file) {
    // Only a name that exists already is retried, with the next number; any other failure returns
    // at once, and 100 taken names in a row also return 0.
    for (int attempt = 0; attempt < 100; attempt++) {
        if (!TempFileName(file->tempPath, sizeof file->tempPath, folder, ProcessNumber(),
                          NextTempNumber())) {
            // Sets the failure LastErrorText reports, as no system call failed here.
            SetNameTooLong();
            return 0;
        }
        int made = CreateNewFile(file->tempPath, executable, &file->handle);
        if (made != kNewFileExists)
            return made == kNewFileCreated;
    }
    return 0;
}

int WriteOutputFile(void* context, const void* data, size_t length) {
    OutputFile* file = (OutputFile*)context;
    const char* at = (const char*)data;
    while (length > 0) {
        size_t put = WriteSome(file->handle, at, length);
        if (put == 0)
            return 0;
        at += put;
        length -= put;
    }
    return 1;
}

int CloseOutputFile(OutputFile* file, const FileStamp* stamp) {
    // Its result is not checked: a time that cannot be set does not fail the file.
    SetOpenFileTime(file->handle, stamp);
    if (!CloseFile(file->handle)) {
        // The handle is gone and the data may be incomplete, so the temporary file is removed
        // here.
        RemoveFileQuietly(file->tempPath);
        return 0;
    }
    return 1;
}

int PlaceOutputFile(OutputFile* file, const char* finalPath) {
    if (!RenameOver(file->tempPath, finalPath)) {
        RemoveFileQuietly(file->tempPath);
        return 0;
    }
    return 1;
}

void DiscardOutputFile(OutputFile* file) {
    CloseFile(file->handle);
    RemoveFileQuietly(file->tempPath);
}

// Leaves the handle alone: only for a file CloseOutputFile already closed, unlike
// DiscardOutputFile.
void RemoveOutputFile(OutputFile* file) {
    RemoveFileQuietly(file->tempPath);
}
