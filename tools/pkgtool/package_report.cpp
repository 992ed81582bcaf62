// The report of what a package folder declares to the launcher, and what the launcher will do.
#include "tools/pkgtool/package_view.h"

#include "launcher/exit_codes.h"
#include "platform/os_tag.h"
#include "tools/pkgtool/launcher_machine.h"
#include "tools/pkgtool/pe_image.h"
#include "tools/pkgtool/stamp_image.h"
#include "tools/pkgtool/tags.h"

#include <algorithm>
#include <cstdio>

namespace {
// The Windows versions the launcher tells apart, each with what it passes to TagForVersion.
struct WindowsRow {
    // major and minor are the version numbers, architecture is the processor value for the row,
    // and name is the row's label in the report.
    unsigned major, minor, architecture;
    const char* name;
};
// The x86 value, the same one that ArchitectureToldTo gives for an i386 build.
constexpr unsigned kArchitectureX86 = 0;
// The rows are in version order. The two 5.2 rows differ only in architecture, and that is what
// decides between s23.tag and x64.tag on 5.2. ReportWindows skips the x86 5.2 row for a 64-bit
// setup.exe.
constexpr WindowsRow kWindowsRows[] = {
    {4, 0, kArchitectureX86, "Windows NT 4.0"},
    {5, 0, kArchitectureX86, "Windows 2000"},
    {5, 1, kArchitectureX86, "Windows XP"},
    {5, 2, kArchitectureX86, "Windows Server 2003 (x86)"},
    {5, 2, kArchitectureAmd64, "Windows XP x64, Server 2003 x64"},
    {6, 0, kArchitectureX86, "Windows Vista and later (7, 8, 10, 11)"},
};
} // namespace

// True when `tag` is among the tags the launcher finds stamped in setup.exe's last 256 bytes.
static int IsStamped(const PackageView& view, const std::string& tag) {
    return std::find(view.stamped.begin(), view.stamped.end(), tag) != view.stamped.end();
}

// Only the first tag file with a matching tag counts. Returns 0 when there is none.
static int TagIsFolder(const PackageView& view, const std::string& tag) {
    for (const TagFile& file : view.tagFiles) {
        if (file.tag == tag)
            return file.isFolder;
    }
    return 0;
}

// The on-disk name of the first tag file for `tag`. Callers treat an empty result as "no file".
static std::string TagFileName(const PackageView& view, const std::string& tag) {
    for (const TagFile& file : view.tagFiles) {
        if (file.tag == tag)
            return file.name;
    }
    return "";
}

// Appends one formatted line to `out`.
static void Line(std::string* out, const char* format, const std::string& a = "",
                 const std::string& b = "", const std::string& c = "") {
    // A first snprintf with no buffer only measures the text. Each format uses up to three %s, and
    // the arguments it does not use default to empty strings.
    int length = snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str());
    // A negative length means a formatting error, and the line is then dropped.
    if (length < 0)
        return;
    // The buffer is one byte longer than the text to hold snprintf's terminating NUL, which the
    // newline then overwrites. For example, "pins: none" (10 characters) becomes an 11-byte string
    // ending in '\n', with no NUL inside.
    std::string line((size_t)length + 1, '\0');
    snprintf(&line[0], line.size(), format, a.c_str(), b.c_str(), c.c_str());
    line.back() = '\n';
    *out += line;
}

// "found", or "found as NAME" when the name on disk is spelled differently.
static std::string Found(const std::string& name, const char* usual) {
    // The comparison is exact, so a file spelled "Setup.exe" on disk gives "found as Setup.exe".
    return name == usual ? "found" : "found as " + name;
}

static std::string TagsOrNone(const std::vector<std::string>& tags) {
    return tags.empty() ? "no tags" : JoinedTags(tags);
}

// ", signed; stamp in the signature: ..." for a signed setup.exe, else "".
static std::string SignedNote(const PackageView& view) {
    // Only a signed setup.exe gets a note. It then says, in order, whether the signature is
    // unreadable, how many signatures are nested, and whether the signature holds a stamp.
    if (view.setupCheck != kPeSigned)
        return "";
    if (!view.signatureRead)
        return ", signed, but its signature cannot be read";
    std::string note = ", signed";
    // For example, 1 gives " (and 1 nested signature)" and 2 gives " (and 2 nested signatures)".
    if (view.nestedSignatures != 0)
        note += " (and " + std::to_string(view.nestedSignatures) + " nested signature" +
                (view.nestedSignatures == 1 ? ")" : "s)");
    if (!view.signatureStamped)
        return note + ", no stamp in the signature";
    return note + "; stamp in the signature: " + TagsOrNone(view.signatureStamp);
}

