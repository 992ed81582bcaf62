// The tags a package can carry: which are known, which may be stamped or written as files, and
// which ones the launcher's search finds in a stamp window.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The tags the launcher acts on, stamped or as files, in the order they are listed to users.
constexpr size_t kKnownTagCount = 7;
extern const char* const kKnownTags[kKnownTagCount];

// Turns on the launcher's step-by-step reports, but only as a file in the folder it starts from.
constexpr const char* kDebugTag = "debug.tag";

int IsKnownTag(const std::string& name);

// "msi.tag, nt4.tag, ..." for messages.
std::string KnownTagList();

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
