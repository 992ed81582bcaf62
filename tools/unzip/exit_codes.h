// The extractor's exit codes, as documented in README.md; named apart from pkgtool's, whose codes
// differ. The launcher counts 0 and 1 as success (1 is what tools of this kind give for warnings
// when every entry was extracted), so 1 is never used for an outcome that left an entry out.
#pragma once

enum UnzipExit {
    kUnzipOk = 0,
    kUnzipUsage = 2,       // bad command line
    kUnzipUnreadable = 3,  // the archive cannot be opened or read
    kUnzipBadArchive = 4,  // damaged, truncated or unsupported archive or entry
    kUnzipRefused = 5,     // some entries were refused for their names; the others were extracted
    kUnzipWriteFailed = 6, // a folder or file could not be created, written or renamed
    kUnzipNoMemory = 7,    // out of memory
};
