// Depth-first removal of the temporary work directory, through handles.
#include "install/remove_tree.h"

#include <windows.h>
#include <winternl.h>

#include "install/private_acl.h"
#include "launcher/sizes.h"
#include "platform/late_calls.h"

// What the removal tells apart (ntstatus.h cannot be read beside windows.h).
static const NTSTATUS kNoMoreFiles = (NTSTATUS)0x80000006;
static const NTSTATUS kInvalidInfoClass = (NTSTATUS)0xC0000003;
static const NTSTATUS kNoSuchFile = (NTSTATUS)0xC000000F;
static const NTSTATUS kObjectNameNotFound = (NTSTATUS)0xC0000034;
static const NTSTATUS kObjectPathNotFound = (NTSTATUS)0xC000003A;
static const NTSTATUS kSharingViolation = (NTSTATUS)0xC0000043;
static const NTSTATUS kDeletePending = (NTSTATUS)0xC0000056;
static const NTSTATUS kDirectoryNotEmpty = (NTSTATUS)0xC0000101;
static const NTSTATUS kCannotDelete = (NTSTATUS)0xC0000121; // also: an image still mapped

// The listing classes: with each entry's file id (Windows XP on), or without (NT 4.0, 2000).
static const FILE_INFORMATION_CLASS kListWithIds = (FILE_INFORMATION_CLASS)37;
static const FILE_INFORMATION_CLASS kListPlain = (FILE_INFORMATION_CLASS)1;

// One listed entry as the id listing gives it; the plain listing has the name where EaSize is.
struct ListedEntry {
    ULONG next;
    ULONG fileIndex;
    LARGE_INTEGER times[4];
    LARGE_INTEGER endOfFile;
    LARGE_INTEGER allocation;
    ULONG attributes;
    ULONG nameBytes;
    ULONG eaSize;
    CCHAR shortNameLength;
    WCHAR shortName[12];
    LARGE_INTEGER fileId;
    WCHAR name[1];
};
static const size_t kPlainNameOffset = offsetof(ListedEntry, eaSize);

typedef NTSTATUS(NTAPI* ListFolderFn)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG,
                                      FILE_INFORMATION_CLASS, BOOLEAN, PUNICODE_STRING, BOOLEAN);

// How deep a tree can go: a path of 32,767 characters holds at most this many folders.
static const int kMaxDepth = 16384;

// One folder on the way down: its handle, which lists it, and its attributes.
struct Level {
    HANDLE folder;
    DWORD attributes;
};

// What one removal works with, static: the launcher uses no heap and keeps its stack small. It is
// handed down by pointer, and the functions that take it are not specialised for the one static
// removal: through the pointer the code needs no relocations and is smaller.
struct Removal {
    decltype(&NtCreateFile) open;
    ListFolderFn list;
    decltype(&NtSetInformationFile) set;
    FILE_INFORMATION_CLASS listing;
    int busy;  // something was in use
    int stays; // something stays for good
    union {
        ListedEntry entry;
        BYTE room[sizeof(ListedEntry) + 2 * MAX_PATH];
    } listed;
    Level levels[kMaxDepth];
};
static Removal State;

// Keeps in mind what a failed step means for the removal as a whole.
__attribute__((noipa)) static void Note(Removal* removal, NTSTATUS status) {
    if (status == kSharingViolation || status == kDeletePending || status == kDirectoryNotEmpty ||
        status == kCannotDelete)
        removal->busy = 1;
    else
        removal->stays = 1;
}

// The next entry of `folder` (only the one named `mask`, when given, as the first call on a
// handle), in the removal's buffer; NULL at the end of the listing or when it fails (noted).
__attribute__((noipa)) static ListedEntry* NextEntry(Removal* removal, HANDLE folder,
                                                     UNICODE_STRING* mask) {
    for (;;) {
        IO_STATUS_BLOCK io;
        NTSTATUS status =
            removal->list(folder, NULL, NULL, NULL, &io, &removal->listed, sizeof removal->listed,
                          removal->listing, TRUE, mask, mask != NULL);
        if (status == kInvalidInfoClass && removal->listing == kListWithIds) {
            removal->listing = kListPlain;
            continue;
        }
        if (status == kNoMoreFiles || status == kNoSuchFile)
            return NULL;
        if (status != 0) {
            Note(removal, status);
            return NULL;
        }
        ListedEntry* entry = &removal->listed.entry;
        if (removal->listing == kListPlain) {
            // Moved to where the id listing has it; the plain listing has no id.
            BYTE* name = (BYTE*)entry + kPlainNameOffset;
            for (ULONG i = entry->nameBytes; i-- > 0;)
                ((BYTE*)entry->name)[i] = name[i];
            entry->fileId.QuadPart = 0;
        }
        return entry;
    }
}

