// Turns an entry's stored name into a safe path relative to the target folder, or refuses it.
#include "tools/unzip/entry_name.h"

#include <cstdint>
#include <cstring>

#include "tools/unzip/cp437.h"
#include "tools/unzip/utf.h"

static int IsUtf8(const uint8_t* p, size_t length) {
    size_t at = 0;
    while (at < length) {
        size_t step = Utf8Sequence(p + at, length - at);
        if (step == 0)
            return 0;
        at += step;
    }
    return 1;
}

// Decodes the stored name into `out` (not terminated). Returns its length, or SIZE_MAX when it
// does not fit.
static size_t DecodeName(const ZipEntry* entry, char* out, size_t size) {
    const uint8_t* name = entry->name;
    size_t length = entry->nameLength;
    int host = entry->madeBy >> 8;
    int utf8 = (entry->flags & kFlagUtf8) != 0;
    if (!utf8 && entry->unicodeName) {
        name = entry->unicodeName;
        length = entry->unicodeNameLength;
        utf8 = 1;
    }
    // Unix hosts, macOS included, store names as their tools got them: UTF-8 nowadays.
    if (!utf8 && (host == kHostUnix || host == kHostMacOs) && IsUtf8(name, length))
        utf8 = 1;
    if (!utf8)
        return Cp437ToUtf8(name, length, out, size);
    if (length > size)
        return SIZE_MAX;
    memcpy(out, name, length);
    return length;
}

static int Refuse(const char** why, const char* text) {
    *why = text;
    return 0;
}

static int IsSeparator(char c) {
    return c == '/' || c == '\\';
}

static char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c | 0x20) : c;
}

// Compares `length` bytes with a lower-case ASCII word, without regard to case.
static int SameWord(const char* text, size_t length, const char* word) {
    if (strlen(word) != length)
        return 0;
    for (size_t i = 0; i < length; i++)
        if (Lower(text[i]) != word[i])
            return 0;
    return 1;
}

// A component Windows takes for a device: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1..COM9 and
// LPT1..LPT9 (the digit may be a superscript 1, 2 or 3, U+00B9, U+00B2, U+00B3), compared
// without regard to case. Windows looks only at what comes before the first dot, trailing spaces
// removed: "aux.txt", "con .txt" and "nul.tar.gz" are devices too.
static int IsDeviceName(const char* part, size_t length) {
    size_t base = 0;
    while (base < length && part[base] != '.')
        base++;
    while (base > 0 && part[base - 1] == ' ')
        base--;
    static const char* const kWords[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const char* word : kWords)
        if (SameWord(part, base, word))
            return 1;
    if (base < 4 || !(SameWord(part, 3, "com") || SameWord(part, 3, "lpt")))
        return 0;
    const unsigned char* digit = (const unsigned char*)part + 3;
    if (base == 4)
        return digit[0] >= '1' && digit[0] <= '9';
    return base == 5 && digit[0] == 0xC2 &&
           (digit[1] == 0xB9 || digit[1] == 0xB2 || digit[1] == 0xB3);
}

int MakeEntryPath(const ZipEntry* entry, char* out, size_t size, int* isDirectory,
                  const char** why) {
    *isDirectory = 0;
    if (size == 0)
        return Refuse(why, "name too long");
    out[0] = '\0';
    size_t length = DecodeName(entry, out, size - 1);
    if (length == SIZE_MAX)
        return Refuse(why, "name too long");
    if (!IsUtf8((const uint8_t*)out, length))
        return Refuse(why, "name is not valid UTF-8");
    if (length == 0)
        return Refuse(why, "empty name");
    if (IsSeparator(out[0]))
        return Refuse(why, "absolute path");
    char letter = (char)(out[0] | 0x20);
    if (length >= 2 && out[1] == ':' && letter >= 'a' && letter <= 'z')
        return Refuse(why, "drive letter");
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)out[i];
        // C0 controls, DEL, and the C1 controls U+0080..U+009F (0xC2 0x80..0x9F in UTF-8).
        if (c < 0x20 || c == 0x7F ||
            (c == 0xC2 && i + 1 < length && (unsigned char)out[i + 1] <= 0x9F))
            return Refuse(why, "control character in name");
        if (strchr(":<>\"|?*", c))
            return Refuse(why, "character not allowed in a Windows name");
    }
    *isDirectory = IsSeparator(out[length - 1]);

    // Rebuild the path in place, component by component: the output never overtakes the input.
    size_t written = 0, at = 0;
    while (at < length) {
        size_t start = at;
        while (at < length && !IsSeparator(out[at]))
            at++;
        size_t part = at - start;
        at++; // past the separator
        if (part == 0 || (part == 1 && out[start] == '.'))
            continue;
        if (part == 2 && out[start] == '.' && out[start + 1] == '.')
            return Refuse(why, "parent-folder component");
        size_t dots = 0;
        while (dots < part && (out[start + dots] == '.' || out[start + dots] == ' '))
            dots++;
        if (dots == part)
            return Refuse(why, "component made only of dots and spaces");
        // Windows drops a trailing dot or space and opens a device for a device name: the file
        // written would not be the one named.
        char last = out[start + part - 1];
        if (last == '.' || last == ' ')
            return Refuse(why, "component ending in a dot or a space");
        if (IsDeviceName(out + start, part))
            return Refuse(why, "name of a Windows device");
        if (written > 0)
            out[written++] = '/';
        memmove(out + written, out + start, part);
        written += part;
    }
    out[written] = '\0';
    if (written == 0 && !*isDirectory)
        return Refuse(why, "empty name");
    return 1;
}

