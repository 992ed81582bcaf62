// The tags a package can carry (their names and meanings come from launcher/tag_names.h): which
// are known, which may be stamped or written as files, and which ones the launcher's search finds
// in a stamp window.
#pragma once
#include "launcher/tag_names.h"

#include <cstddef>
#include <string>
#include <vector>

// 1 for a tag of kPackageTags (debug.tag is not one).
int IsKnownTag(const std::string& name);

// 1 for a tag that says which Windows version the package runs on (every known tag but msi.tag
// and exitcode.tag).
int IsWindowsVersionTag(const std::string& name);

// "msi.tag, exitcode.tag, ..." for messages.
std::string KnownTagList();

// One line for each known tag, then debug.tag, for the help texts: the name, padded to `width`,
// and its meaning, each line starting with `indent`.
std::string TagTable(const char* indent, int width);

// Checks a tag named to be stamped. Returns 0 with the reason and what to do in *why when refused:
// debug.tag (a stamp of it has no effect) and anything that is not a known tag.
int CheckStampTag(const std::string& name, std::string* why);

// Checks a tag named to be written as a file beside setup.exe: a known tag or debug.tag.
int CheckFileTag(const std::string& name, std::string* why);

// The known tags, then debug.tag, that the launcher's own search finds in `window` (the last
// bytes of a file, at most kStampWindow of them).
std::vector<std::string> TagsInWindow(const std::string& window);

// `tags` in their first order with repeats dropped.
std::vector<std::string> WithoutRepeats(const std::vector<std::string>& tags);
