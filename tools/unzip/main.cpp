// Entry point of the extractor: reads the command line and runs the extraction.
#include <cstdio>
#include <cstdlib>

#include "args.h"
#include "exit_codes.h"
#include "extract.h"
#include "file_io.h"

static int Main(int argc, const char* const* argv) {
    UnzipOptions options;
    if (!ParseArgs(argc, argv, &options)) {
        PrintError(kUsage);
        return kExitUsage;
    }
    return ExtractArchive(options.archive, options.folder, options.quiet);
}

#ifdef _WIN32
#include <windows.h>

// The C runtime has already split the command line by the usual Windows rules; the arguments
// are turned into UTF-8 for the rest of the program.
int wmain(int argc, wchar_t** wargv) {
    char** argv = (char**)calloc((size_t)argc + 1, sizeof(char*));
    if (!argv)
        return kExitNoMemory;
    for (int i = 0; i < argc; i++) {
        int size = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        if (size <= 0)
            return kExitUsage;
        argv[i] = (char*)malloc((size_t)size);
        if (!argv[i])
            return kExitNoMemory;
        WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, argv[i], size, nullptr, nullptr);
    }
    return Main(argc, argv);
}
#else
int main(int argc, char** argv) {
    return Main(argc, argv);
}
#endif