static void ReportFiles(const PackageView& view, std::string* out) {
    Line(out, "package folder: %s", view.folder);
    if (view.setupName.empty())
        Line(out, "  setup.exe     missing");
    else if (view.setupCheck == kPeNotImage)
        Line(out, "  setup.exe     %s, %s bytes", Found(view.setupName, "setup.exe"),
             std::to_string(view.setupSize));
    else
        Line(out, "  setup.exe     %s, %s bytes, %s", Found(view.setupName, "setup.exe"),
             std::to_string(view.setupSize), MachineName(view.setupMachine) + SignedNote(view));
    Line(out, "  unzip.exe     %s",
         view.unzipName.empty() ? "missing" : Found(view.unzipName, "unzip.exe"));
    if (view.zipName.empty()) {
        Line(out, "  package.zip   missing");
    } else if (!view.zipRead) {
        Line(out, "  package.zip   %s, unreadable", Found(view.zipName, "package.zip"));
    } else {
        // The entry count takes the singular or plural, so 1 gives "1 entry, installer ..." and 3
        // gives "3 entries, installer ...".
        std::string holds = std::to_string(view.zipEntries) +
                            (view.zipEntries == 1 ? " entry, installer " : " entries, installer ");
        holds += view.zipInstaller.empty() ? "SETUP.EXE missing" : view.zipInstaller;
        if (!view.zipPostProcess.empty())
            holds += ", " + view.zipPostProcess;
        Line(out, "  package.zip   %s: %s", Found(view.zipName, "package.zip"), holds);
    }
}

// The pins: none, or each pinned file and whether it matches.
static void ReportPins(const PackageView& view, std::string* out) {
    // There is no pin line without a readable setup.exe. This is the same condition under which
    // ReportPackage calls PinProblems.
    if (view.setupName.empty() || view.setupCheck == kPeNotImage)
        return;
    if (!view.pinRead) {
        Line(out, "pins: cannot be read (see the warning)");
    } else if (!view.pins.hasRecord) {
        Line(out, "pins: none (this setup.exe has no pin record: a launcher built before pins)");
    } else if (!view.pins.pinned) {
        Line(out, "pins: none (setup.exe is not pinned: it runs whatever package.zip and "
                  "unzip.exe lie beside it)");
    } else {
        Line(out, "pins (SHA-256, checked by the launcher before it starts unzip.exe):");
        for (size_t i = 0; i < kPinnedFileCount; i++) {
            // pinMatches is 1 for a match and 0 for a mismatch. Any other value means the file
            // could not be hashed.
            const char* state = view.pinMatches[i] == 1   ? "matches"
                                : view.pinMatches[i] == 0 ? "DOES NOT MATCH"
                                                          : "missing or unreadable";
            // %-13s pads the file name to 13 columns so that the states line up in one column.
            Line(out, "  %-13s %s %s", kPinnedFiles[i], state, DigestHex(view.pins.digest[i]));
        }
    }
}

// A pinned file that is not what setup.exe was pinned to: the launcher will refuse it.
static void PinProblems(const PackageView& view, std::vector<std::string>* problems) {
    // An unreadable pin record makes one problem, and nothing more about pins is checked.
    if (!view.pinRead) {
        problems->push_back("setup.exe: " + view.pinProblem);
        return;
    }
    // An unpinned setup.exe runs whatever files lie beside it, so no file can fail to match.
    if (!view.pins.pinned)
        return;
    // A signed setup.exe is never pinned in place, so the advice for it is to pin an unsigned copy
    // and then sign and stamp it.
    const char* again = view.setupCheck == kPeSigned
                            ? "put back the files it was pinned to, or pin an unsigned setup.exe "
                              "to these (pkgtool pin), then sign and stamp it"
                            : "put back the files it was pinned to, or pin it to these with "
                              "pkgtool pin";
    for (size_t i = 0; i < kPinnedFileCount; i++) {
        std::string name = kPinnedFiles[i];
        // A mismatch names the file's actual digest, so that the user can compare it with the
        // pinned one shown in the report.
        if (view.pinMatches[i] == 0)
            problems->push_back(name + " does not match the pin in setup.exe (it is " +
                                DigestHex(view.pinActual[i]) +
                                "): the launcher will start nothing and exit with " +
                                std::to_string(kExitInstallFailed) + ". " + again);
        else if (view.pinMatches[i] != 1)
            problems->push_back(name +
                                " is pinned in setup.exe but missing or unreadable: the "
                                "launcher will start nothing and exit with " +
                                std::to_string(kExitInstallFailed));
    }
}

