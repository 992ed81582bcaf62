// Platform file access for the extractor: POSIX calls on Linux, the wide-character Win32 API on
// Windows.
#include "file_io.h"

#include <cstring>

#include "text.h"
#include "utf.h"

static unsigned g_temp_counter;

// Sets file->temp_path to "<folder>/.unz<pid>-<n>.tmp" with the next number n. Returns 0 when it
// does not fit.
static int TempName(OutputFile* file, const char* folder, uint64_t pid) {
    TextBuf text;
    TextStart(&text, file->temp_path, sizeof file->temp_path);
    TextAdd(&text, folder);
    TextAdd(&text, "/.unz");
    TextAddNumber(&text, pid);
    TextAdd(&text, "-");
    TextAddNumber(&text, g_temp_counter++);
    TextAdd(&text, ".tmp");
    return !text.cut;
}

#ifdef _WIN32

#include <windows.h>

static const size_t kWidePath = 32768;

static_assert(sizeof(wchar_t) == sizeof(uint16_t), "Windows wide characters are UTF-16 units");

// UTF-8 to UTF-16 with '/' turned into '\'. Returns 0 for broken UTF-8 or a path too long.
static int ToWide(const char* text, wchar_t* out, size_t size) {
    if (!Utf8ToUtf16(text, (uint16_t*)out, size)) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    for (wchar_t* p = out; *p; p++)
        if (*p == L'/')
            *p = L'\\';
    return 1;
}

static int ToUtf8(const wchar_t* text, char* out, size_t size) {
    return Utf16ToUtf8((const uint16_t*)text, out, size);
}

int OpenArchiveFile(const char* path, ArchiveFile* file) {
    wchar_t wide[kWidePath];
    if (!ToWide(path, wide, kWidePath))
        return 0;
    HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    // GetFileSize with its high word, not GetFileSizeEx (Windows 2000): all 32 bits set in the low
    // word is a size like any other unless GetLastError says the call failed.
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(h, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        CloseHandle(h);
        return 0;
    }
    file->handle = (intptr_t)h;
    file->size = (uint64_t)high << 32 | low;
    return 1;
}

int ReadArchiveFile(void* context, uint64_t offset, void* out, size_t length) {
    ArchiveFile* file = (ArchiveFile*)context;
    char* at = (char*)out;
    while (length > 0) {
        OVERLAPPED where = {};
        where.Offset = (DWORD)offset;
        where.OffsetHigh = (DWORD)(offset >> 32);
        DWORD chunk = length > 0x40000000 ? 0x40000000 : (DWORD)length, got = 0;
        if (!ReadFile((HANDLE)file->handle, at, chunk, &got, &where) || got == 0)
            return 0;
        at += got;
        offset += got;
        length -= got;
    }
    return 1;
}

void CloseArchiveFile(ArchiveFile* file) {
    CloseHandle((HANDLE)file->handle);
}

int MakeOutputRoot(const char* folder, char* out, size_t size) {
    wchar_t wide[kWidePath], full[kWidePath];
    if (!ToWide(folder, wide, kWidePath))
        return 0;
    DWORD n = GetFullPathNameW(wide, kWidePath, full, nullptr);
    if (n == 0 || n >= kWidePath)
        return 0;
    // Keep "C:\" and "\\?\C:\" whole; drop any other trailing backslash.
    while (n > 3 && full[n - 1] == L'\\' && full[n - 2] != L':')
        full[--n] = L'\0';
    const wchar_t* prefix = L"\\\\?\\";
    const wchar_t* rest = full;
    if (wcsncmp(full, L"\\\\?\\", 4) == 0 || wcsncmp(full, L"\\\\.\\", 4) == 0) {
        prefix = L"";
    } else if (wcsncmp(full, L"\\\\", 2) == 0) {
        prefix = L"\\\\?\\UNC\\";
        rest = full + 2;
    }
    wchar_t* joined = wide; // reused
    size_t prefix_length = wcslen(prefix), rest_length = wcslen(rest);
    if (prefix_length + rest_length + 1 > kWidePath)
        return 0;
    memcpy(joined, prefix, prefix_length * sizeof(wchar_t));
    memmove(joined + prefix_length, rest, (rest_length + 1) * sizeof(wchar_t));
    return ToUtf8(joined, out, size);
}

