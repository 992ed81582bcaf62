// Finding the launcher's options in its command line.
#include "launcher/options.h"

const char* CommandLineTail(const char* commandLine) {
    const unsigned char* p = (const unsigned char*)commandLine;
    if (*p == '"') {
        p++;
        while (*p != '\0' && *p != '"')
            p++;
        if (*p == '"')
            p++;
    } else {
        while (*p > ' ')
            p++;
    }
    while (*p != '\0' && *p <= ' ')
        p++;
    return (const char*)p;
}

int FindOption(std::string_view commandLine, char letter, std::string_view* valueOut) {
    char lower = (char)(letter - 'A' + 'a');
    const char keys[4][3] = {{'-', letter, 0}, {'-', lower, 0}, {'/', letter, 0}, {'/', lower, 0}};
    size_t at = std::string_view::npos;
    for (const char* key : keys) {
        at = commandLine.find(key);
        if (at != std::string_view::npos)
            break;
    }
    if (at == std::string_view::npos)
        return 0;
    if (valueOut == nullptr)
        return 1;
    size_t start = at + 2;
    size_t end = start;
    bool quoted = false;
    for (; end < commandLine.size(); end++) {
        char c = commandLine[end];
        if (c == '"')
            quoted = !quoted;
        else if (c == ' ' && !quoted)
            break;
    }
    *valueOut = std::string_view(commandLine.data() + start, end - start);
    return 1;
}
