// The installation sequence: work directory, extraction, installer, post-install script, clean-up.
#pragma once
#include <string_view>

// Installs the package from the current directory (the program directory). `outputValue` is the
// -d value as given (empty when absent): a directory to leave the files in, or none for a fresh
// temporary one that is removed at the end. Failures are reported in debug mode only; each stage
// runs whatever happened in the one before.
void InstallPackage(std::string_view outputValue);
