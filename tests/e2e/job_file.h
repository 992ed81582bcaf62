// The job files the Wine test drivers read: one "key=value" a line, written by the Python bench.
#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Reads the key=value lines of `path` in order (lines without '=' are skipped, line ends
// dropped). Returns false when the file cannot be opened.
inline bool ReadJobFile(const char* path, std::vector<std::pair<std::string, std::string>>* job) {
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return false;
    std::string line;
    for (int c = fgetc(file);; c = fgetc(file)) {
        if (c == EOF || c == '\n') {
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                job->emplace_back(line.substr(0, eq), line.substr(eq + 1));
            line.clear();
            if (c == EOF)
                break;
        } else {
            line += (char)c;
        }
    }
    fclose(file);
    return true;
}
