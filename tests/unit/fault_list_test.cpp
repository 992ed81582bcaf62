// The test build's planted-failure list: a name matches only whole.
#include "tests/e2e/fault_list.h"

#include <gtest/gtest.h>

TEST(FaultListHas, MatchesWholeNamesOnly) {
    const struct {
        const char* list;
        const char* name;
        int has;
    } cases[] = {
        {"acl", "acl", 1},
        {"slow-hold,acl", "acl", 1},
        {"slow-hold,acl", "slow-hold", 1},
        {"slow-hold-long", "slow-hold", 0}, // a name inside another
        {"slow-hold", "hold", 0},
        {"acl,", "acl", 1},
        {",acl", "acl", 1},
        {"", "acl", 0},
        {"acl", "", 0},
        {"program-dir,slow-notice", "slow", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.has, FaultListHas(c.list, c.name)) << '"' << c.list << "\" / " << c.name;
}
