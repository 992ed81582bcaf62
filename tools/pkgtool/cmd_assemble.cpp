// pkgtool assemble: builds a package folder from an installer folder, the launcher and unzip.exe.
#include "tools/pkgtool/commands.h"

#include "tools/pkgtool/exit_codes.h"
#include "tools/pkgtool/file_io.h"
#include "tools/pkgtool/fs.h"
#include "tools/pkgtool/package_view.h"
#include "tools/pkgtool/pe_image.h"
#include "tools/pkgtool/pin_image.h"
#include "tools/pkgtool/stamp_image.h"
#include "tools/pkgtool/tags.h"
#include "tools/pkgtool/zip_write.h"

namespace {
// The head ends with the "Tags" heading; AssembleHelp puts TagTable's text between it and the
// tail.
const char kAssembleHelpHead[] =
    "Usage:\n"
    "  pkgtool assemble --installer <dir> --setup <setup.exe> --unzip <unzip.exe>\n"
    "                   --out <folder> [--tag T]... [--tag-file T]... [--force]\n"
    "                   [--no-pin]\n"
    "\n"
    "Writes the package folder <folder>:\n"
    "  package.zip  everything under <dir>, subfolders included; <dir> must hold the\n"
    "               installer SETUP.EXE at its top (PostProcess.cmd beside it is optional)\n"
    "  setup.exe    a copy of the launcher stamped with the --tag tags (none: no stamp),\n"
    "               pinned to this package.zip and unzip.exe (their SHA-256 in its program\n"
    "               image) when it is not signed, unless --no-pin is given\n"
    "  unzip.exe    a copy of <unzip.exe>\n"
    "  T            an empty file for each --tag-file T (debug.tag is allowed here)\n"
    "Then prints what the launcher will see, as \"pkgtool show\" does.\n"
    "\n"
    "<folder> is created when missing. If it exists and is not empty, assemble stops,\n"
    "unless --force is given: then setup.exe, unzip.exe, package.zip and every *.tag file\n"
    "in it are replaced or removed, and other files are left alone.\n"
    "\n"
    "A signed --setup is not pinned (that would break its signature): pin, sign, then\n"
    "stamp. Assemble with the unsigned launcher, sign the setup.exe written, then stamp it.\n"
    "\n"
    "Tags (for --tag and --tag-file):\n";
const char kAssembleHelpTail[] =
    "\n"
    "Examples:\n"
    "  pkgtool assemble --installer build/myapp --setup setup.exe --unzip unzip.exe \\\n"
    "                   --out dist/myapp --tag vst.tag --tag wxp.tag --tag msi.tag\n"
    "  pkgtool assemble --installer build/myapp --setup setup.exe --unzip unzip.exe \\\n"
    "                   --out dist/myapp-debug --tag vst.tag --tag-file debug.tag --force\n";

// An empty path means the option was not given. ParseAssemble refuses empty values, so after a
// successful parse every path is non-empty, and tags and tagFiles hold each value once.
struct AssembleOptions {
    std::string installer, setup, unzip, out;
    Args tags, tagFiles;
    int force = 0;
    int noPin = 0;
};
} // namespace

std::string AssembleHelp() {
    return kAssembleHelpHead + TagTable("  ", 12) + kAssembleHelpTail;
}

