// pkgtool pin: writes the SHA-256 of a package folder's package.zip and unzip.exe into its
// setup.exe, which then runs nothing else.
#include "tools/pkgtool/commands.h"

#include "tools/pkgtool/exit_codes.h"
#include "tools/pkgtool/file_io.h"
#include "tools/pkgtool/fs.h"
#include "tools/pkgtool/pin_image.h"

namespace {
const char kPinHelpText[] =
    "Usage:\n"
    "  pkgtool pin <package-folder>\n"
    "\n"
    "Writes the SHA-256 of package.zip and unzip.exe into the folder's setup.exe, inside\n"
    "its program image, which a signature covers. The launcher then checks both files\n"
    "before it starts unzip.exe, keeps them from being changed until the extraction has\n"
    "ended, and starts nothing (exit code 1603) when one does not match. pkgtool assemble\n"
    "pins by default; pin again after changing either file.\n"
    "\n"
    "A signed setup.exe is refused and left as it is: pin, sign, then stamp.\n"
    "\n"
    "Example:\n"
    "  pkgtool pin dist/myapp\n";

// The name of the file in `folder` that Windows would open as `wanted`, or "".
std::string FileIn(const std::string& folder, const char* wanted) {
    // ListFolder's result is not checked: RunPin has already found `folder` to be a folder, and an
    // empty listing only makes this return "", so the caller reports the file as missing.
    std::vector<FolderEntry> entries;
    ListFolder(folder, &entries);
    for (const FolderEntry& entry : entries) {
        // Only entries listed as plain files count, and names are compared with ASCII letters
        // folded. Entries come sorted byte for byte, so the first match wins: with both
        // "SETUP.EXE" and "setup.exe" present, "SETUP.EXE" is returned, because uppercase letters
        // sort first.
        if (entry.kind == kPathFile && SameNameIgnoringCase(entry.name, wanted))
            return entry.name;
    }
    // An empty name means no match; callers test empty() rather than comparing names.
    return "";
}
} // namespace

std::string PinHelp() {
    return kPinHelpText;
}

int RunPin(const Args& args, FILE* out, FILE* err) {
    std::string folder;
    // Any status other than kExitOk from OnePackageFolder is returned unchanged.
    if (int status = OnePackageFolder(args, "pin", err, &folder); status != kExitOk)
        return status;
    // Checked before listing, so a missing path is reported as an unreadable folder and not as a
    // missing setup.exe.
    if (KindOf(folder) != kPathFolder)
        return Failure(err, "pin", kExitRefused,
                       "cannot read the folder " + folder + ": give the package folder");

    // The name as it is on disk, whatever its case, so the pinned image is written back over that
    // same file.
    std::string setupName = FileIn(folder, "setup.exe");
    if (setupName.empty())
        return Failure(err, "pin", kExitRefused, "no setup.exe in " + folder);
    std::string setupPath = PathInFolder(folder, setupName);
    std::string exe, why;
    if (!ReadWholeFile(setupPath, kLargestProgram, &exe, &why))
        return Failure(err, "pin", kExitRefused, why);

    // Digests and paths share their index with kPinnedFiles, and the reports below print them in
    // that order.
    unsigned char digests[kPinnedFileCount][kSha256Size];
    std::string paths[kPinnedFileCount];
    for (size_t i = 0; i < kPinnedFileCount; i++) {
        // Every pinned file is found and hashed before anything is written, so a missing or
        // unreadable one leaves setup.exe untouched.
        std::string name = FileIn(folder, kPinnedFiles[i]);
        if (name.empty())
            return Failure(err, "pin", kExitRefused,
                           std::string("no ") + kPinnedFiles[i] + " in " + folder +
                               ": the pins are of the files the launcher will find beside it");
        paths[i] = PathInFolder(folder, name);
        if (!HashFile(paths[i], digests[i], &why))
            return Failure(err, "pin", kExitRefused, why);
    }
    std::string pinned;
    int wasPinned = 0;
    // PinLauncher builds the new image in `pinned` from `exe` and sets wasPinned when it replaced
    // earlier pins; its refusal reason is prefixed with the setup.exe path.
    if (!PinLauncher(exe, digests, &pinned, &wasPinned, &why))
        return Failure(err, "pin", kExitRefused, setupPath + ": " + why);
    // The write goes through a temporary file, so a failure leaves the old setup.exe in place; it
    // exits with kExitWrite, not kExitRefused.
    if (!WriteWholeFile(setupPath, pinned, &why))
        return Failure(err, "pin", kExitWrite, why);
    fprintf(out, "%s: %s\n", setupPath.c_str(),
            wasPinned ? "pinned again (the earlier pins are replaced)" : "pinned");
    for (size_t i = 0; i < kPinnedFileCount; i++)
        fprintf(out, "  %-12s SHA-256 %s\n", kPinnedFiles[i], DigestHex(digests[i]).c_str());
    fprintf(out,
            "Sign it now if it is to be signed, then stamp its tags: pin, sign, then stamp.\n");
    return kExitOk;
}
