// Gathering what a package folder declares, the way the launcher looks at it.
#include "tools/pkgtool/package_view.h"

#include "install/work_dir.h"
#include "launcher/stamp.h"
#include "tools/pkgtool/file_io.h"
#include "tools/pkgtool/fs.h"
#include "tools/pkgtool/pe_image.h"
#include "tools/pkgtool/signed_image.h"
#include "tools/pkgtool/tags.h"
#include "tools/pkgtool/zip_read.h"

#include <algorithm>

namespace {
// Continuation bytes of UTF-8 are 10xxxxxx; a lead byte 11110xxx starts a character outside the
// Basic Multilingual Plane, which takes two UTF-16 units.
constexpr unsigned char kContinuationMask = 0xC0, kContinuation = 0x80;
constexpr unsigned char kFourByteMask = 0xF8, kFourByteLead = 0xF0;
} // namespace

std::string TypicalWorkFolder() {
    // The launcher's own naming of its temporary work folder, under that temporary path.
    std::string temp = std::string(kTypicalProfile) + std::string(kTypicalUserNameLength, 'x') +
                       kTypicalTempUnderProfile;
    char folder[kTypicalPathLimit + 1];
    if (!TemporaryWorkDir(folder, sizeof folder, temp, 0))
        return temp;
    return std::string(folder) + "\\";
}

// 1 when `name` is well-formed UTF-8 (ASCII is).
static int IsUtf8(const std::string& name) {
    for (size_t i = 0; i < name.size();) {
        unsigned char c = (unsigned char)name[i];
        size_t more;
        if (c < 0x80)
            more = 0;
        else if (c >= 0xC2 && c < 0xE0)
            more = 1;
        else if (c >= 0xE0 && c < 0xF0)
            more = 2;
        else if (c >= 0xF0 && c < 0xF5)
            more = 3;
        else
            return 0;
        if (name.size() - i - 1 < more)
            return 0;
        for (size_t k = 1; k <= more; k++) {
            if (((unsigned char)name[i + k] & kContinuationMask) != kContinuation)
                return 0;
        }
        i += more + 1;
    }
    return 1;
}

size_t WindowsPathLength(const std::string& name) {
    if (!IsUtf8(name))
        return name.size(); // a single-byte code page: one character a byte
    size_t units = 0;
    for (char c : name) {
        unsigned char b = (unsigned char)c;
        if ((b & kContinuationMask) != kContinuation)
            units += (b & kFourByteMask) == kFourByteLead ? 2 : 1;
    }
    return units;
}

int DeepestEntry(const std::vector<std::string>& names, size_t folderLength, std::string* deepest,
                 size_t* length) {
    deepest->clear();
    *length = 0;
    for (const std::string& name : names) {
        // A folder entry ends with '/': the folder's own path has no separator at its end.
        std::string path = name;
        while (!path.empty() && (path.back() == '/' || path.back() == '\\'))
            path.pop_back();
        if (path.empty())
            continue;
        size_t reached = folderLength + WindowsPathLength(path);
        if (reached > *length) {
            std::replace(path.begin(), path.end(), '/', '\\');
            *deepest = path;
            *length = reached;
        }
    }
    return !deepest->empty();
}

// The entry in `entries` that Windows would find as `wanted` (only a file unless `anyKind`), or
// nullptr.
static const FolderEntry* EntryNamed(const std::vector<FolderEntry>& entries,
                                     const std::string& wanted, int anyKind) {
    for (const FolderEntry& entry : entries) {
        if ((anyKind || entry.kind == kPathFile) && SameNameIgnoringCase(entry.name, wanted))
            return &entry;
    }
    return nullptr;
}

// The name of the file in `entries` that Windows would open as `wanted`, or "".
static std::string FileNamed(const std::vector<FolderEntry>& entries, const std::string& wanted) {
    const FolderEntry* entry = EntryNamed(entries, wanted, 0);
    return entry != nullptr ? entry->name : "";
}

// Reads the file whole and checks that it is a Windows program; returns a PeCheck with the
// reason in *why. *pe is all zero when the file cannot be read.
static int CheckProgram(const std::string& path, std::string* whole, PeLayout* pe,
                        std::string* why) {
    *pe = PeLayout();
    if (!ReadWholeFile(path, kLargestProgram, whole, why))
        return kPeNotImage;
    return ReadPe(*whole, pe, why);
}

