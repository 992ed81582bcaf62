// The pkgtool commands, which the dispatcher (pkgtool.cpp) runs. Each takes the arguments after
// its name, writes its results to `out` and its errors to `err`, and returns one of the exit codes
// in exit_codes.h. The dispatcher answers a call for help (AsksForHelp) with the command's help
// text itself, so a command is run only with arguments that do not ask for it.
#pragma once
#include "tools/pkgtool/cli.h"

#include <cstdio>
#include <string>

int RunStamp(const Args& args, FILE* out, FILE* err);
int RunShow(const Args& args, FILE* out, FILE* err);
int RunAssemble(const Args& args, FILE* out, FILE* err);
int RunPin(const Args& args, FILE* out, FILE* err);

// The help texts: the tags in them come from the one list of tags (launcher/tag_names.h).
std::string StampHelp();
std::string ShowHelp();
std::string AssembleHelp();
std::string PinHelp();