// Opens `entry` of `folder` without following a link, with `access` besides what deleting it
// needs, and checks through the new handle that it is what was listed: no link (Wine opens a link
// to a folder as the folder, so the listing's id must match too) and of the listed kind. NULL
// when it cannot be opened (noted) or is not what was listed (it stays).
__attribute__((noipa)) static HANDLE OpenEntry(Removal* removal, HANDLE folder,
                                               const ListedEntry* entry, ACCESS_MASK access,
                                               ULONG share, DWORD* attributes) {
    UNICODE_STRING name = {(USHORT)entry->nameBytes, (USHORT)entry->nameBytes, (PWSTR)entry->name};
    OBJECT_ATTRIBUTES object = {};
    object.Length = sizeof object;
    object.RootDirectory = folder;
    object.ObjectName = &name;
    object.Attributes = OBJ_CASE_INSENSITIVE;
    int isFolder = (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    HANDLE handle;
    IO_STATUS_BLOCK io;
    NTSTATUS status = removal->open(
        &handle, access | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
        &object, &io, NULL, 0, share, FILE_OPEN,
        FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT |
            (isFolder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE),
        NULL, 0);
    if (status != 0) {
        Note(removal, status);
        return NULL;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (entry->fileId.QuadPart != 0 && (info.nFileIndexLow != entry->fileId.LowPart ||
                                         info.nFileIndexHigh != (DWORD)entry->fileId.HighPart))) {
        CloseHandle(handle);
        removal->stays = 1;
        return NULL;
    }
    *attributes = info.dwFileAttributes;
    return handle;
}

// Deletes the entry open as `handle` (a folder must be empty by now) and closes the handle: the
// entry goes when its last handle closes.
__attribute__((noipa)) static void DeleteEntry(Removal* removal, HANDLE handle, DWORD attributes) {
    IO_STATUS_BLOCK io;
    // A read-only entry cannot be deleted as it is; hidden and system go with it.
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
        FILE_BASIC_INFORMATION basic = {};
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        removal->set(handle, &io, &basic, sizeof basic, FileBasicInformation);
    }
    FILE_DISPOSITION_INFORMATION disposition = {TRUE};
    NTSTATUS status =
        removal->set(handle, &io, &disposition, sizeof disposition, FileDispositionInformation);
    if (status != 0)
        Note(removal, status);
    CloseHandle(handle);
}

// 1 when the entry is listed under `name` itself: a listing asked for one name may also give an
// entry whose short name it is. Letters beyond ASCII must match exactly.
static int IsNamed(const ListedEntry* entry, const wchar_t* name, ULONG bytes) {
    if (entry->nameBytes != bytes)
        return 0;
    for (ULONG i = 0; i < bytes / sizeof(wchar_t); i++) {
        wchar_t a = entry->name[i], b = name[i];
        if (a != b && !((a | 0x20) == (b | 0x20) && (a | 0x20) >= L'a' && (a | 0x20) <= L'z'))
            return 0;
    }
    return 1;
}

static int IsDotName(const ListedEntry* entry) {
    return entry->name[0] == L'.' &&
           (entry->nameBytes == 2 || (entry->nameBytes == 4 && entry->name[1] == L'.'));
}

