// The extractor's exit codes, as documented in README.md. The launcher counts 0 and 1 as success
// (1 is what tools of this kind give for warnings when every entry was extracted), so 1 is never
// used for an outcome that left an entry out.
#pragma once

enum ExitCode {
    kExitOk = 0,
    kExitUsage = 2,       // bad command line
    kExitUnreadable = 3,  // the archive cannot be opened or read
    kExitBadArchive = 4,  // damaged, truncated or unsupported archive or entry
    kExitRefused = 5,     // some entries were refused for their names; the others were extracted
    kExitWriteFailed = 6, // a folder or file could not be created, written or renamed
    kExitNoMemory = 7,    // out of memory
};
