// Bounded text: cutting at the buffer end, the fits flag, numbers and command-line arguments.
#include "launcher/exit_codes.h"
#include "launcher/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/unwritten.h"

namespace {

// A buffer larger than the size handed out, so that a write past that size shows.
struct Guarded {
    // Sixty-four bytes is more than any size these tests hand out (at most 40), so every call
    // leaves guard bytes after its buffer that must keep kUnwritten.
    char bytes[64];
    Guarded() { memset(bytes, kUnwritten, sizeof bytes); }
    // True when every byte from `from` to the end still holds kUnwritten; the tests pass the size
    // they handed out, so any write at or past that size fails the check.
    bool UntouchedFrom(size_t from) const {
        for (size_t i = from; i < sizeof bytes; i++)
            if (bytes[i] != kUnwritten)
                return false;
        return true;
    }
};

// One TextAdd run: the buffer size given to TextStart, the pieces added in order, and the
// terminated text, length and fits flag expected afterwards.
struct AddCase {
    size_t size;
    std::vector<std::string> pieces;
    const char* text;
    int fits;
};

// A buffer of `size` bytes holds size - 1 characters and the terminator: with size 8, "abcdefgh"
// keeps "abcdefg" and clears fits, and once cleared fits stays 0 through later pieces, even empty
// ones.
TEST(TextAdd, CutsAtTheBufferEndAndRemembersIt) {
    const AddCase cases[] = {
        {8, {"abc"}, "abc", 1},
        {8, {"abc", "defg"}, "abcdefg", 1}, // size - 1 characters fit exactly
        {8, {"abcdefgh"}, "abcdefg", 0},    // size characters do not
        {8, {"abcd", "efgh"}, "abcdefg", 0},
        {8, {"abcdefghij", ""}, "abcdefg", 0}, // an empty piece does not restore fits
        {8, {"abcdefghij", "x", ""}, "abcdefg", 0},
        {1, {""}, "", 1},
        {1, {"a"}, "", 0},
    };
    for (const AddCase& c : cases) {
        // Every case has at least one piece, so pieces[0] is always there.
        SCOPED_TRACE(testing::Message()
                     << "size " << c.size << ", first piece \"" << c.pieces[0] << "\"");
        Guarded g;
        TextBuf text;
        TextStart(&text, g.bytes, c.size);
        // All pieces go into the same TextBuf, so a cut made by one piece carries into the next.
        for (const std::string& piece : c.pieces)
            TextAdd(&text, piece);
        EXPECT_STREQ(c.text, g.bytes) << "text kept in the buffer";
        // The length counts the characters kept, not those offered: "abcdefghij" into 8 bytes
        // gives 7.
        EXPECT_EQ(strlen(c.text), text.length) << "length matches the terminated text";
        EXPECT_EQ(c.fits, text.fits);
        EXPECT_TRUE(g.UntouchedFrom(c.size)) << "nothing may be written past " << c.size;
    }
}

// Size 0 leaves no room even for a terminator, so byte 0 must stay kUnwritten and TextEnd reports
// the text as not fitting.
TEST(TextAdd, WritesNothingIntoAZeroSizedBuffer) {
    Guarded g;
    TextBuf text;
    TextStart(&text, g.bytes, 0);
    TextAdd(&text, "abc");
    EXPECT_EQ(0, TextEnd(&text)) << "a zero-sized buffer holds no text";
    EXPECT_TRUE(g.UntouchedFrom(0)) << "a zero-sized buffer must not be written";
}

// Shared by the TextEnd and CopyText tests: the source text, the expected fits result and what the
// buffer must hold afterwards.
struct EndCase {
    const char* piece;
    int fits;
    const char* text;
};

// TextEnd returns the fits flag and, when it is 0, leaves the buffer empty rather than cut:
// "abcdefgh" into 8 bytes ends as "", while "abcdefg" (7 characters) stays whole.
TEST(TextEnd, EmptiesATextThatDidNotFit) {
    const EndCase cases[] = {{"abcdefg", 1, "abcdefg"}, {"abcdefgh", 0, ""}, {"", 1, ""}};
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.piece);
        Guarded g;
        TextBuf text;
        TextStart(&text, g.bytes, 8);
        TextAdd(&text, c.piece);
        EXPECT_EQ(c.fits, TextEnd(&text));
        EXPECT_STREQ(c.text, g.bytes) << "a text that did not fit must be left empty";
        EXPECT_EQ(strlen(c.text), text.length);
        EXPECT_TRUE(g.UntouchedFrom(8));
    }
}

// With 8 bytes, "C:\abcd" (7 characters) is copied whole and returns 1; "C:\abcde" (8) leaves out
// empty and returns 0.
TEST(CopyText, CopiesWholeOrLeavesEmpty) {
    const EndCase cases[] = {
        {"C:\\abc", 1, "C:\\abc"}, {"C:\\abcd", 1, "C:\\abcd"}, {"C:\\abcde", 0, ""}, {"", 1, ""}};
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.piece);
        Guarded g;
        EXPECT_EQ(c.fits, CopyText(g.bytes, 8, c.piece));
        EXPECT_STREQ(c.text, g.bytes) << "out holds the whole source or nothing";
        EXPECT_TRUE(g.UntouchedFrom(8));
    }
}

struct JoinCase {
    const char* dir;
    const char* name;
    int fits;
    const char* path;
};

