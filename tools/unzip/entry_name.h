// Turns an entry's stored name into a safe path relative to the target folder, or refuses it.
#pragma once
#include <cstddef>

#include "tools/unzip/zip_reader.h"

// Longest relative path accepted, in UTF-8 bytes with the terminator.
constexpr size_t kMaxEntryPath = 4096;

// Decodes the name, then checks it. The name is UTF-8 when flag bit 11 is set, when an Info-ZIP
// Unicode Path field gives it, or when a Unix host stored valid UTF-8; code page 437 otherwise.
// Refused (returns 0, *why says why): absolute names, drive letters, ".." components, components
// made only of dots and spaces, components ending in a dot or a space, device names (CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, COM1..COM9, LPT1..LPT9, with any extension: "aux.txt", "con .txt"),
// control characters (C0, DEL and C1: U+0000..U+001F and U+007F..U+009F) and the characters
// Windows cannot store in a name (: < > " | ? *), broken UTF-8, names too long for `size`.
// On success (returns 1) `out` holds a terminated path whose components are joined by '/', with
// no empty or "." component and no separator at either end; `/` and `\` both count as separators.
// *isDirectory is 1 when the name ended with a separator; `out` is empty only for a directory
// entry that names the target folder itself.
int MakeEntryPath(const ZipEntry* entry, char* out, size_t size, int* isDirectory,
                  const char** why);

// Text for a message, terminated and cut to fit `size` (then ending in "..."), never inside a
// character or an escape. Bytes that are not valid UTF-8 and the ASCII controls (0x00..0x1F,
// 0x7F) show as \xNN, the byte in hex; the C1 controls and the characters that are invisible or
// reorder text (bidirectional controls such as U+202E, zero-width characters, U+2028, U+2029,
// U+FEFF, tags) show as \u{N}, the code point in hex. Everything else, the backslash included,
// is copied as it is.
void EscapeForMessage(const char* text, size_t length, char* out, size_t size);

// The decoded name for messages, escaped as EscapeForMessage does.
void DisplayEntryName(const ZipEntry* entry, char* out, size_t size);
