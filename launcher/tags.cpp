// Looking up package tags in the program file's stamp and as files.
#include "launcher/tags.h"

#include <windows.h>

#include "launcher/boxes.h"
#include "launcher/log.h"
#include "launcher/stamp.h"

// The window read at start-up, searched for every tag after.
static char Stamp[kStampWindow + 1];
static size_t StampLength;

int ReadStamp(unsigned long* error) {
    HANDLE file = CreateFileA(ProgramPath, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return 0;
    }
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    int ok = !(low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR);
    StampRange range = StampWindowOf(((uint64_t)high << 32) | low);
    if (ok) {
        LONG offsetHigh = (LONG)(range.offset >> 32);
        DWORD at = SetFilePointer(file, (LONG)(DWORD)range.offset, &offsetHigh, FILE_BEGIN);
        ok = !(at == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
    }
    DWORD got = 0;
    if (ok)
        ok = ReadFile(file, Stamp, (DWORD)range.length, &got, NULL);
    *error = ok ? 0 : GetLastError();
    // A short read has no error code of its own: the file shrank under the launcher.
    if (ok && got != range.length) {
        ok = 0;
        *error = ERROR_HANDLE_EOF;
    }
    CloseHandle(file);
    StampLength = ok ? got : 0;
    return ok;
}

int StampHasTag(const char* name) {
    // The search marks the window's zero bytes and terminates it, so a second search of the same
    // window sees the same text.
    return StampWindowHasTag(Stamp, StampLength, name);
}

int FileExists(const char* name) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(name, &entry);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(find);
    return 1;
}

int HasTag(const char* name) {
    int stamped = StampHasTag(name);
    int found = stamped || FileExists(name);
    Log("tag %s %s", name, stamped ? "stamped" : found ? "found as a file" : "not found");
    return found;
}
