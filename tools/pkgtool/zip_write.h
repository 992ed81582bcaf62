// Writing package.zip: the installer folder's files and subfolders, deflated with zlib.
#pragma once
#include <string>
#include <vector>

struct ZipItem {
    std::string name; // inside the archive: relative, '/' between parts, folders end in '/'
    std::string path; // on disk
    int isFolder;
};

// Collects everything under `folder`, subfolders included, as items named relative to it, sorted
// by name within each folder. Returns 0 with the reason in *why when a folder cannot be read or
// the nesting is implausibly deep (a link loop).
int CollectZipItems(const std::string& folder, std::vector<ZipItem>* items, std::string* why);

// Writes a zip archive of `items` to `zipPath`: local headers, file data deflated (stored when
// deflating would not make it smaller), central directory and end record, with CRC-32 and the
// DOS times of the files. No zip64: refuses files and archives of 4 GiB or more, and more than
// 65535 items. Returns 0 with the reason in *why; the archive is then incomplete.
int WriteZip(const std::string& zipPath, const std::vector<ZipItem>& items, std::string* why);
