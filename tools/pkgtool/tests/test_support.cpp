// Scratch folders, files and in-process runs of pkgtool for the tests.
#include "tools/pkgtool/tests/test_support.h"

#include "launcher/stamp.h"
#include "launcher/tag_names.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

// Deletes and recreates the folder under PKGTOOL_TEST_TMP. A failing shell command marks the test
// failed but still returns the path.
std::string FreshFolder(const std::string& name) {
    std::string folder = std::string(PKGTOOL_TEST_TMP) + "/" + name;
    EXPECT_EQ(0, Shell("rm -rf '" + folder + "' && mkdir -p '" + folder + "'"));
    return folder;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    // An ASSERT in a void helper returns from WriteBytes only; the calling test goes on.
    ASSERT_NE(nullptr, file) << path;
    ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), file));
    fclose(file);
}

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    FILE* file = fopen(path.c_str(), "rb");
    // Tests compare against "<missing>" to check that a file was never written.
    if (file == nullptr)
        return "<missing>";
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    fclose(file);
    return bytes;
}

static std::string Drain(FILE* file) {
    std::string text;
    // Writing left the position at the end of the temporary file, so it is rewound before reading;
    // closing it then frees it.
    rewind(file);
    int c;
    while ((c = fgetc(file)) != EOF)
        text.push_back((char)c);
    fclose(file);
    return text;
}

int RunTool(const Args& args, std::string* out, std::string* err) {
    FILE* o = tmpfile();
    FILE* e = tmpfile();
    int code = RunPkgtool(args, o, e);
    *out = Drain(o);
    *err = Drain(e);
    return code;
}

int HasLine(const std::string& text, const std::string& line) {
    // The leading newline lets the first line match. The line must end in a newline, so an
    // unterminated last line is not found.
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

std::string StampedTags(const std::string& file) {
    StampRange range = StampWindowOf(file.size());
    std::string found;
    // One pass more than the known tags checks kDebugTag last. Each pass copies the window into a
    // buffer one byte longer than kStampWindow.
    for (size_t i = 0; i <= kPackageTagCount; i++) {
        const char* tag = i < kPackageTagCount ? kPackageTags[i].name : kDebugTag;
        char window[kStampWindow + 1];
        file.copy(window, range.length, (size_t)range.offset);
        if (StampWindowHasTag(window, range.length, tag))
            found += (found.empty() ? "" : " ") + std::string(tag);
    }
    return found;
}

int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    // system gives -1 when it cannot run the shell; otherwise WEXITSTATUS takes the command's exit
    // code.
    return status == -1 ? -1 : WEXITSTATUS(status);
}
