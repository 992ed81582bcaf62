// Tests of the DER element reader and length writer that the signature code stands on.
#include "tools/pkgtool/der.h"

#include <gtest/gtest.h>

// Each length is written in as few bytes as it needs. Up to 127 fits in the length byte itself.
// After that come 0x81 and one byte (128 gives 81 80), 0x82 and two bytes (256 gives 82 01 00),
// then 0x83 and three bytes (65536 gives 83 01 00 00).
TEST(Der, LengthsAreWrittenShortestAndReadBack) {
    struct Case {
        size_t length;
        std::string header;
    } cases[] = {
        {0, std::string("\x04\x00", 2)},
        {127, "\x04\x7F"},
        {128, "\x04\x81\x80"},
        {255, "\x04\x81\xFF"},
        {256, std::string("\x04\x82\x01\x00", 4)},
        {65535, "\x04\x82\xFF\xFF"},
        {65536, std::string("\x04\x83\x01\x00\x00", 5)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.header, DerHeader(0x04, c.length)) << c.length;
        // The "after" bytes follow the content, so the reader must stop where the length says and
        // not at the end of the data.
        std::string element = c.header + std::string(c.length, 'x') + "after";
        DerItem item;
        std::string why;
        ASSERT_TRUE(ReadDerItem(element, 0, element.size(), &item, &why)) << c.length << why;
        EXPECT_EQ(0x04, item.tag);
        EXPECT_EQ(c.header.size(), item.header);
        EXPECT_EQ(c.length, item.length);
        // DerEnd is the offset just past the content: the whole string less the 5 bytes of
        // "after".
        EXPECT_EQ(element.size() - 5, DerEnd(item));
    }
}

TEST(Der, RefusesWhatDoesNotFit) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"one byte", "\x30", "cut short"},
        {"nothing", "", "cut short"},
        {"indefinite length", std::string("\x30\x80\x00\x00", 4), "indefinite length"},
        {"tag number above 30", std::string("\x1F\x01\x00", 3), "tag number above 30"},
        {"five-byte length", std::string("\x30\x85\x00\x00\x00\x00\x01", 7), "more than 4 bytes"},
        {"length field cut short", "\x30\x82\x01", "length field is cut short"},
        {"content cut short",
         "\x30\x05"
         "abc",
         "says it holds 5 bytes, more than there are (3)"},
        {"length near 4 GiB",
         "\x30\x84\xFF\xFF\xFF\xFF"
         "abc",
         "more than there are (3)"},
    };
    // A length byte of 0x80 is the indefinite form and 0x1F in the low five tag bits is the long
    // tag form; both are refused. A four-byte length of 0xFFFFFFFF over 3 bytes of content must be
    // refused by the same count as any short content.
    for (const Case& c : cases) {
        DerItem item;
        std::string why;
        EXPECT_FALSE(ReadDerItem(c.bytes, 0, c.bytes.size(), &item, &why)) << c.what;
        EXPECT_NE(std::string::npos, why.find(c.says)) << c.what << ": " << why;
    }
    // An element may not run past the end it is read within, though the data goes on.
    std::string data("\x30\x03\x02\x01\x00", 5);
    DerItem item;
    std::string why;
    // The element needs 2 header bytes plus 3 of content, 5 in all, so an end of 4 refuses it even
    // though the data holds a fifth byte.
    EXPECT_FALSE(ReadDerItem(data, 0, 4, &item, &why));
    EXPECT_TRUE(ReadDerItem(data, 0, 5, &item, &why)) << why;
}

TEST(Der, ChildrenMustFillTheirElementExactly) {
    struct Case {
        const char* what;
        std::string bytes;
        size_t most;
        int ok;
        size_t count;
    } cases[] = {
        {"two elements", std::string("\x30\x06\x02\x01\x07\x04\x01x", 8), 8, 1, 2},
        {"empty", std::string("\x31\x00", 2), 8, 1, 0},
        {"a stray byte", std::string("\x30\x04\x02\x01\x07\x00", 6), 8, 0, 0},
        {"a child running past", std::string("\x30\x03\x04\x05xyz", 7), 8, 0, 0},
        {"more than allowed", std::string("\x30\x06\x05\x00\x05\x00\x05\x00", 8), 2, 0, 0},
    };
    // "two elements": 30 06 holds 02 01 07 and 04 01 x, three bytes each. "a stray byte" leaves a
    // single 00 after its child, too short for a header. "a child running past" claims 5 bytes
    // inside a parent of 3. "more than allowed" holds three empty NULLs with `most` 2.
    for (const Case& c : cases) {
        DerItem outer, last;
        std::vector<DerItem> children;
        std::string why;
        ASSERT_TRUE(ReadDerItem(c.bytes, 0, c.bytes.size(), &outer, &why)) << c.what << why;
        // `most` caps the number of children. ReadDerChildren returns 1 when the children fill the
        // element exactly and 0 when it refuses them.
        EXPECT_EQ(c.ok, ReadDerChildren(c.bytes, outer, c.most, &children, &why)) << c.what;
        if (c.ok) {
            EXPECT_EQ(c.count, children.size()) << c.what;
        }
        if (c.ok && c.count > 0) {
            // ReadLastDerChild must find the same last child as the full walk; the two are
            // compared by offset.
            EXPECT_TRUE(ReadLastDerChild(c.bytes, outer, &last, &why)) << why;
            EXPECT_EQ(children.back().offset, last.offset) << c.what;
        }
    }
}
