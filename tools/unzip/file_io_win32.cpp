// File access for the extractor on Windows: the wide-character Win32 API under \\?\ paths, so
// that every name is taken literally.
#include "tools/unzip/file_io.h"

#include <cstring>
#include <windows.h>

#include "tools/unzip/cut_text.h"
#include "tools/unzip/file_io_platform.h"
#include "tools/unzip/utf.h"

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

size_t ReadSome(intptr_t handle, uint64_t offset, void* out, size_t length) {
    OVERLAPPED where = {};
    where.Offset = (DWORD)offset;
    where.OffsetHigh = (DWORD)(offset >> 32);
    DWORD chunk = length > 0x40000000 ? 0x40000000 : (DWORD)length, got = 0;
    if (!ReadFile((HANDLE)handle, out, chunk, &got, &where))
        return 0;
    return got;
}

size_t WriteSome(intptr_t handle, const void* data, size_t length) {
    DWORD chunk = length > 0x40000000 ? 0x40000000 : (DWORD)length, put = 0;
    if (!WriteFile((HANDLE)handle, data, chunk, &put, nullptr))
        return 0;
    return put;
}

int CloseFile(intptr_t handle) {
    return CloseHandle((HANDLE)handle) != 0;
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
    size_t prefixLength = wcslen(prefix), restLength = wcslen(rest);
    if (prefixLength + restLength + 1 > kWidePath)
        return 0;
    memcpy(joined, prefix, prefixLength * sizeof(wchar_t));
    memmove(joined + prefixLength, rest, (restLength + 1) * sizeof(wchar_t));
    return ToUtf8(joined, out, size);
}

// 1 when the attributes are those of something that exists and carry `flag`.
static int HasAttribute(DWORD attributes, DWORD flag) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & flag) != 0;
}

// Creates the folder `path`. Returns 1, or 0 with the failure in *error and in *attributes those
// of what stands at `path` (INVALID_FILE_ATTRIBUTES when nothing does or the path cannot be
// converted). GetFileAttributesW reports a link itself, not its target: a junction or a symbolic
// link to a folder carries FILE_ATTRIBUTE_REPARSE_POINT beside FILE_ATTRIBUTE_DIRECTORY (under
// Wine, a Unix symbolic link to a folder shows as such). NT 4.0 has no reparse points.
static int CreateFolderOrLook(const char* path, DWORD* error, DWORD* attributes) {
    wchar_t wide[kWidePath];
    *attributes = INVALID_FILE_ATTRIBUTES;
    if (!ToWide(path, wide, kWidePath)) {
        *error = GetLastError();
        return 0;
    }
    if (CreateDirectoryW(wide, nullptr))
        return 1;
    *error = GetLastError();
    *attributes = GetFileAttributesW(wide);
    return 0;
}

int MakeFolderIfMissing(const char* path) {
    DWORD error, attributes;
    if (CreateFolderOrLook(path, &error, &attributes) ||
        HasAttribute(attributes, FILE_ATTRIBUTE_DIRECTORY))
        return kFolderOk;
    SetLastError(error);
    return error == ERROR_PATH_NOT_FOUND ? kFolderParentMissing : kFolderFailed;
}

int MakeFolderBelow(const char* path) {
    DWORD error, attributes;
    if (CreateFolderOrLook(path, &error, &attributes))
        return kBelowCreated;
    if (HasAttribute(attributes, FILE_ATTRIBUTE_REPARSE_POINT))
        return kBelowLink;
    if (HasAttribute(attributes, FILE_ATTRIBUTE_DIRECTORY))
        return kBelowExisting;
    SetLastError(error);
    return kBelowFailed;
}

int IsLink(const char* path) {
    wchar_t wide[kWidePath];
    return ToWide(path, wide, kWidePath) &&
           HasAttribute(GetFileAttributesW(wide), FILE_ATTRIBUTE_REPARSE_POINT);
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
    if (stamp->hasUnixTime) {
        uint64_t ticks = (uint64_t)(stamp->unixTime + 11644473600LL) * 10000000u;
        out->dwLowDateTime = (DWORD)ticks;
        out->dwHighDateTime = (DWORD)(ticks >> 32);
        return 1;
    }
    FILETIME local;
    return DosDateTimeToFileTime(stamp->dosDate, stamp->dosTime, &local) &&
           LocalFileTimeToFileTime(&local, out);
}

uint64_t ProcessNumber() {
    return GetCurrentProcessId();
}

static unsigned TempCounter;

unsigned NextTempNumber() {
    return (unsigned)InterlockedIncrement((volatile LONG*)&TempCounter);
}

void SetNameTooLong() {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
}

int CreateNewFile(const char* path, int executable, intptr_t* handle) {
    (void)executable;
    wchar_t wide[kWidePath];
    if (!ToWide(path, wide, kWidePath)) {
        SetNameTooLong();
        return kNewFileFailed;
    }
    HANDLE h =
        CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        *handle = (intptr_t)h;
        return kNewFileCreated;
    }
    return GetLastError() == ERROR_FILE_EXISTS ? kNewFileExists : kNewFileFailed;
}

void SetOpenFileTime(intptr_t handle, const FileStamp* stamp) {
    FILETIME time;
    if (StampToFileTime(stamp, &time))
        SetFileTime((HANDLE)handle, nullptr, nullptr, &time);
}

int RenameOver(const char* from, const char* to) {
    wchar_t wideFrom[kWidePath], wideTo[kWidePath];
    if (!ToWide(from, wideFrom, kWidePath) || !ToWide(to, wideTo, kWidePath))
        return 0;
    if (MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING))
        return 1;
    // A read-only file in the way is replaced all the same.
    DWORD attributes = GetFileAttributesW(wideTo);
    return HasAttribute(attributes, FILE_ATTRIBUTE_READONLY) &&
           !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           SetFileAttributesW(wideTo, attributes & ~FILE_ATTRIBUTE_READONLY) &&
           MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING);
}

void RemoveFileQuietly(const char* path) {
    wchar_t wide[kWidePath];
    DWORD error = GetLastError();
    if (ToWide(path, wide, kWidePath))
        DeleteFileW(wide);
    SetLastError(error);
}

void RemoveEmptyFolder(const char* path) {
    wchar_t wide[kWidePath];
    DWORD error = GetLastError();
    if (ToWide(path, wide, kWidePath))
        RemoveDirectoryW(wide);
    SetLastError(error);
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
        CutText fallback;
        CutTextStart(&fallback, out, size);
        CutTextAdd(&fallback, "system error ");
        CutTextAddNumber(&fallback, error);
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
