// Tests of the UTF-8/UTF-16 conversions and the bounded text building.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/unzip/cut_text.h"
#include "tools/unzip/utf.h"

// Output size counts UTF-16 units with the terminator: "abc" needs 4, so 3 is refused, and a
// surrogate pair plus terminator needs 3, so 2 is refused rather than half the pair written.
TEST(Utf8ToUtf16, ConvertsValidTextAndRefusesTheRest) {
    struct {
        const char* utf8;
        size_t size;                 // of the output, in units
        std::vector<uint16_t> utf16; // without terminator; empty with ok 0
        int ok;
    } cases[] = {
        {"", 1, {}, 1},
        {"C:\\x", 8, {'C', ':', '\\', 'x'}, 1},
        {"caf\xC3\xA9", 8, {'c', 'a', 'f', 0xE9}, 1},
        {"\xE6\x97\xA5", 8, {0x65E5}, 1},
        {"\xF0\x9F\x98\x80", 8, {0xD83D, 0xDE00}, 1}, // a surrogate pair
        {"\xF4\x8F\xBF\xBF", 8, {0xDBFF, 0xDFFF}, 1}, // U+10FFFF
        {"abc", 4, {'a', 'b', 'c'}, 1},               // fits exactly with its terminator
        {"abc", 3, {}, 0},
        {"\xF0\x9F\x98\x80", 2, {}, 0}, // a pair never split
        {"bad\xC3(", 8, {}, 0},
        {"over\xC0\xAF", 8, {}, 0}, // overlong '/'
        {"over\xE0\x80\xAF", 8, {}, 0},
        {"sur\xED\xA0\x80", 8, {}, 0},     // a surrogate written as UTF-8
        {"big\xF4\x90\x80\x80", 8, {}, 0}, // past U+10FFFF
        {"cut\xE6\x97", 8, {}, 0},
    };
    for (const auto& c : cases) {
        // Four spare units of 0xAAAA follow the stated size; out[c.size] must keep that value
        // after success and refusal alike, showing the converter never writes at or past its size.
        std::vector<uint16_t> out(c.size + 4, 0xAAAA);
        int ok = Utf8ToUtf16(c.utf8, out.data(), c.size);
        EXPECT_EQ(ok, c.ok) << c.utf8;
        EXPECT_EQ(out[c.size], 0xAAAA) << c.utf8 << ": written past the end";
        // After a refusal the output contents are not compared; only the sentinel above is
        // required.
        if (!ok || !c.ok)
            continue;
        // The converter ends its output with a 0 unit, so one is appended to the expected units
        // before the prefix comparison.
        std::vector<uint16_t> want = c.utf16;
        want.push_back(0);
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + (long)want.size()), want)
            << c.utf8;
    }
}

// Size here is in bytes with the terminator: U+00E9 takes 2 + 1 = 3, so 2 fails, and 'a' plus
// U+65E5 takes 1 + 3 + 1 = 5 of 4, refused whole. Unpaired surrogates become EF BF BD, U+FFFD.
TEST(Utf16ToUtf8, ConvertsAndReplacesLoneSurrogates) {
    struct {
        std::vector<uint16_t> utf16;
        size_t size;
        const char* utf8; // null: does not fit
    } cases[] = {
        {{'a', 'b'}, 8, "ab"},
        {{0xE9, 0x65E5}, 8, "\xC3\xA9\xE6\x97\xA5"},
        {{0xD83D, 0xDE00}, 8, "\xF0\x9F\x98\x80"},
        {{0xD83D, 'x'}, 8, "\xEF\xBF\xBDx"}, // a high surrogate alone
        {{0xDE00}, 8, "\xEF\xBF\xBD"},       // a low surrogate alone
        {{0xE9}, 3, "\xC3\xA9"},             // fits exactly
        {{0xE9}, 2, nullptr},
        {{'a', 0x65E5}, 4, nullptr}, // never cut inside a character
    };
    for (const auto& c : cases) {
        std::vector<uint16_t> in = c.utf16;
        // The input is read up to a 0 unit, so one is appended.
        in.push_back(0);
        std::string out(c.size + 4, '#');
        int ok = Utf16ToUtf8(in.data(), &out[0], c.size);
        EXPECT_EQ(ok, c.utf8 != nullptr) << c.size;
        EXPECT_EQ(out[c.size], '#') << "written past the end";
        if (ok && c.utf8) {
            EXPECT_STREQ(out.c_str(), c.utf8);
        }
    }
}

// Size includes the terminator: 6 leaves 5 bytes, so "abc" and one 2-byte é fit, the second é does
// not and sets cut; size 4 leaves room for one digit of 12345, giving "ab1".
TEST(CutText, AppendsWhatFitsAndNeverSplitsACharacter) {
    struct {
        size_t size;
        const char* pieces[3];
        uint64_t number; // appended last unless ~0
        const char* text;
        int cut;
    } cases[] = {
        {32, {"unzip: ", "a.zip", ": "}, 12, "unzip: a.zip: 12", 0},
        {32, {"", "", ""}, 0, "0", 0},
        {32, {"n=", "", ""}, 18446744073709551614ull, "n=18446744073709551614", 0},
        {6, {"abc", "de", ""}, ~0ull, "abcde", 0}, // fills the buffer exactly
        {6, {"abc", "def", "g"}, ~0ull, "abcde", 1},
        {6, {"abc", "\xC3\xA9\xC3\xA9", ""}, ~0ull, "abc\xC3\xA9", 1},
        {5, {"abc", "\xE6\x97\xA5", ""}, ~0ull, "abc", 1},
        {4, {"ab", "", ""}, 12345, "ab1", 1},
    };
    for (const auto& c : cases) {
        std::string buffer(c.size + 4, '#');
        CutText text;
        CutTextStart(&text, &buffer[0], c.size);
        for (const char* piece : c.pieces)
            CutTextAdd(&text, piece);
        if (c.number != ~0ull)
            CutTextAddNumber(&text, c.number);
        EXPECT_STREQ(buffer.c_str(), c.text);
        EXPECT_EQ(text.cut, c.cut) << c.text;
        // length counts the bytes written, without the terminator.
        EXPECT_EQ(text.length, strlen(c.text));
        EXPECT_EQ(buffer[c.size], '#') << "written past the end";
    }
}
