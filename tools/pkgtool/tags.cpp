// The known tags and the launcher's view of a stamp window.
#include "tools/pkgtool/tags.h"

#include "launcher/stamp.h"
#include "tools/pkgtool/fs.h"

#include <algorithm>
#include <cstdio>

// An exact, case-sensitive match against the names in kPackageTags.
int IsKnownTag(const std::string& name) {
    for (const TagInfo& tag : kPackageTags) {
        if (name == tag.name)
            return 1;
    }
    return 0;
}

int IsWindowsVersionTag(const std::string& name) {
    return IsKnownTag(name) && name != kMsiTag && name != kExitCodeTag;
}

// The names in table order, separated by ", ".
std::string KnownTagList() {
    std::string list;
    for (const TagInfo& tag : kPackageTags) {
        if (!list.empty())
            list += ", ";
        list += tag.name;
    }
    return list;
}

// Each row is the indent, the name left-aligned in `width` columns, then its meaning; the
// debug.tag row comes last. A row longer than 255 characters is cut short by snprintf.
std::string TagTable(const char* indent, int width) {
    std::string table;
    char line[256];
    for (const TagInfo& tag : kPackageTags) {
        snprintf(line, sizeof line, "%s%-*s %s\n", indent, width, tag.name, tag.meaning);
        table += line;
    }
    snprintf(line, sizeof line, "%s%-*s %s\n", indent, width, kDebugTag, kDebugTagMeaning);
    return table + line;
}

// The tag a mistyped name most likely meant (other case, ".tag" left off), or "".
static std::string Suggestion(const std::string& name) {
    std::string withSuffix = name + ".tag";
    for (const TagInfo& tag : kPackageTags) {
        if (SameNameIgnoringCase(name, tag.name) || SameNameIgnoringCase(withSuffix, tag.name))
            return tag.name;
    }
    if (SameNameIgnoringCase(name, kDebugTag) || SameNameIgnoringCase(withSuffix, kDebugTag))
        return kDebugTag;
    return "";
}

static int RefuseUnknown(const std::string& name, std::string* why) {
    std::string maybe = Suggestion(name);
    *why = "unknown tag \"" + name + "\"";
    if (!maybe.empty())
        *why += ": did you mean " + maybe + "? Tag names are lower case";
    *why += ". The known tags are " + KnownTagList();
    return 0;
}

int CheckStampTag(const std::string& name, std::string* why) {
    // Checked before IsKnownTag so that debug.tag gets its own reason instead of the unknown-tag
    // message.
    if (name == kDebugTag) {
        *why = "debug.tag cannot be stamped: a stamp of it has no effect, the launcher only looks "
               "for a debug.tag file in the folder it is started from. Put it there as a file "
               "(pkgtool assemble --tag-file debug.tag)";
        return 0;
    }
    return IsKnownTag(name) ? 1 : RefuseUnknown(name, why);
}

int CheckFileTag(const std::string& name, std::string* why) {
    // Unlike a stamp, a tag file may be debug.tag.
    return IsKnownTag(name) || name == kDebugTag ? 1 : RefuseUnknown(name, why);
}

std::vector<std::string> TagsInWindow(const std::string& window) {
    // Only the last min(size, window) bytes are searched, so a shorter window is searched whole.
    // The copy is made again before each tag's search, so every search starts from the same bytes.
    char buffer[kStampWindow + 1];
    size_t length = std::min(window.size(), kStampWindow);
    std::vector<std::string> found;
    // One more pass than there are package tags: the last one searches for debug.tag.
    for (size_t i = 0; i <= kPackageTagCount; i++) {
        const char* tag = i < kPackageTagCount ? kPackageTags[i].name : kDebugTag;
        window.copy(buffer, length, window.size() - length);
        if (StampWindowHasTag(buffer, length, tag))
            found.push_back(tag);
    }
    return found;
}

// Keeps the first occurrence of each tag, in the order given.
std::vector<std::string> WithoutRepeats(const std::vector<std::string>& tags) {
    std::vector<std::string> unique;
    for (const std::string& tag : tags) {
        if (std::find(unique.begin(), unique.end(), tag) == unique.end())
            unique.push_back(tag);
    }
    return unique;
}
