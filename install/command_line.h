// The command lines the launcher starts its children with.
//
// A path goes into a command line byte for byte, except that one holding a space is put in double
// quotes: unquoted, Windows would split it and might start another program (C:\Program.exe for
// C:\Program Files\...). The post-install script's line also passes through the command
// interpreter, so it is quoted for the interpreter's special characters too.
//
// A command line may be up to 32,766 characters long, but every path in it must fit a path buffer
// (kPathSize): the narrow API cannot open a longer one. Each builder returns 1 with the terminated
// command in `out`, or 0 (with `out` empty) when the command does not fit `size` or one of its
// paths does not fit a path buffer: such a command must not be run.
#pragma once
#include <cstddef>
#include <string_view>

#include "launcher/sizes.h"

// <sourceDir>\unzip.exe "<sourceDir>\package.zip" -d <workDir>
int BuildExtractionCommand(char* out, size_t size, std::string_view sourceDir,
                           std::string_view workDir);

// <workDir>\SETUP.EXE, followed in silent mode by " /qn REBOOT=ReallySuppress" when the package
// carries "msi.tag", else by " -s -SMS".
int BuildInstallerCommand(char* out, size_t size, std::string_view workDir, int silent, int msi);

// The post-install script's path, <workDir>\PostProcess.cmd (for the presence test).
int BuildScriptPath(char* out, size_t size, std::string_view workDir);

// The script's command line: its path, in double quotes when the path holds a space or a
// character the command interpreter treats specially (NeedsInterpreterQuotes), else as it is.
// The interpreter splits an unquoted line at "&" and eats "^", so C:\R&D\PostProcess.cmd would
// never run.
int BuildScriptCommand(char* out, size_t size, std::string_view scriptPath);

// 1 when `path` holds a space or one of the characters the command interpreter gives a meaning
// of its own outside double quotes: & ( ) [ ] { } ^ = ; ! ' + , ` ~ < > |. A "%" is not among
// them: quotes do not keep the interpreter from expanding %NAME% in a command line.
int NeedsInterpreterQuotes(std::string_view path);
