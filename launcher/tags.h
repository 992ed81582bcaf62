// Package tags: names stamped into the tail of the program file, or files beside it.
#pragma once

// 1 when `name` is stamped into the last 256 bytes of the program file (case-sensitive substring);
// 0 otherwise, also when the file cannot be opened or read whole.
int StampHasTag(const char* name);

// 1 when a directory listing of exactly `name` (relative to the current directory, wildcards as the
// platform has them) yields an entry, file or directory; else 0.
int FileExists(const char* name);

// 1 when the tag is stamped, else whether a file of that name exists in the current directory.
int HasTag(const char* name);