// Removes everything in the folder open as `root`, deepest first, without recursion: each level
// keeps its own handle, whose listing goes on where it stopped.
__attribute__((noipa)) static void EmptyFolder(Removal* removal, HANDLE root) {
    int depth = 0;
    removal->levels[0].folder = root;
    for (;;) {
        Level* level = &removal->levels[depth];
        ListedEntry* entry = NextEntry(removal, level->folder, NULL);
        if (entry == NULL) {
            if (depth == 0)
                return;
            DeleteEntry(removal, level->folder, level->attributes);
            depth--;
            continue;
        }
        if (IsDotName(entry))
            continue;
        // A link is left as it is: deleting it is all that could be done to it, and some systems
        // (Wine) act on its target instead.
        if (entry->attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            removal->stays = 1;
            continue;
        }
        int isFolder = (entry->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        DWORD attributes;
        HANDLE handle = OpenEntry(removal, level->folder, entry, isFolder ? FILE_LIST_DIRECTORY : 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes);
        if (handle == NULL)
            continue;
        if (!isFolder) {
            DeleteEntry(removal, handle, attributes);
        } else if (depth + 1 == kMaxDepth) {
            CloseHandle(handle);
            removal->stays = 1;
        } else {
            depth++;
            removal->levels[depth].folder = handle;
            removal->levels[depth].attributes = attributes;
        }
    }
}

// Opens the folder that holds `path` (up to its last backslash, which a drive root keeps), for
// listing; `name` gets the last part, in UTF-16, and `*nameBytes` its size without the terminator.
// NULL when it cannot be opened or the path has no last part.
static HANDLE OpenParent(const char* path, wchar_t* name, int size, USHORT* nameBytes) {
    char parent[kPathSize];
    size_t cut = 0;
    for (size_t i = 0; path[i] != '\0'; i++) {
        if (path[i] == '\\')
            cut = i;
    }
    int characters;
    if (cut == 0 || cut + 1 >= sizeof parent ||
        (characters = MultiByteToWideChar(CP_ACP, 0, path + cut + 1, -1, name, size)) < 2)
        return NULL;
    *nameBytes = (USHORT)((characters - 1) * sizeof(wchar_t));
    for (size_t i = 0; i < cut; i++)
        parent[i] = path[i];
    // "C:\" keeps its backslash: "C:" alone names the drive's current directory.
    parent[cut] = '\\';
    parent[cut + (cut == 2 && path[1] == ':')] = '\0';
    return CreateFileA(parent, FILE_LIST_DIRECTORY | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, NULL);
}

TreeRemoval RemoveTree(const char* path, TreeOwner owner) {
    if (path[0] == '\0')
        return kTreeGone;
    Removal* removal = &State;
    if (removal->open == NULL) {
        // The native calls, which alone open an entry relative to its folder's handle: in ntdll
        // since NT 3.1, looked up since the launcher imports nothing from it. The headers do not
        // declare NtQueryDirectoryFile.
        removal->open = LATE_CALL("ntdll.dll", NtCreateFile);
        removal->list = (ListFolderFn)(void*)LateCall("ntdll.dll", "NtQueryDirectoryFile");
        removal->set = LATE_CALL("ntdll.dll", NtSetInformationFile);
        if (removal->open == NULL || removal->list == NULL || removal->set == NULL) {
            removal->open = NULL;
            return kTreeStays;
        }
        removal->listing = kListWithIds;
    }
    removal->busy = 0;
    removal->stays = 0;
    wchar_t name[kPathSize];
    USHORT nameBytes;
    HANDLE parent = OpenParent(path, name, kPathSize, &nameBytes);
    if (parent == INVALID_HANDLE_VALUE || parent == NULL) {
        DWORD error = GetLastError();
        return parent != NULL && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                   ? kTreeGone
                   : kTreeStays;
    }
    // The folder is found by listing its parent, which shows a link as a link, and opened sharing
    // nothing: no process uses it, and none can open it until the removal has ended.
    UNICODE_STRING mask = {nameBytes, nameBytes, name};
    ListedEntry* entry = NextEntry(removal, parent, &mask);
    HANDLE root = NULL;
    DWORD attributes = 0;
    if (entry != NULL) {
        if ((entry->attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
            !(entry->attributes & FILE_ATTRIBUTE_DIRECTORY) || !IsNamed(entry, name, nameBytes))
            removal->stays = 1;
        else
            root = OpenEntry(removal, parent, entry, FILE_LIST_DIRECTORY | READ_CONTROL, 0,
                             &attributes);
    }
    CloseHandle(parent);
    if (root != NULL) {
        if (owner == kOwnLeftover && !IsPrivateFolder(root)) {
            CloseHandle(root);
            return kTreeStays;
        }
        EmptyFolder(removal, root);
        DeleteEntry(removal, root, attributes);
    }
    return removal->stays ? kTreeStays : removal->busy ? kTreeBusy : kTreeGone;
}

TreeRemoval RemoveTreeWaiting(const char* path) {
    for (int pass = 0;; pass++) {
        TreeRemoval result = RemoveTree(path, kAnyTree);
        if (result != kTreeBusy || pass == kRemovalRetries)
            return result;
        Sleep(kRemovalRetrySleepMs);
    }
}
