// File access for the extractor on POSIX systems.
#include "tools/unzip/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/unzip/temp_name.h"
#include "tools/unzip/text.h"

static unsigned TempCounter;

// Workers create files at the same time: each takes a number of its own.
static unsigned NextTempNumber() {
    return __atomic_fetch_add(&TempCounter, 1u, __ATOMIC_RELAXED);
}

int OpenArchiveFile(const char* path, ArchiveFile* file) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info;
    int error = 0;
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (error != 0) {
        close(fd);
        errno = error;
        return 0;
    }
    file->handle = fd;
    file->size = (uint64_t)info.st_size;
    return 1;
}

int ReadArchiveFile(void* context, uint64_t offset, void* out, size_t length) {
    ArchiveFile* file = (ArchiveFile*)context;
    char* at = (char*)out;
    while (length > 0) {
        ssize_t got = pread((int)file->handle, at, length, (off_t)offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO; // the file shrank under us
            return 0;
        }
        at += got;
        offset += (uint64_t)got;
        length -= (size_t)got;
    }
    return 1;
}

void CloseArchiveFile(ArchiveFile* file) {
    close((int)file->handle);
}

int MakeOutputRoot(const char* folder, char* out, size_t size) {
    size_t length = strlen(folder);
    while (length > 1 && folder[length - 1] == '/')
        length--;
    if (length == 0 || length >= size) {
        errno = ENAMETOOLONG;
        return 0;
    }
    memcpy(out, folder, length);
    out[length] = '\0';
    return 1;
}

int MakeOneFolder(const char* path) {
    if (mkdir(path, 0777) == 0)
        return kFolderOk;
    int error = errno;
    struct stat info;
    if (error == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode))
        return kFolderOk;
    errno = error;
    return error == ENOENT ? kFolderParentMissing : kFolderFailed;
}

int MakeFolderBelow(const char* path) {
    if (mkdir(path, 0777) == 0)
        return kBelowCreated;
    int error = errno;
    struct stat info;
    if (error == EEXIST && lstat(path, &info) == 0) {
        if (S_ISLNK(info.st_mode))
            return kBelowLink;
        if (S_ISDIR(info.st_mode))
            return kBelowExisting;
        error = ENOTDIR;
    }
    errno = error;
    return kBelowFailed;
}

int IsLink(const char* path) {
    struct stat info;
    return lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

int GetFileIdentity(const char* path, FileIdentity* identity) {
    struct stat info;
    if (stat(path, &info) != 0)
        return 0;
    identity->volume = (uint64_t)info.st_dev;
    identity->file = (uint64_t)info.st_ino;
    return 1;
}

static int StampToTimespec(const FileStamp* stamp, struct timespec* out) {
    if (stamp->hasUnixTime) {
        out->tv_sec = (time_t)stamp->unixTime;
    } else {
        struct tm local = {};
        local.tm_year = (stamp->dosDate >> 9) + 80;
        local.tm_mon = ((stamp->dosDate >> 5) & 15) - 1;
        local.tm_mday = stamp->dosDate & 31;
        local.tm_hour = stamp->dosTime >> 11;
        local.tm_min = (stamp->dosTime >> 5) & 63;
        local.tm_sec = (stamp->dosTime & 31) * 2;
        local.tm_isdst = -1;
        out->tv_sec = mktime(&local);
        if (out->tv_sec == (time_t)-1)
            return 0;
    }
    out->tv_nsec = 0;
    return 1;
}

int CreateTempFile(const char* folder, int executable, OutputFile* file) {
    for (int attempt = 0; attempt < 100; attempt++) {
        if (!TempFileName(file->tempPath, sizeof file->tempPath, folder, (uint64_t)getpid(),
                          NextTempNumber())) {
            errno = ENAMETOOLONG;
            return 0;
        }
        int fd =
            open(file->tempPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, executable ? 0777 : 0666);
        if (fd >= 0) {
            file->handle = fd;
            return 1;
        }
        if (errno != EEXIST)
            return 0;
    }
    return 0;
}

int WriteOutputFile(void* context, const void* data, size_t length) {
    OutputFile* file = (OutputFile*)context;
    const char* at = (const char*)data;
    while (length > 0) {
        ssize_t put = write((int)file->handle, at, length);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            return 0;
        }
        at += put;
        length -= (size_t)put;
    }
    return 1;
}

static void RemoveTemp(OutputFile* file) {
    int error = errno;
    unlink(file->tempPath);
    errno = error;
}

int CloseOutputFile(OutputFile* file, const FileStamp* stamp) {
    struct timespec times[2];
    if (StampToTimespec(stamp, &times[1])) {
        times[0] = times[1];
        futimens((int)file->handle, times);
    }
    if (close((int)file->handle) != 0) {
        RemoveTemp(file);
        return 0;
    }
    return 1;
}

int PlaceOutputFile(OutputFile* file, const char* finalPath) {
    if (rename(file->tempPath, finalPath) != 0) {
        RemoveTemp(file);
        return 0;
    }
    return 1;
}

void DiscardOutputFile(OutputFile* file) {
    close((int)file->handle);
    RemoveTemp(file);
}

void RemoveOutputFile(OutputFile* file) {
    RemoveTemp(file);
}

void RemoveEmptyFolder(const char* path) {
    int error = errno;
    rmdir(path);
    errno = error;
}

int SetFolderTime(const char* path, const FileStamp* stamp) {
    struct timespec times[2];
    if (!StampToTimespec(stamp, &times[1]))
        return 0;
    times[0] = times[1];
    return utimensat(AT_FDCWD, path, times, 0) == 0;
}

const char* LastErrorText(char* out, size_t size) {
    TextBuf text;
    TextStart(&text, out, size);
    TextAdd(&text, strerror(errno));
    return out;
}

void PrintError(const char* line) {
    fprintf(stderr, "%s\n", line);
}
void PrintInfo(const char* line) {
    fprintf(stdout, "%s\n", line);
}