// Reads the command line into *options; returns kExitOk or the exit code of the error printed.
static int ParseAssemble(const Args& args, AssembleOptions* o, FILE* err) {
    // Each entry sets exactly one of `single` or `many`: a single option may be given once, and a
    // many option gathers every occurrence.
    struct Valued {
        const char* name;
        std::string* single;
        Args* many;
    } valued[] = {{"--installer", &o->installer, nullptr},
                  {"--setup", &o->setup, nullptr},
                  {"--unzip", &o->unzip, nullptr},
                  {"--out", &o->out, nullptr},
                  {"--tag", nullptr, &o->tags},
                  {"--tag-file", nullptr, &o->tagFiles}};
    for (size_t i = 0; i < args.size(); i++) {
        const std::string& arg = args[i];
        // Flags take no value. "--force=1" is not equal to "--force" and matches no valued option,
        // so it is refused as unexpected.
        if (arg == "--force" || arg == "--no-pin") {
            (arg == "--force" ? o->force : o->noPin) = 1;
            continue;
        }
        // Without an '=', find returns npos and the whole argument is the name: "--out=dist" gives
        // the name "--out" with the value "dist", while a bare "--out" takes the next argument.
        std::string name = arg.substr(0, arg.find('='));
        Valued* option = nullptr;
        for (Valued& v : valued) {
            if (name == v.name)
                option = &v;
        }
        if (option == nullptr)
            return UsageError(err, "assemble", "unexpected \"" + arg + "\"");
        std::string value;
        // The name is shorter than the argument only when an '=' follows it; the value is
        // everything after that '=', so "--out=" gives an empty value.
        if (name.size() < arg.size())
            value = arg.substr(name.size() + 1);
        else if (i + 1 < args.size())
            value = args[++i];
        else
            return UsageError(err, "assemble", name + " needs a value");
        if (value.empty())
            return UsageError(err, "assemble", name + " needs a value");
        // A single option is still empty only on its first occurrence, so a second one is refused,
        // whatever its value.
        if (option->many != nullptr)
            option->many->push_back(value);
        else if (option->single->empty())
            *option->single = value;
        else
            return UsageError(err, "assemble", name + " is given twice");
    }
    // Gathers every missing single option at once, for example "missing --installer, --unzip",
    // instead of stopping at the first.
    std::string missing;
    for (const Valued& v : valued) {
        if (v.single != nullptr && v.single->empty())
            missing += std::string(missing.empty() ? "" : ", ") + v.name;
    }
    if (!missing.empty())
        return UsageError(err, "assemble", "missing " + missing);
    // Tags are checked after the whole command line is read, and the first bad one is reported.
    std::string why;
    for (const std::string& tag : o->tags) {
        if (!CheckStampTag(tag, &why))
            return UsageError(err, "assemble", why);
    }
    for (const std::string& tag : o->tagFiles) {
        if (!CheckFileTag(tag, &why))
            return UsageError(err, "assemble", why);
    }
    // Repeats are dropped only after every tag has passed its check.
    o->tags = WithoutRepeats(o->tags);
    o->tagFiles = WithoutRepeats(o->tagFiles);
    return kExitOk;
}

// The name of SETUP.EXE at the top of `folder` as spelled there, or "".
static std::string InstallerIn(const std::string& folder) {
    // Only files count: a folder named SETUP.EXE does not match. The name is compared ignoring
    // case and returned with the folder's own spelling.
    std::vector<FolderEntry> entries;
    ListFolder(folder, &entries);
    for (const FolderEntry& entry : entries) {
        if (entry.kind == kPathFile && SameNameIgnoringCase(entry.name, "SETUP.EXE"))
            return entry.name;
    }
    return "";
}

// When SETUP.EXE is not at the top, each direct subfolder is searched, one level down only, and
// the first one holding it is suggested as the --installer to give.
static int CheckInstaller(const std::string& folder, FILE* err) {
    if (KindOf(folder) != kPathFolder)
        return Failure(err, "assemble", kExitRefused,
                       "--installer " + folder +
                           " is not a folder: give the folder that holds "
                           "the installer SETUP.EXE");
    if (!InstallerIn(folder).empty())
        return kExitOk;
    std::string message = "no SETUP.EXE at the top of " + folder +
                          ": the launcher runs SETUP.EXE from the top of package.zip";
    std::vector<FolderEntry> entries;
    ListFolder(folder, &entries);
    for (const FolderEntry& entry : entries) {
        std::string sub = PathInFolder(folder, entry.name);
        if (entry.kind == kPathFolder && !InstallerIn(sub).empty())
            return Failure(err, "assemble", kExitRefused,
                           message + ". Did you mean --installer " + sub + "?");
    }
    return Failure(err, "assemble", kExitRefused,
                   message + ". Give the folder that holds it as --installer");
}

// 1 when `inner` is `outer` or lies under it; both are full paths.
static int Within(const std::string& inner, const std::string& outer) {
    // A case-insensitive prefix match is not enough on its own. The next character must be a
    // separator, or the end, or outer must itself end in one: "C:\pk" does not contain "C:\pkg",
    // but it does contain "C:\pk\out".
    if (inner.size() < outer.size() || !SameNameIgnoringCase(inner.substr(0, outer.size()), outer))
        return 0;
    char after = inner.size() == outer.size() ? '/' : inner[outer.size()];
    char last = outer.empty() ? '/' : outer.back();
    return after == '/' || after == '\\' || last == '/' || last == '\\';
}

