// Narrow paths that name the same file as their wide form, for a launcher that works in the ANSI
// code page while folders may be named in any script.
#pragma once
#include <cstddef>

// Writes into `out` a narrow path naming the same file or folder as `wide`: `wide` itself in the
// ANSI code page where that spells every character of it, else its short (8.3) form, which is
// plain ASCII. Returns 0, with `out` empty, where there is neither (a name in another script on a
// volume without short names, or one that does not exist yet) or it does not fit: a look-alike
// that names another folder is never made. `wide` is at most a path buffer long.
int NarrowPathOf(char* out, size_t size, const wchar_t* wide);