static void ReportTags(const PackageView& view, std::string* out) {
    Line(out, "tags the launcher sees:");
    // Set once any tag of kPackageTags has a source, so "(none)" appears only when none of them
    // was found.
    int any = 0;
    for (const TagInfo& known : kPackageTags) {
        const char* tag = known.name;
        std::string file = TagFileName(view, tag);
        // A tag can come from the stamp, from a tag file or folder, or from both. Both sources are
        // joined with " and ", for example "stamped in setup.exe and file x64.tag".
        std::string from = !IsStamped(view, tag)   ? ""
                           : view.signatureStamped ? "stamped in setup.exe (in its signature)"
                                                   : "stamped in setup.exe";
        if (!file.empty())
            from += (from.empty() ? "" : " and ") +
                    std::string(TagIsFolder(view, tag) ? "folder " : "file ") + file;
        if (!from.empty()) {
            Line(out, "  %-9s %s", tag, from);
            any = 1;
        }
    }
    if (!any)
        Line(out, "  (none)");
    // debug.tag is not in the list above and gets its own lines. A file or folder here has an
    // effect, while a stamp never does.
    std::string debugFile = TagFileName(view, kDebugTag);
    if (!debugFile.empty())
        Line(out, "  debug.tag file %s: the launcher reports its steps when started here",
             debugFile);
    if (IsStamped(view, kDebugTag))
        Line(out,
             "  debug.tag stamped: no effect, only a debug.tag file in the launch folder counts");
}

// The launcher's answer on each Windows version: what setup.exe's build is told about the
// processor decides what it asks for on 5.2. Returns the number of versions it runs on.
static int ReportWindows(const PackageView& view, std::string* out) {
    // Stays 0 when the build is unknown. It is read only when `known` is set.
    unsigned told = 0;
    // The && skips ArchitectureToldTo for a file that is not a program image. known is also 0 for
    // a machine other than i386 or AMD64.
    int known = view.setupCheck != kPeNotImage && ArchitectureToldTo(view.setupMachine, &told);
    if (!known)
        Line(out, "runs on:");
    else if (view.setupMachine == kMachineI386)
        Line(out, "runs on (32-bit setup.exe, told x86 even on 64-bit Windows: s23.tag on "
                  "every 5.2):");
    else
        Line(out, "runs on (64-bit setup.exe, told x64, starts only on 64-bit Windows: x64.tag "
                  "on 5.2):");
    int runs = 0;
    // With an unknown build, each row is looked up with its own architecture, as though the
    // launcher were told the truth.
    for (const WindowsRow& row : kWindowsRows) {
        // A 64-bit program never runs on 32-bit Server 2003; told 5.2, it asks for x64.tag.
        if (known && told == kArchitectureAmd64 && row.major == 5 && row.minor == 2 &&
            row.architecture != kArchitectureAmd64)
            continue;
        // With a known build, every row is looked up with the architecture the build is told. A
        // 32-bit setup.exe on the x64 5.2 row therefore gets TagForVersion(5, 2, 0), the x86
        // answer.
        const char* tag = TagForVersion(row.major, row.minor, known ? told : row.architecture);
        // A row runs only when TagForVersion names a tag and the package has that tag.
        int yes = tag != nullptr && PackageHasTag(view, tag);
        runs += yes;
        Line(out, "  %-3s  %-40s %s", yes ? "yes" : "no", row.name, tag ? tag : "");
    }
    // One extra "no" row names the tag this build never asks for, such as x64.tag for a 32-bit
    // setup.exe. This row is not counted in runs.
    if (known)
        Line(out, "  no   %-40s %s",
             std::string("never asked for by a ") + (told == kArchitectureAmd64 ? "64" : "32") +
                 "-bit setup.exe",
             TagNeverAskedFor(view.setupMachine));
    // ReportPackage uses this count to warn when no version runs at all.
    return runs;
}

