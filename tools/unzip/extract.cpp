// Extracts a whole archive into a folder: names checked, folders made, each file written under a
// temporary name and renamed once its data proved good.
#include "extract.h"

#include <cstdlib>
#include <cstring>

#include "entry_data.h"
#include "entry_name.h"
#include "exit_codes.h"
#include "file_io.h"
#include "folder_set.h"
#include "layout.h"
#include "text.h"
#include "zip_reader.h"

// Everything one run needs, allocated once.
struct Work {
    const char* archive_path;
    char shown_archive[600]; // the archive's and the folder's paths as messages show them
    char shown_folder[600];
    ArchiveFile file;
    ZipArchive archive;
    EntryReader reader;
    uint8_t window[kDirectoryWindow];
    char root[kMaxPath];
    char relative[kMaxEntryPath];
    char path[kMaxPath];
    char folder[kMaxPath];
    FolderSet sound_folders; // folders below the root made by this run or found to be no link
    uint8_t* written;        // a bit for each entry by its index: file written or folder made
    OutputFile output;
};

// Prints "unzip: <archive>: <entry>: <what> (<detail>)", the entry part only when `entry` is
// given, the detail only when `detail` is.
static void Report(const Work* work, const ZipEntry* entry, const char* what, const char* detail) {
    char name[512], line[1400];
    TextBuf text;
    TextStart(&text, line, sizeof line);
    TextAdd(&text, "unzip: ");
    TextAdd(&text, work->shown_archive);
    TextAdd(&text, ": ");
    if (entry) {
        DisplayEntryName(entry, name, sizeof name);
        TextAdd(&text, name);
        TextAdd(&text, ": ");
    }
    TextAdd(&text, what);
    if (detail) {
        TextAdd(&text, " (");
        TextAdd(&text, detail);
        TextAdd(&text, ")");
    }
    PrintError(line);
}

// Joins the root and a relative path (which may be empty). Returns 0 when it does not fit.
static int JoinPath(char* out, size_t size, const char* root, const char* relative,
                    size_t relative_length) {
    size_t root_length = strlen(root);
    int separator = relative_length > 0 && root_length > 0 && root[root_length - 1] != '/' &&
                    root[root_length - 1] != '\\';
    if (root_length + separator + relative_length + 1 > size)
        return 0;
    memcpy(out, root, root_length);
    if (separator)
        out[root_length] = '/';
    memcpy(out + root_length + separator, relative, relative_length);
    out[root_length + separator + relative_length] = '\0';
    return 1;
}

// Makes a folder and any missing parents. Returns 1 when the folder exists afterwards.
static int MakeFolders(const char* path) {
    int result = MakeOneFolder(path);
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
            MakeOneFolder(partial);
            partial[i] = path[i];
        }
    }
    return MakeOneFolder(path) == kFolderOk;
}

// Makes sure the folder root/relative[0..length) exists, every component of it below the root
// made by this run or found there as a plain folder, never a link: a link would take the entry,
// and what follows it, outside the root. Each folder is looked at once; its path is remembered.
// Returns kExitOk, kExitRefused when a component is a link (*why says so), kExitWriteFailed or
// kExitNoMemory.
static int EnsureFolder(Work* work, const char* relative, size_t length, const char** why) {
    if (length == 0 || FolderSetHas(&work->sound_folders, relative, length))
        return kExitOk;
    // From the top down, so that each folder is made or looked at only once its parent is sound.
    for (size_t end = 1; end <= length; end++) {
        if (end < length && relative[end] != '/')
            continue;
        if (FolderSetHas(&work->sound_folders, relative, end))
            continue;
        if (!JoinPath(work->folder, sizeof work->folder, work->root, relative, end)) {
            *why = "path too long";
            return kExitWriteFailed;
        }
        int made = MakeFolderBelow(work->folder);
        if (made == kBelowLink) {
            *why = "the path goes through a link";
            return kExitRefused;
        }
        if (made == kBelowFailed) {
            *why = nullptr;
            return kExitWriteFailed;
        }
        if (!FolderSetAdd(&work->sound_folders, relative, end))
            return kExitNoMemory;
    }
    return kExitOk;
}

// Reports a failure of EnsureFolder and returns its code.
static int FolderFailure(Work* work, const ZipEntry* entry, int code, const char* why) {
    char reason[256];
    if (code == kExitRefused)
        Report(work, entry, "refused", why);
    else if (code == kExitNoMemory)
        Report(work, entry, "cannot create folder", "out of memory");
    else
        Report(work, entry, "cannot create folder",
               why ? why : LastErrorText(reason, sizeof reason));
    return code;
}

