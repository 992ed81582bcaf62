// A set of relative folder paths: the folders below the target that this run made or checked.
#pragma once
#include <cstddef>
#include <cstdint>

// Paths (which hold no NUL) are copied in; lookups compare them byte for byte. Zero-initialised,
// the set is empty and ready; FolderSetFree releases it.
struct FolderSet {
    char* text; // the paths, each followed by a terminator
    size_t textUsed;
    size_t textSize;
    size_t* slots;    // offset + 1 of a path in `text`, 0 for an empty slot
    size_t slotCount; // a power of two, or 0 before the first insertion
    size_t count;
};

// 1 when path[0..length) is in the set.
int FolderSetHas(const FolderSet* set, const char* path, size_t length);
// Adds path[0..length) (no effect when it is there already). Returns 0 when memory runs out.
int FolderSetAdd(FolderSet* set, const char* path, size_t length);
void FolderSetFree(FolderSet* set);
