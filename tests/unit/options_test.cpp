// The launcher's command line: skipping the program name and finding -h, -s and -d.
#include "launcher/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
        const char* tail = CommandLineTail(c.line);
        EXPECT_STREQ(c.tail, tail);
        EXPECT_EQ(c.line + strlen(c.line) - strlen(c.tail), tail)
            << "the tail must point into the command line itself";
    }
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
    const std::string_view untouched = "untouched";
    for (const OptionCase& c : kOptions) {
        SCOPED_TRACE(testing::Message() << c.letter << " in " << c.line);
        std::string_view line = c.line;
        std::string_view value = untouched;
        EXPECT_EQ(c.found, FindOption(line, c.letter, &value));
        if (!c.found) {
            EXPECT_EQ(untouched.data(), value.data()) << "value must be left untouched";
            EXPECT_EQ(untouched.size(), value.size());
            continue;
        }
        EXPECT_EQ(c.value, value);
        EXPECT_TRUE(value.data() >= line.data() &&
                    value.data() + value.size() <= line.data() + line.size())
            << "the value must point into the command line";
    }
}

TEST(FindOption, ReportsPresenceWithoutValueOut) {
    for (const OptionCase& c : kOptions) {
        SCOPED_TRACE(testing::Message() << c.letter << " in " << c.line);
        EXPECT_EQ(c.found, FindOption(c.line, c.letter, nullptr));
    }
}

TEST(FindOption, LongValueAtTheEndIsReturnedWhole) {
    const std::string prefix(9997, 'a');
    const std::string line = prefix + " -d" + std::string(20000, 'v');
    ASSERT_EQ(30000u, line.size());
    std::string_view value;
    ASSERT_EQ(1, FindOption(line, 'D', &value));
    EXPECT_EQ(line.data() + 10000, value.data()) << "the value starts right after -d";
    EXPECT_EQ(20000u, value.size()) << "the value runs to the end of the line";
}

} // namespace
