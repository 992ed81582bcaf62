// Lines the tree-removal stand-ins write for the tests to read from the Linux side: each one
// appended to its file, opened and closed around it, so that a line is there as soon as it is
// written.
#pragma once
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline void AppendLine(const char* path, const std::string& line) {
    FILE* file = fopen(path, "ab");
    if (file) {
        fprintf(file, "%s\n", line.c_str());
        fclose(file);
    }
}

// A line for the children's log, BENCH_LOG (where the recording stand-ins write theirs).
inline void RecordLine(const std::string& line) {
    const char* log = getenv("BENCH_LOG");
    AppendLine(log ? log : "C:\\bench\\children.log", line);
}

inline int FileExists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}
