// Wide paths past the plain limit: when the prefix may go in front, where a separator goes, and
// that nothing is written past the longest path the system takes.
#include "install/long_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Large (the longest path is 32,767 characters), so static, and filled with a mark so that a
// write past the path's terminator shows.
LongPath Path;
constexpr wchar_t kMark = L'#';

void Fill() {
    for (wchar_t& c : Path.text)
        c = kMark;
}

// Starts Path as the system would: the full path written at the tail, then set.
int Set(const std::wstring& full) {
    Fill();
    full.copy(LongPathTail(&Path), full.size());
    return LongPathSet(&Path, full.size());
}

std::wstring ForCall() {
    return LongPathForCall(&Path);
}

// The characters after the terminator up to the end of the buffer are untouched.
bool UntouchedAfterPath() {
    const wchar_t* tail = LongPathTail(&Path);
    for (size_t i = Path.length + 1; i < kLongPathTailSize; i++)
        if (tail[i] != kMark)
            return false;
    return true;
}

struct SetCase {
    std::wstring full;
    int ok;
    int prefixed;
};

TEST(LongPathSet, TakesThePrefixOnlyBeforeADrivePath) {
    const std::wstring plainLimit = L"C:\\" + std::wstring(kPlainPathLimit - 3, L'a');
    const std::wstring longest = L"C:\\" + std::wstring(kLongPathTailSize - 4, L'a');
    const std::wstring network = L"\\\\server\\share\\" + std::wstring(200, L'n');
    const SetCase cases[] = {
        {L"C:\\Temp\\QUORVALE", 1, 1},
        {L"z:\\", 1, 1},
        {L"C:\\", 1, 1},
        {plainLimit, 1, 1},
        {plainLimit + L"a", 1, 1}, // past the plain limit: only with the prefix
        {longest, 1, 1},           // the longest that fits with the prefix and terminator
        {longest + L"a", 0, 1},
        {network, 1, 0},
        {L"\\\\server\\share\\" + std::wstring(kPlainPathLimit - 15, L'n'), 1, 0},
        {L"\\\\server\\share\\" + std::wstring(kPlainPathLimit - 14, L'n'), 0, 0},
        {L"C:relative", 1, 0}, // no backslash after the colon: not a full drive path
        {L"1:\\x", 1, 0},
        {L"", 0, 0},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "length " << c.full.size() << ", starting "
                     << std::string(c.full.begin(),
                                    c.full.begin() + std::min<size_t>(c.full.size(), 16)));
        EXPECT_EQ(c.ok, Set(c.full));
        if (!c.ok || c.full.empty())
            continue;
        EXPECT_EQ(c.prefixed, Path.prefixed);
        EXPECT_EQ(c.full.size(), Path.length);
        EXPECT_EQ(c.full, std::wstring(LongPathTail(&Path)));
        std::wstring expected = c.full.size() <= kPlainPathLimit ? c.full : L"\\\\?\\" + c.full;
        EXPECT_EQ(expected, ForCall());
        EXPECT_TRUE(UntouchedAfterPath());
    }
}

struct PathJoinCase {
    std::wstring start;
    std::wstring name;
    std::wstring joined; // empty: the join must fail and leave the path as it was
};

TEST(LongPathJoin, PutsOneSeparatorAndRefusesWhatCannotBeUsed) {
    const std::wstring deep = L"C:\\" + std::wstring(kPlainPathLimit - 5, L'd');      // 257
    const std::wstring unc = L"\\\\s\\h\\" + std::wstring(kPlainPathLimit - 8, L'u'); // 257
    const std::wstring full = L"C:\\" + std::wstring(kLongPathTailSize - 6, L'f');
    const PathJoinCase cases[] = {
        {L"C:\\Temp", L"a.txt", L"C:\\Temp\\a.txt"},
        {L"C:\\", L"a.txt", L"C:\\a.txt"},             // a drive root already ends in a backslash
        {L"C:\\Temp\\", L"a.txt", L"C:\\Temp\\a.txt"}, // so does a folder given with one
        {L"C:\\Temp", L"*", L"C:\\Temp\\*"},
        {deep, L"x", deep + L"\\x"},   // exactly the plain limit
        {deep, L"xy", deep + L"\\xy"}, // past it, with the prefix possible
        {unc, L"x", unc + L"\\x"},     // a network path up to the plain limit
        {unc, L"xy", L""},             // and never past it
        {full, L"x", full + L"\\x"},   // the longest path
        {full, L"xy", L""},            // one more character does not fit
        {full + L"g", L"x", L""},      // nor the separator before it
    };
    for (const PathJoinCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "start length " << c.start.size() << ", name length " << c.name.size());
        ASSERT_EQ(1, Set(c.start));
        size_t before = LongPathJoin(&Path, c.name.c_str());
        if (c.joined.empty()) {
            // A refused name may have been copied in part, but the path reads as before.
            EXPECT_EQ(0u, before);
            EXPECT_EQ(c.start, std::wstring(LongPathTail(&Path)));
            EXPECT_EQ(c.start.size(), Path.length);
            continue;
        }
        EXPECT_EQ(c.start.size(), before);
        EXPECT_EQ(c.joined, std::wstring(LongPathTail(&Path)));
        EXPECT_EQ(c.joined.size(), Path.length);
        std::wstring call = c.joined.size() <= kPlainPathLimit ? c.joined : L"\\\\?\\" + c.joined;
        EXPECT_EQ(call, ForCall());
        EXPECT_TRUE(UntouchedAfterPath()) << "nothing may be written after the terminator";
    }
}

TEST(LongPathJoin, LevelsGoOnAndComeOffLikeAStack) {
    // The way a tree is walked: names put on level by level past the plain limit, then taken off
    // in turn; each cut gives back the path and its call form exactly.
    ASSERT_EQ(1, Set(L"C:\\Temp\\QUORVALE"));
    std::wstring name(100, L'n');
    std::wstring expected[5] = {L"C:\\Temp\\QUORVALE"};
    size_t before[5] = {};
    for (int level = 1; level < 5; level++) {
        before[level] = LongPathJoin(&Path, name.c_str());
        expected[level] = expected[level - 1] + L"\\" + name;
        ASSERT_EQ(expected[level - 1].size(), before[level]);
    }
    EXPECT_EQ(L"\\\\?\\" + expected[4], ForCall()); // 420 characters
    for (int level = 4; level >= 1; level--) {
        LongPathCut(&Path, before[level]);
        EXPECT_EQ(expected[level - 1], std::wstring(LongPathTail(&Path)));
        std::wstring call = expected[level - 1].size() <= kPlainPathLimit
                                ? expected[level - 1]
                                : L"\\\\?\\" + expected[level - 1];
        EXPECT_EQ(call, ForCall());
    }
}

} // namespace
