// The command lines the launcher starts its children with.
//
// A path goes into a command line byte for byte, except that one holding a space is put in double
// quotes: unquoted, Windows would split it and might start another program (C:\Program.exe for
// C:\Program Files\...). Each builder returns 1 with the terminated command in `out`, or 0 when it
// does not fit: such a command must not be run.
#pragma once
#include <cstddef>
#include <string_view>

// <sourceDir>\unzip.exe "<sourceDir>\package.zip" -d <workDir>
int BuildExtractionCommand(char* out, size_t size, std::string_view sourceDir,
                           std::string_view workDir);

// <workDir>\SETUP.EXE, followed in silent mode by " /qn REBOOT=ReallySuppress" when the package
// carries "msi.tag", else by " -s -SMS".
int BuildInstallerCommand(char* out, size_t size, std::string_view workDir, int silent, int msi);

// The post-install script's path, <workDir>\PostProcess.cmd, as a plain path (for the presence
// test) and as a command line.
int BuildScriptPath(char* out, size_t size, std::string_view workDir);
int BuildScriptCommand(char* out, size_t size, std::string_view scriptPath);
