// Reading an Authenticode signature down to its last signer and rewriting its stamp attribute.
#include "tools/pkgtool/signature.h"

namespace {
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kExplicit0 = 0xA0;
constexpr unsigned char kImplicit1 = 0xA1;
// More elements than this in SignedData, a SignerInfo or its unauthenticated attributes is not
// a signature any signing tool makes.
constexpr size_t kMostElements = 64;
constexpr size_t kMostAttributes = 1024;
const std::string kSignedDataOidDer("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11);
} // namespace

const char kStampOid[] = "2.25.306551419239327980816557293163264505398";
const std::string kStampOidDer("\x06\x14\x69\x83\xCD\x9F\xD3\xF8\xA7\xF2\xDA\xBF\xDF\xAE\xE7\xDC"
                               "\xF7\xDB\x93\x89\xEC\x36",
                               22);
const std::string kNestedSignatureOidDer("\x06\x0A\x2B\x06\x01\x04\x01\x82\x37\x02\x04\x01", 12);

static int NotSignature(std::string* why, const std::string& reason) {
    *why = "not an Authenticode signature: " + reason;
    return 0;
}

// 1 when the element at `item` in `der` is the object identifier whose whole DER is `oid`.
static int IsOid(const std::string& der, const DerItem& item, const std::string& oid) {
    return item.tag == kOid && item.header + item.length == oid.size() &&
           der.compare(item.offset, oid.size(), oid) == 0;
}

// Reads the elements in `outer` into *items (more than `most`: refused); 0 with the reason.
static int Children(const std::string& der, const DerItem& outer, size_t most,
                    std::vector<DerItem>* items, std::string* why) {
    return ReadDerChildren(der, outer, most, items, why) ? 1 : NotSignature(why, *why);
}

// Reads one unauthenticated attribute: a SEQUENCE of its type and a SET of values. Counts stamp
// and nested signature attributes and keeps the stamp's value.
static int ReadAttribute(const std::string& der, const DerItem& attribute, SignatureLayout* layout,
                         std::string* why) {
    std::vector<DerItem> parts;
    if (attribute.tag != kSequence)
        return NotSignature(why, "an unauthenticated attribute is not a SEQUENCE");
    if (!Children(der, attribute, 2, &parts, why))
        return 0;
    if (parts.size() != 2 || parts[0].tag != kOid || parts[1].tag != kSet)
        return NotSignature(why, "an unauthenticated attribute is not a type and a set of "
                                 "values");
    layout->stampIsLast = 0;
    if (IsOid(der, parts[0], kNestedSignatureOidDer))
        layout->nestedSignatures++;
    if (!IsOid(der, parts[0], kStampOidDer))
        return 1;
    std::vector<DerItem> values;
    if (!Children(der, parts[1], 1, &values, why))
        return 0;
    if (values.size() != 1 || values[0].tag != kOctetString)
        return NotSignature(why, "its stamp attribute does not hold one OCTET STRING");
    layout->stampCount++;
    layout->stampIsLast = 1;
    layout->stamp = der.substr(DerContent(values[0]), values[0].length);
    return 1;
}

int ParseSignature(const std::string& der, SignatureLayout* layout, std::string* why) {
    *layout = SignatureLayout();
    SignatureLayout& l = *layout;
    std::vector<DerItem> items;
    if (!ReadDerItem(der, 0, der.size(), &l.contentInfo, why))
        return NotSignature(why, *why);
    if (l.contentInfo.tag != kSequence)
        return NotSignature(why, "it does not start with a SEQUENCE");
    if (!Children(der, l.contentInfo, 2, &items, why))
        return 0;
    if (items.size() != 2 || !IsOid(der, items[0], kSignedDataOidDer) || items[1].tag != kExplicit0)
        return NotSignature(why, "it is not a PKCS #7 SignedData ContentInfo");
    l.explicitContent = items[1];
    if (!Children(der, l.explicitContent, 1, &items, why))
        return 0;
    if (items.size() != 1 || items[0].tag != kSequence)
        return NotSignature(why, "its content is not one SignedData");
    l.signedData = items[0];
    if (!Children(der, l.signedData, kMostElements, &items, why))
        return 0;
    if (items.size() < 4 || items[0].tag != kInteger || items.back().tag != kSet)
        return NotSignature(why, "its SignedData does not end with the set of signers");
    l.signerInfos = items.back();
    if (!ReadLastDerChild(der, l.signerInfos, &l.signerInfo, why))
        return NotSignature(why, *why);
    if (l.signerInfo.tag != kSequence)
        return NotSignature(why, "its last signer is not a SEQUENCE");
    if (!Children(der, l.signerInfo, kMostElements, &items, why))
        return 0;
    if (items.size() < 5 || items[0].tag != kInteger)
        return NotSignature(why, "its last signer is not a SignerInfo");
    l.hasUnauthenticated = items.back().tag == kImplicit1;
    size_t digest = items.size() - (l.hasUnauthenticated ? 2 : 1);
    if (items[digest].tag != kOctetString)
        return NotSignature(why, "its last signer does not end with the encrypted digest and "
                                 "the unauthenticated attributes");
    // A stamp adds the unauthenticated attributes to a signer without them, and an attribute to
    // those without a stamp: a signer or a set already at its limit is refused here, so that
    // whatever is read can be stamped and read back.
    if (!l.hasUnauthenticated && items.size() == kMostElements)
        return NotSignature(why, "its last signer holds " + std::to_string(kMostElements) +
                                     " elements, and a stamp would add one more");
    if (!l.hasUnauthenticated)
        return 1;
    l.unauthenticated = items.back();
    if (!Children(der, l.unauthenticated, kMostAttributes, &l.attributes, why))
        return 0;
    for (const DerItem& attribute : l.attributes) {
        if (!ReadAttribute(der, attribute, layout, why))
            return 0;
    }
    if (l.stampCount == 0 && l.attributes.size() == kMostAttributes)
        return NotSignature(why, "its last signer holds " + std::to_string(kMostAttributes) +
                                     " unauthenticated attributes, and a stamp would add one more");
    return 1;
}

// `inner` wrapped as the content of an element with the tag of `outer`, after the bytes of
// `outer`'s content that come before `last` (its last element, which `inner` replaces).
static std::string Rewrap(const std::string& der, const DerItem& outer, const DerItem& last,
                          const std::string& inner) {
    std::string content = der.substr(DerContent(outer), last.offset - DerContent(outer)) + inner;
    return DerHeader(outer.tag, content.size()) + content;
}

std::string RewriteSignature(const std::string& der, const SignatureLayout& layout,
                             const std::string& stamp) {
    const SignatureLayout& l = layout;
    std::string attributes;
    for (const DerItem& attribute : l.attributes) {
        DerItem type;
        std::string ignored;
        ReadDerItem(der, DerContent(attribute), DerEnd(attribute), &type, &ignored);
        if (!IsOid(der, type, kStampOidDer))
            attributes += der.substr(attribute.offset, attribute.header + attribute.length);
    }
    if (!stamp.empty()) {
        std::string value = DerHeader(kOctetString, stamp.size()) + stamp;
        std::string values = DerHeader(kSet, value.size()) + value;
        std::string body = kStampOidDer + values;
        attributes += DerHeader(kSequence, body.size()) + body;
    }
    // The last signer up to its unauthenticated attributes, then the new ones (none: no [1]).
    size_t kept = (l.hasUnauthenticated ? l.unauthenticated.offset : DerEnd(l.signerInfo)) -
                  DerContent(l.signerInfo);
    std::string signer = der.substr(DerContent(l.signerInfo), kept);
    if (!attributes.empty())
        signer += DerHeader(kImplicit1, attributes.size()) + attributes;
    signer = DerHeader(l.signerInfo.tag, signer.size()) + signer;

    std::string signers = Rewrap(der, l.signerInfos, l.signerInfo, signer);
    std::string signedData = Rewrap(der, l.signedData, l.signerInfos, signers);
    std::string content = Rewrap(der, l.explicitContent, l.signedData, signedData);
    return Rewrap(der, l.contentInfo, l.explicitContent, content);
}
