// What a package folder declares, gathered the way the launcher looks at it (package_survey.cpp),
// and the report of it that `show` and `assemble` print (package_report.cpp).
#pragma once
#include "launcher/sizes.h"
#include "tools/pkgtool/pin_image.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A typical temporary folder of the launcher on current Windows: the profile of a user with a
// 20-character name, then the launcher's own work folder (TypicalWorkFolder). An entry whose path
// there passes kTypicalPathLimit characters may be more than the installer can open.
constexpr char kTypicalProfile[] = "C:\\Users\\";
constexpr size_t kTypicalUserNameLength = 20;
constexpr char kTypicalTempUnderProfile[] = "\\AppData\\Local\\Temp\\";
constexpr size_t kTypicalPathLimit = kPathSize - 1; // MAX_PATH without its terminator

// "C:\Users\xxxxxxxxxxxxxxxxxxxx\AppData\Local\Temp\QUORVALE\", named as the launcher names its
// first temporary work folder.
std::string TypicalWorkFolder();

// The length Windows gives the entry name `name` in UTF-16 units: read as UTF-8 when it is
// well-formed UTF-8 (as pkgtool writes names above 127), else one character a byte.
size_t WindowsPathLength(const std::string& name);

// The entry of `names` (zip entry names, '/' between folders) whose path is longest under a
// folder of `folderLength` characters, with '\\' for '/', and that length (the folder's included).
// A folder entry counts without its trailing '/'. Returns 0 when `names` holds no entry.
int DeepestEntry(const std::vector<std::string>& names, size_t folderLength, std::string* deepest,
                 size_t* length);

struct TagFile {
    std::string tag;  // the known tag (or debug.tag) it stands for
    std::string name; // as spelled on disk
    int isFolder;     // a folder of that name: the launcher's presence test counts it too
};

struct PackageView {
    std::string folder;
    // The names as spelled on disk (matched case-insensitively), empty when missing.
    std::string setupName, unzipName, zipName;

    uint64_t setupSize;
    int setupCheck;                   // a PeCheck of setup.exe
    std::string setupProblem;         // why it is not a usable PE image
    uint16_t setupMachine;            // its COFF machine type
    std::vector<std::string> stamped; // tags the launcher's search finds in its last 256 bytes
    // When setup.exe is signed:
    int signatureRead;                       // 1 when its certificate table could be read
    std::string signatureProblem;            // why not
    int signatureStamped;                    // its signature holds a stamp attribute
    std::vector<std::string> signatureStamp; // the tags in that attribute
    int nestedSignatures;
    std::vector<std::string> stampBeforeSignature; // a stamp made before signing, not seen
    // The pins in setup.exe's program image, and for each pinned file: 1 when it matches, 0 when
    // it does not, -1 when it is missing or cannot be read (pinActual then holds nothing).
    int pinRead;            // 1 when setup.exe's pin record could be read (or it has none)
    std::string pinProblem; // why not
    PinState pins;
    int pinMatches[kPinnedFileCount];
    unsigned char pinActual[kPinnedFileCount][kSha256Size];
    int unzipCheck; // a PeCheck of unzip.exe
    std::string unzipProblem;

    std::vector<TagFile> tagFiles; // known tags and debug.tag present as files in the folder

    int zipRead;            // 1 when package.zip's directory could be read
    std::string zipProblem; // why not
    size_t zipEntries;
    std::string zipInstaller;   // SETUP.EXE at its top level as spelled, empty when absent
    std::string zipPostProcess; // PostProcess.cmd at its top level, empty when absent
    std::string zipDeepest;     // the entry with the longest path under TypicalWorkFolder()
    size_t zipDeepestLength;    // that path's length, the folder's included
};

// Looks at `folder` as the launcher would. Returns 0 with the reason in *why when the folder
// cannot be read at all; a package with missing parts is still looked at and returns 1.
int SurveyPackage(const std::string& folder, PackageView* view, std::string* why);

// The human-readable report of `view`: files, tags and where each comes from, the Windows
// versions it runs on, the silent-mode command, then one "warning: " line per problem found.
// Returns the number of problems.
int ReportPackage(const PackageView& view, std::string* report);

// 1 when `tag` is present for the launcher: stamped, or (for any tag but debug.tag) as a file.
int PackageHasTag(const PackageView& view, const std::string& tag);
