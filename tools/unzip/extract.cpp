// Extracts a whole archive into a folder: names checked, folders made, each file written under a
// temporary name and renamed once its data proved good.
//
// This thread walks the central directory, checks each name and makes the folders, in archive
// order; worker threads write the files (temporary file, data, time); this thread then hands the
// entries back in archive order: it prints their messages, renames their files into place and
// stops at the first failure. So the result, messages and exit code are those of a run on one
// thread, whatever the workers did first.
#include "tools/unzip/extract.h"

#include <cstdlib>
#include <cstring>

#include "tools/unzip/cut_text.h"
#include "tools/unzip/entry_data.h"
#include "tools/unzip/entry_name.h"
#include "tools/unzip/exit_codes.h"
#include "tools/unzip/file_io.h"
#include "tools/unzip/folder_set.h"
#include "tools/unzip/layout.h"
#include "tools/unzip/ordered_pool.h"
#include "tools/unzip/zip_reader.h"

// Entries the walk may run ahead of the oldest one not handed back, for each worker. While one
// worker inflates a large file (tens of megabytes in a compiler package), the others go on past it
// only this far: at 4 a worker they stood idle for most of it, at 16 still for some (the two cores
// 174 % busy, against 189 % at 128; see the README). At most 8 * 128 jobs of 30 KiB, touched only
// as used: 25 MiB of peak memory with 8 workers on the archive measured.
constexpr size_t kJobsPerWorker = 128;

// One entry on its way from the walk to its place in the folder.
struct Job {
    uint64_t index;
    ZipEntry entry; // the names cleared: they point into the walk's window, which moves on
    int isFile;     // 1: left to a worker; 0: settled by the walk
    int executable;
    int code;         // kUnzipOk, kUnzipRefused, or the code that stops the run
    int outputClosed; // 1: the temporary file is written and closed, to be placed or removed
    uint64_t key;     // of the relative path, see ConflictKey
    // Folders this entry made: those of relative[0..madeEnd) ending at or after madeFrom.
    size_t madeFrom;
    size_t madeEnd;
    char shown[512];    // the entry's name as messages show it
    char message[1400]; // the line printed when the entry is handed back, or empty
    char relative[kMaxEntryPath];
    char path[kMaxPath];   // the file's own path
    char folder[kMaxPath]; // the folder it is written in
    OutputFile output;
};

// Everything one run needs, allocated once.
struct Work {
    const char* archivePath;
    char shownArchive[600]; // the archive's and the folder's paths as messages show them
    char shownFolder[600];
    ArchiveFile file;
    ZipArchive archive;
    EntryReader reader[kMaxWorkers];
    int readers;
    uint8_t window[kDirectoryWindow];
    char root[kMaxPath];
    char relative[kMaxEntryPath];
    char path[kMaxPath];
    char folder[kMaxPath];
    FolderSet soundFolders; // folders below the root made by this run or found to be no link
    uint8_t* written;       // a bit for each entry by its index: file written or folder made
    OrderedPool pool;
    Job* jobs;    // one for each slot of the pool
    int stopped;  // an entry handed back stopped the run
    int stopCode; // its code
    unsigned long refused;
};

// Starts `line` as every message starts: "unzip: <subject>: ", the subject being the archive's or
// the folder's path as messages show it.
static void StartLine(CutText* text, char* line, size_t size, const char* subject) {
    CutTextStart(text, line, size);
    CutTextAdd(text, "unzip: ");
    CutTextAdd(text, subject);
    CutTextAdd(text, ": ");
}

// Formats "unzip: <subject>: <entry>: <what> (<detail>)" into `line`, the entry part only when
// `shown` (the entry's name as shown) is given, the detail only when `detail` is.
static void FormatReport(const char* subject, const char* shown, const char* what,
                         const char* detail, char* line, size_t size) {
    CutText text;
    StartLine(&text, line, size, subject);
    if (shown) {
        CutTextAdd(&text, shown);
        CutTextAdd(&text, ": ");
    }
    CutTextAdd(&text, what);
    if (detail) {
        CutTextAdd(&text, " (");
        CutTextAdd(&text, detail);
        CutTextAdd(&text, ")");
    }
}

// Prints the report at once: for what happens before the entries are walked.
static void Report(const Work* work, const ZipEntry* entry, const char* what, const char* detail) {
    char name[512], line[1400];
    if (entry)
        DisplayEntryName(entry, name, sizeof name);
    FormatReport(work->shownArchive, entry ? name : nullptr, what, detail, line, sizeof line);
    PrintError(line);
}

