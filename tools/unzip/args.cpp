// The extractor's command line: unzip <archive> -d <folder> [-o] [-q], in any order.
#include "args.h"

const char kUsage[] = "usage: unzip <archive.zip> -d <folder> [-o] [-q]\n"
                      "  extracts every entry of the archive into the folder, creating it;\n"
                      "  existing files are overwritten. -o: overwrite (the default), -q: quiet.";

int ParseArgs(int argc, const char* const* argv, UnzipOptions* options) {
    options->archive = nullptr;
    options->folder = nullptr;
    options->quiet = 0;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            if (options->archive || arg[0] == '\0')
                return 0;
            options->archive = arg;
        } else if (arg[1] == 'd') {
            if (options->folder)
                return 0;
            if (arg[2] != '\0')
                options->folder = arg + 2;
            else if (i + 1 < argc)
                options->folder = argv[++i];
            else
                return 0;
            if (options->folder[0] == '\0')
                return 0;
        } else {
            if (arg[1] == '\0')
                return 0;
            for (const char* flag = arg + 1; *flag; flag++) {
                if (*flag == 'q')
                    options->quiet = 1;
                else if (*flag != 'o')
                    return 0;
            }
        }
    }
    return options->archive && options->folder;
}
