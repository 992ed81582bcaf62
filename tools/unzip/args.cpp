// The extractor's command line: unzip <archive> -d <folder> [-o] [-q] [-j<n>], in any order.
#include "tools/unzip/args.h"

const char kUsage[] = "usage: unzip <archive.zip> -d <folder> [-o] [-q] [-j<n>]\n"
                      "  extracts every entry of the archive into the folder, creating it;\n"
                      "  existing files are overwritten. -o: overwrite (the default), -q: quiet,\n"
                      "  -j<n>: n worker threads, 1 to 8 (default: one for each processor).";

// The value of -j: one or two digits making 1 to kMaxJobs. Returns 0 for anything else.
static int JobCount(const char* text) {
    int value = 0;
    for (int i = 0; text[i]; i++) {
        // Only one or two digits pass. A third character returns 0 before it is read, so "123"
        // fails, and an empty text leaves value 0. Example: "09" gives 9, while "12" is above
        // kMaxJobs and gives 0.
        if (i == 2 || text[i] < '0' || text[i] > '9')
            return 0;
        value = value * 10 + (text[i] - '0');
    }
    return value >= 1 && value <= kMaxJobs ? value : 0;
}

int ParseArgs(int argc, const char* const* argv, UnzipOptions* options) {
    // Every field starts empty, because the checks below treat an archive, folder or worker count
    // that is already set as a duplicate.
    options->archive = nullptr;
    options->folder = nullptr;
    options->quiet = 0;
    options->workers = 0;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            if (options->archive || arg[0] == '\0')
                return 0;
            options->archive = arg;
        } else if (arg[1] == 'd' || arg[1] == 'j') {
            const char* value;
            // A joined value is the rest of the argument. Otherwise the next argument is taken
            // whatever it is, so "-d -q" makes "-q" the folder.
            if (arg[2] != '\0')
                value = arg + 2;
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return 0;
            if (arg[1] == 'd') {
                if (options->folder || value[0] == '\0')
                    return 0;
                options->folder = value;
            } else {
                // A nonzero workers marks -j as seen, so a second -j fails, and so does a count
                // that JobCount refuses.
                if (options->workers || !(options->workers = JobCount(value)))
                    return 0;
            }
        } else {
            // A lone "-" is refused. Otherwise every letter must be o or q, so "-oq" sets quiet
            // and "-ox" fails.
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
