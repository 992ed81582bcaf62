// The exit codes of pkgtool, shared by every command (documented in README.md).
#pragma once

constexpr int kExitOk = 0;       // done; the package (if one was looked at) has no problems
constexpr int kExitProblems = 1; // done, but the package has problems: see the warnings printed
constexpr int kExitUsage = 2;    // the command line is wrong: unknown command, option or tag
constexpr int kExitRefused = 3;  // an input was refused: unreadable, not a PE image, does not fit
constexpr int kExitWrite = 4;    // an output could not be written
constexpr int kExitFailed = 5;   // pkgtool could not finish: out of memory, or another failure
                                 // no command reports itself (main prints what it was)
