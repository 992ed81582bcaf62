// The extractor's exit codes, as documented in README.md.
#pragma once

enum ExitCode {
    kExitOk = 0,
    kExitNoMemory = 1,    // out of memory
    kExitUsage = 2,       // bad command line
    kExitUnreadable = 3,  // the archive cannot be opened or read
    kExitBadArchive = 4,  // damaged, truncated or unsupported archive or entry
    kExitRefused = 5,     // some entries were refused for their names; the others were extracted
    kExitWriteFailed = 6, // a folder or file could not be created, written or renamed
};
