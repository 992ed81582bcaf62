// The pkgtool commands. Each takes the arguments after its name, writes its results to `out` and
// its errors to `err`, and returns one of the exit codes in exit_codes.h.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

using Args = std::vector<std::string>;

int RunStamp(const Args& args, FILE* out, FILE* err);
int RunShow(const Args& args, FILE* out, FILE* err);
int RunAssemble(const Args& args, FILE* out, FILE* err);
int RunPin(const Args& args, FILE* out, FILE* err);

// Dispatches a whole command line (without the program name) to the command it names.
int RunPkgtool(const Args& args, FILE* out, FILE* err);

// The help texts: the tags in them come from the one list of tags (launcher/tag_names.h).
std::string StampHelp();
std::string ShowHelp();
std::string AssembleHelp();
std::string PinHelp();

// Shared by the commands: prints "pkgtool <command>: <message>" and where to find help; returns
// kExitUsage.
int UsageError(FILE* err, const char* command, const std::string& message);

// Prints "pkgtool <command>: <message>" and returns `code`.
int Failure(FILE* err, const char* command, int code, const std::string& message);

// 1 when `args` asks for help: "--help" or "-h" anywhere before a "--".
int AsksForHelp(const Args& args);

// For the commands that take one package folder and no options: puts it in `folder` and returns
// kExitOk, or says what is wrong with the arguments and returns kExitUsage. A "--" is skipped, so
// a folder whose name starts with "-" can follow it.
int OnePackageFolder(const Args& args, const char* command, FILE* err, std::string* folder);