// Code points shown escaped although they are valid: controls, and characters that are invisible
// or reorder the text around them (bidirectional controls, zero-width characters, line and
// paragraph separators, tags), which could make a message read as something else.
static int Hidden(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x180E ||
           (code >= 0x200B && code <= 0x200F) || (code >= 0x2028 && code <= 0x202E) ||
           (code >= 0x2060 && code <= 0x2069) || code == 0xFEFF ||
           (code >= 0xFFF9 && code <= 0xFFFB) || (code >= 0xE0000 && code <= 0xE007F);
}

static uint32_t CodePoint(const uint8_t* p, size_t length) {
    static const uint8_t kLeadMask[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    uint32_t code = p[0] & kLeadMask[length];
    for (size_t i = 1; i < length; i++)
        code = code << 6 | (p[i] & 0x3F);
    return code;
}

// Writes the escaped text into out[0..limit) as far as whole pieces fit. Returns the length
// written and sets *complete when all of the text went in.
static size_t EscapeUpTo(const uint8_t* text, size_t length, char* out, size_t limit,
                         int* complete) {
    static const char kHex[] = "0123456789ABCDEF";
    size_t written = 0, at = 0;
    while (at < length) {
        char piece[16];
        size_t step = Utf8Sequence(text + at, length - at), pieceLength;
        uint32_t code = step ? CodePoint(text + at, step) : 0;
        if (step == 0 || (step == 1 && Hidden(code))) {
            uint8_t b = text[at];
            piece[0] = '\\', piece[1] = 'x', piece[2] = kHex[b >> 4], piece[3] = kHex[b & 15];
            pieceLength = 4;
            step = 1;
        } else if (Hidden(code)) {
            pieceLength = 0;
            piece[pieceLength++] = '\\';
            piece[pieceLength++] = 'u';
            piece[pieceLength++] = '{';
            int shift = 20;
            while (shift > 4 && ((code >> shift) & 15) == 0)
                shift -= 4;
            for (; shift >= 0; shift -= 4)
                piece[pieceLength++] = kHex[(code >> shift) & 15];
            piece[pieceLength++] = '}';
        } else {
            memcpy(piece, text + at, step);
            pieceLength = step;
        }
        if (pieceLength > limit - written) {
            *complete = 0;
            return written;
        }
        memcpy(out + written, piece, pieceLength);
        written += pieceLength;
        at += step;
    }
    *complete = 1;
    return written;
}

void EscapeForMessage(const char* text, size_t length, char* out, size_t size) {
    if (size == 0)
        return;
    int complete = 0;
    size_t written = EscapeUpTo((const uint8_t*)text, length, out, size - 1, &complete);
    if (!complete && size >= 4) {
        written = EscapeUpTo((const uint8_t*)text, length, out, size - 4, &complete);
        memcpy(out + written, "...", 3);
        written += 3;
    }
    out[written] = '\0';
}

void DisplayEntryName(const ZipEntry* entry, char* out, size_t size) {
    char decoded[kMaxEntryPath];
    size_t length = DecodeName(entry, decoded, sizeof decoded);
    if (length == SIZE_MAX) {
        length = entry->nameLength < sizeof decoded ? entry->nameLength : sizeof decoded;
        memcpy(decoded, entry->name, length);
    }
    EscapeForMessage(decoded, length, out, size);
}
