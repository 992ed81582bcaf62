// Choosing, creating, holding and removing the temporary work folder.
#include "install/temp_folder.h"

#include "install/private_acl.h"
#include "install/remove_tree.h"
#include "install/runner.h"
#include "install/work_dir.h"
#include "launcher/faults.h"
#include "launcher/narrow_path.h"
#include "launcher/text.h"

// How long a launch waits for another one to take its folder name or remove its folder: clearing
// a big leftover, or removing a folder with a file still held for a moment, takes seconds, and
// nothing else happens under the lock.
static const DWORD kNameLockWaitMs = 30000;

// Launches take their names, and remove their folders, one at a time: between creating a folder
// and holding it, or between finding a folder unused and removing it, another launch would see an
// unused folder and clear it, or create and extract into the path that is being removed. A launch
// that ended while holding the lock gives it up (WAIT_ABANDONED); a lock held too long is gone
// around, not waited for.
static HANDLE TakeNameLock() {
    HANDLE lock = CreateMutexA(NULL, FALSE, "QuorvaleTemporaryFolder");
    if (lock != NULL)
        WaitForSingleObject(lock, kNameLockWaitMs);
    return lock;
}

static void GiveNameLock(HANDLE lock) {
    if (lock != NULL) {
        ReleaseMutex(lock);
        CloseHandle(lock);
    }
}

// The attributes of the entry standing at `path` itself, as a listing shows them (a link keeps its
// reparse-point bit instead of showing its target's); 0 when there is none.
static DWORD EntryAttributes(const char* path) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(path, &entry);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(find);
    return entry.dwFileAttributes;
}

// 1 when no process has the folder open: every process keeps its current directory open, and
// every launcher holds its work folder and hands the hold to its children, so an open that shares
// nothing fails (sharing violation) while any of them runs.
static int NobodyUses(const char* path) {
    HANDLE folder = CreateFileA(path, DELETE | FILE_LIST_DIRECTORY, 0, NULL, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (folder == INVALID_HANDLE_VALUE)
        return 0;
    CloseHandle(folder);
    return 1;
}

// 1 when no process has the folder open, or lets go of it within the retries: the installer's
// process, or its console, still has it as current directory for a moment after the wait for the
// installer ended.
static int NobodyUsesSoon(const char* path) {
    for (int tries = 0; !NobodyUses(path); tries++) {
        if (tries == kRemovalRetries)
            return 0;
        Sleep(kRemovalRetrySleepMs);
    }
    return 1;
}

// Creates the folders of the temporary-files path that do not exist, from its root down; the
// path ends in a backslash, so its last folder is created too. Wide, so that a folder named in
// another script is created under its own name and has a short name afterwards. Failures show
// later, when the path has no usable name or the work folder cannot be created.
static void CreateParents(wchar_t* tempPath) {
    for (size_t at = PathRootLength(tempPath); tempPath[at] != L'\0'; at++) {
        if (tempPath[at] != L'\\')
            continue;
        tempPath[at] = L'\0';
        CreateDirectoryW(tempPath, NULL);
        tempPath[at] = L'\\';
    }
}

// Finds, clears if need be, creates and holds a folder; see MakeTemporaryFolder.
static int TakeFreshName(TemporaryFolder* folder, const char* tempPath,
                         SECURITY_ATTRIBUTES* attributes) {
    for (unsigned attempt = 0; attempt < kTemporaryNames; attempt++) {
        if (!TemporaryWorkDir(folder->path, sizeof folder->path, tempPath, attempt)) {
            folder->error = ERROR_FILENAME_EXCED_RANGE;
            break;
        }
        DWORD existing = EntryAttributes(folder->path);
        if (existing != 0) {
            // Only a real folder that nobody uses is cleared: a link is never followed, and a
            // folder in use may belong to an installer that is still running.
            if (!(existing & FILE_ATTRIBUTE_DIRECTORY) ||
                (existing & FILE_ATTRIBUTE_REPARSE_POINT) || !NobodyUses(folder->path))
                continue;
            RemoveTree(folder->path);
        }
        // Created here and now: whatever it holds later was extracted by this launch.
        if (!CreateDirectoryA(folder->path, attributes)) {
            folder->error = GetLastError();
            continue;
        }
        // The test build can widen the gap between creating and holding the folder, to prove
        // that no other launch clears a folder in that gap.
        if (FaultPlanted("slow-hold"))
            Sleep(500);
        folder->hold =
            CreateFileA(folder->path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
        if (folder->hold == INVALID_HANDLE_VALUE) {
            folder->error = GetLastError();
            RemoveDirectoryA(folder->path);
            continue;
        }
        return 1;
    }
    folder->path[0] = '\0';
    return 0;
}

int MakeTemporaryFolder(TemporaryFolder* folder, const char** why) {
    folder->path[0] = '\0';
    folder->hold = INVALID_HANDLE_VALUE;
    folder->error = 0;
    PrivateAcl acl;
    if (!BuildPrivateAcl(&acl)) {
        folder->error = GetLastError();
        *why = "The temporary work directory's permissions could not be set up; nothing was "
               "installed.";
        return 0;
    }
    wchar_t wideTemp[kPathSize];
    DWORD n = GetTempPathW(kPathSize, wideTemp);
    if (n == 0 || n >= kPathSize) {
        folder->error = n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        *why = "The temporary-files path cannot be read whole; nothing was installed.";
        return 0;
    }
    CreateParents(wideTemp);
    // A user name in another script is common in the temporary-files path: the narrow call would
    // give "?" for it, or a look-alike that names a folder nobody asked for.
    char tempPath[kPathSize];
    if (!NarrowPathOf(tempPath, sizeof tempPath, wideTemp)) {
        *why = "The temporary-files path has no name in this system's code page and no short "
               "name; nothing was installed.";
        return 0;
    }
    HANDLE lock = TakeNameLock();
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &acl.descriptor, FALSE};
    int made = TakeFreshName(folder, tempPath, &attributes);
    GiveNameLock(lock);
    if (!made) {
        *why = "No fresh temporary work directory could be created; nothing was installed.";
        return 0;
    }
    return 1;
}

void ReleaseTemporaryFolder(TemporaryFolder* folder, int childMayRun) {
    // Removing the folder under a process that still works in it would delete files it needs.
    HANDLE lock = childMayRun ? NULL : TakeNameLock();
    if (folder->hold != INVALID_HANDLE_VALUE)
        CloseHandle(folder->hold);
    folder->hold = INVALID_HANDLE_VALUE;
    if (!childMayRun && NobodyUsesSoon(folder->path)) {
        // The test build can stop here, to prove that no other launch takes a name meanwhile.
        FaultGate("removal-gate");
        RemoveTree(folder->path);
    }
    GiveNameLock(lock);
}
