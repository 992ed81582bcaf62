// Choosing, creating, holding and removing the temporary work folder.
#include "install/temp_folder.h"

#include "install/private_acl.h"
#include "install/remove_tree.h"
#include "install/runner.h"
#include "install/work_dir.h"
#include "launcher/faults.h"
#include "launcher/log.h"
#include "launcher/log_text.h"
#include "launcher/tags.h"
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
        // Only a folder of this account's launches that nobody uses is cleared, in one pass: a
        // folder in use may belong to an installer that still runs, anything else at the name
        // is someone else's, and what cannot go at once is not waited for.
        int leftover = FileExists(folder->path);
        TreeRemoval removal = RemoveTree(folder->path, kOwnLeftover);
        if (removal != kTreeGone) {
            Log("passed over %s: %s", folder->path, TreeRemovalMeaning(removal));
            continue;
        }
        if (leftover)
            Log("cleared %s: a leftover of this account's launches that nobody used", folder->path);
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
        Log("temporary work folder created: %s", folder->path);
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
    if (childMayRun) {
        Log("temporary work folder %s kept: a child, or a process it started, may still use it",
            folder->path);
    } else {
        // The test build can stop here, to prove that no other launch takes a name meanwhile.
        FaultGate("removal-gate");
        TreeRemoval removal = RemoveTreeWaiting(folder->path);
        Log("temporary work folder %s %s%s", folder->path,
            removal == kTreeGone ? "removed" : "kept: ",
            removal == kTreeGone ? "" : TreeRemovalMeaning(removal));
    }
    GiveNameLock(lock);
}
