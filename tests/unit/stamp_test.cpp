// The stamp window at the end of the program file and the tag search inside it.
#include "launcher/stamp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/unwritten.h"

namespace {

struct WindowCase {
    uint64_t fileSize;
    uint64_t offset;
    size_t length;
};

TEST(StampWindowOf, CoversTheLast256Bytes) {
    const WindowCase cases[] = {
        {0, 0, 0},
        {1, 0, 1},
        {255, 0, 255},
        {256, 0, 256},
        {257, 1, 256},
        {104857600, 104857344, 256},           // 100 MB
        {0x100000100ULL, 0x100000000ULL, 256}, // past 4 GB
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.fileSize);
        StampRange range = StampWindowOf(c.fileSize);
        EXPECT_EQ(c.offset, range.offset);
        EXPECT_EQ(c.length, range.length);
    }
}

// The window as read from the file, in a buffer with one spare byte for the terminator and one
// more that must stay as it is.
std::vector<char> Window(const std::string& bytes, char spare) {
    std::vector<char> buffer(bytes.begin(), bytes.end());
    buffer.push_back(spare);
    buffer.push_back(kUnwritten);
    return buffer;
}

struct TagCase {
    std::string window;
    const char* name;
    int found;
};

TEST(StampWindowHasTag, FindsCaseSensitiveSubstring) {
    using namespace std::string_literals;
    const TagCase cases[] = {
        {"msi.tag \r\n", "msi.tag", 1},
        {"MSI.TAG", "msi.tag", 0},
        {"msi.tag", "MSI.TAG", 0},
        {"\0\0wxp.tag\0"s, "wxp.tag", 1}, // zeros before and after do not stop the search
        {"\0x64.tag"s, "x64.tag", 1},
        {"msi\0tag"s, "msi.tag", 0},
        {"xmsi.tagx", "msi.tag", 1},
        {"debug.tag", "debug.tag", 1},
        {"nt4.tag wxp.tag vst.tag", "vst.tag", 1},
        {"msi.ta", "msi.tag", 0},
        {"", "msi.tag", 0},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " in a window of " << c.window.size());
        std::vector<char> buffer = Window(c.window, 'x');
        EXPECT_EQ(c.found, StampWindowHasTag(buffer.data(), c.window.size(), c.name));
    }
}

// The launcher reads the window once and searches that one buffer for each tag in turn: what a
// search marks in it must not change what a later search finds.
TEST(StampWindowHasTag, SearchingAgainFindsTheSame) {
    using namespace std::string_literals;
    const std::string window = "\0msi.tag\0\0wxp.tag\r\nexitcode.tag\0"s;
    const TagCase searches[] = {
        {window, "msi.tag", 1},      {window, "exitcode.tag", 1},    {window, "vst.tag", 0},
        {window, "wxp.tag", 1},      {window, "wxp.tag\r\nexit", 1}, {window, "msi.tag", 1},
        {window, "exitcode.tag", 1},
    };
    std::vector<char> buffer = Window(window, 'x');
    for (int round = 0; round < 2; round++) {
        for (const TagCase& c : searches) {
            SCOPED_TRACE(testing::Message() << c.name << " in round " << round);
            EXPECT_EQ(c.found, StampWindowHasTag(buffer.data(), window.size(), c.name));
        }
    }
}

struct RewriteCase {
    std::string window;
    std::string after;
};

TEST(StampWindowHasTag, ReplacesZerosAndTerminates) {
    using namespace std::string_literals;
    const RewriteCase cases[] = {
        {"\0\0wxp.tag\0"s, "^^wxp.tag^"},
        {"a\0b"s, "a^b"},
        {"abc", "abc"},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.after);
        std::vector<char> buffer = Window(c.window, 'x');
        StampWindowHasTag(buffer.data(), c.window.size(), "msi.tag");
        EXPECT_EQ(c.after, std::string(buffer.data(), c.window.size()));
        EXPECT_EQ('\0', buffer[c.window.size()]) << "a terminator after the last byte";
        EXPECT_EQ(kUnwritten, buffer[c.window.size() + 1]) << "nothing written past length + 1";
    }
}

struct EdgeCase {
    std::string tail;
    char spare;
    int found;
};

TEST(StampWindowHasTag, FullWindowTagMustEndByTheLastByte) {
    const EdgeCase cases[] = {
        {"msi.tag", 'x', 1}, // ends on the last byte
        {"msi.ta", 'g', 0},  // cut: the spare byte is not part of the window
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.tail);
        std::string window = std::string(kStampWindow - c.tail.size(), 'z') + c.tail;
        std::vector<char> buffer = Window(window, c.spare);
        EXPECT_EQ(c.found, StampWindowHasTag(buffer.data(), kStampWindow, "msi.tag"));
    }
}

} // namespace
