// Tests of the set of folder paths: exact matches by length, growth, no false members.
#include <gtest/gtest.h>

#include <string>

#include "tools/unzip/folder_set.h"

TEST(FolderSet, HoldsExactlyThePathsAdded) {
    FolderSet set = {};
    EXPECT_EQ(FolderSetHas(&set, "a", 1), 0); // empty, before any slot exists
    const char* path = "a/b/c";
    ASSERT_EQ(FolderSetAdd(&set, path, 3), 1); // "a/b", a prefix of a longer buffer
    ASSERT_EQ(FolderSetAdd(&set, "ab", 2), 1);
    ASSERT_EQ(FolderSetAdd(&set, "a/b", 3), 1); // already there: no second copy
    struct {
        const char* path;
        size_t length;
        int member;
    } cases[] = {
        {"a/b", 3, 1},   {"a/b/c", 3, 1}, {"ab", 2, 1},   {"a", 1, 0},
        {"a/b/c", 5, 0}, {"A/b", 3, 0},   {"a/b/", 4, 0}, {"", 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderSetHas(&set, c.path, c.length), c.member) << c.path << " " << c.length;
    EXPECT_EQ(set.count, 2u);
    FolderSetFree(&set);
    EXPECT_EQ(FolderSetHas(&set, "a/b", 3), 0);
}

TEST(FolderSet, GrowsAndStillFindsEveryPath) {
    // 20,000 paths: the slots double many times and the text is moved by realloc.
    FolderSet set = {};
    for (int i = 0; i < 20000; i++) {
        std::string path = "folder/" + std::to_string(i) + "/" + std::string(i % 50, 'x');
        ASSERT_EQ(FolderSetAdd(&set, path.data(), path.size()), 1) << i;
    }
    EXPECT_EQ(set.count, 20000u);
    for (int i = 0; i < 20000; i++) {
        std::string path = "folder/" + std::to_string(i) + "/" + std::string(i % 50, 'x');
        ASSERT_EQ(FolderSetHas(&set, path.data(), path.size()), 1) << i;
        std::string other = path + "y";
        ASSERT_EQ(FolderSetHas(&set, other.data(), other.size()), 0) << i;
    }
    FolderSetFree(&set);
}
