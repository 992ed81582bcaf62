// Checking package.zip and unzip.exe against the launcher's pins, and holding them until the
// extraction has ended.
#pragma once
#include <windows.h>

#include "launcher/pins.h"

struct PinnedFiles {
    HANDLE held[kPinnedFileCount]; // open while the extraction runs; NULL when not held
};

// When the launcher is pinned: opens package.zip and unzip.exe in `sourceDir` for reading, shared
// for reading only (nobody can write, rename or delete them while they are held), and checks
// each against its pin. Returns 1 with both held until ReleasePinnedFiles when both match; 0,
// holding nothing and having named the file in debug mode, when one cannot be opened or read or
// does not match: nothing may be started then. Unpinned, returns 1 and holds nothing.
int HoldPinnedFiles(PinnedFiles* files, const char* sourceDir);

// Closes what HoldPinnedFiles holds, once.
void ReleasePinnedFiles(PinnedFiles* files);
