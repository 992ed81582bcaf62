// pkgtool stamp: writes setup.exe with tags stamped after its program image, or without a stamp.
#include "tools/pkgtool/commands.h"

#include "tools/pkgtool/exit_codes.h"
#include "tools/pkgtool/file_io.h"
#include "tools/pkgtool/launcher_machine.h"
#include "tools/pkgtool/stamp_image.h"
#include "tools/pkgtool/tags.h"

namespace {
// StampHelp joins this head and the tail around KnownTagList, so the tags listed in the help come
// from the same list the parser checks against.
const char kStampHelpHead[] =
    "Usage:\n"
    "  pkgtool stamp <setup.exe> <out.exe> <tag>...    write a stamped copy to out.exe\n"
    "  pkgtool stamp --in-place <setup.exe> <tag>...   stamp setup.exe itself\n"
    "  pkgtool stamp --clear <setup.exe> <out.exe>     write a copy without any stamp\n"
    "  pkgtool stamp --clear --in-place <setup.exe>    remove the stamp from setup.exe\n"
    "\n"
    "Each tag is written, followed by CR LF, where the launcher looks for it: in the last\n"
    "256 bytes of the file. An earlier stamp is replaced, not added to. Stampable tags:\n";
const char kStampHelpTail[] =
    "debug.tag only works as a file in the folder the launcher starts from.\n"
    "\n"
    "Unsigned setup.exe: the stamp goes after the program image.\n"
    "Signed setup.exe (sign first, then stamp): the stamp goes into the signature, as an\n"
    "unauthenticated attribute of its last signer that ends the file; the signature stays\n"
    "valid. Signing after stamping would push the stamp out of the last 256 bytes.\n"
    "\n"
    "A 32-bit setup.exe never asks for x64.tag (64-bit Windows tells it x86, so it asks\n"
    "for s23.tag on every 5.2); a 64-bit one never asks for s23.tag. Stamping the tag its\n"
    "build never asks for is done, with a warning and exit code 1.\n"
    "\n"
    "Examples:\n"
    "  pkgtool stamp setup.exe pkg/setup.exe vst.tag wxp.tag msi.tag\n"
    "  pkgtool stamp --in-place pkg/setup.exe vst.tag\n"
    "  pkgtool stamp --clear setup.exe plain-setup.exe\n";

// inPlace and clear are 0 or 1. With --in-place, target names the same file as setup. tags holds
// the positional arguments left after the file names.
struct StampOptions {
    int inPlace = 0;
    int clear = 0;
    std::string setup, target;
    Args tags;
};
} // namespace

std::string StampHelp() {
    return kStampHelpHead + KnownTagList() + ".\n" + kStampHelpTail;
}

// Reads the command line into *options; returns kExitOk or the exit code of the error printed.
static int ParseStamp(const Args& args, StampOptions* options, FILE* err) {
    Args positional;
    int optionsEnded = 0;
    for (const std::string& arg : args) {
        // An empty argument, one not starting with '-', or any argument after "--" is positional,
        // so options may come anywhere: "stamp a.exe --in-place vst.tag" works, and "--" lets a
        // file name start with '-'.
        if (optionsEnded || arg.empty() || arg[0] != '-')
            positional.push_back(arg);
        else if (arg == "--")
            optionsEnded = 1;
        else if (arg == "--in-place")
            options->inPlace = 1;
        else if (arg == "--clear")
            options->clear = 1;
        else
            return UsageError(err, "stamp", "unknown option \"" + arg + "\"");
    }
    // The number of file names to take from the front of the positional list: 1 with --in-place, 2
    // otherwise.
    size_t files = options->inPlace ? 1 : 2;
    if (positional.size() < files)
        return UsageError(err, "stamp",
                          options->inPlace ? "name the setup.exe to stamp"
                                           : "name the setup.exe to read and the file to write "
                                             "(or use --in-place)");
    options->setup = positional[0];
    // With --in-place, files is 1, so target is positional[0], the same as setup, and the output
    // replaces the input. For example, "--in-place pkg/setup.exe vst.tag" gives setup = target =
    // "pkg/setup.exe" and tags = {"vst.tag"}.
    options->target = positional[files - 1];
    options->tags.assign(positional.begin() + (long)files, positional.end());
    // This catches a forgotten output file: in "stamp setup.exe vst.tag wxp.tag", vst.tag would
    // otherwise be taken as the file to write.
    if (!options->inPlace && (IsKnownTag(options->target) || options->target == kDebugTag))
        return UsageError(err, "stamp",
                          "\"" + options->target +
                              "\" is a tag, not the file to write: give the "
                              "output file after setup.exe, or use --in-place");
    // --clear and tags exclude each other, and without --clear at least one tag is required, so
    // exactly one of the two is given.
    if (options->clear && !options->tags.empty())
        return UsageError(err, "stamp", "--clear takes no tags: it removes the stamp");
    if (!options->clear && options->tags.empty())
        return UsageError(err, "stamp",
                          "name the tags to stamp (" + KnownTagList() +
                              "), or use --clear to remove the stamp");
    // Each tag is checked before any file is read, so a bad tag leaves every file untouched.
    for (const std::string& tag : options->tags) {
        std::string why;
        if (!CheckStampTag(tag, &why))
            return UsageError(err, "stamp", why);
    }
    // The list after WithoutRepeats is the one StampImage receives and the reports and warnings
    // use.
    options->tags = WithoutRepeats(options->tags);
    return kExitOk;
}

