// The operating-system support check.
#include "platform/os_check.h"

#include <windows.h>

#include "launcher/log.h"
#include "launcher/tags.h"
#include "platform/os_tag.h"

int IsSupportedOS() {
    // A failed query leaves the record zeroed: major version 0 has no tag, so it is refused.
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    const char* tag = TagForVersion(version.dwMajorVersion, version.dwMinorVersion,
                                    system.wProcessorArchitecture);
    // The tag's own line follows: whether the package declares this version.
    Log("Windows %u.%u.%u, platform %u, processor architecture %u%s", version.dwMajorVersion,
        version.dwMinorVersion, version.dwBuildNumber, version.dwPlatformId,
        (unsigned long)system.wProcessorArchitecture,
        tag != nullptr ? "" : ": no tag names this version");
    return tag != nullptr ? HasTag(tag) : 0;
}
