// Removing a directory tree whole, depth first, through handles.
#pragma once

// Virus scanners, indexers and backup agents open fresh files for a moment, and a process lets go
// of its current directory a moment after its primary thread ended: what is in use is tried again
// this often and this many times, at least 3 s in all, in short sleeps, before it is left for a
// later launch.
constexpr unsigned kRemovalRetrySleepMs = 100;
constexpr int kRemovalRetries = 30;

// What one removal came to.
enum TreeRemoval {
    kTreeGone,  // removed, or nothing stood at the path
    kTreeBusy,  // something is in use (the folder itself, a file held without delete sharing, a
                // file deleted while held and still there): waiting may help
    kTreeStays, // something stays for good, and waiting cannot help: a link, an entry that changed
                // while it was looked at, one that may not be deleted, a file or link at the path
                // itself, a folder that is not this account's private one (kOwnLeftover)
};

// Whose tree it is.
enum TreeOwner {
    kAnyTree,     // the launcher's own folder, made by this run, or a tree a test lays out
    kOwnLeftover, // a folder found at a temporary name: removed only when it is this account's,
                  // with the private permissions (IsPrivateFolder); anything else is not touched
};

// One pass over the tree at `path` (a full path): removes what it can and says what it came to;
// nothing for an empty path. Every entry is reached through a handle of its folder, opened without
// following a link, and checked through a handle of its own before anything is done to it: a link
// is never entered, changed or deleted, not even one put in an entry's place while the removal
// works, so nothing outside the tree is touched. Names are used exactly as the folder lists them,
// of any length and depth (device names and trailing dots or spaces included). Read-only, hidden
// and system attributes are cleared before an entry is deleted. The folder at `path` is opened
// sharing nothing, so a folder any process has open (as current directory, or through the hold
// the launcher gives its children) is left alone as busy.
TreeRemoval RemoveTree(const char* path, TreeOwner owner);

// RemoveTree(path, kAnyTree), tried again while it is busy, kRemovalRetries times at most, every
// kRemovalRetrySleepMs; one pass only when what stays cannot go by waiting.
TreeRemoval RemoveTreeWaiting(const char* path);
