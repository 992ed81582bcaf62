// Whole-file reading and writing through <cstdio>, with size limits and a reason for each failure.
#pragma once
#include <cstdint>
#include <string>

// The largest program (setup.exe, unzip.exe) that pkgtool reads whole: far more than the launcher
// or the extraction tool ever is, little enough to hold in memory.
constexpr uint64_t kLargestProgram = 64u << 20;

// Reads the file at `path` into `data`. Returns 0 with the reason in *why when it cannot be read
// or is larger than `maxSize` bytes.
int ReadWholeFile(const std::string& path, uint64_t maxSize, std::string* data, std::string* why);

// Reads the last `count` bytes of the file at `path` (all of it when shorter) and its size.
// Returns 0 with the reason in *why when it cannot be read.
int ReadFileTail(const std::string& path, size_t count, std::string* tail, uint64_t* fileSize,
                 std::string* why);

// Reads `length` bytes from `offset` on of the file at `path`. Returns 0 with the reason in *why
// when they cannot all be read.
int ReadFileRange(const std::string& path, uint64_t offset, size_t length, std::string* data,
                  std::string* why);

// Writes `data` to `path` through a temporary file beside it that then replaces `path`, so a
// failed write never leaves a half-written file under the final name. Returns 0 with the reason.
int WriteWholeFile(const std::string& path, const std::string& data, std::string* why);
