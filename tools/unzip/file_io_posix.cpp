// File access for the extractor on POSIX systems.
#include "tools/unzip/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/unzip/cut_text.h"
#include "tools/unzip/file_io_platform.h"

// Only a regular file is accepted: a folder fails with EISDIR and anything else, such as a device
// or a pipe, fails with EINVAL.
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
        // The chosen errno is written after close, so a failure inside close cannot replace it.
        close(fd);
        errno = error;
        return 0;
    }
    file->handle = fd;
    file->size = (uint64_t)info.st_size;
    return 1;
}

size_t ReadSome(intptr_t handle, uint64_t offset, void* out, size_t length) {
    for (;;) {
        // pread carries its own offset, so readers sharing one descriptor never move a shared file
        // position; a signal interruption (EINTR) is retried.
        ssize_t got = pread((int)handle, out, length, (off_t)offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            errno = EIO; // the file shrank under us
        return got > 0 ? (size_t)got : 0;
    }
}

size_t WriteSome(intptr_t handle, const void* data, size_t length) {
    for (;;) {
        ssize_t put = write((int)handle, data, length);
        if (put < 0 && errno == EINTR)
            continue;
        if (put == 0)
            errno = ENOSPC;
        return put > 0 ? (size_t)put : 0;
    }
}

int CloseFile(intptr_t handle) {
    return close((int)handle) == 0;
}

int MakeOutputRoot(const char* folder, char* out, size_t size) {
    size_t length = strlen(folder);
    // Trailing slashes are dropped but a lone "/" is kept: "out//" becomes "out", while "/" stops
    // at length 1.
    while (length > 1 && folder[length - 1] == '/')
        length--;
    // An empty name, or one whose terminator would not fit in `size`, fails with ENAMETOOLONG.
    if (length == 0 || length >= size) {
        errno = ENAMETOOLONG;
        return 0;
    }
    memcpy(out, folder, length);
    out[length] = '\0';
    return 1;
}

int MakeFolderIfMissing(const char* path) {
    if (mkdir(path, 0777) == 0)
        return kFolderOk;
    int error = errno;
    struct stat info;
    // stat follows links, so a link to a folder counts as an existing folder here, unlike in
    // MakeFolderBelow.
    if (error == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode))
        return kFolderOk;
    errno = error;
    // ENOENT tells the caller to create the parent first and try again.
    return error == ENOENT ? kFolderParentMissing : kFolderFailed;
}

int MakeFolderBelow(const char* path) {
    if (mkdir(path, 0777) == 0)
        return kBelowCreated;
    int error = errno;
    struct stat info;
    // lstat reports a link standing at the path instead of following it; any other non-folder
    // becomes ENOTDIR.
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
    // The device and inode identify the file a path finally reaches, whatever links lead there.
    identity->volume = (uint64_t)info.st_dev;
    identity->file = (uint64_t)info.st_ino;
    return 1;
}

static int StampToTimespec(const FileStamp* stamp, struct timespec* out) {
    if (stamp->hasUnixTime) {
        out->tv_sec = (time_t)stamp->unixTime;
    } else {
        struct tm local = {};
        // The date holds years since 1980 from bit 9, the month in bits 5..8 and the day in bits
        // 0..4, with tm_year counted from 1900.
        local.tm_year = (stamp->dosDate >> 9) + 80;
        local.tm_mon = ((stamp->dosDate >> 5) & 15) - 1;
        local.tm_mday = stamp->dosDate & 31;
        local.tm_hour = stamp->dosTime >> 11;
        local.tm_min = (stamp->dosTime >> 5) & 63;
        // The time holds halved seconds: dosTime 0x6C2F gives hour 13, minute 33 and second 15*2 =
        // 30.
        local.tm_sec = (stamp->dosTime & 31) * 2;
        // The DOS fields are local time, so mktime is left to decide whether daylight saving
        // applies.
        local.tm_isdst = -1;
        out->tv_sec = mktime(&local);
        if (out->tv_sec == (time_t)-1)
            return 0;
    }
    out->tv_nsec = 0;
    return 1;
}

uint64_t ProcessNumber() {
    return (uint64_t)getpid();
}

static unsigned TempCounter;

unsigned NextTempNumber() {
    // The counter starts at 0 and fetch_add returns the old value; relaxed order is enough because
    // only distinct numbers matter.
    return __atomic_fetch_add(&TempCounter, 1u, __ATOMIC_RELAXED);
}

void SetNameTooLong() {
    errno = ENAMETOOLONG;
}

int CreateNewFile(const char* path, int executable, intptr_t* handle) {
    // O_EXCL makes any existing name, a link included, fail with EEXIST; the umask further trims
    // the mode.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, executable ? 0777 : 0666);
    if (fd >= 0) {
        *handle = fd;
        return kNewFileCreated;
    }
    return errno == EEXIST ? kNewFileExists : kNewFileFailed;
}

void SetOpenFileTime(intptr_t handle, const FileStamp* stamp) {
    struct timespec times[2];
    if (StampToTimespec(stamp, &times[1])) {
        // futimens takes the access time first; both times get the stamp, and a failure is
        // ignored.
        times[0] = times[1];
        futimens((int)handle, times);
    }
}

int RenameOver(const char* from, const char* to) {
    return rename(from, to) == 0;
}

void RemoveFileQuietly(const char* path) {
    // errno is saved so the failure that led here stays the one reported.
    int error = errno;
    unlink(path);
    errno = error;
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
    CutText text;
    CutTextStart(&text, out, size);
    // The message is cut to `size` by CutText.
    CutTextAdd(&text, strerror(errno));
    return out;
}

void PrintError(const char* line) {
    fprintf(stderr, "%s\n", line);
}
void PrintInfo(const char* line) {
    fprintf(stdout, "%s\n", line);
}
