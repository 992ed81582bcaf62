// Extracts a whole archive into a folder: names checked, folders made, each file written under a
// temporary name and renamed once its data proved good.
#pragma once

// Extracts every entry of the archive at `archivePath` into `folder` (created with its parents
// when missing). Entries with unsafe names are reported and skipped; the first damaged entry or
// failed write stops the run. Reports each problem as one line on standard error and returns
// an UnzipExit. `workers` threads write the files (0: one for each processor, at most 8; 1: none,
// all on this thread); the result, messages included, is the same with any count.
int ExtractArchive(const char* archivePath, const char* folder, int quiet, int workers);
