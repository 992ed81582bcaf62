// The pin check: each pinned file is opened once, hashed through that handle and kept open
// until the extraction has ended, so the bytes checked are the bytes the extraction gets.
#include "install/pins.h"

#include "launcher/boxes.h"
#include "launcher/log.h"
#include "launcher/text.h"
#include "platform/late_calls.h"

extern const PinRecord kPinRecord; // install/pin_record.cpp

// Reads are this large: few calls on a large package, and in .bss, so no bytes of the file.
static unsigned char Chunk[64 * 1024];

// Hashes the rest of `file` into `digest`; returns the platform's error code, 0 when all was read.
static DWORD HashFile(HANDLE file, unsigned char* digest) {
    Sha256 hash;
    Sha256Start(&hash);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, Chunk, sizeof Chunk, &got, NULL)) {
            DWORD error = GetLastError();
            return error != 0 ? error : ERROR_READ_FAULT;
        }
        if (got == 0)
            break; // the end of the file
        Sha256Add(&hash, Chunk, got);
    }
    Sha256End(&hash, digest);
    return 0;
}

// Each hold is released once, so nothing is set back to NULL; a file not held is not closed
// (closing NULL raises an exception where strict handle checks are on).
void ReleasePinnedFiles(PinnedFiles* files) {
    for (size_t i = 0; i < kPinnedFileCount; i++) {
        if (files->held[i] != NULL)
            CloseHandle(files->held[i]);
    }
}

int HoldPinnedFiles(PinnedFiles* files, const char* sourceDir) {
    for (size_t i = 0; i < kPinnedFileCount; i++)
        files->held[i] = NULL;
    // The log says which of the two a run was: an administrator reads there whether the package
    // vouched for its files. A failure is logged by its debug box, which names the file.
    if (!PinsSet(&kPinRecord)) {
        Log("pins: none");
        return 1;
    }
    // The processor's SHA instructions where the system keeps the SSE registers: Windows 2000 and
    // later say so here; NT 4.0 does not keep them (and is asked by name, for safety's sake).
    auto featurePresent = LATE_CALL("kernel32.dll", IsProcessorFeaturePresent);
    Sha256AllowShaInstructions(featurePresent != NULL &&
                               featurePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE));
    for (size_t i = 0; i < kPinnedFileCount; i++) {
        const char* name = kPinnedFiles[i];
        char path[kPathSize];
        DWORD error = ERROR_FILENAME_EXCED_RANGE;
        const char* why = " cannot be read for its check";
        if (JoinPath(path, sizeof path, sourceDir, name)) {
            // No write or delete sharing: from here until the extraction has ended, the file
            // cannot be changed, replaced or renamed.
            HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, NULL);
            error = GetLastError();
            if (file != INVALID_HANDLE_VALUE) {
                files->held[i] = file;
                unsigned char digest[kSha256Size];
                error = HashFile(file, digest);
                if (error == 0 && SameDigest(digest, kPinRecord.digest[i]))
                    continue;
                if (error == 0)
                    why = " does not match the launcher's pin";
            }
        }
        char text[128];
        TextBuf message;
        TextStart(&message, text, sizeof text);
        TextAdd(&message, name);
        TextAdd(&message, why);
        TextAdd(&message, "; nothing was installed.");
        TextEnd(&message);
        DebugBoxCode(text, error);
        ReleasePinnedFiles(files);
        return 0;
    }
    Log("pins: both files match");
    return 1;
}
