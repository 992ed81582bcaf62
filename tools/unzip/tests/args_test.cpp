// Tests of the command-line reading: what is accepted, what falls back to the usage.
#include <gtest/gtest.h>

#include <vector>

#include "tools/unzip/args.h"

// `ok` is the expected result of ParseArgs. The other fields are compared only when it is 1.
struct ArgsCase {
    std::vector<const char*> argv; // without the program name
    int ok;
    const char* archive;
    const char* folder;
    int quiet;
    int workers;
};

// The cases cover `-d` joined or separate, options before or after the archive, `-o` accepted
// beside `-q`, and combined letters. They also cover a missing, empty or repeated archive or
// folder, unknown options, and `-j` from 1 to 8 (including "04" read as 4), with 0 workers when
// `-j` is absent.
TEST(ParseArgs, AcceptsTheLauncherFormAndRefusesTheRest) {
    const ArgsCase cases[] = {
        {{"C:\\pkg\\package.zip", "-d", "C:\\Work"}, 1, "C:\\pkg\\package.zip", "C:\\Work", 0, 0},
        {{"a.zip", "-d", "C:\\My Pkg\\"}, 1, "a.zip", "C:\\My Pkg\\", 0, 0},
        {{"-o", "-q", "a.zip", "-d", "out"}, 1, "a.zip", "out", 1, 0},
        {{"a.zip", "-oq", "-dout"}, 1, "a.zip", "out", 1, 0},
        {{"-d", "out", "a.zip"}, 1, "a.zip", "out", 0, 0},
        {{}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip"}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d"}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d", ""}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "b.zip", "-d", "out"}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d", "x", "-d", "y"}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d", "out", "-x"}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d", "out", "-oz"}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d", "out", "-"}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d", "out", "--help"}, 0, nullptr, nullptr, 0, 0},
        {{"", "-d", "out"}, 0, nullptr, nullptr, 0, 0},
        // -j: 1 to 8 workers, joined or separate, once.
        {{"a.zip", "-d", "out", "-j1"}, 1, "a.zip", "out", 0, 1},
        {{"-j", "8", "a.zip", "-dout", "-q"}, 1, "a.zip", "out", 1, 8},
        {{"a.zip", "-j04", "-d", "out"}, 1, "a.zip", "out", 0, 4},
        {{"a.zip", "-d", "out", "-j0"}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d", "out", "-j9"}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d", "out", "-j100"}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d", "out", "-j2x"}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d", "out", "-j"}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d", "out", "-j", ""}, 0, nullptr, nullptr, 0, 0},
        {{"a.zip", "-d", "out", "-j2", "-j2"}, 0, nullptr, nullptr, 0, 0},
    };
    for (const ArgsCase& c : cases) {
        // ParseArgs gets a full argv, so a program name goes first.
        std::vector<const char*> argv = {"unzip"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        // Each argument is bracketed in failure messages, so empty strings show.
        std::string shown;
        for (const char* a : c.argv)
            shown += std::string("[") + a + "]";
        UnzipOptions options;
        int ok = ParseArgs((int)argv.size(), argv.data(), &options);
        // ASSERT_EQ ends the test at the first case whose acceptance differs.
        ASSERT_EQ(ok, c.ok) << shown;
        // The options of refused cases are not checked.
        if (!ok)
            continue;
        EXPECT_STREQ(options.archive, c.archive) << shown;
        EXPECT_STREQ(options.folder, c.folder) << shown;
        EXPECT_EQ(options.quiet, c.quiet) << shown;
        EXPECT_EQ(options.workers, c.workers) << shown;
    }
}
