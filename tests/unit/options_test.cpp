// The launcher's command line: skipping the program name and finding -h, -s and -d.
#include "launcher/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/wide.h"

namespace {

struct TailCase {
    const char* line;
    const char* tail;
};

TEST(CommandLineTail, SkipsTheProgramNameAndFollowingBlanks) {
    const TailCase cases[] = {
        {R"("C:\Program Files\pkg\setup.exe" -s)", "-s"},
        {"setup.exe   -s -dX", "-s -dX"},
        {"setup.exe\t \t-s", "-s"},
        {"setup.exe \x01\x1f -s", "-s"},               // every code from 1 to 32 is skipped
        {"setup.exe\t-h", "-h"},                       // a tab ends an unquoted name
        {R"("a b"-s)", "-s"},                          // the closing quote ends a quoted name
        {R"("C:\Program Files\pkg\setup.exe -s)", ""}, // no closing quote: all is the name
        {"setup.exe", ""},
        {R"("setup.exe")", ""},
        {"setup.exe  ", ""},
        {"setup.exe -s ", "-s "},
        {"", ""},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::wstring line = Wide(c.line);
        const wchar_t* tail = CommandLineTail(line.c_str());
        EXPECT_EQ(Wide(c.tail), tail);
        EXPECT_EQ(line.c_str() + line.size() - strlen(c.tail), tail)
            << "the tail must point into the command line itself";
    }
}

// Windows' wide characters are unsigned: a character past 0x7FFF is part of a name, never a blank.
TEST(CommandLineTail, CharactersPastAsciiBelongToTheName) {
    const std::wstring line = std::wstring(L"E:\\") + wchar_t(0x043F) + wchar_t(0xFF01) +
                              wchar_t(0x8000) + L"\\setup.exe -s";
    EXPECT_EQ(std::wstring(L"-s"), CommandLineTail(line.c_str()));
    const std::wstring quoted = L"\"E:\\" + std::wstring(1, wchar_t(0xFFFF)) + L" x\"  -d";
    EXPECT_EQ(std::wstring(L"-d"), CommandLineTail(quoted.c_str()));
}

struct OptionCase {
    const char* line;
    char letter;
    int found;
    const char* value;
};

const OptionCase kOptions[] = {
    {R"(-dC:\Out -s)", 'D', 1, R"(C:\Out)"},
    {R"(-dC:\Out -s)", 'S', 1, ""},
    {R"(-d C:\Out)", 'D', 1, ""},
    {R"(-DC:\X)", 'D', 1, R"(C:\X)"},
    {R"(/dC:\X)", 'D', 1, R"(C:\X)"},
    {"/S", 'S', 1, ""},
    {"x -h", 'H', 1, ""},
    {R"(-dC:\A -DC:\B)", 'D', 1, R"(C:\B)"}, // "-D" is searched first
    {R"(/DC:\B -dC:\A)", 'D', 1, R"(C:\A)"}, // "-d" is searched before "/D"
    {R"(-dC:\A -dC:\B)", 'D', 1, R"(C:\A)"}, // the first occurrence of a key
    {R"(-d"C:\Program Files\Pkg")", 'D', 1, R"("C:\Program Files\Pkg")"},
    {R"(-dC:\X"two words"Y -s)", 'D', 1, R"(C:\X"two words"Y)"},
    {R"(-d"C:\Open ended -s)", 'D', 1, R"("C:\Open ended -s)"}, // unterminated quote
    {"-s -d", 'D', 1, ""},
    {"-dA\tB-C/D E", 'D', 1, "A\tB-C/D"},
    {R"(-dC:\Data-Set)", 'S', 1, "et"}, // "-S" is a plain substring
    {"-dC:/home", 'H', 1, "ome"},
    {"-s", 'D', 0, nullptr},
    {"-x -y", 'H', 0, nullptr},
    {"", 'S', 0, nullptr},
    {"s d h", 'S', 0, nullptr},
};

TEST(FindOption, FindsKeyAndValue) {
    const std::wstring_view untouched = L"untouched";
    for (const OptionCase& c : kOptions) {
        SCOPED_TRACE(testing::Message() << c.letter << " in " << c.line);
        const std::wstring text = Wide(c.line);
        std::wstring_view line = text;
        std::wstring_view value = untouched;
        EXPECT_EQ(c.found, FindOption(line, c.letter, &value));
        if (!c.found) {
            EXPECT_EQ(untouched.data(), value.data()) << "value must be left untouched";
            EXPECT_EQ(untouched.size(), value.size());
            continue;
        }
        EXPECT_EQ(Wide(c.value), value);
        EXPECT_TRUE(value.data() >= line.data() &&
                    value.data() + value.size() <= line.data() + line.size())
            << "the value must point into the command line";
    }
}

TEST(FindOption, ReportsPresenceWithoutValueOut) {
    for (const OptionCase& c : kOptions) {
        SCOPED_TRACE(testing::Message() << c.letter << " in " << c.line);
        EXPECT_EQ(c.found, FindOption(Wide(c.line), c.letter, nullptr));
    }
}

TEST(FindOption, LongValueAtTheEndIsReturnedWhole) {
    const std::wstring prefix(9997, L'a');
    const std::wstring line = prefix + L" -d" + std::wstring(20000, L'v');
    ASSERT_EQ(30000u, line.size());
    std::wstring_view value;
    ASSERT_EQ(1, FindOption(line, 'D', &value));
    EXPECT_EQ(line.data() + 10000, value.data()) << "the value starts right after -d";
    EXPECT_EQ(20000u, value.size()) << "the value runs to the end of the line";
}

// Folders named in any script come whole, whatever their characters' codes: a key is only ever
// the two ASCII characters themselves, never a character that merely ends in their code.
TEST(FindOption, ValuesInAnyScriptComeWhole) {
    const std::wstring cyrillic = std::wstring(L"D:\\") + wchar_t(0x0420) + wchar_t(0x0430);
    const std::wstring chinese = std::wstring(L"E:\\") + wchar_t(0x5B89) + wchar_t(0x88C5);
    const std::wstring lodz = std::wstring(L"D:\\") + wchar_t(0x0141) + wchar_t(0xF3) + L"d" +
                              wchar_t(0x017A); // best fit would make it "Lódz"
    const struct {
        std::wstring line;
        char letter;
        int found;
        std::wstring value;
    } cases[] = {
        {L"-s -d" + cyrillic, 'D', 1, cyrillic},
        {L"-d\"" + chinese + L" x\" -s", 'D', 1, L"\"" + chinese + L" x\""},
        {L"-d" + lodz, 'D', 1, lodz},
        // U+012D and U+002D share their low byte, as do U+0173 and 's': neither is "-s".
        {std::wstring(1, wchar_t(0x012D)) + L"s " + wchar_t(0x2D) + wchar_t(0x0173), 'S', 0, L""},
        // U+FF0D, the fullwidth hyphen, is not a key either.
        {std::wstring(1, wchar_t(0xFF0D)) + L"dC:\\x", 'D', 0, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Shown(c.line));
        std::wstring_view value;
        EXPECT_EQ(c.found, FindOption(c.line, c.letter, &value));
        if (c.found) {
            EXPECT_EQ(c.value, value);
        }
    }
}

} // namespace
