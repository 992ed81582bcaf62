// The signature reader's limits: whatever it reads can be stamped, and the stamped signature
// reads back, also at the counts where a stamp adds an element.
#include "tools/pkgtool/signature.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kSignedDataType("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11);
const std::string kOtherType("\x06\x02\x2A\x03", 4); // 1.2.3

std::string Element(unsigned char tag, const std::string& content) {
    return DerHeader(tag, content.size()) + content;
}

std::string Attribute(const std::string& type, const std::string& value) {
    return Element(0x30, type + Element(0x31, Element(0x04, value)));
}

// A SignedData ContentInfo with one signer of `signerElements` elements before any unauthenticated
// attributes (its version, INTEGERs, the encrypted digest), then `attributes` of them when that is
// not negative, the last one a stamp when `lastIsStamp`.
std::string SignatureOf(size_t signerElements, int attributes, bool lastIsStamp) {
    std::string signer = Element(0x02, "\x01");
    for (size_t i = 2; i < signerElements; i++)
        signer += Element(0x02, "\x05");
    signer += Element(0x04, "digest");
    if (attributes >= 0) {
        std::string set;
        for (int i = 0; i < attributes; i++)
            set += i == attributes - 1 && lastIsStamp ? Attribute(kStampOidDer, "w2k.tag\r\n")
                                                      : Attribute(kOtherType, "other");
        signer += Element(0xA1, set);
    }
    std::string signedData = Element(0x02, "\x01") + Element(0x31, "") +
                             Element(0x30, Element(0x06, "\x2A\x03")) +
                             Element(0x31, Element(0x30, signer));
    return Element(0x30, kSignedDataType + Element(0xA0, Element(0x30, signedData)));
}

TEST(Signature, WhatIsReadCanBeStampedAndReadBack) {
    const struct {
        const char* what;
        size_t signerElements;
        int attributes;
        bool lastIsStamp;
        bool read;
    } cases[] = {
        {"an ordinary signer", 5, -1, false, true},
        {"a signer one element short of the limit", 63, -1, false, true},
        {"a full signer without attributes", 64, -1, false, false},
        {"a full signer that has attributes", 63, 1, false, true},
        {"attributes one short of the limit", 5, 1023, false, true},
        {"full attributes without a stamp", 5, 1024, false, false},
        {"full attributes with a stamp", 5, 1024, true, true},
    };
    for (const auto& c : cases) {
        std::string der = SignatureOf(c.signerElements, c.attributes, c.lastIsStamp), why;
        SignatureLayout layout;
        ASSERT_EQ(c.read, ParseSignature(der, &layout, &why) == 1) << c.what << ": " << why;
        if (!c.read) {
            EXPECT_NE(std::string::npos, why.find("a stamp would add one more")) << c.what << why;
            continue;
        }
        std::string stamped = RewriteSignature(der, layout, "vst.tag\r\n");
        SignatureLayout after;
        ASSERT_EQ(1, ParseSignature(stamped, &after, &why)) << c.what << ": " << why;
        EXPECT_EQ(1, after.stampCount) << c.what;
        EXPECT_EQ(1, after.stampIsLast) << c.what;
        EXPECT_EQ("vst.tag\r\n", after.stamp) << c.what;
    }
}

} // namespace
