// Extracts a whole archive into a folder: names checked, folders made, each file written under a
// temporary name and renamed once its data proved good.
#pragma once

// Extracts every entry of the archive at `archive_path` into `folder` (created with its parents
// when missing). Entries with unsafe names are reported and skipped; the first damaged entry or
// failed write stops the run. Reports each problem as one line on standard error and returns
// an ExitCode.
int ExtractArchive(const char* archive_path, const char* folder, int quiet);
