// Package tags: names stamped into the tail of the program file, or files beside it.
#pragma once

// Reads the stamp window (the last 256 bytes) of the program file once, for StampHasTag and
// HasTag, sharing the file with any reader or writer (a scanner may hold it). Returns 1 when it
// was read whole; else 0 with the platform's error code in `*error`: the run must then stop,
// since a stamped tag such as exitcode.tag would be missed and a failure reported as success.
int ReadStamp(unsigned long* error);

// 1 when `name` is in the window ReadStamp read (case-sensitive substring); 0 otherwise, also
// before it was read.
int StampHasTag(const char* name);

// 1 when a directory listing of exactly `name` (relative to the current directory, wildcards as the
// platform has them) yields an entry, file or directory; else 0.
int FileExists(const char* name);

// 1 when the tag is stamped, else whether a file of that name exists in the current directory.
int HasTag(const char* name);
