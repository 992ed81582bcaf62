// The launcher's exit codes, and how it reads the extraction tool's.
#pragma once

// Stopped before the installation: help shown, the program folder unusable, or (without
// exitcode.tag) a Windows version the package does not declare.
constexpr unsigned kExitStopped = 0;
// The installer ran (without exitcode.tag; its own exit code is not read then).
constexpr unsigned kExitInstallerRan = 1;
// The installation could not be carried out: no work folder, a failed or unfinished extraction,
// an installer that could not be started. Deployment tools know it as "fatal error during
// installation".
constexpr unsigned kExitInstallFailed = 1603;
// With exitcode.tag: a Windows version the package does not declare. Deployment tools know it as
// "not supported on this platform".
constexpr unsigned kExitNotSupported = 1633;

// 1 when the extraction tool's exit code says every entry was extracted: 0, or 1, which tools of
// this command-line form give for warnings. Anything else means the work folder cannot be trusted.
constexpr int ExtractionSucceeded(unsigned long exitCode) {
    return exitCode == 0 || exitCode == 1;
}
