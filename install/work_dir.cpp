// Choosing the work directory's name.
#include "install/work_dir.h"

#include "launcher/text.h"

int WantsTemporaryWorkDir(std::string_view outputValue) {
    return outputValue.find_first_not_of('"') == std::string_view::npos;
}

int NamedWorkDir(char* out, size_t size, std::string_view outputValue) {
    TextBuf text;
    TextStart(&text, out, size);
    if (outputValue.find(':') == std::string_view::npos)
        TextAdd(&text, "C:\\");
    for (char c : outputValue) {
        if (c != '"')
            TextAdd(&text, std::string_view(&c, 1));
    }
    return TextEnd(&text);
}

int TemporaryWorkDir(char* out, size_t size, std::string_view tempPath, unsigned attempt) {
    TextBuf text;
    TextStart(&text, out, size);
    TextAdd(&text, tempPath);
    TextAdd(&text, "QUORVALE");
    if (attempt > 0) {
        TextAdd(&text, ".");
        TextAddNumber(&text, (long)attempt);
    }
    return TextEnd(&text);
}

size_t PathRootLength(std::string_view path) {
    if (path.size() >= 3 && path[1] == ':' && path[2] == '\\')
        return 3;
    if (path.size() < 2 || path[0] != '\\' || path[1] != '\\')
        return 0;
    size_t server = path.find('\\', 2);
    if (server == std::string_view::npos || server == 2)
        return 0;
    size_t share = path.find('\\', server + 1);
    return share == std::string_view::npos ? path.size() : share + 1;
}
