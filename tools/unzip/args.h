// The extractor's command line: unzip <archive> -d <folder> [-o] [-q], in any order.
#pragma once

struct UnzipOptions {
    const char* archive;
    const char* folder;
    int quiet;
};

// Reads argv[1..argc-1]. Accepts one archive, one -d with its folder (separate or joined, as in
// -dC:\Work), and the flags -o and -q, alone or together (-oq). Returns 1, or 0 for anything
// else: then the caller prints the usage.
int ParseArgs(int argc, const char* const* argv, UnzipOptions* options);

// The short usage text, without a trailing newline.
extern const char kUsage[];