static std::string UnsignedReport(const StampOptions& options, const StampedFile& stamped) {
    // imageEnd is the size of the program image; the stamp and any padding follow it, and
    // `replaced` counts the old bytes there that were dropped.
    std::string image = std::to_string(stamped.imageEnd) + "-byte program image";
    std::string report;
    if (options.clear)
        report += "no stamp, the file ends with its " + image + "\n";
    else
        report += "stamped " + JoinedTags(options.tags) + " (" +
                  std::to_string(stamped.stampText.size()) + " bytes after the " + image + ")\n";
    if (stamped.replaced != 0)
        report += std::string(options.clear ? "  removed the " : "  replaced the ") +
                  std::to_string(stamped.replaced) +
                  " bytes that followed the program image (an earlier stamp)\n";
    if (stamped.padding != 0)
        report += "  put " + std::to_string(stamped.padding) +
                  " zero bytes after the program image: its own last bytes would otherwise show "
                  "the launcher a tag that was not asked for\n";
    return report;
}

// Built when StampImage put the stamp inside the signature. The line that the signature still
// verifies is appended in every case, clear or not.
static std::string SignedReport(const StampOptions& options, const StampedFile& stamped) {
    std::string report;
    if (options.clear)
        report += stamped.replaced != 0 ? "signed; removed the stamp from its signature\n"
                                        : "signed; its signature holds no stamp\n";
    else
        report += "signed; stamped " + JoinedTags(options.tags) + " (" +
                  std::to_string(stamped.stampText.size()) +
                  " bytes) into its signature, whose last bytes they are\n";
    if (!options.clear && stamped.replaced != 0)
        report += "  replaced the earlier stamp in the signature\n";
    report += "  nothing the signature covers has changed, so it verifies as before";
    if (stamped.nestedSignatures != 0)
        report += ", and so does the nested signature (the stamp is put after it)";
    report += "\n";
    if (stamped.padding != 0)
        report += "  put " + std::to_string(stamped.padding) +
                  " zero bytes before the stamp: the signature's own last bytes would otherwise "
                  "show the launcher a tag that was not asked for\n";
    // stampBeforeSignature lists tags found in the part the signature covers; they are only
    // reported here, never removed.
    if (!stamped.stampBeforeSignature.empty())
        report += "  note: a stamp made before signing (" +
                  JoinedTags(stamped.stampBeforeSignature) +
                  ") stays in the signed part of the file, where the launcher does not read it; "
                  "removing it would break the signature\n";
    return report;
}

int RunStamp(const Args& args, FILE* out, FILE* err) {
    StampOptions options;
    int parsed = ParseStamp(args, &options, err);
    if (parsed != kExitOk)
        return parsed;

    std::string exe, why;
    if (!ReadWholeFile(options.setup, kLargestProgram, &exe, &why))
        return Failure(err, "stamp", kExitRefused, why);
    StampedFile stamped;
    // With --clear the tag list is empty and StampImage writes a file without a stamp. Its reason
    // is prefixed with the input path.
    if (!StampImage(exe, options.tags, &stamped, &why))
        return Failure(err, "stamp", kExitRefused, options.setup + ": " + why);
    // The file is written before the report is built, so the warnings below never stop the write.
    if (!WriteWholeFile(options.target, stamped.bytes, &why))
        return Failure(err, "stamp", kExitWrite, why);

    std::string report =
        options.target + ": " +
        (stamped.inSignature ? SignedReport(options, stamped) : UnsignedReport(options, stamped));
    int problems = 0;
    // TagNeverAskedFor gives at most one tag for the machine, or nullptr. Each stamped tag equal
    // to it is still written, but adds a warning and a problem, which makes the exit code 1.
    const char* never = TagNeverAskedFor(stamped.machine);
    for (const std::string& tag : options.tags) {
        if (never != nullptr && tag == never) {
            report += "warning: " + NoEffectWarning(tag, "stamped", stamped.machine) + "\n";
            problems++;
        }
    }
    fputs(report.c_str(), out);
    return problems == 0 ? kExitOk : kExitProblems;
}
