// Turns an entry's stored name into a safe path relative to the target folder, or refuses it.
#include "entry_name.h"

#include <cstdint>
#include <cstring>

#include "cp437.h"

// Length of the well-formed UTF-8 sequence at `p` (shortest form, no surrogates, at most
// U+10FFFF), or 0 when the bytes there are not one.
static size_t Utf8Sequence(const uint8_t* p, size_t left) {
    uint8_t b = p[0];
    if (b < 0x80)
        return 1;
    size_t length;
    uint32_t code, minimum;
    if ((b & 0xE0) == 0xC0) {
        length = 2, code = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, code = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, code = b & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (size_t i = 1; i < length; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (p[i] & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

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
    size_t length = entry->name_length;
    int host = entry->made_by >> 8;
    int utf8 = (entry->flags & kFlagUtf8) != 0;
    if (!utf8 && entry->unicode_name) {
        name = entry->unicode_name;
        length = entry->unicode_name_length;
        utf8 = 1;
    }
    // Unix hosts (3, and 19 for macOS) store names as their tools got them: UTF-8 nowadays.
    if (!utf8 && (host == 3 || host == 19) && IsUtf8(name, length))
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

int MakeEntryPath(const ZipEntry* entry, char* out, size_t size, int* is_directory,
                  const char** why) {
    *is_directory = 0;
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
        if (c < 0x20)
            return Refuse(why, "control character in name");
        if (strchr(":<>\"|?*", c))
            return Refuse(why, "character not allowed in a Windows name");
    }
    *is_directory = IsSeparator(out[length - 1]);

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
        if (written > 0)
            out[written++] = '/';
        memmove(out + written, out + start, part);
        written += part;
    }
    out[written] = '\0';
    if (written == 0 && !*is_directory)
        return Refuse(why, "empty name");
    return 1;
}

void DisplayEntryName(const ZipEntry* entry, char* out, size_t size) {
    if (size == 0)
        return;
    char decoded[kMaxEntryPath];
    size_t length = DecodeName(entry, decoded, sizeof decoded);
    if (length == SIZE_MAX) {
        length = entry->name_length < sizeof decoded ? entry->name_length : sizeof decoded;
        memcpy(decoded, entry->name, length);
    }
    size_t written = 0, at = 0;
    while (at < length) {
        size_t step = Utf8Sequence((const uint8_t*)decoded + at, length - at);
        int bad = step == 0 || (unsigned char)decoded[at] < 0x20;
        size_t emit = bad ? 1 : step;
        if (emit > size - 1 - written)
            break;
        if (bad)
            out[written] = '?';
        else
            memcpy(out + written, decoded + at, step);
        written += emit;
        at += bad ? 1 : step;
    }
    out[written] = '\0';
}
