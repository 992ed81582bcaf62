// Which tag a package needs for each Windows version.
#include "platform/os_tag.h"

#include <gtest/gtest.h>

namespace {

// One version case: major, minor, processor architecture, and the expected tag name.
struct VersionCase {
    unsigned major;
    unsigned minor;
    unsigned architecture;
    const char* tag; // nullptr: no tag covers the version
};

// Major 4 maps to one tag whatever the minor. 5.0, 5.1 and 5.2 each have their own, and 5.2 splits
// further by architecture, with only kArchitectureAmd64 getting the x64 tag. Every 6.x maps to one
// tag regardless of architecture. Anything else, including 5.3, gets no tag.
TEST(TagForVersion, MapsVersionsToTags) {
    const VersionCase cases[] = {
        {4, 0, 0, "nt4.tag"},
        {4, 90, 0, "nt4.tag"},
        {5, 0, 0, "w2k.tag"},
        {5, 1, 0, "wxp.tag"},
        {5, 2, kArchitectureAmd64, "x64.tag"},
        {5, 2, 0, "s23.tag"},
        {5, 2, 6, "s23.tag"}, // IA64
        {5, 2, 12, "s23.tag"},
        {5, 3, 0, nullptr},
        {5, 9, 0, nullptr},
        {6, 0, 0, "vst.tag"},
        {6, 1, 0, "vst.tag"},
        {6, 1, kArchitectureAmd64, "vst.tag"},
        {6, 2, 0, "vst.tag"},
        {6, 3, 0, "vst.tag"},
        {3, 51, 0, nullptr},
        {7, 0, 0, nullptr},
        {10, 0, 0, nullptr},
        {0, 0, 0, nullptr},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.major << "." << c.minor << " architecture " << c.architecture);
        // A null result must match a null expectation. Otherwise the strings are compared.
        const char* tag = TagForVersion(c.major, c.minor, c.architecture);
        if (c.tag == nullptr)
            EXPECT_EQ(nullptr, tag) << "expected no tag, got " << tag;
        else
            EXPECT_STREQ(c.tag, tag);
    }
}

} // namespace
