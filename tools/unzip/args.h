// The extractor's command line: unzip <archive> -d <folder> [-o] [-q] [-j<n>], in any order.
#pragma once

// Most worker threads -j accepts (and that the processor count is cut to).
constexpr int kMaxJobs = 8;

struct UnzipOptions {
    const char* archive;
    const char* folder;
    int quiet;
    int workers; // from -j: 1 to kMaxJobs, or 0 for one for each processor
};

// Reads argv[1..argc-1]. Accepts one archive, one -d with its folder (separate or joined, as in
// -dC:\Work), the flags -o and -q, alone or together (-oq), and one -j with a count of workers
// from 1 to kMaxJobs (separate or joined). Returns 1, or 0 for anything else: then the caller
// prints the usage.
int ParseArgs(int argc, const char* const* argv, UnzipOptions* options);

// The short usage text, without a trailing newline.
extern const char kUsage[];
