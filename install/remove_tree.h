// Removing a directory tree whole, depth first.
#pragma once

// Virus scanners, indexers and backup agents open fresh files for a moment, and a process lets go
// of its current directory a moment after its primary thread ended: what is in use is tried again
// this often and this many times, at least 3 s in all, in short sleeps, before it is left for a
// later launch.
constexpr unsigned kRemovalRetrySleepMs = 100;
constexpr int kRemovalRetries = 30;

// Removes everything under `path` and `path` itself as far as the platform allows; does nothing
// for an empty path. Entries are reached through the wide calls, so names the ANSI code page
// cannot spell and paths of any length are removed too. Read-only, hidden and system attributes
// of a file are cleared before it is deleted. A link (any entry with the reparse-point attribute)
// is never entered, changed or deleted, so nothing outside the tree is touched; it stays, and so
// do the directories above it. What cannot be removed at once (a file another process holds for
// a moment) is tried again for a few seconds; what is left after that stays. Nothing is
// reported; returns 1.
int RemoveTree(const char* path);