static void ReportSilentMode(const PackageView& view, std::string* out) {
    // msi.tag alone chooses between the Windows Installer switches and the plain silent switches.
    if (PackageHasTag(view, kMsiTag))
        Line(out, "silent mode runs: SETUP.EXE %s  (msi.tag: Windows Installer options)",
             kMsiSilentSwitches);
    else
        Line(out, "silent mode runs: SETUP.EXE %s  (no msi.tag)", kSilentSwitches);
}

// What the launcher exits with, as a deployment tool reads it: exitcode.tag hands on the
// installer's own code.
static void ReportExitCodes(const PackageView& view, std::string* out) {
    std::string failed = std::to_string(kExitInstallFailed);
    // With exitcode.tag, the installer's own code is passed on, and an undeclared version gives
    // kExitNotSupported. Without it, the launcher gives kExitInstallerRan and kExitStopped
    // instead.
    if (PackageHasTag(view, kExitCodeTag)) {
        Line(out, "the launcher exits with (exitcode.tag):");
        Line(out, "  SETUP.EXE's own exit code once it ran (waited for without a time limit)");
        Line(out, "  %-6s on a Windows version the package does not declare",
             std::to_string(kExitNotSupported));
    } else {
        Line(out, "the launcher exits with (no exitcode.tag):");
        Line(out,
             "  %-6s once SETUP.EXE ran, whatever its exit code (waited for within the "
             "launcher's time limit)",
             std::to_string(kExitInstallerRan));
        Line(out, "  %-6s on a Windows version the package does not declare",
             std::to_string(kExitStopped));
    }
    // The failure code is the same with or without exitcode.tag.
    Line(out,
         "  %-6s the extraction failed or SETUP.EXE could not be started: nothing was "
         "installed",
         failed);
    // Only a pinned setup.exe adds the case of a file that does not match its pin.
    if (view.pinRead && view.pins.pinned)
        Line(out, "  %-6s also when package.zip or unzip.exe is not what setup.exe is pinned to",
             failed);
}

// The problems of a readable setup.exe: its build, its signature, tags it never asks for.
static void SetupProblems(const PackageView& view, std::vector<std::string>* problems) {
    // nullptr for any machine other than i386 and AMD64. Such a machine gets its problem here and
    // returns before the tag checks below.
    const char* never = TagNeverAskedFor(view.setupMachine);
    if (never == nullptr)
        problems->push_back("setup.exe is built for " + MachineName(view.setupMachine) +
                            ", neither 32-bit x86 (i386) nor x64 (AMD64): the launcher is built "
                            "for one of those");
    if (view.setupCheck == kPeSigned && !view.signatureRead)
        problems->push_back("setup.exe: " + view.signatureProblem);
    // stampBeforeSignature makes a problem only when the signature was read and holds no stamp of
    // its own.
    if (view.signatureRead && !view.signatureStamped && !view.stampBeforeSignature.empty())
        problems->push_back("setup.exe: " + StampBeforeSigningProblem(view.stampBeforeSignature));
    // These are copies, so debug.tag can be removed from both before they are compared. A
    // debug.tag stamp found in only one of them therefore does not count as a difference.
    std::vector<std::string> seen = view.stamped, inSignature = view.signatureStamp;
    seen.erase(std::remove(seen.begin(), seen.end(), kDebugTag), seen.end());
    inSignature.erase(std::remove(inSignature.begin(), inSignature.end(), kDebugTag),
                      inSignature.end());
    if (view.signatureStamped && seen != inSignature)
        problems->push_back("the stamp in setup.exe's signature (" + TagsOrNone(inSignature) +
                            ") is not what the launcher finds in its last 256 bytes (" +
                            TagsOrNone(seen) +
                            "): was a signature added or nested after stamping? Stamp it again "
                            "with pkgtool stamp");
    // An unknown machine has no tag it never asks for, and its problem has already been added.
    if (never == nullptr)
        return;
    // A stamp and a file of the same useless tag each get their own warning, so both can appear.
    if (IsStamped(view, never))
        problems->push_back(NoEffectWarning(never, "stamped in setup.exe", view.setupMachine));
    std::string file = TagFileName(view, never);
    if (!file.empty())
        problems->push_back(NoEffectWarning(
            never, std::string(TagIsFolder(view, never) ? "folder " : "file ") + file,
            view.setupMachine));
}

