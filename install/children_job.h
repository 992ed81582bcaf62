// The job that counts what the installer leaves running: many installers start the real one (a
// second process, an MSI client) and exit at once, and that process still reads the temporary
// folder's files.
#pragma once
#include <windows.h>

// Puts the launcher, and with it every child it starts from now on, in a job of its own: a child
// that asks to break away may, and closing the job (the launcher's exit) ends nobody. NULL where
// this Windows has no job objects (NT 4.0) or the launcher cannot join one (it is in a job already
// and jobs do not nest, Windows 7 and earlier): nothing is counted then, as before.
HANDLE JoinChildrenJob();

// 1 once no process but the launcher is left in `job`, waiting within the wait limit; 0 when some
// still run at the limit, or the job cannot be read.
int ChildrenEnded(HANDLE job);

// Gives every process of `job` but the launcher its own copy of `hold` (the temporary folder's
// open handle), so that the folder counts as in use for as long as any of them runs, also after
// the launcher has ended: for processes the wait ran out on, which the launcher leaves running.
// Processes that cannot be opened, and any past the first 256, get none.
void ShareHoldWithJob(HANDLE job, HANDLE hold);