// Makes `out` ready: created, or (with --force) cleared of what assemble writes and of tag files.
static int PrepareOut(const AssembleOptions& o, FILE* out, FILE* err) {
    // Every refusal comes before any file is removed, so a refused --out is left as it was. The
    // one exception is a folder created here, which is removed again when it lies inside
    // --installer.
    PathKind kind = KindOf(o.out);
    if (kind != kPathMissing && kind != kPathFolder)
        return Failure(err, "assemble", kExitRefused,
                       "--out " + o.out + " exists and is not a folder: choose another path");
    std::vector<FolderEntry> entries;
    if (kind == kPathFolder && !ListFolder(o.out, &entries))
        return Failure(err, "assemble", kExitRefused, "cannot read the folder " + o.out);
    if (!entries.empty() && !o.force)
        return Failure(err, "assemble", kExitRefused,
                       "the output folder " + o.out +
                           " is not empty: choose a new folder, or "
                           "add --force to replace the package files in it");
    if (kind == kPathMissing && !MakeFolderAndParents(o.out))
        return Failure(err, "assemble", kExitWrite, "cannot create the folder " + o.out);

    std::string fullOut, fullInstaller;
    if (!FullPath(o.out, &fullOut) || !FullPath(o.installer, &fullInstaller))
        return Failure(err, "assemble", kExitRefused,
                       "cannot work out the full paths of --out "
                       "and --installer");
    if (Within(fullOut, fullInstaller)) {
        if (kind == kPathMissing)
            RemoveFolder(o.out);
        return Failure(err, "assemble", kExitRefused,
                       "--out " + o.out + " lies inside --installer " + o.installer +
                           ": package.zip would pack itself. Choose a folder outside it");
    }
    for (const FolderEntry& entry : entries) {
        const std::string& name = entry.name;
        // Requiring more than 4 characters keeps a file named just ".tag" out. "msi.tag" (7) ends
        // in ".tag" and counts.
        int tagFile = name.size() > 4 && SameNameIgnoringCase(name.substr(name.size() - 4), ".tag");
        int ours = SameNameIgnoringCase(name, "setup.exe") ||
                   SameNameIgnoringCase(name, "unzip.exe") ||
                   SameNameIgnoringCase(name, "package.zip");
        // Folders, and files that are neither package files nor tag files, are left in place.
        if (entry.kind != kPathFile || !(tagFile || ours))
            continue;
        if (remove(PathInFolder(o.out, name).c_str()) != 0)
            return Failure(err, "assemble", kExitWrite,
                           "cannot remove " + PathInFolder(o.out, name) +
                               " (in use or read-only?)");
        // Only tag removals are reported; setup.exe, unzip.exe and package.zip are written again
        // later.
        if (tagFile)
            fprintf(out, "removed the old tag file %s\n", PathInFolder(o.out, name).c_str());
    }
    return kExitOk;
}

// The zip is written under a temporary name and then moved over package.zip, and the temporary
// file is removed on any failure. MoveFileOver gives no reason of its own, so an empty why means
// the move failed.
static int WritePackageZip(const AssembleOptions& o, FILE* out, FILE* err) {
    std::vector<ZipItem> items;
    std::string why;
    if (!CollectZipItems(o.installer, &items, &why))
        return Failure(err, "assemble", kExitRefused, why);
    std::string zipPath = PathInFolder(o.out, "package.zip");
    std::string temporary = zipPath + ".pkgtool-tmp";
    if (!WriteZip(temporary, items, &why) || !MoveFileOver(temporary, zipPath)) {
        remove(temporary.c_str());
        return Failure(err, "assemble", kExitWrite,
                       "cannot write " + zipPath + ": " + (why.empty() ? "rename failed" : why));
    }
    fprintf(out, "wrote %s: %s files and folders from %s\n", zipPath.c_str(),
            std::to_string(items.size()).c_str(), o.installer.c_str());
    return kExitOk;
}

