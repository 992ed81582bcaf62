// Looking up package tags in the program file's stamp and as files.
#include "launcher/tags.h"

#include <windows.h>

#include "launcher/launcher.h"
#include "launcher/stamp.h"

int StampHasTag(const char* name) {
    HANDLE file = CreateFileA(ProgramPath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD high = 0;
    DWORD low = GetFileSize(file, &high);
    int ok = !(low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR);
    StampRange range = StampWindowOf(((uint64_t)high << 32) | low);
    if (ok) {
        LONG offsetHigh = (LONG)(range.offset >> 32);
        DWORD at = SetFilePointer(file, (LONG)(DWORD)range.offset, &offsetHigh, FILE_BEGIN);
        ok = !(at == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
    }
    char window[kStampWindow + 1];
    DWORD got = 0;
    if (ok)
        ok = ReadFile(file, window, (DWORD)range.length, &got, NULL) && got == range.length;
    CloseHandle(file);
    return ok ? StampWindowHasTag(window, got, name) : 0;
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
    return StampHasTag(name) ? 1 : FileExists(name);
}
