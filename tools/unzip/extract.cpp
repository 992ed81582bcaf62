// Extracts a whole archive into a folder: names checked, folders made, each file written under a
// temporary name and renamed once its data proved good.
#include "extract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "entry_data.h"
#include "entry_name.h"
#include "exit_codes.h"
#include "file_io.h"
#include "layout.h"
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
    char known_folder[kMaxPath]; // the last folder made or found; empty at first
    OutputFile output;
};

// Prints "unzip: <archive>: <entry>: <what>" (the entry part only when `entry` is given).
static void Report(const Work* work, const ZipEntry* entry, const char* what, const char* detail) {
    char name[512], line[1400];
    if (entry) {
        DisplayEntryName(entry, name, sizeof name);
        snprintf(line, sizeof line, "unzip: %s: %s: %s%s%s%s", work->shown_archive, name, what,
                 detail ? " (" : "", detail ? detail : "", detail ? ")" : "");
    } else {
        snprintf(line, sizeof line, "unzip: %s: %s%s%s%s", work->shown_archive, what,
                 detail ? " (" : "", detail ? detail : "", detail ? ")" : "");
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

// Makes sure `folder` exists, skipping the work when it is the one the last entry used.
static int EnsureFolder(Work* work, const char* folder) {
    if (strcmp(folder, work->known_folder) == 0)
        return 1;
    if (!MakeFolders(folder))
        return 0;
    snprintf(work->known_folder, sizeof work->known_folder, "%s", folder);
    return 1;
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

// Extracts one file entry whose checked relative path is in work->relative. Returns kExitOk or
// the code that stops the run.
static int ExtractFile(Work* work, const ZipEntry* entry) {
    char reason[256];
    size_t relative_length = strlen(work->relative);
    const char* slash = strrchr(work->relative, '/');
    size_t folder_length = slash ? (size_t)(slash - work->relative) : 0;
    if (!JoinPath(work->path, sizeof work->path, work->root, work->relative, relative_length) ||
        !JoinPath(work->folder, sizeof work->folder, work->root, work->relative, folder_length)) {
        Report(work, entry, "cannot write", "path too long");
        return kExitWriteFailed;
    }
    if (!EnsureFolder(work, work->folder)) {
        Report(work, entry, "cannot create folder", LastErrorText(reason, sizeof reason));
        return kExitWriteFailed;
    }
    int executable = (entry->made_by >> 8) == 3 && ((entry->external_attributes >> 16) & 0111);
    if (!CreateTempFile(work->folder, executable, &work->output)) {
        Report(work, entry, "cannot create file", LastErrorText(reason, sizeof reason));
        return kExitWriteFailed;
    }
    DataSink sink = {WriteOutputFile, &work->output};
    const char* why = "";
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

// Runs through the central directory once, extracting. Counts files and refusals.
static int ExtractAll(Work* work, unsigned long* files, unsigned long* refused) {
    char reason[256];
    DirectoryCursor cursor;
    ZipFirstEntry(&cursor, &work->archive, work->window);
    for (;;) {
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
        if (is_directory) {
            if (!JoinPath(work->path, sizeof work->path, work->root, work->relative,
                          strlen(work->relative))) {
                Report(work, &entry, "cannot create folder", "path too long");
                return kExitWriteFailed;
            }
            if (!EnsureFolder(work, work->path)) {
                Report(work, &entry, "cannot create folder", LastErrorText(reason, sizeof reason));
                return kExitWriteFailed;
            }
            continue;
        }
        int code = ExtractFile(work, &entry);
        if (code != kExitOk)
            return code;
        ++*files;
    }
}

// Gives the folders named in the archive their times, now that their contents are written.
static void SetFolderTimes(Work* work) {
    DirectoryCursor cursor;
    ZipFirstEntry(&cursor, &work->archive, work->window);
    ZipEntry entry;
    const char* why;
    while (ZipNextEntry(&cursor, &entry, &why) == kZipOk) {
        int is_directory = 0;
        if (!MakeEntryPath(&entry, work->relative, sizeof work->relative, &is_directory, &why) ||
            !is_directory || work->relative[0] == '\0')
            continue;
        if (JoinPath(work->path, sizeof work->path, work->root, work->relative,
                     strlen(work->relative))) {
            FileStamp stamp = StampOf(&entry);
            SetFolderTime(work->path, &stamp);
        }
    }
}

static int Run(Work* work, const char* folder, int quiet) {
    char reason[256];
    const char* why = "";
    ArchiveSource source = {ReadArchiveFile, &work->file, work->file.size};
    int opened = ZipOpen(&work->archive, source, work->window, &why);
    if (opened != kZipOk) {
        Report(work, nullptr, opened == kZipReadError ? "cannot read" : "bad archive", why);
        return opened == kZipReadError ? kExitUnreadable : kExitBadArchive;
    }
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
    if (!MakeOutputRoot(folder, work->root, sizeof work->root) || !MakeFolders(work->root)) {
        char line[1400];
        snprintf(line, sizeof line, "unzip: %s: cannot create folder (%s)", work->shown_folder,
                 LastErrorText(reason, sizeof reason));
        PrintError(line);
        return kExitWriteFailed;
    }
    snprintf(work->known_folder, sizeof work->known_folder, "%s", work->root);
    unsigned long files = 0, refused = 0;
    int code = ExtractAll(work, &files, &refused);
    if (code != kExitOk)
        return code;
    SetFolderTimes(work);
    if (!quiet) {
        char line[1400];
        snprintf(line, sizeof line, "unzip: %s: %lu files extracted into %s", work->shown_archive,
                 files, work->shown_folder);
        PrintInfo(line);
    }
    return refused > 0 ? kExitRefused : kExitOk;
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
