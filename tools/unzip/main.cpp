// Entry point of the extractor: reads the command line and runs the extraction.
#include <cstdlib>

#include "tools/unzip/args.h"
#include "tools/unzip/exit_codes.h"
#include "tools/unzip/extract.h"
#include "tools/unzip/file_io.h"

static int Main(int argc, const char* const* argv) {
    UnzipOptions options;
    if (!ParseArgs(argc, argv, &options)) {
        PrintError(kUsage);
        return kUnzipUsage;
    }
    return ExtractArchive(options.archive, options.folder, options.quiet, options.workers);
}

#ifdef _WIN32
#include <windows.h>

#include "tools/unzip/utf.h"

// What msvcrt.dll's __wgetmainargs takes as its last argument.
struct StartupInfo {
    int newMode;
};
// Splits the command line by the C runtime's usual rules, as wmain would get it. The program has
// its own entry point (no C runtime start-up code, whose imports NT 4.0 partly lacks), so it
// asks msvcrt.dll itself. Declared without a result: before Windows XP the function returns
// nothing (it ends the process itself when it fails), so what it leaves in the register is noise.
extern "C" void __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int glob,
                                       StartupInfo* info);

// The arguments as UTF-8 for the rest of the program.
static int WideMain(int argc, wchar_t** wargv) {
    char** argv = (char**)calloc((size_t)argc + 1, sizeof(char*));
    if (!argv)
        return kUnzipNoMemory;
    for (int i = 0; i < argc; i++) {
        // Each UTF-16 unit takes at most three bytes in UTF-8.
        size_t size = wcslen(wargv[i]) * 3 + 1;
        argv[i] = (char*)malloc(size);
        if (!argv[i])
            return kUnzipNoMemory;
        if (!Utf16ToUtf8((const uint16_t*)wargv[i], argv[i], size))
            return kUnzipUsage;
    }
    return Main(argc, argv);
}

// The process starts here.
extern "C" void EntryPoint() {
    int argc = -1;
    wchar_t** wargv = nullptr;
    wchar_t** env = nullptr;
    StartupInfo info = {0};
    __wgetmainargs(&argc, &wargv, &env, 0, &info);
    // The arguments were filled when there is at least the program's name.
    if (argc < 1 || !wargv || !wargv[0])
        ExitProcess(kUnzipNoMemory);
    ExitProcess((UINT)WideMain(argc, wargv));
}
#else
int main(int argc, char** argv) {
    return Main(argc, argv);
}
#endif
