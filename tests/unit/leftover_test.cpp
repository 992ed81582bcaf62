// Which leftover folder a launch may clear, judged from its security descriptor's bytes.
#include "install/leftover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a SID as bytes: revision 1, the sub-authority count, a six-byte authority whose last byte
// is `authority`, then each sub-authority as four little-endian bytes. For example, Sid({32, 545})
// is 8 + 2 * 4 = 16 bytes.
Bytes Sid(std::vector<uint32_t> subs, uint8_t authority = 5) {
    Bytes sid = {1, (uint8_t)subs.size(), 0, 0, 0, 0, 0, authority};
    for (uint32_t sub : subs) {
        for (int i = 0; i < 4; i++)
            sid.push_back((uint8_t)(sub >> (8 * i)));
    }
    return sid;
}

// Writes the low 16 bits of `value` little-endian at `at`. Nothing here grows the vector, so both
// bytes must already exist.
void Put16(Bytes& out, size_t at, uint32_t value) {
    out[at] = (uint8_t)value;
    out[at + 1] = (uint8_t)(value >> 8);
}

void Put32(Bytes& out, size_t at, uint32_t value) {
    Put16(out, at, value & 0xFFFF);
    Put16(out, at + 2, value >> 16);
}

// One entry to put into an ACL: its type byte and the SID it names. The cases below use 0 to
// allow, 1 to deny and 5 for another kind.
struct Entry {
    uint8_t type;
    Bytes sid;
};

// Builds an ACL: an 8-byte header with revision 2, then one entry per item, each an 8-byte header
// (type, flags, size, access mask) followed by its SID. Each size is filled in only after the
// bytes it measures are appended. With the 12-, 16- and 28-byte SIDs of `ours`, the entries are
// 20, 24 and 36 bytes and the ACL is 88.
Bytes Acl(const std::vector<Entry>& entries) {
    Bytes acl(8, 0);
    acl[0] = 2;
    for (const Entry& entry : entries) {
        Bytes ace(8, 0);
        ace[0] = entry.type;
        ace[1] = 3; // inherited by files and folders
        Put32(ace, 4, 0x1F01FF);
        ace.insert(ace.end(), entry.sid.begin(), entry.sid.end());
        Put16(ace, 2, (uint32_t)ace.size());
        acl.insert(acl.end(), ace.begin(), ace.end());
    }
    Put16(acl, 2, (uint32_t)acl.size());
    Put16(acl, 4, (uint32_t)entries.size());
    return acl;
}

// A self-relative descriptor with the owner, then the DACL (none when `acl` is empty).
Bytes Descriptor(const Bytes& owner, const Bytes& acl, uint16_t control = 0x8004) {
    // The 20-byte header holds the revision, the control word and four offsets. Only the owner (at
    // 4, always 20) and the DACL (at 16) are set, so the group and SACL offsets stay zero.
    Bytes out(20, 0);
    out[0] = 1;
    // The default 0x8004 is read as self-relative with a DACL present. The cases pass 0x8000 for
    // no DACL and 0x0004 for a descriptor that is not self-relative.
    Put16(out, 2, control);
    Put32(out, 4, 20);
    out.insert(out.end(), owner.begin(), owner.end());
    if (!acl.empty()) {
        // The DACL begins right after the owner: for kUser that is 20 + 28 = 48.
        Put32(out, 16, (uint32_t)out.size());
        out.insert(out.end(), acl.begin(), acl.end());
    }
    return out;
}

const Bytes kUser = Sid({21, 111, 222, 333, 1001});
const Bytes kOther = Sid({21, 111, 222, 333, 1002});
const Bytes kSystem(kSystemSid, kSystemSid + sizeof kSystemSid);
const Bytes kAdmins(kAdminsSid, kAdminsSid + sizeof kAdminsSid);
const Bytes kEveryone = Sid({0}, 1);
const Bytes kUsers = Sid({32, 545});

// Runs the check against `user`, kUser unless a test passes another, so every case judges one
// account's view of the bytes.
int Judge(const Bytes& descriptor, const Bytes& user = kUser) {
    return IsPrivateDescriptor(descriptor.data(), descriptor.size(), user.data(), user.size());
}