// Keeps the report in the job, to be printed when the job is handed back.
static void JobReport(const Work* work, Job* job, const char* what, const char* detail) {
    FormatReport(work->shownArchive, job->shown[0] ? job->shown : nullptr, what, detail,
                 job->message, sizeof job->message);
}

// Forms root/relative[0..relativeLength) in `out`, with one '/' between them and none when the
// relative path is empty or the root ends in a separator. Returns 0 when it does not fit (then
// `out` is left as it was). Not the launcher's JoinPath: a backslash between, `out` emptied.
static int PathUnderRoot(char* out, size_t size, const char* root, const char* relative,
                         size_t relativeLength) {
    size_t rootLength = strlen(root);
    int separator = relativeLength > 0 && rootLength > 0 && root[rootLength - 1] != '/' &&
                    root[rootLength - 1] != '\\';
    if (rootLength + separator + relativeLength + 1 > size)
        return 0;
    memcpy(out, root, rootLength);
    if (separator)
        out[rootLength] = '/';
    memcpy(out + rootLength + separator, relative, relativeLength);
    out[rootLength + separator + relativeLength] = '\0';
    return 1;
}

// Makes the folder `path` and whichever of its parents are missing. Returns 1 when the folder
// exists afterwards.
static int MakeMissingFolders(const char* path) {
    int result = MakeFolderIfMissing(path);
    if (result != kFolderParentMissing)
        return result == kFolderOk;
    char partial[kMaxPath];
    size_t length = strlen(path);
    memcpy(partial, path, length + 1);
    // Failures on the way down (a drive root, a prefix) are harmless: only the last call counts.
    for (size_t i = 1; i < length; i++) {
        if ((partial[i] == '/' || partial[i] == '\\') && partial[i - 1] != '/' &&
            partial[i - 1] != '\\') {
            partial[i] = '\0';
            MakeFolderIfMissing(partial);
            partial[i] = path[i];
        }
    }
    return MakeFolderIfMissing(path) == kFolderOk;
}

// A key equal for any two relative paths that may name one file: ASCII letters in one case, and
// what case rules can turn into another letter left out (every non-ASCII character, and i, k
// and s, which have non-ASCII twins such as the dotless i and the Kelvin sign). Two paths that
// name different files may share a key; that only costs a wait.
static uint64_t ConflictKey(const char* path, size_t length) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < length; i++) {
        unsigned char c = (unsigned char)path[i];
        if (c >= 'A' && c <= 'Z')
            c = (unsigned char)(c - 'A' + 'a');
        if (c >= 0x80 || c == 'i' || c == 'k' || c == 's')
            continue;
        hash = (hash ^ c) * 1099511628211ull;
    }
    return hash;
}

static void HandBackOldest(Work* work);

// Before a folder is made at relative[0..length): a file still on its way to that name would be
// renamed into place only later, after the folder took the name, and the run would fail at the
// file instead of at the folder. Hands back every entry before the current one when such a file
// may be among them. Returns 0 when that stopped the run.
static int SettleConflicts(Work* work, const char* relative, size_t length) {
    OrderedPool* pool = &work->pool;
    uint64_t key = ConflictKey(relative, length);
    int conflict = 0;
    // Every job but the newest, which is the one being filled.
    for (uint64_t n = pool->retired; n + 1 < pool->added && !conflict; n++) {
        const Job* job = &work->jobs[n % pool->slotCount];
        conflict = job->isFile && job->key == key;
    }
    if (!conflict)
        return 1;
    size_t slot;
    while (!work->stopped && PoolOldest(pool, &slot))
        HandBackOldest(work);
    return !work->stopped;
}

// What EnsureFolder returns when an earlier entry stopped the run while it waited.
constexpr int kStoppedEarlier = -1;