// The deepest entry of package.zip passes the path limit under a typical temporary folder.
static std::string LongPathProblem(const PackageView& view) {
    // Assumes TypicalWorkFolder starts with kTypicalProfile followed by a user name of
    // kTypicalUserNameLength characters. The substr skips sizeof kTypicalProfile - 1 characters
    // (the profile without its NUL) plus the name, and a placeholder takes their place.
    std::string folder =
        std::string(kTypicalProfile) + "<" + std::to_string(kTypicalUserNameLength) +
        "-character user name>" +
        TypicalWorkFolder().substr(sizeof kTypicalProfile - 1 + kTypicalUserNameLength);
    return "package.zip: " + view.zipDeepest + " reaches " + std::to_string(view.zipDeepestLength) +
           " characters under a typical temporary folder (" + folder + "), more than the " +
           std::to_string(kTypicalPathLimit) +
           " that most programs can open: the installer, or whatever it hands the file to, may "
           "not read it. Shorten its folder or file names";
}

// Clears `report`, writes the sections in a fixed order, and then adds one "warning:" line per
// problem. Returns the number of problems, so 0 means the package has no warnings.
int ReportPackage(const PackageView& view, std::string* report) {
    report->clear();
    ReportFiles(view, report);
    ReportPins(view, report);
    ReportTags(view, report);
    // The count of versions that run is kept for the no-version-tag problem at the end.
    int runs = ReportWindows(view, report);
    ReportSilentMode(view, report);
    ReportExitCodes(view, report);

    std::vector<std::string> problems;
    // Only one setup.exe branch applies: it is missing, or it is not a program image, or its own
    // problems are checked.
    if (view.setupName.empty())
        problems.push_back("setup.exe is missing: copy the launcher into the folder");
    else if (view.setupCheck == kPeNotImage)
        problems.push_back("setup.exe: " + view.setupProblem);
    else
        SetupProblems(view, &problems);
    // Pin problems need a readable program image, the same condition ReportPins uses.
    if (!view.setupName.empty() && view.setupCheck != kPeNotImage)
        PinProblems(view, &problems);
    if (view.unzipName.empty())
        problems.push_back("unzip.exe is missing: the launcher needs it to unpack package.zip");
    else if (view.unzipCheck == kPeNotImage)
        problems.push_back("unzip.exe: " + view.unzipProblem);
    if (view.zipName.empty())
        problems.push_back("package.zip is missing: build it with pkgtool assemble");
    else if (!view.zipRead)
        problems.push_back("package.zip cannot be read: " + view.zipProblem);
    else if (view.zipInstaller.empty())
        problems.push_back("package.zip has no SETUP.EXE at its top level, so the launcher finds "
                           "nothing to run: rebuild it from the folder that holds SETUP.EXE");
    // Only a package.zip that was read has a deepest entry to measure. The comparison is strict,
    // so a path of exactly kTypicalPathLimit characters passes.
    if (view.zipRead && view.zipDeepestLength > kTypicalPathLimit)
        problems.push_back(LongPathProblem(view));
    // When no Windows row answered yes, the advice lists every version tag except the one this
    // build never asks for. For a file that is not a program image, never stays nullptr and every
    // version tag is listed.
    if (runs == 0) {
        const char* never =
            view.setupCheck == kPeNotImage ? nullptr : TagNeverAskedFor(view.setupMachine);
        std::string versionTags;
        for (const TagInfo& tag : kPackageTags) {
            if (IsWindowsVersionTag(tag.name) &&
                (never == nullptr || std::string(never) != tag.name))
                versionTags += std::string(versionTags.empty() ? "" : ", ") + tag.name;
        }
        problems.push_back("no Windows version tag: the launcher refuses to run on every "
                           "version. Stamp or add at least one of " +
                           versionTags);
    }
    // The warnings follow all the sections, in the order the problems were found.
    for (const std::string& problem : problems)
        Line(report, "warning: %s", problem);
    return (int)problems.size();
}
