// The security descriptor of the launcher's temporary work folder: private to the launcher's user.
#pragma once
#include <windows.h>

// A descriptor owned by the user the launcher runs as, whose DACL gives full control (FILE_ALL_ACCESS) to SYSTEM, the Administrators
// group and the user the launcher runs as (once: a user that is SYSTEM gets one entry), each entry
// inherited by the files and folders created inside, and nothing to anyone else. Where the system
// has the flag (Windows 2000 and later), the DACL is protected from the parent's inheritable
// entries. It points into its own storage, so it must not be copied or moved once built.
struct PrivateAcl {
    SECURITY_DESCRIPTOR descriptor;
    DWORD acl[128];  // the DACL: three entries of at most 76 bytes and the header
    DWORD user[32];  // TOKEN_USER and the SID it points to
    DWORD system[4]; // S-1-5-18
    DWORD admins[4]; // S-1-5-32-544
};

// Builds the descriptor into `out`. Returns 1, or 0 when any step failed: then the descriptor
// must not be used (and no folder may be created in its place with default permissions).
int BuildPrivateAcl(PrivateAcl* out);

// 1 when the file system keeps an owner and a DACL for the object open as `folder` (with
// READ_CONTROL), the owner is the user the launcher runs as and the DACL allows nobody but that
// user, SYSTEM and the Administrators group: a folder a launch of this account made with the
// descriptor above. 0 for anything else, also when it cannot be told.
int IsPrivateFolder(HANDLE folder);