// Makes sure the folder root/relative[0..length) exists, every component of it below the root
// made by this run or found there as a plain folder, never a link: a link would take the entry,
// and what follows it, outside the root. Each folder is looked at once; its path is remembered.
// Records in `job` the folders it made. Returns kUnzipOk, kUnzipRefused when a component is a
// link (*why says so), kUnzipWriteFailed, kUnzipNoMemory or kStoppedEarlier.
static int EnsureFolder(Work* work, Job* job, const char* relative, size_t length,
                        const char** why) {
    if (length == 0 || FolderSetHas(&work->soundFolders, relative, length))
        return kUnzipOk;
    // From the top down, so that each folder is made or looked at only once its parent is sound.
    for (size_t end = 1; end <= length; end++) {
        if (end < length && relative[end] != '/')
            continue;
        if (FolderSetHas(&work->soundFolders, relative, end))
            continue;
        if (!SettleConflicts(work, relative, end))
            return kStoppedEarlier;
        if (!PathUnderRoot(work->folder, sizeof work->folder, work->root, relative, end)) {
            *why = "path too long";
            return kUnzipWriteFailed;
        }
        int made = MakeFolderBelow(work->folder);
        if (made == kBelowCreated && job->madeFrom == 0) {
            job->madeFrom = end;
            job->madeEnd = length;
        }
        if (made == kBelowLink) {
            *why = "the path goes through a link";
            return kUnzipRefused;
        }
        if (made == kBelowFailed) {
            *why = nullptr;
            return kUnzipWriteFailed;
        }
        if (!FolderSetAdd(&work->soundFolders, relative, end))
            return kUnzipNoMemory;
    }
    return kUnzipOk;
}

// Keeps the report of a failure of EnsureFolder in the job and returns its code.
static int FolderFailure(Work* work, Job* job, int code, const char* why) {
    char reason[256];
    if (code == kUnzipRefused)
        JobReport(work, job, "refused", why);
    else if (code == kUnzipNoMemory)
        JobReport(work, job, "cannot create folder", "out of memory");
    else
        JobReport(work, job, "cannot create folder",
                  why ? why : LastErrorText(reason, sizeof reason));
    return code;
}

static FileStamp StampOf(const ZipEntry* entry) {
    FileStamp stamp;
    stamp.hasUnixTime = entry->hasUnixTime;
    stamp.unixTime = entry->unixTime;
    stamp.dosDate = entry->dosDate;
    stamp.dosTime = entry->dosTime;
    return stamp;
}

static int DataFailureCode(int result) {
    switch (result) {
    case kDataReadError:
        return kUnzipUnreadable;
    case kDataWriteError:
        return kUnzipWriteFailed;
    case kDataNoMemory:
        return kUnzipNoMemory;
    default:
        return kUnzipBadArchive;
    }
}

// Where a worker sends an entry's data: its temporary file, until an earlier entry fails.
struct JobSink {
    Work* work;
    Job* job;
    uint64_t number; // the job's number in the pool
    int givenUp;
};

static int WriteJob(void* context, const void* data, size_t length) {
    JobSink* sink = (JobSink*)context;
    if (PoolGivenUp(&sink->work->pool, sink->number)) {
        sink->givenUp = 1;
        return 0;
    }
    return WriteOutputFile(&sink->job->output, data, length);
}

// A worker's part of a file entry: the link check, the temporary file, its data and time. Every
// outcome is kept in the job; a failure also gives up every later job at once.
static void RunFileJob(void* context, int worker, size_t slot) {
    Work* work = (Work*)context;
    Job* job = &work->jobs[slot];
    uint64_t number = PoolJobNumber(&work->pool, slot);
    char reason[256];
    if (PoolGivenUp(&work->pool, number))
        return; // never handed back
    // A link standing at the file's own name is refused too: replacing it would be harmless where
    // a rename replaces the link, but the read-only fallback would change its target.
    if (IsLink(job->path)) {
        JobReport(work, job, "refused", "a link stands at its name");
        job->code = kUnzipRefused;
        return;
    }
    if (!CreateTempFile(job->folder, job->executable, &job->output)) {
        JobReport(work, job, "cannot create file", LastErrorText(reason, sizeof reason));
        job->code = kUnzipWriteFailed;
        PoolFail(&work->pool, number);
        return;
    }
    JobSink sink = {work, job, number, 0};
    DataSink dataSink = {WriteJob, &sink};
    const char* why = "";
    int result =
        ExtractEntryData(&work->reader[worker], &work->archive, &job->entry, dataSink, &why);
    if (result != kDataOk) {
        if (result == kDataWriteError)
            why = LastErrorText(reason, sizeof reason);
        DiscardOutputFile(&job->output);
        if (sink.givenUp)
            return;
        JobReport(work, job, result == kDataWriteError ? "cannot write" : "bad entry", why);
        job->code = DataFailureCode(result);
        PoolFail(&work->pool, number);
        return;
    }
    FileStamp stamp = StampOf(&job->entry);
    if (!CloseOutputFile(&job->output, &stamp)) {
        JobReport(work, job, "cannot write", LastErrorText(reason, sizeof reason));
        job->code = kUnzipWriteFailed;
        PoolFail(&work->pool, number);
        return;
    }
    job->outputClosed = 1;
}

