// libFuzzer target: the archive reader, the layout check, name checks and data extraction on
// arbitrary bytes, the extraction once on this thread and once on the extractor's worker pool.
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "tools/unzip/entry_data.h"
#include "tools/unzip/entry_name.h"
#include "tools/unzip/layout.h"
#include "tools/unzip/ordered_pool.h"
#include "tools/unzip/zip_reader.h"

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

// A component Windows would open as a device: what comes before its first dot, trailing spaces
// removed, is CON, PRN, AUX, NUL, CONIN$, CONOUT$, or COM or LPT and a digit 1..9, ¹, ² or ³.
// Written apart from entry_name.cpp's IsDeviceName on purpose: the fuzzer checks that function
// against this second statement of the rule, which a shared one could not do.
static int DeviceComponent(const char* part, size_t length) {
    size_t base = 0;
    while (base < length && part[base] != '.')
        base++;
    while (base > 0 && part[base - 1] == ' ')
        base--;
    static const char* const kFixed[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    static const char* const kSuperscripts[] = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    for (const char* word : kFixed)
        if (strlen(word) == base && strncasecmp(part, word, base) == 0)
            return 1;
    if (base < 4 || (strncasecmp(part, "com", 3) != 0 && strncasecmp(part, "lpt", 3) != 0))
        return 0;
    if (base == 4 && part[3] >= '1' && part[3] <= '9')
        return 1;
    for (const char* digit : kSuperscripts)
        if (base == 5 && memcmp(part + 3, digit, 2) == 0)
            return 1;
    return 0;
}

// A path the extractor may use: relative, '/' between non-empty components, none of them "."
// or "..", ending in a dot or a space, or a device name; no backslash or colon.
static int SafePath(const char* path) {
    if (path[0] == '/' || strchr(path, '\\') || strchr(path, ':'))
        return 0;
    const char* part = path;
    for (;;) {
        const char* end = strchr(part, '/');
        size_t length = end ? (size_t)(end - part) : strlen(part);
        if ((length == 0 && (end || part != path)) || (length == 1 && part[0] == '.') ||
            (length == 2 && part[0] == '.' && part[1] == '.') ||
            (length > 0 && (part[length - 1] == '.' || part[length - 1] == ' ')) ||
            DeviceComponent(part, length))
            return 0;
        if (!end)
            return 1;
        part = end + 1;
    }
}

struct Counter {
    uint64_t bytes;
    uint64_t limit;
    uint32_t sum; // of the bytes, in order
};

static int Count(void* context, const void* data, size_t length) {
    Counter* counter = (Counter*)context;
    counter->bytes += length;
    if (counter->bytes > counter->limit)
        __builtin_trap(); // more than the recorded size went out
    for (size_t i = 0; i < length; i++)
        counter->sum = counter->sum * 31 + ((const uint8_t*)data)[i];
    return 1;
}

constexpr int kEntries = 64;
constexpr int kWorkers = 3;

// What extracting one entry gave.
struct Outcome {
    int result;
    const char* why;
    uint64_t bytes;
    uint32_t sum;
};

// The entries of one input, extracted again by the pool's workers.
struct PoolRun {
    const ZipArchive* archive;
    ZipEntry entry[kEntries];
    Outcome outcome[kEntries];   // by entry, from the workers
    int slotEntry[2 * kWorkers]; // the entry each slot holds
    EntryReader reader[kWorkers];
    OrderedPool pool;
};

static void RunPoolJob(void* context, int worker, size_t slot) {
    PoolRun* run = (PoolRun*)context;
    int i = run->slotEntry[slot];
    Counter counter = {0, run->entry[i].size, 0};
    DataSink sink = {Count, &counter};
    Outcome* outcome = &run->outcome[i];
    outcome->why = nullptr;
    outcome->result =
        ExtractEntryData(&run->reader[worker], run->archive, &run->entry[i], sink, &outcome->why);
    outcome->bytes = counter.bytes;
    outcome->sum = counter.sum;
    if (outcome->result != kDataOk)
        PoolFail(&run->pool, PoolJobNumber(&run->pool, slot));
}

// Extracts entries [0, count) on the pool and compares each, in order, with what this thread
// got, up to the first failure; the pool must hand them back in order.
static void CompareWithPool(PoolRun* run, const Outcome* alone, int count) {
    int nextBack = 0;
    bool stopped = false;
    auto handBack = [&]() {
        size_t slot;
        if (!PoolOldest(&run->pool, &slot))
            return false;
        int i = run->slotEntry[slot];
        if (i != nextBack++)
            __builtin_trap(); // handed back out of order
        const Outcome* a = &alone[i];
        const Outcome* b = &run->outcome[i];
        if (!stopped && (a->result != b->result || a->why != b->why ||
                         (a->result == kDataOk && (a->bytes != b->bytes || a->sum != b->sum))))
            __builtin_trap(); // the workers got another result than this thread
        stopped = stopped || a->result != kDataOk;
        PoolRelease(&run->pool);
        return true;
    };
    for (int i = 0; i < count && !stopped; i++) {
        while (!PoolHasRoom(&run->pool))
            handBack();
        size_t slot = PoolAdd(&run->pool);
        run->slotEntry[slot] = i;
        PoolQueue(&run->pool, slot);
    }
    while (handBack()) {
    }
    PoolReset(&run->pool);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t window[kDirectoryWindow];
    static EntryReader reader;
    static PoolRun run;
    static int ready = EntryReaderInit(&reader) && EntryReaderInit(&run.reader[0]) &&
                       EntryReaderInit(&run.reader[1]) && EntryReaderInit(&run.reader[2]) &&
                       PoolStart(&run.pool, kWorkers, 2 * kWorkers, RunPoolJob, &run) &&
                       run.pool.threads == kWorkers;
    if (!ready)
        return 0;
    Memory memory = {data, size};
    ArchiveSource source = {ReadMemory, &memory, size};
    ZipArchive archive;
    const char* why = nullptr;
    if (ZipOpen(&archive, source, window, &why) != kZipOk)
        return 0;
    // An accepted directory ends right before the end records, inside the archive.
    if (archive.directoryOffset + archive.directorySize > size - kEndSize)
        __builtin_trap();
    // The extractor goes on only when the layout is sound: then the entries' local data lie
    // apart, so their compressed sizes add up to less than the archive's size.
    ZipEntry entry;
    int aboutEntry = 0;
    if (CheckLayout(&archive, window, &entry, &aboutEntry, &why) != kZipOk)
        return 0;
    DirectoryCursor cursor;
    uint64_t compressed = 0;
    ZipFirstEntry(&cursor, &archive, window);
    while (ZipNextEntry(&cursor, &entry, &why) == kZipOk) {
        compressed += entry.compressedSize;
        if (compressed > size)
            __builtin_trap();
    }
    ZipFirstEntry(&cursor, &archive, window);
    // A few entries are enough: later ones only repeat the same paths.
    Outcome alone[kEntries];
    int count = 0;
    for (int i = 0; i < kEntries && ZipNextEntry(&cursor, &entry, &why) == kZipOk; i++) {
        char path[kMaxEntryPath], shown[256];
        int isDirectory = 0;
        if (MakeEntryPath(&entry, path, sizeof path, &isDirectory, &why) && !SafePath(path))
            __builtin_trap(); // an accepted path must stay inside the target folder
        DisplayEntryName(&entry, shown, sizeof shown);
        if (entry.size > (64u << 20))
            break; // keeps each run short; the size check itself is what is tested
        Counter counter = {0, entry.size, 0};
        DataSink sink = {Count, &counter};
        Outcome* outcome = &alone[count];
        outcome->why = nullptr;
        outcome->result = ExtractEntryData(&reader, &archive, &entry, sink, &outcome->why);
        if (outcome->result == kDataOk && counter.bytes != entry.size)
            __builtin_trap();
        outcome->bytes = counter.bytes;
        outcome->sum = counter.sum;
        run.entry[count] = entry;
        run.entry[count].name = run.entry[count].unicodeName = nullptr;
        count++;
    }
    run.archive = &archive;
    CompareWithPool(&run, alone, count);
    return 0;
}
