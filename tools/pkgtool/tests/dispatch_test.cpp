// Tests of the dispatcher: each command's help, asked for in every way, and what is not a call for
// help.
#include "tools/pkgtool/tests/test_pe.h"
#include "tools/pkgtool/tests/test_support.h"

#include <gtest/gtest.h>

TEST(Dispatch, EachCommandAnswersHelpWithItsOwnTextAndRunsNothing) {
    std::string dir = FreshFolder("dispatch-help");
    std::string setup = dir + "/setup.exe";
    std::string image = MakeTestPe({});
    WriteBytes(setup, image);
    std::string overall, err;
    // The overall help is kept to show that each command's help is a different text.
    ASSERT_EQ(0, RunTool({"help"}, &overall, &err)) << err;
    const char* commands[] = {"stamp", "show", "assemble", "pin"};
    for (const char* command : commands) {
        std::string help, out;
        ASSERT_EQ(0, RunTool({"help", command}, &help, &err)) << command;
        // find returns 0 only when the help starts with this command's usage line.
        EXPECT_EQ(0u, help.find(std::string("Usage:\n  pkgtool ") + command + " ")) << help;
        EXPECT_NE(overall, help) << command;
        // Anywhere before a "--", after arguments that would otherwise be acted on.
        const Args asks[] = {{command, "--help"},
                             {command, "-h"},
                             {command, "--in-place", setup, "vst.tag", "--help"},
                             {command, "--out", dir + "/out", "-h", "--", "x"}};
        // The third and fourth asks would stamp setup.exe or create dir/out if they were acted on.
        // The two checks after the loop show that neither happened.
        for (const Args& args : asks) {
            EXPECT_EQ(0, RunTool(args, &out, &err)) << command << " " << args.back();
            EXPECT_EQ(help, out) << command << " " << args.back();
            // Help goes to standard output only, with exit code 0.
            EXPECT_EQ("", err) << command << " " << args.back();
        }
    }
    EXPECT_EQ(image, ReadBytes(setup)) << "stamp --help stamped nothing";
    EXPECT_NE(0, Shell("test -e '" + dir + "/out'")) << "assemble --help made no folder";
}

TEST(Dispatch, HelpAfterTheEndOfOptionsIsAnArgument) {
    // Taken as the command's own argument: refused by the command, no help printed.
    struct Case {
        Args args;
        const char* errHas;
    } cases[] = {
        {{"show", "--", "--help"}, "pkgtool show: "},
        {{"pin", "--", "-h"}, "pkgtool pin: "},
        {{"stamp", "--", "--help"}, "pkgtool stamp: name the setup.exe to read"},
        {{"assemble", "--", "--help"}, "pkgtool assemble: unexpected \"--\""},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_NE(0, RunTool(c.args, &out, &err)) << c.args[0];
        EXPECT_EQ("", out) << c.args[0];
        // find returns 0 when the error text starts with the command's own prefix, so the command
        // refused the argument, not the dispatcher.
        EXPECT_EQ(0u, err.find(c.errHas)) << err;
    }
}

TEST(Dispatch, HelpForAnUnknownCommandIsTheOverallHelp) {
    std::string overall, out, err;
    ASSERT_EQ(0, RunTool({"--help"}, &overall, &err));
    EXPECT_NE(std::string::npos, overall.find("Exit codes:"));
    // "Stamp" does not match the command "stamp", so it too gets the overall help.
    const Args asks[] = {{"help"}, {"-h"}, {"help", "nonsense"}, {"--help", "Stamp"}};
    for (const Args& args : asks) {
        EXPECT_EQ(0, RunTool(args, &out, &err)) << args.back();
        EXPECT_EQ(overall, out) << args.back();
    }
    // An unknown command named first is an error with exit code 2, even when help follows it.
    EXPECT_EQ(2, RunTool({"nonsense", "--help"}, &out, &err));
    EXPECT_NE(std::string::npos, err.find("unknown command \"nonsense\"")) << err;
}

TEST(Dispatch, AFolderNamedLikeAnOptionFollowsTheEndOfOptions) {
    // show and pin read one package folder; after "--" a name starting with "-" is that folder.
    std::string dir = FreshFolder("dispatch-dash");
    for (const char* command : {"show", "pin"}) {
        std::string out, err;
        // The folder does not exist, so the exit code is not checked. The test checks only that
        // the error names -pkg as a folder and not as an option.
        RunTool({command, "--", dir + "/-pkg"}, &out, &err);
        EXPECT_EQ(std::string::npos, err.find("unknown option")) << command << ": " << err;
        EXPECT_NE(std::string::npos, err.find("-pkg")) << command << ": " << err;
        EXPECT_EQ(2, RunTool({command, "-pkg"}, &out, &err)) << command;
        EXPECT_NE(std::string::npos, err.find("unknown option \"-pkg\"")) << err;
        // The second "--" comes after the end of options and is a plain argument, so two folders
        // are named and the call is refused.
        EXPECT_EQ(2, RunTool({command, "--", "a", "--"}, &out, &err)) << command;
    }
}