// Hands back the oldest job, which is done: prints its message, puts its file in place, counts a
// refusal, and stops the run at a failure.
static void HandBackOldest(Work* work) {
    size_t slot;
    if (!PoolOldest(&work->pool, &slot))
        return;
    Job* job = &work->jobs[slot];
    if (job->message[0])
        PrintError(job->message);
    if (job->code == kUnzipOk && job->outputClosed) {
        job->outputClosed = 0;
        if (!PlaceOutputFile(&job->output, job->path)) {
            char reason[256], line[1400];
            FormatReport(work->shownArchive, job->shown, "cannot write",
                         LastErrorText(reason, sizeof reason), line, sizeof line);
            PrintError(line);
            job->code = kUnzipWriteFailed;
        }
    }
    if (job->code == kUnzipOk) {
        work->written[job->index / 8] |= (uint8_t)(1u << (job->index % 8));
    } else if (job->code == kUnzipRefused) {
        work->refused++;
    } else {
        work->stopped = 1;
        work->stopCode = job->code;
        PoolFail(&work->pool, PoolJobNumber(&work->pool, slot));
    }
    PoolRelease(&work->pool);
}

// After the run stopped: waits for the jobs still out, removes their temporary files, then the
// folders they made, newest first, so that nothing of an entry after the failure stays.
static void DiscardRest(Work* work) {
    OrderedPool* pool = &work->pool;
    uint64_t first = pool->retired;
    size_t slot;
    while (PoolOldest(pool, &slot)) {
        Job* job = &work->jobs[slot];
        if (job->outputClosed)
            RemoveOutputFile(&job->output);
        job->outputClosed = 0;
        PoolRelease(pool);
    }
    // The slots still hold their jobs: none was added since.
    for (uint64_t n = pool->added; n-- > first;) {
        Job* job = &work->jobs[n % pool->slotCount];
        if (job->madeFrom == 0)
            continue;
        for (size_t end = job->madeEnd; end >= job->madeFrom; end--) {
            if (end < job->madeEnd && job->relative[end] != '/')
                continue;
            if (PathUnderRoot(work->folder, sizeof work->folder, work->root, job->relative, end))
                RemoveEmptyFolder(work->folder);
        }
    }
}

// Makes room for one more job, handing back the oldest ones. Returns 0 when that stopped the run.
static int MakeRoom(Work* work) {
    while (!work->stopped && !PoolHasRoom(&work->pool))
        HandBackOldest(work);
    return !work->stopped;
}

// Settles a job on this thread: its outcome is already in it.
static void SettleHere(Work* work, size_t slot, Job* job, int code) {
    job->code = code;
    PoolFinishHere(&work->pool, slot);
    if (code != kUnzipOk && code != kUnzipRefused)
        PoolFail(&work->pool, PoolJobNumber(&work->pool, slot));
}

