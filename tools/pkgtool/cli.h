// What the pkgtool commands share on their command lines: the argument list, finding a call for
// help, and the messages for a wrong command line or a failure.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

using Args = std::vector<std::string>;

// Prints "pkgtool <command>: <message>" and where to find help; returns kExitUsage.
int UsageError(FILE* err, const char* command, const std::string& message);

// Prints "pkgtool <command>: <message>" and returns `code`.
int Failure(FILE* err, const char* command, int code, const std::string& message);

// 1 when `args` asks for help: "--help" or "-h" anywhere before a "--".
int AsksForHelp(const Args& args);

// For the commands that take one package folder and no options: puts it in `folder` and returns
// kExitOk, or says what is wrong with the arguments and returns kExitUsage. After a first "--"
// every argument is a folder, so a folder whose name starts with "-" can follow it.
int OnePackageFolder(const Args& args, const char* command, FILE* err, std::string* folder);
