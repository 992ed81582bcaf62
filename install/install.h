// The installation sequence: work directory, extraction, installer, post-install script, clean-up.
#pragma once
#include <string_view>

// Installs the package from the current directory (the program directory). `outputValue` is the
// -d value as given, from the wide command line (empty when absent): a directory to leave the files
// in, or none for a fresh temporary one that is removed at the end. `handOn` (exitcode.tag) waits
// for the installer to end and returns its exit code. Returns kExitInstallerRan (or, with `handOn`,
// the installer's code) once the installer ran, kExitInstallFailed when the installation could not
// be carried out; why is shown in debug mode.
unsigned InstallPackage(std::wstring_view outputValue, int handOn);
