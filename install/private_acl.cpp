// Building the temporary work folder's security descriptor with calls NT 4.0 has.
#include "install/private_acl.h"

#include "install/leftover.h"
#include "launcher/faults.h"
#include "platform/late_calls.h"
#include "platform/this_process.h"

// Not in every SDK's headers for old targets.
#ifndef SE_DACL_PROTECTED
#define SE_DACL_PROTECTED 0x1000
#endif

// Fills `sid` (room for `size` bytes) with the SID under NT AUTHORITY with these sub-authorities.
static int MakeNtSid(DWORD* sid, DWORD size, BYTE count, DWORD first, DWORD second) {
    SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
    // A SID is 8 bytes (revision, count, six of authority) and a DWORD for each sub-authority;
    // worked out here rather than asked of the system, which would cost the launcher an import.
    if (8u + 4u * count > size || !InitializeSid(sid, &nt, count))
        return 0;
    *GetSidSubAuthority(sid, 0) = first;
    if (count > 1)
        *GetSidSubAuthority(sid, 1) = second;
    return 1;
}

// The SID of the user the launcher's process token names, in `buffer`.
static PSID TokenUserSid(DWORD* buffer, DWORD size) {
    HANDLE token;
    if (!OpenProcessToken(ThisProcess(), TOKEN_QUERY, &token))
        return NULL;
    DWORD needed = 0;
    BOOL ok = GetTokenInformation(token, TokenUser, buffer, size, &needed);
    CloseHandle(token);
    if (!ok)
        return NULL;
    PSID sid = ((TOKEN_USER*)buffer)->User.Sid;
    return IsValidSid(sid) ? sid : NULL;
}

// Adds a full-control entry for `sid` that files and folders created inside inherit.
// AddAccessAllowedAceEx, which takes the flags, came with Windows 2000: they are set on the entry
// just added instead.
static int AddInheritedEntry(ACL* acl, PSID sid) {
    if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid))
        return 0;
    void* entry;
    if (!GetAce(acl, acl->AceCount - 1, &entry))
        return 0;
    ((ACE_HEADER*)entry)->AceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    return 1;
}

// Sets SE_DACL_PROTECTED where the system knows it; NT 4.0 has neither the call nor the
// automatic inheritance it guards against. Returns 0 only when the call exists and fails.
static int ProtectDacl(SECURITY_DESCRIPTOR* descriptor) {
    auto setControl = LATE_CALL("advapi32.dll", SetSecurityDescriptorControl);
    if (setControl == NULL)
        return 1;
    return setControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) ? 1 : 0;
}

int BuildPrivateAcl(PrivateAcl* out) {
    PSID user = TokenUserSid(out->user, sizeof out->user);
    if (user == NULL || FaultPlanted("acl") ||
        !MakeNtSid(out->system, sizeof out->system, 1, SECURITY_LOCAL_SYSTEM_RID, 0) ||
        !MakeNtSid(out->admins, sizeof out->admins, 2, SECURITY_BUILTIN_DOMAIN_RID,
                   DOMAIN_ALIAS_RID_ADMINS))
        return 0;
    ACL* acl = (ACL*)out->acl;
    int ok = InitializeAcl(acl, sizeof out->acl, ACL_REVISION) &&
             AddInheritedEntry(acl, out->system) && AddInheritedEntry(acl, out->admins) &&
             (EqualSid(user, out->system) || AddInheritedEntry(acl, user)) &&
             InitializeSecurityDescriptor(&out->descriptor, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&out->descriptor, TRUE, acl, FALSE) &&
             // Named, not left to the token's default owner (the Administrators group for an
             // administrator), so that a later launch can tell its own leftovers.
             SetSecurityDescriptorOwner(&out->descriptor, user, FALSE) &&
             ProtectDacl(&out->descriptor) && IsValidSecurityDescriptor(&out->descriptor);
    return ok ? 1 : 0;
}

int IsPrivateFolder(HANDLE folder) {
    DWORD user[32];
    DWORD descriptor[256]; // owner and DACL of a folder made with the private descriptor: ~150 B
    DWORD size;
    PSID me = TokenUserSid(user, sizeof user);
    return me != NULL &&
           GetKernelObjectSecurity(folder, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                   descriptor, sizeof descriptor, &size) &&
           IsPrivateDescriptor((const uint8_t*)descriptor, sizeof descriptor, (const uint8_t*)me,
                               sizeof user - ((BYTE*)me - (BYTE*)user));
}
