// Where the package is extracted: a directory the caller named, or a temporary one of the
// launcher's.
#pragma once
#include <cstddef>
#include <string_view>

// How many names the launcher tries for a fresh temporary work directory: "QUORVALE", then
// "QUORVALE.1" and up.
constexpr unsigned kTemporaryNames = 100;

// Returns 1 when the -d value names no directory (empty, or nothing but double quotes): the
// launcher then works in a temporary directory of its own and removes it at the end.
int WantsTemporaryWorkDir(std::wstring_view outputValue);

// What NamedWorkDir returns when the -d value names no folder: nothing but spaces, dots and
// double quotes (-d" "), which Windows reads as the folder above, so the package would land in
// the root of C:.
constexpr int kNoNamedDir = -1;

// Forms the work directory named by the -d value: the value without its double-quote characters
// (a quote cannot stand in a Windows path) and without the spaces and dots that end it, put under
// "C:\" when it holds no colon. Windows drops those spaces and dots itself (C:\Out. and "C:\Out "
// open C:\Out), so the extraction tool, given the value, would write where the launcher's own
// paths do not look; a last component that is "." or ".." keeps its dots, since they name a
// folder (C:\Out\.. is C:\). Returns 1 when formed; 0, with `out` empty, when it does not fit;
// kNoNamedDir, with `out` empty, when nothing of the value is left.
int NamedWorkDir(wchar_t* out, size_t size, std::wstring_view outputValue);

// The length of the root of an absolute path: "C:\" (3) or "\\server\share\" (up to and with
// the backslash after the share name, or the whole path when there is none); 0 for any other
// path. The folders above a work directory are created from there down.
size_t PathRootLength(std::wstring_view path);

// Forms temporary work directory name number `attempt` under `tempPath` (which ends in a
// backslash): "QUORVALE" for attempt 0, "QUORVALE.<attempt>" after. Returns 0 when it does not fit.
int TemporaryWorkDir(char* out, size_t size, std::string_view tempPath, unsigned attempt);
