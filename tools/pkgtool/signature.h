// An Authenticode signature (PKCS #7 SignedData, DER) as far as a stamp needs it: the path from
// the outside to the last signer's unauthenticated attributes, where the stamp attribute lives.
#pragma once
#include "tools/pkgtool/der.h"

#include <cstddef>
#include <string>
#include <vector>

// The stamp attribute's type: 2.25.306551419239327980816557293163264505398, an object identifier
// made from the UUID e69fa7e1-3f2b-4fef-aecf-73bdb2627636 (the "2.25" arc takes UUIDs without
// registration). Its value is one OCTET STRING holding the stamp text.
extern const char kStampOid[];
// The DER of that identifier, tag and length included (22 bytes).
extern const std::string kStampOidDer;
// The type of a nested signature (dual signing) in the unauthenticated attributes:
// 1.3.6.1.4.1.311.2.4.1.
extern const std::string kNestedSignatureOidDer;

struct SignatureLayout {
    // The elements whose lengths change when the last signer's unauthenticated attributes do,
    // from the outside in: ContentInfo, its [0] content, SignedData, the SignerInfos SET and the
    // last SignerInfo. Each is the last element of the one before it.
    DerItem contentInfo, explicitContent, signedData, signerInfos, signerInfo;
    int hasUnauthenticated;          // the last SignerInfo ends with [1] unauthenticatedAttributes
    DerItem unauthenticated;         // that element, when present
    std::vector<DerItem> attributes; // its Attributes, in order
    int stampCount;                  // stamp attributes among them (pkgtool writes one)
    int stampIsLast;                 // the last attribute is a stamp attribute
    std::string stamp;               // the value of the last stamp attribute, "" without one
    int nestedSignatures;            // nested signature attributes among them
};

// Reads the signature that starts at the beginning of `der`; bytes after the ContentInfo are
// not looked at (the caller checks them: padding). Returns 0 with the reason in *why when it is
// not a SignedData ContentInfo in DER whose last signer can be reached, when a stamp attribute
// is not an OCTET STRING in a SET of one, or when the last signer has no room for a stamp (it
// already holds as many elements, or attributes, as are read).
int ParseSignature(const std::string& der, SignatureLayout* layout, std::string* why);

// The ContentInfo (no padding) of `der`, read as `layout`, with every stamp attribute removed
// and, when `stamp` is not empty, one holding `stamp` added after all other unauthenticated
// attributes, so that its value makes up the last bytes. Everything else stays byte for byte;
// the lengths of the elements in the layout are written anew.
std::string RewriteSignature(const std::string& der, const SignatureLayout& layout,
                             const std::string& stamp);