// A backslash goes between dir and name in every case shown, even after a dir that already ends
// with one, and even when both are empty. "C:\x" + "\" + "abc" is 8 characters, one too many for 8
// bytes, so out is left empty.
TEST(JoinPath, JoinsWithOneBackslashWholeOrNothing) {
    const JoinCase cases[] = {
        {"C:", "ab", 1, "C:\\ab"},
        {"C:\\", "a", 1, "C:\\\\a"}, // a root keeps its backslash
        {"C:\\x", "*", 1, "C:\\x\\*"},
        {"C:\\x", "abc", 0, ""}, // 8 characters and the terminator do not fit 8
        {"", "", 1, "\\"},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir << " + " << c.name);
        Guarded g;
        EXPECT_EQ(c.fits, JoinPath(g.bytes, 8, c.dir, c.name));
        EXPECT_STREQ(c.path, g.bytes);
        EXPECT_TRUE(g.UntouchedFrom(8));
    }
}

// A signed value and the text expected after the "n=" prefix.
struct NumberCase {
    long value;
    std::string text;
};

// LONG_MIN's text comes from std::to_string, so the expectation matches whatever width long has on
// the platform.
TEST(TextAddNumber, WritesDecimalAfterExistingText) {
    const NumberCase cases[] = {
        {0, "n=0"},
        {2, "n=2"},
        {-5, "n=-5"},
        {2147483647L, "n=2147483647"},
        {LONG_MIN, "n=" + std::to_string(LONG_MIN)},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.value);
        Guarded g;
        TextBuf text;
        TextStart(&text, g.bytes, 40);
        TextAdd(&text, "n=");
        TextAddNumber(&text, c.value);
        EXPECT_EQ(c.text, std::string(g.bytes));
        EXPECT_EQ(1, text.fits);
    }
}

// Exit codes are unsigned 32-bit values: 3221225477 must print as that, not as a negative number,
// and 4294967295 is the largest one.
TEST(TextAddUnsigned, WritesExitCodesAboveTheSignedRange) {
    const struct {
        unsigned long value;
        const char* text;
    } cases[] = {
        {0, "rc 0"},
        {1603, "rc 1603"},
        {3221225477UL, "rc 3221225477"}, // an access violation's exit code
        {4294967295UL, "rc 4294967295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Guarded g;
        TextBuf text;
        TextStart(&text, g.bytes, 40);
        TextAdd(&text, "rc ");
        TextAddUnsigned(&text, c.value);
        EXPECT_STREQ(c.text, g.bytes);
        EXPECT_EQ(1, text.fits);
    }
}

// Among the codes listed, only 0 and 1 count as success; 2, 3, 9, 50, 259 and 3221225477 all count
// as failure.
TEST(ExtractionSucceeded, OnlyNoErrorAndWarningsCount) {
    const struct {
        unsigned long code;
        int success;
    } cases[] = {{0, 1}, {1, 1}, {2, 0}, {3, 0}, {9, 0}, {50, 0}, {259, 0}, {3221225477UL, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.success, ExtractionSucceeded(c.code)) << c.code;
}

// Four bytes keep three characters, and the digits kept are the leading ones: 2147483647 gives
// "214".
TEST(TextAddNumber, CutsANumberThatDoesNotFit) {
    Guarded g;
    TextBuf text;
    TextStart(&text, g.bytes, 4);
    TextAddNumber(&text, 2147483647L);
    EXPECT_STREQ("214", g.bytes) << "the leading digits up to the buffer end";
    EXPECT_EQ(0, text.fits);
    EXPECT_TRUE(g.UntouchedFrom(4));
}

struct ArgCase {
    const char* path;
    const char* arg;
};

// Only a path that holds a space and does not already start with a quote gets quoted. A trailing
// backslash is then doubled before the closing quote: "C:\My Pkg\" becomes "C:\My Pkg\\" in
// quotes. A path without a space, even one ending in a backslash, passes through unchanged.
TEST(TextAddArg, QuotesOnlyUnquotedPathsWithASpace) {
    const ArgCase cases[] = {
        {R"(C:\Work)", R"(C:\Work)"},
        {R"(C:\Work\)", R"(C:\Work\)"},
        {R"(C:\My Pkg)", R"("C:\My Pkg")"},
        {R"(C:\My Pkg\)", R"("C:\My Pkg\\")"},
        {R"(C:\My Pkg\\)", R"("C:\My Pkg\\\\")"},
        {R"("C:\Already Quoted")", R"("C:\Already Quoted")"},
        {"", ""},
    };
    for (const ArgCase& c : cases) {
        SCOPED_TRACE(c.path);
        Guarded g;
        TextBuf text;
        TextStart(&text, g.bytes, 40);
        TextAddArg(&text, c.path);
        EXPECT_STREQ(c.arg, g.bytes);
        EXPECT_EQ(1, text.fits);
    }
}

// Quoted, "C:\My Pkg\" is 13 characters: quote, 10 characters, the doubled backslash and the
// closing quote. Ten bytes keep the first 9 of them, the opening quote and "C:\My Pk", so no
// closing quote is written.
TEST(TextAddArg, CutQuotedArgumentStaysInsideTheBuffer) {
    Guarded g;
    TextBuf text;
    TextStart(&text, g.bytes, 10);
    TextAddArg(&text, R"(C:\My Pkg\)");
    EXPECT_EQ(0, text.fits) << "13 characters cannot fit in 10 bytes";
    EXPECT_STREQ(R"("C:\My Pk)", g.bytes);
    EXPECT_TRUE(g.UntouchedFrom(10));
}

} // namespace
