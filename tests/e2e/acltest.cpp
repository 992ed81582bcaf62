// Test driver run under Wine: builds the temporary work folder's security descriptor with the
// launcher's own BuildPrivateAcl and writes what it holds to the file named on the command line,
// so the test can check every entry. Wine keeps no descriptor on files, so this is the only place
// the whole descriptor can be seen.
//
// Lines: "BUILT <0|1>", "CONTROL <hex>", "DACL <present> <defaulted>", one
// "ACE <type> <flags hex> <mask hex> <SID>" per entry, and "USER <SID>": the account the driver
// runs as, looked up by name (not from the token), for the test to compare with.
#include <windows.h>

#include <sddl.h>

#include <cstdio>

#include "install/private_acl.h"

static void PrintSid(FILE* out, const char* what, PSID sid) {
    char* text = NULL;
    if (sid != NULL && ConvertSidToStringSidA(sid, &text)) {
        fprintf(out, "%s %s\n", what, text);
        LocalFree(text);
    } else {
        fprintf(out, "%s ?\n", what);
    }
}

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    FILE* out = fopen(argv[1], "wb");
    if (out == NULL)
        return 2;
    static PrivateAcl acl;
    int built = BuildPrivateAcl(&acl);
    fprintf(out, "BUILT %d\n", built);
    if (built) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(&acl.descriptor, &control, &revision);
        fprintf(out, "CONTROL %04x\n", (unsigned)control);
        BOOL present = FALSE, defaulted = FALSE;
        ACL* dacl = NULL;
        GetSecurityDescriptorDacl(&acl.descriptor, &present, &dacl, &defaulted);
        fprintf(out, "DACL %d %d\n", present ? 1 : 0, defaulted ? 1 : 0);
        for (DWORD i = 0; dacl != NULL && i < dacl->AceCount; i++) {
            ACCESS_ALLOWED_ACE* ace = NULL;
            if (!GetAce(dacl, i, (void**)&ace))
                break;
            char what[64];
            snprintf(what, sizeof what, "ACE %u %02x %08lx", (unsigned)ace->Header.AceType,
                     (unsigned)ace->Header.AceFlags, (unsigned long)ace->Mask);
            PrintSid(out, what, &ace->SidStart);
        }
    }
    char name[256];
    DWORD nameSize = sizeof name;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    char domain[256];
    DWORD domainSize = sizeof domain;
    SID_NAME_USE use;
    if (GetUserNameA(name, &nameSize) &&
        LookupAccountNameA(NULL, name, sid, &sidSize, domain, &domainSize, &use))
        PrintSid(out, "USER", sid);
    else
        fprintf(out, "USER ?\n");
    fclose(out);
    return 0;
}
