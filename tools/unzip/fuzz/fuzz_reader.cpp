// libFuzzer target: the archive reader, the layout check, name checks and data extraction on
// arbitrary bytes.
#include <cstdint>
#include <cstring>

#include "entry_data.h"
#include "entry_name.h"
#include "layout.h"
#include "zip_reader.h"

struct Memory {
    const uint8_t* data;
    size_t size;
};

static int ReadMemory(void* context, uint64_t offset, void* out, size_t length) {
    const Memory* memory = (const Memory*)context;
    // The reader promises never to ask past the end; a request that does is a bug.
    if (offset > memory->size || length > memory->size - offset)
        __builtin_trap();
    memcpy(out, memory->data + offset, length);
    return 1;
}

// A path the extractor may use: relative, '/' between non-empty components, none of them "."
// or "..", no backslash or colon.
static int SafePath(const char* path) {
    if (path[0] == '/' || strchr(path, '\\') || strchr(path, ':'))
        return 0;
    const char* part = path;
    for (;;) {
        const char* end = strchr(part, '/');
        size_t length = end ? (size_t)(end - part) : strlen(part);
        if ((length == 0 && (end || part != path)) || (length == 1 && part[0] == '.') ||
            (length == 2 && part[0] == '.' && part[1] == '.'))
            return 0;
        if (!end)
            return 1;
        part = end + 1;
    }
}

struct Counter {
    uint64_t bytes;
    uint64_t limit;
};

static int Count(void* context, const void*, size_t length) {
    Counter* counter = (Counter*)context;
    counter->bytes += length;
    if (counter->bytes > counter->limit)
        __builtin_trap(); // more than the recorded size went out
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t window[kDirectoryWindow];
    static EntryReader reader;
    static int ready = EntryReaderInit(&reader);
    if (!ready)
        return 0;
    Memory memory = {data, size};
    ArchiveSource source = {ReadMemory, &memory, size};
    ZipArchive archive;
    const char* why = nullptr;
    if (ZipOpen(&archive, source, window, &why) != kZipOk)
        return 0;
    // An accepted directory ends right before the end records, inside the archive.
    if (archive.directory_offset + archive.directory_size > size - 22)
        __builtin_trap();
    // The extractor goes on only when the layout is sound: then the entries' local data lie
    // apart, so their compressed sizes add up to less than the archive's size.
    ZipEntry entry;
    int about_entry = 0;
    if (CheckLayout(&archive, window, &entry, &about_entry, &why) != kZipOk)
        return 0;
    DirectoryCursor cursor;
    uint64_t compressed = 0;
    ZipFirstEntry(&cursor, &archive, window);
    while (ZipNextEntry(&cursor, &entry, &why) == kZipOk) {
        compressed += entry.compressed_size;
        if (compressed > size)
            __builtin_trap();
    }
    ZipFirstEntry(&cursor, &archive, window);
    // A few entries are enough: later ones only repeat the same paths.
    for (int i = 0; i < 64 && ZipNextEntry(&cursor, &entry, &why) == kZipOk; i++) {
        char path[kMaxEntryPath], shown[256];
        int is_directory = 0;
        if (MakeEntryPath(&entry, path, sizeof path, &is_directory, &why) && !SafePath(path))
            __builtin_trap(); // an accepted path must stay inside the target folder
        DisplayEntryName(&entry, shown, sizeof shown);
        if (entry.size > (64u << 20))
            continue; // keeps each run short; the size check itself is what is tested
        Counter counter = {0, entry.size};
        DataSink sink = {Count, &counter};
        if (ExtractEntryData(&reader, &archive, &entry, sink, &why) == kDataOk &&
            counter.bytes != entry.size)
            __builtin_trap();
    }
    return 0;
}
