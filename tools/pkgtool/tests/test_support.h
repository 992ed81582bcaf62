// Shared by the pkgtool tests: scratch folders, files, and running the tool in-process.
#pragma once
#include "tools/pkgtool/pkgtool.h"

#include <string>

// A new, empty scratch folder for one test.
std::string FreshFolder(const std::string& name);

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

// Runs pkgtool with `args`; returns its exit code and what it printed.
int RunTool(const Args& args, std::string* out, std::string* err);

// 1 when `text` holds `line` as a whole line.
int HasLine(const std::string& text, const std::string& line);

// The tags the launcher's own search (StampWindowHasTag) finds in the last 256 bytes of `file`,
// separated by spaces, in the order msi exitcode nt4 w2k wxp s23 x64 vst debug.
std::string StampedTags(const std::string& file);

// Runs a shell command; returns its exit status.
int Shell(const std::string& command);
