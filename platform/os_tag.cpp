// The version-to-tag table.
#include "platform/os_tag.h"

const char* TagForVersion(unsigned major, unsigned minor, unsigned architecture) {
    switch (major) {
    case 4:
        return "nt4.tag";
    case 5:
        switch (minor) {
        case 0:
            return "w2k.tag";
        case 1:
            return "wxp.tag";
        case 2:
            return architecture == kArchitectureAmd64 ? "x64.tag" : "s23.tag";
        default:
            return nullptr;
        }
    case 6:
        return "vst.tag";
    default:
        return nullptr;
    }
}