static FileStamp StampOf(const ZipEntry* entry) {
    FileStamp stamp;
    stamp.has_unix_time = entry->has_unix_time;
    stamp.unix_time = entry->unix_time;
    stamp.dos_date = entry->dos_date;
    stamp.dos_time = entry->dos_time;
    return stamp;
}

static int DataFailureCode(int result) {
    switch (result) {
    case kDataReadError:
        return kExitUnreadable;
    case kDataWriteError:
        return kExitWriteFailed;
    case kDataNoMemory:
        return kExitNoMemory;
    default:
        return kExitBadArchive;
    }
}

// Extracts one file entry whose checked relative path is in work->relative. Returns kExitOk,
// kExitRefused when the path goes through a link (reported; the run goes on), or the code that
// stops the run.
static int ExtractFile(Work* work, const ZipEntry* entry) {
    char reason[256];
    size_t relative_length = strlen(work->relative);
    const char* slash = strrchr(work->relative, '/');
    size_t folder_length = slash ? (size_t)(slash - work->relative) : 0;
    if (!JoinPath(work->path, sizeof work->path, work->root, work->relative, relative_length)) {
        Report(work, entry, "cannot write", "path too long");
        return kExitWriteFailed;
    }
    const char* why = "";
    int code = EnsureFolder(work, work->relative, folder_length, &why);
    if (code != kExitOk)
        return FolderFailure(work, entry, code, why);
    // A link standing at the file's own name is refused too: replacing it would be harmless where
    // a rename replaces the link, but the read-only fallback would change its target.
    if (IsLink(work->path)) {
        Report(work, entry, "refused", "a link stands at its name");
        return kExitRefused;
    }
    if (!JoinPath(work->folder, sizeof work->folder, work->root, work->relative, folder_length)) {
        Report(work, entry, "cannot write", "path too long");
        return kExitWriteFailed;
    }
    int executable = (entry->made_by >> 8) == 3 && ((entry->external_attributes >> 16) & 0111);
    if (!CreateTempFile(work->folder, executable, &work->output)) {
        Report(work, entry, "cannot create file", LastErrorText(reason, sizeof reason));
        return kExitWriteFailed;
    }
    DataSink sink = {WriteOutputFile, &work->output};
    int result = ExtractEntryData(&work->reader, &work->archive, entry, sink, &why);
    if (result != kDataOk) {
        if (result == kDataWriteError)
            why = LastErrorText(reason, sizeof reason);
        DiscardOutputFile(&work->output);
        Report(work, entry, result == kDataWriteError ? "cannot write" : "bad entry", why);
        return DataFailureCode(result);
    }
    FileStamp stamp = StampOf(entry);
    if (!CommitOutputFile(&work->output, &stamp, work->path)) {
        Report(work, entry, "cannot write", LastErrorText(reason, sizeof reason));
        return kExitWriteFailed;
    }
    return kExitOk;
}

