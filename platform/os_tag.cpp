// The version-to-tag table.
#include "platform/os_tag.h"

#include "launcher/tag_names.h"

const char* TagForVersion(unsigned major, unsigned minor, unsigned architecture) {
    switch (major) {
    case 4:
        return kNt4Tag;
    case 5:
        switch (minor) {
        case 0:
            return kW2kTag;
        case 1:
            return kWxpTag;
        case 2:
            // Only version 5.2 depends on the architecture: AMD64 (9) gives x64.tag, any other
            // value gives s23.tag.
            return architecture == kArchitectureAmd64 ? kX64Tag : kS23Tag;
        default:
            return nullptr;
        }
    case 6:
        // Every 6.x minor version maps to vst.tag; any major version other than 4, 5 or 6 gets no
        // tag.
        return kVstTag;
    default:
        return nullptr;
    }
}