int MakeOneFolder(const char* path) {
    wchar_t wide[kWidePath];
    if (!ToWide(path, wide, kWidePath))
        return kFolderFailed;
    if (CreateDirectoryW(wide, nullptr))
        return kFolderOk;
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kFolderOk;
    SetLastError(error);
    return error == ERROR_PATH_NOT_FOUND ? kFolderParentMissing : kFolderFailed;
}

int MakeFolderBelow(const char* path) {
    wchar_t wide[kWidePath];
    if (!ToWide(path, wide, kWidePath))
        return kBelowFailed;
    if (CreateDirectoryW(wide, nullptr))
        return kBelowCreated;
    DWORD error = GetLastError();
    // GetFileAttributesW reports the link itself, not its target: a junction or a symbolic link
    // to a folder carries FILE_ATTRIBUTE_REPARSE_POINT beside FILE_ATTRIBUTE_DIRECTORY (under
    // Wine, a Unix symbolic link to a folder shows as such). NT 4.0 has no reparse points.
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return kBelowLink;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kBelowExisting;
    SetLastError(error);
    return kBelowFailed;
}

int IsLink(const char* path) {
    wchar_t wide[kWidePath];
    if (!ToWide(path, wide, kWidePath))
        return 0;
    DWORD attributes = GetFileAttributesW(wide);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

int GetFileIdentity(const char* path, FileIdentity* identity) {
    wchar_t wide[kWidePath];
    if (!ToWide(path, wide, kWidePath))
        return 0;
    // No access asked for: the file's information can be read while others have it open.
    HANDLE h = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    int ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok)
        return 0;
    identity->volume = info.dwVolumeSerialNumber;
    identity->file = (uint64_t)info.nFileIndexHigh << 32 | info.nFileIndexLow;
    return 1;
}

static int StampToFileTime(const FileStamp* stamp, FILETIME* out) {
    if (stamp->has_unix_time) {
        uint64_t ticks = (uint64_t)(stamp->unix_time + 11644473600LL) * 10000000u;
        out->dwLowDateTime = (DWORD)ticks;
        out->dwHighDateTime = (DWORD)(ticks >> 32);
        return 1;
    }
    FILETIME local;
    return DosDateTimeToFileTime(stamp->dos_date, stamp->dos_time, &local) &&
           LocalFileTimeToFileTime(&local, out);
}

int CreateTempFile(const char* folder, int executable, OutputFile* file) {
    (void)executable;
    wchar_t wide[kWidePath];
    for (int attempt = 0; attempt < 100; attempt++) {
        if (!TempName(file, folder, GetCurrentProcessId()) ||
            !ToWide(file->temp_path, wide, kWidePath)) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        HANDLE h = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            file->handle = (intptr_t)h;
            return 1;
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            return 0;
    }
    return 0;
}

int WriteOutputFile(void* context, const void* data, size_t length) {
    OutputFile* file = (OutputFile*)context;
    const char* at = (const char*)data;
    while (length > 0) {
        DWORD chunk = length > 0x40000000 ? 0x40000000 : (DWORD)length, put = 0;
        if (!WriteFile((HANDLE)file->handle, at, chunk, &put, nullptr) || put == 0)
            return 0;
        at += put;
        length -= put;
    }
    return 1;
}

static void RemoveTemp(OutputFile* file) {
    wchar_t wide[kWidePath];
    DWORD error = GetLastError();
    if (ToWide(file->temp_path, wide, kWidePath))
        DeleteFileW(wide);
    SetLastError(error);
}

