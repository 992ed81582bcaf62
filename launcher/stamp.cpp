// Searching the stamp window for a tag name.
#include "launcher/stamp.h"

#include <string_view>

StampRange StampWindowOf(uint64_t fileSize) {
    // A file of 100 bytes gives {0, 100}; a file of 1000 bytes gives {744, 256}, its last 256
    // bytes.
    if (fileSize < kStampWindow)
        return StampRange{0, (size_t)fileSize};
    return StampRange{fileSize - kStampWindow, kStampWindow};
}

int StampWindowHasTag(char* window, size_t length, const char* name) {
    for (size_t i = 0; i < length; i++) {
        // Zero bytes become '^' so that they cannot end the search early, and a repeated search
        // sees the same text.
        if (window[i] == '\0')
            window[i] = '^';
    }
    window[length] = '\0';
    std::string_view haystack(window, length);
    return haystack.find(name) != std::string_view::npos ? 1 : 0;
}