// The order is: parse and check, read both programs, stamp and check pins, prepare --out, write
// package.zip, pin, write the remaining files, then survey the folder. No file is written before
// every check that can refuse has passed.
int RunAssemble(const Args& args, FILE* out, FILE* err) {
    AssembleOptions o;
    int status = ParseAssemble(args, &o, err);
    if (status == kExitOk)
        status = CheckInstaller(o.installer, err);
    if (status != kExitOk)
        return status;

    // Everything is read before anything is written: --setup or --unzip may lie in --out.
    std::string setup, unzip, why;
    StampedFile stamped;
    // Each program is read whole, up to kLargestProgram bytes.
    if (!ReadWholeFile(o.setup, kLargestProgram, &setup, &why) ||
        !ReadWholeFile(o.unzip, kLargestProgram, &unzip, &why))
        return Failure(err, "assemble", kExitRefused, why);
    if (!StampImage(setup, o.tags, &stamped, &why))
        return Failure(err, "assemble", kExitRefused, o.setup + ": " + why);
    // Signed over a stamp, and no stamp in its signature: the launcher would not see the stamp.
    if (stamped.inSignature && stamped.replaced == 0 && !stamped.stampBeforeSignature.empty())
        return Failure(err, "assemble", kExitRefused,
                       o.setup + ": " + StampBeforeSigningProblem(stamped.stampBeforeSignature));

    // Unsigned and built with pins: pinned once package.zip is written. Checked before anything
    // is written, so that a launcher that cannot be pinned stops nothing half-way.
    PeLayout pe;
    PinState pins;
    // Pinning is attempted only without --no-pin and for an unsigned launcher, and ReadPins runs
    // only when ReadPe did not return kPeNotImage. In that same case a pin of 0 means the launcher
    // could not be pinned, and the next check refuses it.
    int pin = !o.noPin && !stamped.inSignature && ReadPe(stamped.bytes, &pe, &why) != kPeNotImage &&
              ReadPins(stamped.bytes, pe, &pins, &why);
    if (!o.noPin && !stamped.inSignature && !pin)
        return Failure(err, "assemble", kExitRefused, o.setup + ": " + why);
    // A launcher without a pin record is not refused: it gets a note and is written unpinned.
    if (pin && !pins.hasRecord) {
        fprintf(out, "note: %s has no pin record (a launcher built before pins): not pinned\n",
                o.setup.c_str());
        pin = 0;
    }

    status = PrepareOut(o, out, err);
    if (status == kExitOk)
        status = WritePackageZip(o, out, err);
    if (status != kExitOk)
        return status;
    // This note is replaced below when pinning succeeds.
    const char* pinNote = o.noPin ? " (not pinned: --no-pin)"
                          : stamped.inSignature
                              ? " (not pinned: setup.exe is signed; pin, sign, then stamp)"
                              : "";
    if (pin) {
        // unzip.exe is hashed from the bytes in memory, but package.zip is hashed from the file
        // just written, so pinning can only happen after WritePackageZip.
        unsigned char digests[kPinnedFileCount][kSha256Size];
        Sha256 hash;
        Sha256Start(&hash);
        Sha256Add(&hash, unzip.data(), unzip.size());
        Sha256End(&hash, digests[kPinUnzip]);
        std::string pinned;
        int wasPinned = 0;
        if (!HashFile(PathInFolder(o.out, kPackageFile), digests[kPinPackage], &why) ||
            !PinLauncher(stamped.bytes, digests, &pinned, &wasPinned, &why))
            return Failure(err, "assemble", kExitRefused, why);
        stamped.bytes = pinned;
        pinNote = ", setup.exe pinned to them";
    }
    // Each output points at bytes already held, and every tag file points at the same empty
    // string, so it is written as a zero-length file.
    struct Output {
        std::string name;
        const std::string* bytes;
    };
    std::vector<Output> outputs = {{"setup.exe", &stamped.bytes}, {"unzip.exe", &unzip}};
    std::string empty;
    for (const std::string& tag : o.tagFiles)
        outputs.push_back(Output{tag, &empty});
    // The first failed write stops the run; files written before it stay in --out.
    for (const Output& output : outputs) {
        if (!WriteWholeFile(PathInFolder(o.out, output.name), *output.bytes, &why))
            return Failure(err, "assemble", kExitWrite, why);
    }
    // For example: "wrote setup.exe, unzip.exe and tag files, setup.exe pinned to them".
    fprintf(out, "wrote setup.exe, unzip.exe%s%s%s\n\n", o.tagFiles.empty() ? "" : " and tag files",
            o.tags.empty() ? " (setup.exe has no stamp)" : "", pinNote);

    PackageView view;
    std::string report;
    // The report comes from reading the output folder back, so it shows what is on disk, not what
    // was meant to be written.
    if (!SurveyPackage(o.out, &view, &why))
        return Failure(err, "assemble", kExitRefused, why);
    int problems = ReportPackage(view, &report);
    fputs(report.c_str(), out);
    // Even with every file written, any problem the report finds turns the exit code into
    // kExitProblems.
    return problems == 0 ? kExitOk : kExitProblems;
}