int CommitOutputFile(OutputFile* file, const FileStamp* stamp, const char* final_path) {
    FILETIME time;
    if (StampToFileTime(stamp, &time))
        SetFileTime((HANDLE)file->handle, nullptr, nullptr, &time);
    if (!CloseHandle((HANDLE)file->handle)) {
        RemoveTemp(file);
        return 0;
    }
    wchar_t from[kWidePath], to[kWidePath];
    if (!ToWide(file->temp_path, from, kWidePath) || !ToWide(final_path, to, kWidePath)) {
        RemoveTemp(file);
        return 0;
    }
    if (MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING))
        return 1;
    // A read-only file in the way is replaced all the same.
    DWORD attributes = GetFileAttributesW(to);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        SetFileAttributesW(to, attributes & ~FILE_ATTRIBUTE_READONLY) &&
        MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING))
        return 1;
    RemoveTemp(file);
    return 0;
}

void DiscardOutputFile(OutputFile* file) {
    CloseHandle((HANDLE)file->handle);
    RemoveTemp(file);
}

int SetFolderTime(const char* path, const FileStamp* stamp) {
    wchar_t wide[kWidePath];
    FILETIME time;
    if (!ToWide(path, wide, kWidePath) || !StampToFileTime(stamp, &time))
        return 0;
    HANDLE h = CreateFileW(wide, FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int ok = SetFileTime(h, nullptr, nullptr, &time) != 0;
    CloseHandle(h);
    return ok;
}

const char* LastErrorText(char* out, size_t size) {
    DWORD error = GetLastError();
    wchar_t text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, text, 512, nullptr);
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L'.'))
        text[--n] = L'\0';
    if (n == 0 || !ToUtf8(text, out, size)) {
        TextBuf fallback;
        TextStart(&fallback, out, size);
        TextAdd(&fallback, "system error ");
        TextAddNumber(&fallback, error);
    }
    return out;
}

// A console gets the line as UTF-16 so that non-ASCII names show right; a pipe or file gets UTF-8.
static void WriteLine(DWORD which, const char* line) {
    HANDLE h = GetStdHandle(which);
    DWORD mode, put;
    wchar_t wide[2048];
    if (GetConsoleMode(h, &mode) && Utf8ToUtf16(line, (uint16_t*)wide, 2047)) {
        size_t n = wcslen(wide);
        wide[n++] = L'\n';
        WriteConsoleW(h, wide, (DWORD)n, &put, nullptr);
        return;
    }
    WriteFile(h, line, (DWORD)strlen(line), &put, nullptr);
    WriteFile(h, "\r\n", 2, &put, nullptr);
}

void PrintError(const char* line) {
    WriteLine(STD_ERROR_HANDLE, line);
}
void PrintInfo(const char* line) {
    WriteLine(STD_OUTPUT_HANDLE, line);
}

#else

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    if (stamp->has_unix_time) {
        out->tv_sec = (time_t)stamp->unix_time;
    } else {
        struct tm local = {};
        local.tm_year = (stamp->dos_date >> 9) + 80;
        local.tm_mon = ((stamp->dos_date >> 5) & 15) - 1;
        local.tm_mday = stamp->dos_date & 31;
        local.tm_hour = stamp->dos_time >> 11;
        local.tm_min = (stamp->dos_time >> 5) & 63;
        local.tm_sec = (stamp->dos_time & 31) * 2;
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
        if (!TempName(file, folder, (uint64_t)getpid())) {
            errno = ENAMETOOLONG;
            return 0;
        }
        int fd = open(file->temp_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                      executable ? 0777 : 0666);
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
    unlink(file->temp_path);
    errno = error;
}

int CommitOutputFile(OutputFile* file, const FileStamp* stamp, const char* final_path) {
    struct timespec times[2];
    if (StampToTimespec(stamp, &times[1])) {
        times[0] = times[1];
        futimens((int)file->handle, times);
    }
    if (close((int)file->handle) != 0 || rename(file->temp_path, final_path) != 0) {
        RemoveTemp(file);
        return 0;
    }
    return 1;
}

void DiscardOutputFile(OutputFile* file) {
    close((int)file->handle);
    RemoveTemp(file);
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

#endif
