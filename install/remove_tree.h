// Removing a directory tree whole, depth first.
#pragma once

// Removes everything under `path` and `path` itself as far as the platform allows; does nothing
// for an empty path. Read-only, hidden and system attributes of a file are cleared before it is
// deleted. A link (any entry with the reparse-point attribute) is never entered, changed or
// deleted, so nothing outside the tree is touched; it stays, and so do the directories above it. A
// directory whose listing pattern or an entry whose path would not fit a path buffer is left as it
// is. Nothing is reported; returns 1.
int RemoveTree(const char* path);
