// Reading the names in a zip archive's central directory: enough to check what the launcher will
// unpack.
#pragma once
#include <string>
#include <vector>

// Lists the names of the entries in the zip archive at `path`, in directory order. Returns 0 with
// the reason in *why when the file is not a zip archive this reader understands (zip64 is not).
int ZipListNames(const std::string& path, std::vector<std::string>* names, std::string* why);
