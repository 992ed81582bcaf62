// The launcher's temporary work folder: fresh, private, and never one that another launch uses.
//
// How its life fits together, and where each part lives:
// - The name (here, temp_folder.cpp; names from work_dir.*): "QUORVALE", "QUORVALE.1" ... under
//   the temporary-files path. Launches take a name, and remove their folders, one at a time under
//   a named lock ("QuorvaleTemporaryFolder"), so no launch clears or extracts into a folder another
//   launch is between creating and holding, or between finding unused and removing.
// - The descriptor (private_acl.*): the folder is created with one that names this user as owner
//   and lets in only this user, SYSTEM and Administrators, so no other user can put anything in it.
// - The hold (here): the folder is opened without delete sharing as soon as it exists, and every
//   child gets a copy of that handle (runner.*); while any copy is open the folder cannot be
//   removed, and it counts as in use.
// - The job (children_job.*): the launcher joins a job, so processes its installer starts are
//   counted too; when the wait for them runs out, each gets its own copy of the hold.
// - The removal (remove_tree.*): at the end, under the lock, only when no child may still run;
//   through handles, never following a link. What stays (in use, or not removable) is a leftover.
// - Leftovers (leftover.*, remove_tree.*): a later launch clears a name's folder only when its
//   descriptor says a launch of this account made it and nobody uses it; anything else at a name
//   is passed over untouched and the next name is taken.
#pragma once
#include <windows.h>

#include "launcher/sizes.h"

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
