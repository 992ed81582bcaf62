// The launcher's temporary work folder: fresh, private, and never one that another launch uses.
#pragma once
#include <windows.h>

#include "launcher/launcher.h"

struct TemporaryFolder {
    char path[kPathSize];
    HANDLE hold; // open on the folder while the launcher runs: marks the folder as in use
    DWORD error; // when none was made: the platform's code of the step that failed (of the last
                 // name tried), 0 where the step sets none
};

// Makes the work folder under the temporary-files path, creating that path's missing folders
// first. It is the first of "QUORVALE", "QUORVALE.1" ... that is either free or a leftover of this
// account's launches (owned by this user, with the private descriptor) that no process uses and
// that goes whole at once; anything else at a name (another user's folder, a link, a file, a
// folder in use, a leftover that cannot go) is passed over untouched. It is created by this call
// with the private descriptor, so nothing in it was put there by anyone else. The caller hands
// `hold` to every child, so the folder counts as in use for as long as one of them runs. Returns
// 1, or 0 with the reason in *why and folder->error when no folder was made.
int MakeTemporaryFolder(TemporaryFolder* folder, const char** why);

// Ends the hold and removes the folder, unless a child may still run (`childMayRun`) or a process
// still holds the folder (a child that outlived its wait, or one it started there): the folder
// then stays, and a later launch clears it once nobody uses it.
void ReleaseTemporaryFolder(TemporaryFolder* folder, int childMayRun);
