// A set of relative folder paths: the folders below the target that this run made or checked.
#include "tools/unzip/folder_set.h"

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
    size_t mask = set->slotCount - 1;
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
    if (set->slotCount == 0)
        return 0;
    return set->slots[Find(set, path, length)] != 0;
}

// Doubles the slots (or makes the first 64) and places every path again.
static int Grow(FolderSet* set) {
    size_t count = set->slotCount ? set->slotCount * 2 : 64;
    size_t* slots = (size_t*)calloc(count, sizeof(size_t));
    if (!slots)
        return 0;
    size_t* old = set->slots;
    size_t oldCount = set->slotCount;
    set->slots = slots;
    set->slotCount = count;
    for (size_t i = 0; i < oldCount; i++) {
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
    if ((set->count + 1) * 2 > set->slotCount && !Grow(set))
        return 0;
    if (length + 1 > set->textSize - set->textUsed) {
        size_t size = set->textSize ? set->textSize : 4096;
        while (length + 1 > size - set->textUsed)
            size *= 2;
        char* text = (char*)realloc(set->text, size);
        if (!text)
            return 0;
        set->text = text;
        set->textSize = size;
    }
    memcpy(set->text + set->textUsed, path, length);
    set->text[set->textUsed + length] = '\0';
    set->slots[Find(set, path, length)] = set->textUsed + 1;
    set->textUsed += length + 1;
    set->count++;
    return 1;
}

void FolderSetFree(FolderSet* set) {
    free(set->text);
    free(set->slots);
    memset(set, 0, sizeof *set);
}