static void LookAtSignature(const std::string& whole, const PeLayout& pe, PackageView* view) {
    SignedImage image;
    view->signatureRead = ReadSignedImage(whole, pe, &image, &view->signatureProblem);
    if (!view->signatureRead)
        return;
    view->signatureStamped = image.layout.stampCount != 0;
    view->signatureStamp = TagsInWindow(image.layout.stamp);
    view->nestedSignatures = image.layout.nestedSignatures;
    view->stampBeforeSignature = image.stampBeforeSignature;
}

static void LookAtSetup(PackageView* view) {
    std::string path = PathInFolder(view->folder, view->setupName);
    std::string tail;
    if (!ReadFileTail(path, kStampWindow, &tail, &view->setupSize, &view->setupProblem)) {
        view->setupCheck = kPeNotImage;
        return;
    }
    view->stamped = TagsInWindow(tail);
    std::string whole;
    PeLayout pe;
    view->setupCheck = CheckProgram(path, &whole, &pe, &view->setupProblem);
    view->setupMachine = pe.machine;
    if (view->setupCheck == kPeSigned)
        LookAtSignature(whole, pe, view);
    if (view->setupCheck != kPeNotImage)
        view->pinRead = ReadPins(whole, pe, &view->pins, &view->pinProblem);
}

// Each pinned file hashed as the launcher will hash it, and compared with its pin.
static void CheckPins(PackageView* view) {
    const std::string* names[kPinnedFileCount];
    names[kPinPackage] = &view->zipName;
    names[kPinUnzip] = &view->unzipName;
    for (size_t i = 0; i < kPinnedFileCount; i++) {
        std::string ignored;
        view->pinMatches[i] = -1;
        if (!names[i]->empty() &&
            HashFile(PathInFolder(view->folder, *names[i]), view->pinActual[i], &ignored))
            view->pinMatches[i] = SameDigest(view->pinActual[i], view->pins.digest[i]);
    }
}

static void LookAtZip(PackageView* view) {
    std::vector<std::string> names;
    view->zipRead =
        ZipListNames(PathInFolder(view->folder, view->zipName), &names, &view->zipProblem);
    view->zipEntries = names.size();
    for (const std::string& name : names) {
        if (view->zipInstaller.empty() && SameNameIgnoringCase(name, "SETUP.EXE"))
            view->zipInstaller = name;
        if (view->zipPostProcess.empty() && SameNameIgnoringCase(name, "PostProcess.cmd"))
            view->zipPostProcess = name;
    }
    DeepestEntry(names, TypicalWorkFolder().size(), &view->zipDeepest, &view->zipDeepestLength);
}

int SurveyPackage(const std::string& folder, PackageView* view, std::string* why) {
    *view = PackageView();
    view->folder = folder;
    std::vector<FolderEntry> entries;
    if (KindOf(folder) != kPathFolder || !ListFolder(folder, &entries)) {
        *why = "cannot read the folder " + folder +
               ": give the package folder (the one that "
               "holds setup.exe)";
        return 0;
    }
    view->setupName = FileNamed(entries, "setup.exe");
    view->unzipName = FileNamed(entries, "unzip.exe");
    view->zipName = FileNamed(entries, "package.zip");
    for (size_t i = 0; i <= kPackageTagCount; i++) {
        const char* tag = i < kPackageTagCount ? kPackageTags[i].name : kDebugTag;
        // The launcher looks a tag up by listing its name, so a folder of that name counts too.
        const FolderEntry* entry = EntryNamed(entries, tag, 1);
        if (entry != nullptr)
            view->tagFiles.push_back(TagFile{tag, entry->name, entry->kind == kPathFolder});
    }
    if (!view->setupName.empty())
        LookAtSetup(view);
    if (!view->unzipName.empty()) {
        std::string whole;
        PeLayout pe;
        view->unzipCheck =
            CheckProgram(PathInFolder(folder, view->unzipName), &whole, &pe, &view->unzipProblem);
    }
    if (!view->zipName.empty())
        LookAtZip(view);
    if (view->pinRead && view->pins.pinned)
        CheckPins(view);
    return 1;
}

static int IsStamped(const PackageView& view, const std::string& tag) {
    return std::find(view.stamped.begin(), view.stamped.end(), tag) != view.stamped.end();
}

int PackageHasTag(const PackageView& view, const std::string& tag) {
    int asFile = 0;
    for (const TagFile& file : view.tagFiles)
        asFile |= file.tag == tag;
    if (tag == kDebugTag)
        return asFile;
    return IsStamped(view, tag) || asFile;
}