// Runs through the central directory once, extracting, and marks each entry written. Counts
// refusals.
static int ExtractAll(Work* work, unsigned long* refused) {
    DirectoryCursor cursor;
    ZipFirstEntry(&cursor, &work->archive, work->window);
    for (uint64_t index = 0;; index++) {
        ZipEntry entry;
        const char* why = "";
        int next = ZipNextEntry(&cursor, &entry, &why);
        if (next == kZipEnd)
            return kExitOk;
        if (next != kZipOk) {
            Report(work, nullptr, next == kZipReadError ? "cannot read" : "bad archive", why);
            return next == kZipReadError ? kExitUnreadable : kExitBadArchive;
        }
        int is_directory = 0;
        if (!MakeEntryPath(&entry, work->relative, sizeof work->relative, &is_directory, &why)) {
            Report(work, &entry, "refused", why);
            ++*refused;
            continue;
        }
        int code;
        if (is_directory) {
            code = EnsureFolder(work, work->relative, strlen(work->relative), &why);
            if (code != kExitOk)
                code = FolderFailure(work, &entry, code, why);
        } else {
            code = ExtractFile(work, &entry);
        }
        if (code == kExitRefused) {
            ++*refused;
            continue;
        }
        if (code != kExitOk)
            return code;
        work->written[index / 8] |= (uint8_t)(1u << (index % 8));
    }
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
        int is_directory = 0;
        if (!(work->written[index / 8] & (1u << (index % 8))) ||
            !MakeEntryPath(&entry, work->relative, sizeof work->relative, &is_directory, &why) ||
            !JoinPath(work->path, sizeof work->path, work->root, work->relative,
                      strlen(work->relative)))
            continue;
        if (!is_directory) {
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
    if (!MakeOutputRoot(folder, work->root, sizeof work->root) || !MakeFolders(work->root)) {
        char line[1400];
        TextBuf text;
        TextStart(&text, line, sizeof line);
        TextAdd(&text, "unzip: ");
        TextAdd(&text, work->shown_folder);
        TextAdd(&text, ": cannot create folder (");
        TextAdd(&text, LastErrorText(reason, sizeof reason));
        TextAdd(&text, ")");
        PrintError(line);
        return kExitWriteFailed;
    }
    unsigned long refused = 0;
    int code = ExtractAll(work, &refused);
    if (code != kExitOk)
        return code;
    unsigned long files = FinishRun(work, identities);
    if (!quiet) {
        char line[1400];
        TextBuf text;
        TextStart(&text, line, sizeof line);
        TextAdd(&text, "unzip: ");
        TextAdd(&text, work->shown_archive);
        TextAdd(&text, ": ");
        TextAddNumber(&text, files);
        TextAdd(&text, " files extracted into ");
        TextAdd(&text, work->shown_folder);
        PrintInfo(line);
    }
    return refused > 0 ? kExitRefused : kExitOk;
}

static int Run(Work* work, const char* folder, int quiet) {
    const char* why = "";
    ArchiveSource source = {ReadArchiveFile, &work->file, work->file.size};
    int opened = ZipOpen(&work->archive, source, work->window, &why);
    if (opened != kZipOk) {
        Report(work, nullptr, opened == kZipReadError ? "cannot read" : "bad archive", why);
        return opened == kZipReadError ? kExitUnreadable : kExitBadArchive;
    }
    // Nothing is written before the whole archive proved sound.
    ZipEntry entry;
    int about_entry = 0;
    int laid_out = CheckLayout(&work->archive, work->window, &entry, &about_entry, &why);
    if (laid_out != kZipOk) {
        Report(work, about_entry ? &entry : nullptr,
               laid_out == kZipReadError ? "cannot read" : "bad archive", why);
        if (laid_out == kZipNoMemory)
            return kExitNoMemory;
        return laid_out == kZipReadError ? kExitUnreadable : kExitBadArchive;
    }
    // CheckLayout held as many offsets, so the count is known to fit in memory's terms.
    size_t count = (size_t)work->archive.entry_count;
    FileIdentity* identities = nullptr;
    if (count <= SIZE_MAX / sizeof(FileIdentity)) {
        work->written = (uint8_t*)calloc(count / 8 + 1, 1);
        identities = (FileIdentity*)malloc((count > 0 ? count : 1) * sizeof(FileIdentity));
    }
    int code;
    if (!work->written || !identities) {
        PrintError("unzip: out of memory");
        code = kExitNoMemory;
    } else {
        code = ExtractInto(work, folder, quiet, identities);
    }
    free(identities);
    free(work->written);
    FolderSetFree(&work->sound_folders);
    return code;
}

int ExtractArchive(const char* archive_path, const char* folder, int quiet) {
    Work* work = (Work*)calloc(1, sizeof(Work));
    if (!work) {
        PrintError("unzip: out of memory");
        return kExitNoMemory;
    }
    work->archive_path = archive_path;
    EscapeForMessage(archive_path, strlen(archive_path), work->shown_archive,
                     sizeof work->shown_archive);
    EscapeForMessage(folder, strlen(folder), work->shown_folder, sizeof work->shown_folder);
    char reason[256];
    int code;
    if (!OpenArchiveFile(archive_path, &work->file)) {
        Report(work, nullptr, "cannot open", LastErrorText(reason, sizeof reason));
        code = kExitUnreadable;
    } else {
        if (!EntryReaderInit(&work->reader)) {
            PrintError("unzip: out of memory");
            code = kExitNoMemory;
        } else {
            code = Run(work, folder, quiet);
            EntryReaderFree(&work->reader);
        }
        CloseArchiveFile(&work->file);
    }
    free(work);
    return code;
}
