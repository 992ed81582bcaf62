// A set of relative folder paths: the folders below the target that this run made or checked.
#include "folder_set.h"

#include <cstdlib>
#include <cstring>

static uint64_t Hash(const char* path, size_t length) {
    uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (size_t i = 0; i < length; i++)
        hash = (hash ^ (uint8_t)path[i]) * 1099511628211ull;
    return hash;
}

// The slot holding path[0..length), or the empty slot where it would go.
static size_t Find(const FolderSet* set, const char* path, size_t length) {
    size_t mask = set->slot_count - 1;
    size_t at = (size_t)Hash(path, length) & mask;
    for (;;) {
        size_t held = set->slots[at];
        if (held == 0)
            return at;
        const char* other = set->text + held - 1;
        if (strncmp(other, path, length) == 0 && other[length] == '\0')
            return at;
        at = (at + 1) & mask;
    }
}

int FolderSetHas(const FolderSet* set, const char* path, size_t length) {
    if (set->slot_count == 0)
        return 0;
    return set->slots[Find(set, path, length)] != 0;
}

// Doubles the slots (or makes the first 64) and places every path again.
static int Grow(FolderSet* set) {
    size_t count = set->slot_count ? set->slot_count * 2 : 64;
    size_t* slots = (size_t*)calloc(count, sizeof(size_t));
    if (!slots)
        return 0;
    size_t* old = set->slots;
    size_t old_count = set->slot_count;
    set->slots = slots;
    set->slot_count = count;
    for (size_t i = 0; i < old_count; i++) {
        if (old[i] == 0)
            continue;
        const char* path = set->text + old[i] - 1;
        set->slots[Find(set, path, strlen(path))] = old[i];
    }
    free(old);
    return 1;
}

int FolderSetAdd(FolderSet* set, const char* path, size_t length) {
    if (FolderSetHas(set, path, length))
        return 1;
    // At most half full, so that probe runs stay short.
    if ((set->count + 1) * 2 > set->slot_count && !Grow(set))
        return 0;
    if (length + 1 > set->text_size - set->text_used) {
        size_t size = set->text_size ? set->text_size : 4096;
        while (length + 1 > size - set->text_used)
            size *= 2;
        char* text = (char*)realloc(set->text, size);
        if (!text)
            return 0;
        set->text = text;
        set->text_size = size;
    }
    memcpy(set->text + set->text_used, path, length);
    set->text[set->text_used + length] = '\0';
    set->slots[Find(set, path, length)] = set->text_used + 1;
    set->text_used += length + 1;
    set->count++;
    return 1;
}

void FolderSetFree(FolderSet* set) {
    free(set->text);
    free(set->slots);
    memset(set, 0, sizeof *set);
}
