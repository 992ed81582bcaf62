// Tests of package.zip writing and of the central directory reader, against Debian's zip tools.
#include "tools/pkgtool/zip_read.h"
#include "tools/pkgtool/zip_write.h"
#include "tools/pkgtool/tests/test_support.h"

#include <gtest/gtest.h>

namespace {
struct TreeFile {
    const char* name;
    std::string bytes;
};

// A pseudo-random sequence that deflate cannot shrink.
std::string Noise(size_t size) {
    std::string bytes(size, '\0');
    // The seed is fixed because SampleTree is built twice in a test, and the extracted files are
    // compared with the second build, so both builds must be equal.
    uint32_t state = 12345;
    for (char& b : bytes) {
        state = state * 1103515245 + 12345;
        // The top byte of each state is used, because a linear congruential generator's low bits
        // repeat with short periods.
        b = (char)(state >> 24);
    }
    return bytes;
}

std::vector<TreeFile> SampleTree() {
    std::string text;
    // 20000 numbered lines make 228890 bytes of text that deflates well.
    for (int i = 0; i < 20000; i++)
        text += "line " + std::to_string(i) + "\r\n";
    // Covers an empty file, names in mixed case, and files two and three folders deep, whose
    // folders get entries of their own.
    return {
        {"SETUP.EXE", "MZ pretend installer"},
        {"PostProcess.cmd", "@echo off\r\n"},
        {"empty.txt", ""},
        {"data/noise.bin", Noise(300000)},
        {"data/deep/er/text.txt", text},
    };
}

void MakeTree(const std::string& root, const std::vector<TreeFile>& files) {
    for (const TreeFile& file : files) {
        std::string path = root + "/" + file.name;
        ASSERT_EQ(0, Shell("mkdir -p \"$(dirname '" + path + "')\""));
        WriteBytes(path, file.bytes);
    }
    // No file lies in empty-folder, so it is made here; the archive must still hold its folder
    // entry.
    ASSERT_EQ(0, Shell("mkdir -p '" + root + "/empty-folder'"));
}
} // namespace

TEST(WriteZip, DebianUnzipTestsAndExtractsEveryFileByteForByte) {
    std::string root = FreshFolder("zip-write");
    MakeTree(root + "/in", SampleTree());
    std::vector<ZipItem> items;
    std::string why;
    ASSERT_TRUE(CollectZipItems(root + "/in", &items, &why)) << why;
    ASSERT_TRUE(WriteZip(root + "/package.zip", items, &why)) << why;

    // unzip -t checks every entry's CRC without extracting.
    EXPECT_EQ(0, Shell("unzip -tq '" + root + "/package.zip' >/dev/null"));
    ASSERT_EQ(0, Shell("unzip -q '" + root + "/package.zip' -d '" + root + "/out'"));
    for (const TreeFile& file : SampleTree())
        EXPECT_EQ(file.bytes, ReadBytes(root + "/out/" + file.name)) << file.name;
    EXPECT_EQ(0, Shell("test -d '" + root + "/out/empty-folder'"));

    std::vector<std::string> names;
    ASSERT_TRUE(ZipListNames(root + "/package.zip", &names, &why)) << why;
    // Names are in byte order, with each folder's entry before what it holds; empty-folder/ comes
    // before empty.txt because '-' sorts before '.'.
    std::vector<std::string> expected = {
        "PostProcess.cmd",       "SETUP.EXE",      "data/",         "data/deep/", "data/deep/er/",
        "data/deep/er/text.txt", "data/noise.bin", "empty-folder/", "empty.txt"};
    EXPECT_EQ(expected, names);
    // Text deflates to a fraction; the noise is stored, not grown.
    EXPECT_LT(ReadBytes(root + "/package.zip").size(), 300000u + 60000u);
}

TEST(ZipListNames, ReadsDebianZipArchivesAndRefusesOthers) {
    std::string root = FreshFolder("zip-read");
    MakeTree(root + "/in", SampleTree());
    // zip -z reads the archive comment from standard input, here a heredoc, so the end record is
    // followed by a comment the reader must search past.
    ASSERT_EQ(0, Shell("cd '" + root +
                       "/in' && zip -qr -z ../with-comment.zip . <<'END'\n"
                       "an archive comment\nEND"));
    std::vector<std::string> names;
    std::string why;
    ASSERT_TRUE(ZipListNames(root + "/with-comment.zip", &names, &why)) << why;
    // Five files, plus data/, data/deep/, data/deep/er/ and empty-folder/.
    EXPECT_EQ(9u, names.size());
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "SETUP.EXE"));

    struct Case {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"not a zip", "just text, no end record"},
        {"empty", ""},
        {"cut short", ReadBytes(root + "/with-comment.zip").substr(0, 2000)},
    };
    for (const Case& c : refused) {
        WriteBytes(root + "/bad.zip", c.bytes);
        EXPECT_FALSE(ZipListNames(root + "/bad.zip", &names, &why)) << c.what;
    }
}
