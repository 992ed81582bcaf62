// The names of the package tags, what each asks of the launcher, and the installer's silent
// switches: the launcher and pkgtool both take them from here.
#pragma once
#include <cstddef>

constexpr char kNt4Tag[] = "nt4.tag";
constexpr char kW2kTag[] = "w2k.tag";
constexpr char kWxpTag[] = "wxp.tag";
constexpr char kS23Tag[] = "s23.tag"; // 5.2 as a 32-bit launcher sees it (Server 2003, XP x64)
constexpr char kX64Tag[] = "x64.tag"; // 5.2 as the 64-bit launcher sees it
constexpr char kVstTag[] = "vst.tag"; // every 6.x (Vista to 8.1, and 10 and later to a program
                                      // without a manifest, which is told 6.2)
constexpr char kMsiTag[] = "msi.tag";
constexpr char kExitCodeTag[] = "exitcode.tag";
// Only a file of this name in the launch folder counts; a stamp of it has no effect.
constexpr char kDebugTag[] = "debug.tag";
constexpr char kDebugTagMeaning[] =
    "the launcher reports its steps; only as a file in the folder it starts from";

// The switches the installer gets in silent mode: for a Windows Installer package (msi.tag), and
// for every other. A macro as well, so that msi.tag's meaning below is spelt with it.
#define SETUP_MSI_SILENT_SWITCHES "/qn REBOOT=ReallySuppress"
constexpr char kMsiSilentSwitches[] = SETUP_MSI_SILENT_SWITCHES;
constexpr char kSilentSwitches[] = "-s -SMS";

struct TagInfo {
    const char* name;
    const char* meaning;
};

// Every tag a package may carry as a file beside the launcher or stamped into it, in the order
// pkgtool lists them. debug.tag is not among them (see kDebugTag).
constexpr TagInfo kPackageTags[] = {
    {kMsiTag,
     "silent mode runs SETUP.EXE " SETUP_MSI_SILENT_SWITCHES " (a Windows Installer package)"},
    {kExitCodeTag, "the launcher waits for SETUP.EXE without a limit and exits with its exit code"},
    {kNt4Tag, "runs on Windows NT 4.0"},
    {kW2kTag, "runs on Windows 2000"},
    {kWxpTag, "runs on Windows XP"},
    {kS23Tag, "runs on Windows 5.2 (Server 2003, XP x64) to the 32-bit launcher"},
    {kX64Tag, "runs on Windows 5.2 to the 64-bit launcher"},
    {kVstTag, "runs on Windows 6.x and later (Vista on)"},
};
constexpr size_t kPackageTagCount = sizeof kPackageTags / sizeof kPackageTags[0];
