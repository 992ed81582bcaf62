// Reading a folder's security descriptor for whether a launch of this account made it.
#include "install/leftover.h"

#include <cstring>

#include "launcher/le_bytes.h"

// The self-relative descriptor: revision, padding, control, then the offsets of the owner, the
// group, the SACL and the DACL.
static const size_t kDescriptorSize = 20;
static const uint16_t kSelfRelative = 0x8000;
static const uint16_t kDaclPresent = 0x0004;
// An ACL's header: revision, padding, size, entry count, padding; an entry's: type, flags, size,
// then (for allowing and denying entries) the access mask and the SID.
static const size_t kAclHeaderSize = 8;
static const size_t kEntrySidOffset = 8;
static const uint8_t kAllowed = 0;
static const uint8_t kDenied = 1;

size_t SidLength(const uint8_t* sid, size_t size) {
    if (size < 8 || sid[0] != 1)
        return 0;
    size_t length = 8 + 4 * (size_t)sid[1];
    return length <= size ? length : 0;
}

static int SameSid(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
    size_t length = SidLength(a, aSize);
    return length != 0 && length == SidLength(b, bSize) && memcmp(a, b, length) == 0;
}

int IsPrivateDescriptor(const uint8_t* descriptor, size_t size, const uint8_t* user,
                        size_t userSize) {
    if (size < kDescriptorSize || SidLength(user, userSize) == 0)
        return 0;
    uint32_t control = Le16(descriptor + 2);
    uint32_t owner = Le32(descriptor + 4);
    uint32_t dacl = Le32(descriptor + 16);
    if (!(control & kSelfRelative) || !(control & kDaclPresent) || owner == 0 || owner >= size ||
        !SameSid(descriptor + owner, size - owner, user, userSize) || dacl == 0 ||
        dacl > size - kAclHeaderSize)
        return 0;
    const uint8_t* acl = descriptor + dacl;
    size_t aclSize = Le16(acl + 2);
    if (aclSize < kAclHeaderSize || aclSize > size - dacl)
        return 0;
    size_t at = kAclHeaderSize;
    for (uint32_t count = Le16(acl + 4); count > 0; count--) {
        if (aclSize - at < kEntrySidOffset)
            return 0;
        const uint8_t* entry = acl + at;
        size_t entrySize = Le16(entry + 2);
        if (entrySize < kEntrySidOffset || entrySize > aclSize - at)
            return 0;
        const uint8_t* sid = entry + kEntrySidOffset;
        size_t sidRoom = entrySize - kEntrySidOffset;
        if (entry[0] == kDenied) {
            // Denying takes nothing from the three.
        } else if (entry[0] != kAllowed ||
                   !(SameSid(sid, sidRoom, user, userSize) ||
                     SameSid(sid, sidRoom, kSystemSid, sizeof kSystemSid) ||
                     SameSid(sid, sidRoom, kAdminsSid, sizeof kAdminsSid))) {
            return 0;
        }
        at += entrySize;
    }
    return 1;
}