// Walks the central directory once: checks each name and makes its folders, then leaves the
// file to a worker. Stops adding at the first failure it meets itself.
static void WalkEntries(Work* work) {
    DirectoryCursor cursor;
    ZipFirstEntry(&cursor, &work->archive, work->window);
    for (uint64_t index = 0;; index++) {
        ZipEntry entry;
        const char* why = "";
        int next = ZipNextEntry(&cursor, &entry, &why);
        if (next == kZipEnd || !MakeRoom(work))
            return;
        size_t slot = PoolAdd(&work->pool);
        Job* job = &work->jobs[slot];
        job->index = index;
        job->isFile = 0;
        job->code = kUnzipOk;
        job->outputClosed = 0;
        job->madeFrom = job->madeEnd = 0;
        job->shown[0] = '\0';
        job->message[0] = '\0';
        if (next != kZipOk) {
            JobReport(work, job, next == kZipReadError ? "cannot read" : "bad archive", why);
            SettleHere(work, slot, job,
                       next == kZipReadError ? kUnzipUnreadable : kUnzipBadArchive);
            return;
        }
        DisplayEntryName(&entry, job->shown, sizeof job->shown);
        int isDirectory = 0;
        if (!MakeEntryPath(&entry, job->relative, sizeof job->relative, &isDirectory, &why)) {
            JobReport(work, job, "refused", why);
            SettleHere(work, slot, job, kUnzipRefused);
            continue;
        }
        size_t relativeLength = strlen(job->relative);
        const char* slash = strrchr(job->relative, '/');
        size_t folderLength = isDirectory ? relativeLength
                              : slash     ? (size_t)(slash - job->relative)
                                          : 0;
        if (!isDirectory && !PathUnderRoot(job->path, sizeof job->path, work->root, job->relative,
                                           relativeLength)) {
            JobReport(work, job, "cannot write", "path too long");
            SettleHere(work, slot, job, kUnzipWriteFailed);
            return;
        }
        int code = EnsureFolder(work, job, job->relative, folderLength, &why);
        if (code == kStoppedEarlier) {
            SettleHere(work, slot, job, kUnzipOk); // never handed back: the run stopped before it
            return;
        }
        if (code != kUnzipOk) {
            SettleHere(work, slot, job, FolderFailure(work, job, code, why));
            if (code == kUnzipRefused)
                continue;
            return;
        }
        if (isDirectory) {
            SettleHere(work, slot, job, kUnzipOk);
            continue;
        }
        if (!PathUnderRoot(job->folder, sizeof job->folder, work->root, job->relative,
                           folderLength)) {
            JobReport(work, job, "cannot write", "path too long");
            SettleHere(work, slot, job, kUnzipWriteFailed);
            return;
        }
        job->entry = entry;
        job->entry.name = job->entry.unicodeName = nullptr;
        job->executable =
            (entry.madeBy >> 8) == kHostUnix && ((entry.externalAttributes >> 16) & 0111);
        job->key = ConflictKey(job->relative, relativeLength);
        job->isFile = 1;
        PoolQueue(&work->pool, slot);
    }
}

// Extracts every entry, handing them back in archive order. Returns kUnzipOk or the code of the
// first entry in archive order that stopped the run.
static int ExtractAll(Work* work) {
    WalkEntries(work);
    size_t slot;
    while (!work->stopped && PoolOldest(&work->pool, &slot))
        HandBackOldest(work);
    if (work->stopped)
        DiscardRest(work);
    return work->stopped ? work->stopCode : kUnzipOk;
}

static int ByIdentity(const void* a, const void* b) {
    const FileIdentity* x = (const FileIdentity*)a;
    const FileIdentity* y = (const FileIdentity*)b;
    if (x->volume != y->volume)
        return x->volume < y->volume ? -1 : 1;
    return x->file < y->file ? -1 : x->file > y->file ? 1 : 0;
}

// Once every entry is written: gives the folders named in the archive their times, now that
// their contents are in place, and counts the distinct files that exist now. Two entries may
// end up as one file: the same name twice, or names that differ only in case where the file
// system ignores case (as Windows does), so files are counted by what they are, not by name.
// `identities` has room for every entry.
static unsigned long FinishRun(Work* work, FileIdentity* identities) {
    DirectoryCursor cursor;
    ZipFirstEntry(&cursor, &work->archive, work->window);
    ZipEntry entry;
    const char* why;
    size_t files = 0;
    for (uint64_t index = 0; ZipNextEntry(&cursor, &entry, &why) == kZipOk; index++) {
        int isDirectory = 0;
        if (!(work->written[index / 8] & (1u << (index % 8))) ||
            !MakeEntryPath(&entry, work->relative, sizeof work->relative, &isDirectory, &why) ||
            !PathUnderRoot(work->path, sizeof work->path, work->root, work->relative,
                           strlen(work->relative)))
            continue;
        if (!isDirectory) {
            if (GetFileIdentity(work->path, &identities[files]))
                files++;
        } else if (work->relative[0] != '\0') {
            FileStamp stamp = StampOf(&entry);
            SetFolderTime(work->path, &stamp);
        }
    }
    qsort(identities, files, sizeof(FileIdentity), ByIdentity);
    unsigned long distinct = 0;
    for (size_t i = 0; i < files; i++)
        if (i == 0 || ByIdentity(&identities[i - 1], &identities[i]) != 0)
            distinct++;
    return distinct;
}

