// Whole-file reading and writing through <cstdio>.
#include "tools/pkgtool/file_io.h"

#include "tools/pkgtool/fs.h"

#include <cstdio>

int ReadWholeFile(const std::string& path, uint64_t maxSize, std::string* data, std::string* why) {
    uint64_t size = 0;
    // A missing path, a folder, or a size that cannot be read all give the same reason.
    if (KindOf(path) != kPathFile || !FileSizeOf(path, &size)) {
        *why = "cannot find the file " + path;
        return 0;
    }
    // The limit is checked against the recorded size before any memory is allocated.
    if (size > maxSize) {
        *why = path + " is larger than " + std::to_string(maxSize) + " bytes";
        return 0;
    }
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *why = "cannot open " + path;
        return 0;
    }
    data->assign((size_t)size, '\0');
    // An empty file skips fread, so &(*data)[0] is taken only when the buffer has bytes.
    size_t got = size > 0 ? fread(&(*data)[0], 1, (size_t)size, file) : 0;
    // One more readable byte means the file grew after its size was taken; a short read means it
    // shrank or failed. Both are refused.
    bool more = fgetc(file) != EOF;
    fclose(file);
    if (got != size || more) {
        *why = "cannot read " + path + " whole (did it change while being read?)";
        return 0;
    }
    return 1;
}

int ReadFileRange(const std::string& path, uint64_t offset, size_t length, std::string* data,
                  std::string* why) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *why = "cannot open " + path;
        return 0;
    }
    data->assign(length, '\0');
    // SeekTo reaches offsets past 2 GiB. A range that runs past the end of the file gives a short
    // fread and fails.
    bool ok =
        SeekTo(file, offset) && (length == 0 || fread(&(*data)[0], 1, length, file) == length);
    fclose(file);
    if (!ok) {
        *why = "cannot read " + std::to_string(length) + " bytes at offset " +
               std::to_string(offset) + " of " + path;
        return 0;
    }
    return 1;
}

int ReadFileTail(const std::string& path, size_t count, std::string* tail, uint64_t* fileSize,
                 std::string* why) {
    if (KindOf(path) != kPathFile || !FileSizeOf(path, fileSize)) {
        *why = "cannot find the file " + path;
        return 0;
    }
    // Size 1000 and count 256 give start 744 and 256 bytes; a 100-byte file gives start 0 and all
    // 100 bytes.
    uint64_t start = *fileSize > count ? *fileSize - count : 0;
    return ReadFileRange(path, start, (size_t)(*fileSize - start), tail, why);
}

int WriteWholeFile(const std::string& path, const std::string& data, std::string* why) {
    // The temporary file sits beside `path`, in the same folder, for MoveFileOver to rename over
    // it.
    std::string temporary = path + ".pkgtool-tmp";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        *why = "cannot create " + temporary + ": is the folder writable?";
        return 0;
    }
    bool ok = fwrite(data.data(), 1, data.size(), file) == data.size();
    // fclose is checked too, because buffered data may only fail to reach the disk when the file
    // is closed.
    ok = fclose(file) == 0 && ok;
    if (!ok || !MoveFileOver(temporary, path)) {
        // The temporary file is removed after any failure; the reason depends on whether writing
        // it or replacing `path` failed.
        remove(temporary.c_str());
        *why = ok ? "cannot replace " + path + " (is it in use or read-only?)"
                  : "cannot write " + temporary + " (is the disk full?)";
        return 0;
    }
    return 1;
}
