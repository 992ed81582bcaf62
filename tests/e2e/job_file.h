// The job files the Wine test drivers (launchrec, benchtime) read: one "key=value" a line, in UTF-8,
// written by the Python bench. Values that name files or command lines go to the wide calls, so
// that folders named in any script reach the program exactly.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> JobLines;

// Reads the key=value lines of `path` in order (lines without '=' are skipped, line ends
// dropped, a UTF-8 byte order mark at the start ignored). Returns false when the file cannot be
// opened.
inline bool ReadJobFile(const char* path, JobLines* job) {
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return false;
    std::string line;
    bool first = true;
    for (int c = fgetc(file);; c = fgetc(file)) {
        if (c == EOF || c == '\n') {
            while (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
                line.erase(0, 3);
            first = false;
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

// A driver's start: its one argument names the job file. False when there is none, or the file
// cannot be read.
inline bool ReadJobArgument(int argc, char** argv, JobLines* job) {
    return argc == 2 && ReadJobFile(argv[1], job);
}

// The string value of each key in `fields` (key, where to put it) that the job holds; the last
// line of a key wins.
struct JobField {
    const char* key;
    std::string* value;
};
template <size_t N> void TakeJobFields(const JobLines& job, const JobField (&fields)[N]) {
    for (const auto& line : job)
        for (const JobField& field : fields)
            if (line.first == field.key)
                *field.value = line.second;
}

// The UTF-16 form of a UTF-8 value, for the wide calls.
inline std::wstring JobWide(const std::string& utf8) {
    if (utf8.empty())
        return std::wstring();
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), NULL, 0);
    std::wstring out((size_t)size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &out[0], size);
    return out;
}

// The UTF-8 form of a wide string, for the records the harness reads.
inline std::string JobUtf8(const wchar_t* text, int length = -1) {
    if (length < 0)
        length = (int)wcslen(text);
    if (length == 0)
        return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, NULL, 0, NULL, NULL);
    std::string out((size_t)size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, NULL, NULL);
    return out;
}