// Makes the root and extracts into it; prints the summary unless `quiet`.
static int ExtractInto(Work* work, const char* folder, int quiet, FileIdentity* identities) {
    char reason[256];
    if (!MakeOutputRoot(folder, work->root, sizeof work->root) || !MakeMissingFolders(work->root)) {
        char line[1400];
        FormatReport(work->shownFolder, nullptr, "cannot create folder",
                     LastErrorText(reason, sizeof reason), line, sizeof line);
        PrintError(line);
        return kUnzipWriteFailed;
    }
    int code = ExtractAll(work);
    if (code != kUnzipOk)
        return code;
    unsigned long files = FinishRun(work, identities);
    if (!quiet) {
        char line[1400];
        CutText text;
        StartLine(&text, line, sizeof line, work->shownArchive);
        CutTextAddNumber(&text, files);
        CutTextAdd(&text, " files extracted into ");
        CutTextAdd(&text, work->shownFolder);
        PrintInfo(line);
    }
    return work->refused > 0 ? kUnzipRefused : kUnzipOk;
}

// Starts the workers and their readers. Returns 0 when memory runs out.
static int StartWorkers(Work* work, int workers) {
    if (workers <= 0)
        workers = ProcessorCount();
    if (workers > kMaxWorkers)
        workers = kMaxWorkers;
    for (work->readers = 0; work->readers < workers; work->readers++)
        if (!EntryReaderInit(&work->reader[work->readers]))
            return 0;
    size_t slots = workers > 1 ? (size_t)workers * kJobsPerWorker : 1;
    work->jobs = (Job*)calloc(slots, sizeof(Job));
    if (!work->jobs)
        return 0;
    if (!PoolStart(&work->pool, workers, slots, RunFileJob, work)) {
        free(work->jobs);
        work->jobs = nullptr;
        return 0;
    }
    return 1;
}

static void StopWorkers(Work* work) {
    if (work->jobs) {
        PoolStop(&work->pool);
        free(work->jobs);
    }
    for (int i = 0; i < work->readers; i++)
        EntryReaderFree(&work->reader[i]);
}

static int Run(Work* work, const char* folder, int quiet) {
    const char* why = "";
    ArchiveSource source = {ReadArchiveFile, &work->file, work->file.size};
    int opened = ZipOpen(&work->archive, source, work->window, &why);
    if (opened != kZipOk) {
        Report(work, nullptr, opened == kZipReadError ? "cannot read" : "bad archive", why);
        return opened == kZipReadError ? kUnzipUnreadable : kUnzipBadArchive;
    }
    // Nothing is written before the whole archive proved sound.
    ZipEntry entry;
    int aboutEntry = 0;
    int laidOut = CheckLayout(&work->archive, work->window, &entry, &aboutEntry, &why);
    if (laidOut != kZipOk) {
        Report(work, aboutEntry ? &entry : nullptr,
               laidOut == kZipReadError ? "cannot read" : "bad archive", why);
        if (laidOut == kZipNoMemory)
            return kUnzipNoMemory;
        return laidOut == kZipReadError ? kUnzipUnreadable : kUnzipBadArchive;
    }
    // CheckLayout held as many offsets, so the count is known to fit in memory's terms.
    size_t count = (size_t)work->archive.entryCount;
    FileIdentity* identities = nullptr;
    if (count <= SIZE_MAX / sizeof(FileIdentity)) {
        work->written = (uint8_t*)calloc(count / 8 + 1, 1);
        identities = (FileIdentity*)malloc((count > 0 ? count : 1) * sizeof(FileIdentity));
    }
    int code;
    if (!work->written || !identities) {
        PrintError("unzip: out of memory");
        code = kUnzipNoMemory;
    } else {
        code = ExtractInto(work, folder, quiet, identities);
    }
    free(identities);
    free(work->written);
    FolderSetFree(&work->soundFolders);
    return code;
}

int ExtractArchive(const char* archivePath, const char* folder, int quiet, int workers) {
    Work* work = (Work*)calloc(1, sizeof(Work));
    if (!work) {
        PrintError("unzip: out of memory");
        return kUnzipNoMemory;
    }
    work->archivePath = archivePath;
    EscapeForMessage(archivePath, strlen(archivePath), work->shownArchive,
                     sizeof work->shownArchive);
    EscapeForMessage(folder, strlen(folder), work->shownFolder, sizeof work->shownFolder);
    char reason[256];
    int code;
    if (!OpenArchiveFile(archivePath, &work->file)) {
        Report(work, nullptr, "cannot open", LastErrorText(reason, sizeof reason));
        code = kUnzipUnreadable;
    } else {
        if (!StartWorkers(work, workers)) {
            PrintError("unzip: out of memory");
            code = kUnzipNoMemory;
        } else {
            code = Run(work, folder, quiet);
        }
        StopWorkers(work);
        CloseArchiveFile(&work->file);
    }
    free(work);
    return code;
}