TEST(IsPrivateDescriptor, ClearsOnlyWhatALaunchOfThisAccountMade) {
    const Bytes ours = Acl({{0, kSystem}, {0, kAdmins}, {0, kUser}});
    struct Case {
        const char* what;
        Bytes descriptor;
        int expected;
    } cases[] = {
        {"the launcher's own", Descriptor(kUser, ours), 1},
        {"as Wine shows a private folder", Descriptor(kUser, Acl({{0, kSystem}, {0, kUser}})), 1},
        {"only SYSTEM and the Administrators", Descriptor(kUser, Acl({{0, kSystem}, {0, kAdmins}})), 1},
        {"a denying entry takes nothing", Descriptor(kUser, Acl({{1, kEveryone}, {0, kUser}})), 1},
        {"an empty DACL allows nobody", Descriptor(kUser, Acl({})), 1},
        {"another user's", Descriptor(kOther, ours), 0},
        {"owned by the Administrators", Descriptor(kAdmins, ours), 0},
        {"Everyone may read", Descriptor(kUser, Acl({{0, kSystem}, {0, kUser}, {0, kEveryone}})),
         0},
        {"the Users group may write", Descriptor(kUser, Acl({{0, kUser}, {0, kUsers}})), 0},
        {"another user may", Descriptor(kUser, Acl({{0, kUser}, {0, kOther}})), 0},
        {"an entry of another kind", Descriptor(kUser, Acl({{0, kUser}, {5, kUser}})), 0},
        {"no DACL at all", Descriptor(kUser, Bytes(), 0x8000), 0},
        {"a NULL DACL (present, no offset)", Descriptor(kUser, Bytes(), 0x8004), 0},
        {"not self-relative", Descriptor(kUser, ours, 0x0004), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Judge(c.descriptor)) << c.what;
}

TEST(IsPrivateDescriptor, BytesThatDoNotHoldTogetherAreNeverPrivate) {
    const Bytes good = Descriptor(kUser, Acl({{0, kSystem}, {0, kUser}}));
    // Asserted first, so that each zero below comes from the cut or changed byte and not from a
    // descriptor that was never private.
    ASSERT_EQ(1, Judge(good));
    // Every shorter descriptor is refused, and none is read past its end (the sanitizer build
    // would stop on that).
    for (size_t size = 0; size < good.size(); size++) {
        Bytes cut(good.begin(), good.begin() + size);
        EXPECT_EQ(0, Judge(cut)) << "cut at " << size;
    }
    // Offsets into `good`: kUser is 28 bytes, so the ACL starts at 48, its size field is at 50 and
    // its count at 52. The first entry starts at 56, its size field is at 58, and its SID's count
    // byte is at 65.
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"owner offset past the end", 4, 0xF0},
        {"DACL offset past the end", 16, 0xF0},
        {"ACL size past the end", 20 + kUser.size() + 2, 0xF0},
        {"more entries than there are", 20 + kUser.size() + 4, 3},
        {"entry size past the ACL", 20 + kUser.size() + 8 + 2, 0xF0},
        {"entry size under its header", 20 + kUser.size() + 8 + 2, 4},
        {"owner's sub-authority count past the end", 20 + 1, 60},
        {"entry SID's sub-authority count past the entry", 20 + kUser.size() + 8 + 8 + 1, 9},
        {"owner SID of another revision", 20, 2},
    };
    for (const Case& c : cases) {
        Bytes broken = good;
        // Each case changes one byte of a fresh copy, so only that byte differs from the accepted
        // descriptor.
        broken[c.at] = c.value;
        EXPECT_EQ(0, Judge(broken)) << c.what;
    }
    EXPECT_EQ(0, Judge(good, Bytes{1, 9, 0, 0})) << "a user SID that does not hold together";
}

TEST(SidLength, CountsTheSubAuthoritiesWithinTheRoom) {
    EXPECT_EQ(12u, SidLength(kSystemSid, sizeof kSystemSid));
    EXPECT_EQ(16u, SidLength(kAdminsSid, sizeof kAdminsSid));
    // One byte short of the 16 that two sub-authorities need gives 0, as does room under the
    // 8-byte header.
    EXPECT_EQ(0u, SidLength(kAdminsSid, sizeof kAdminsSid - 1));
    EXPECT_EQ(0u, SidLength(kAdminsSid, 7));
}

} // namespace
