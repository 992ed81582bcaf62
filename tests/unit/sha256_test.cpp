// The launcher's SHA-256 against the FIPS 180 test vectors, however the message is split, by the
// portable code and by the processor's SHA instructions, and the pure side of the pins.
#include "launcher/sha256.h"
#include "launcher/pins.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Hex(const unsigned char* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; i++) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

// The message added in pieces of `piece` bytes (0: all at once).
std::string DigestOf(const std::string& message, size_t piece) {
    Sha256 hash;
    Sha256Start(&hash);
    if (piece == 0) {
        Sha256Add(&hash, message.data(), message.size());
    } else {
        for (size_t at = 0; at < message.size(); at += piece)
            Sha256Add(&hash, message.data() + at, std::min(piece, message.size() - at));
    }
    unsigned char digest[kSha256Size];
    Sha256End(&hash, digest);
    return Hex(digest, sizeof digest);
}

struct Vector {
    const char* name;
    std::string message;
    const char* digest;
};

// FIPS 180-2, appendix B, and the empty message.
const Vector kVectors[] = {
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"448 bits, two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"896 bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
     "opqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"one million a", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

// Each test of the digests runs with the portable code and with the SHA instructions; a processor
// without them skips the second, saying so.
class Sha256Ways : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        int used = Sha256AllowShaInstructions(GetParam());
        if (GetParam() && !used)
            GTEST_SKIP() << "this processor has no SHA instructions";
        ASSERT_EQ(GetParam(), used);
    }
    void TearDown() override { Sha256AllowShaInstructions(0); }
};
INSTANTIATE_TEST_SUITE_P(Portable, Sha256Ways, testing::Values(0));
INSTANTIATE_TEST_SUITE_P(ShaInstructions, Sha256Ways, testing::Values(1));

TEST_P(Sha256Ways, StandardVectorsInAnyPieces) {
    // Pieces across every position in a block: single bytes, a piece that straddles blocks, one
    // block exactly, more than one, and the reads of the launcher's check.
    const size_t pieces[] = {0, 1, 3, 55, 56, 63, 64, 65, 128, 1000, 65536};
    for (const Vector& v : kVectors) {
        for (size_t piece : pieces) {
            SCOPED_TRACE(std::string(v.name) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(v.digest, DigestOf(v.message, piece));
        }
    }
}

TEST_P(Sha256Ways, SameDigestsAsTheOtherWay) {
    // Every byte value at every position of many blocks, so a wrong round constant, word order or
    // schedule step in either way shows; the other way's digests are taken first.
    std::string message;
    for (size_t i = 0; i < 64 * 40 + 17; i++)
        message += (char)(i * 131 + (i >> 8));
    std::vector<std::string> other;
    Sha256AllowShaInstructions(!GetParam());
    for (size_t length = 0; length <= message.size(); length += 61)
        other.push_back(DigestOf(message.substr(0, length), 0));
    Sha256AllowShaInstructions(GetParam());
    for (size_t length = 0, i = 0; length <= message.size(); length += 61, i++) {
        SCOPED_TRACE(length);
        EXPECT_EQ(other[i], DigestOf(message.substr(0, length), 0));
    }
}

TEST(Sha256, ShaInstructionsOnlyWhereTheSystemKeepsTheirRegisters) {
    // Not allowed, never used, whatever the processor has.
    EXPECT_EQ(0, Sha256AllowShaInstructions(0));
    int has = Sha256AllowShaInstructions(1);
    EXPECT_EQ(0, Sha256AllowShaInstructions(0));
    EXPECT_EQ(has, Sha256AllowShaInstructions(1));
    Sha256AllowShaInstructions(0);
}

TEST_P(Sha256Ways, PaddingAtEveryLengthAroundABlock) {
    // The padding takes one block or two depending on length % 64; every length around the edges
    // must give the same digest added whole and byte by byte, and a digest unlike its neighbours.
    std::string previous;
    for (size_t length = 0; length <= 130; length++) {
        SCOPED_TRACE(length);
        std::string message(length, 'q');
        std::string whole = DigestOf(message, 0);
        EXPECT_EQ(whole, DigestOf(message, 1));
        EXPECT_NE(previous, whole);
        previous = whole;
    }
}

TEST(Sha256, StartedAgainForgetsTheEarlierMessage) {
    Sha256 hash;
    Sha256Start(&hash);
    Sha256Add(&hash, "something else", 14);
    Sha256Start(&hash);
    Sha256Add(&hash, "abc", 3);
    unsigned char digest[kSha256Size];
    Sha256End(&hash, digest);
    EXPECT_EQ(kVectors[0].digest, Hex(digest, sizeof digest));
}

TEST(PinRecord, LayoutPkgtoolWritesByteForByte) {
    EXPECT_EQ(0u, offsetof(PinRecord, marker));
    EXPECT_EQ(16u, offsetof(PinRecord, pinned));
    EXPECT_EQ(20u, offsetof(PinRecord, digest));
    EXPECT_EQ(84u, sizeof(PinRecord));
    EXPECT_STREQ("package.zip", kPinnedFiles[0]);
    EXPECT_STREQ("unzip.exe", kPinnedFiles[1]);
}

TEST(PinRecord, SetByAnyFlagButZero) {
    struct Case {
        uint32_t flag;
        int set;
    } cases[] = {{0, 0}, {kPinnedFlag, 1}, {1, 1}, {0x80000000u, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        PinRecord record = {};
        record.pinned = c.flag;
        EXPECT_EQ(c.set, PinsSet(&record));
    }
}

TEST(PinRecord, DigestsEqualOnlyWhenEveryByteIs) {
    unsigned char a[kSha256Size], b[kSha256Size];
    for (size_t i = 0; i < kSha256Size; i++)
        a[i] = b[i] = (unsigned char)(i * 7);
    EXPECT_EQ(1, SameDigest(a, b));
    for (size_t i = 0; i < kSha256Size; i++) {
        SCOPED_TRACE(i);
        for (unsigned char bit = 1; bit != 0; bit = (unsigned char)(bit << 1)) {
            b[i] ^= bit;
            EXPECT_EQ(0, SameDigest(a, b));
            b[i] ^= bit;
        }
    }
    EXPECT_EQ(1, SameDigest(a, b));
}

} // namespace
