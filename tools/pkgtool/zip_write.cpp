// A zip writer: one pass per file, deflated with zlib, falling back to stored data in place.
#include "tools/pkgtool/zip_write.h"

#include "tools/pkgtool/bytes.h"
#include "tools/pkgtool/fs.h"
#include "tools/unzip/zip_format.h"

#include <cstdint>
#include <cstdio>
#include <zlib.h>

namespace {
// Version made by 2.0, with host 0 (MS-DOS) in the high byte, so readers use the DOS attributes
// written below.
constexpr uint16_t kMadeByDos20 = 20;
// The DOS directory bit in the external attributes.
constexpr uint32_t kAttributeFolder = 0x10;
// The largest value a 32-bit size or offset field can hold. Entry keeps sizes in 64 bits so that
// going past it can be seen.
constexpr uint64_t kZip32Limit = 0xFFFFFFFF;
// The end record's entry counts are 16-bit.
constexpr size_t kMostItems = 0xFFFF;
constexpr int kDeepestNesting = 64;
// Deflate keeps two buffers of this size on the stack, 128 KiB in all.
constexpr size_t kChunk = 64 * 1024;

// The values both headers of one item need. Deflate fills the CRC and sizes, and they stay 0 for
// folders.
struct Entry {
    uint16_t flags, method, time, date;
    uint32_t crc;
    uint64_t packedSize, size, headerOffset;
};

// `at` follows the write position without asking the file. `central` collects the directory
// entries, which are written after all the items.
struct Writer {
    FILE* file;
    uint64_t at; // where the next header goes
    std::string central;
};
} // namespace

// Walks depth-first: each folder's item comes before its contents, and names get the prefix with
// '/' separators. Order within a folder is ListFolder's. Nesting deeper than 64 levels, or any
// entry that is neither a file nor a folder, fails the whole collection.
static int CollectUnder(const std::string& folder, const std::string& prefix, int depth,
                        std::vector<ZipItem>* items, std::string* why) {
    if (depth > kDeepestNesting) {
        *why = "folders nested deeper than " + std::to_string(kDeepestNesting) + " levels under " +
               folder + " (a link loop?)";
        return 0;
    }
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder, &entries)) {
        *why = "cannot read the folder " + folder;
        return 0;
    }
    for (const FolderEntry& entry : entries) {
        std::string path = PathInFolder(folder, entry.name);
        if (entry.kind == kPathFolder) {
            items->push_back(ZipItem{prefix + entry.name + "/", path, 1});
            if (!CollectUnder(path, prefix + entry.name + "/", depth + 1, items, why))
                return 0;
        } else if (entry.kind == kPathFile) {
            items->push_back(ZipItem{prefix + entry.name, path, 0});
        } else {
            *why = path + " is neither a file nor a folder: remove it from the installer folder";
            return 0;
        }
    }
    return 1;
}

// On failure, *items keeps whatever was collected before it.
int CollectZipItems(const std::string& folder, std::vector<ZipItem>* items, std::string* why) {
    items->clear();
    return CollectUnder(folder, "", 0, items, why);
}

// The DOS time and date of the file's last change; 1980-01-01 for anything earlier.
static void DosTime(const std::string& path, uint16_t* time, uint16_t* date) {
    struct tm local;
    // tm_year counts from 1900 and DOS years count from 1980 in 7 bits, so later years are capped
    // at 127. Earlier or unreadable times give time 0 and a date of month 1, day 1, year 0.
    if (!ModifiedTime(path, &local) || local.tm_year < 80) {
        *time = 0;
        *date = 1 << 5 | 1;
        return;
    }
    int year = local.tm_year - 80 > 127 ? 127 : local.tm_year - 80;
    *time = (uint16_t)(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    *date = (uint16_t)(year << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

// The fields a local header and its central directory entry share, from the version needed to
// extract to the name's length.
static void PutEntryFields(std::string* out, uint16_t versionNeeded, const Entry& e,
                           const std::string& name) {
    Put16(out, versionNeeded);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put16(out, e.time);
    Put16(out, e.date);
    Put32(out, e.crc);
    // Sizes are cut to 32 bits here; AddItem refuses a file past kZip32Limit.
    Put32(out, (uint32_t)e.packedSize);
    Put32(out, (uint32_t)e.size);
    Put16(out, (uint32_t)name.size());
}

// Version needed is 1.0 for stored data and 2.0 for deflate, with no extra field. The header's
// length does not depend on its CRC or sizes, so AddItem can rewrite it in place.
static std::string LocalHeader(const std::string& name, const Entry& e) {
    std::string header;
    Put32(&header, kLocalSignature);
    PutEntryFields(&header, e.method == kMethodStored ? 10 : 20, e, name);
    Put16(&header, 0);
    return header + name;
}

static void AddCentral(Writer* w, const ZipItem& item, const Entry& e) {
    std::string& c = w->central;
    Put32(&c, kCentralSignature);
    Put16(&c, kMadeByDos20);
    // In the central entry a folder is marked as needing version 2.0, even though it is stored.
    PutEntryFields(&c, e.method == kMethodStored && !item.isFolder ? 10 : 20, e, item.name);
    Put16(&c, 0); // extra field
    Put16(&c, 0); // comment
    Put16(&c, 0); // disk
    Put16(&c, 0); // internal attributes
    Put32(&c, item.isFolder ? kAttributeFolder : 0);
    // The offset of the item's local header, used by readers that seek from the directory.
    Put32(&c, (uint32_t)e.headerOffset);
    c += item.name;
}

static int Emit(Writer* w, const void* data, size_t length) {
    // A zero length writes nothing and succeeds; `at` advances only after a full write.
    if (length != 0 && fwrite(data, 1, length, w->file) != length)
        return 0;
    w->at += length;
    return 1;
}

// Deflates `input` into the archive from the current position; sets size, CRC and packed size.
static int Deflate(Writer* w, FILE* input, Entry* e, std::string* why) {
    z_stream z = {};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        *why = "zlib could not start deflating";
        return 0;
    }
    unsigned char in[kChunk], out[kChunk];
    uint64_t start = w->at;
    int flush = Z_NO_FLUSH;
    int status = Z_OK;
    do {
        size_t got = fread(in, 1, sizeof in, input);
        if (ferror(input)) {
            *why = "read error";
            break;
        }
        e->crc = (uint32_t)crc32(e->crc, in, (uInt)got);
        e->size += got;
        z.next_in = in;
        z.avail_in = (uInt)got;
        flush = feof(input) ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            status = deflate(&z, flush);
            if (status == Z_STREAM_ERROR) {
                *why = "zlib failed while deflating";
                break;
            }
            if (!Emit(w, out, sizeof out - z.avail_out)) {
                *why = "write error (is the disk full?)";
                status = Z_STREAM_ERROR;
                break;
            }
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH && status != Z_STREAM_ERROR);
    deflateEnd(&z);
    // The packed size is what was emitted since the data began, even on failure.
    e->packedSize = w->at - start;
    return status == Z_STREAM_END;
}

// Copies `input` unchanged into the archive from the current position; checks the CRC found by
// the first reading, so that a file changed in between is caught.
static int Store(Writer* w, FILE* input, const Entry& e, std::string* why) {
    unsigned char in[kChunk];
    uint32_t crc = 0;
    uint64_t size = 0;
    size_t got;
    while ((got = fread(in, 1, sizeof in, input)) > 0) {
        crc = (uint32_t)crc32(crc, in, (uInt)got);
        size += got;
        if (!Emit(w, in, got)) {
            *why = "write error (is the disk full?)";
            return 0;
        }
    }
    if (ferror(input) || crc != e.crc || size != e.size) {
        *why = "it changed while being read";
        return 0;
    }
    return 1;
}

// The local header goes first, with CRC and sizes 0, then the data. Once those values are known,
// the header is rewritten at headerOffset and the position returned to w->at.
static int AddItem(Writer* w, const ZipItem& item, std::string* why) {
    Entry e = {};
    for (char c : item.name) {
        // Any name byte of 0x80 or more sets the UTF-8 name flag.
        if ((unsigned char)c >= 0x80)
            e.flags = kFlagUtf8;
    }
    e.method = item.isFolder ? kMethodStored : kMethodDeflated;
    DosTime(item.path, &e.time, &e.date);
    e.headerOffset = w->at;
    std::string header = LocalHeader(item.name, e);
    if (!Emit(w, header.data(), header.size())) {
        *why = "write error (is the disk full?)";
        return 0;
    }
    if (!item.isFolder) {
        FILE* input = fopen(item.path.c_str(), "rb");
        if (input == nullptr) {
            *why = "cannot open " + item.path;
            return 0;
        }
        uint64_t dataStart = w->at;
        int ok = Deflate(w, input, &e, why);
        // Data that deflate does not shrink is stored instead, written over the deflated bytes
        // from dataStart. An empty file always ends up here, since a finished deflate stream is at
        // least one byte. Stored data is never longer than what it overwrites.
        if (ok && e.packedSize >= e.size) {
            e.method = kMethodStored;
            e.packedSize = e.size;
            w->at = dataStart;
            rewind(input);
            ok = SeekTo(w->file, dataStart) && Store(w, input, e, why);
        }
        fclose(input);
        if (!ok) {
            *why = "cannot pack " + item.path + ": " + *why;
            return 0;
        }
        // The size is known only after reading, so a file that is too large is refused after
        // packing.
        if (e.size > kZip32Limit) {
            *why = item.path + " is 4 GiB or larger: too large for package.zip";
            return 0;
        }
        header = LocalHeader(item.name, e);
        if (!SeekTo(w->file, e.headerOffset) ||
            fwrite(header.data(), 1, header.size(), w->file) != header.size() ||
            !SeekTo(w->file, w->at)) {
            *why = "write error (is the disk full?)";
            return 0;
        }
    }
    AddCentral(w, item, e);
    return 1;
}

int WriteZip(const std::string& zipPath, const std::vector<ZipItem>& items, std::string* why) {
    // The end record's entry counts are 16-bit.
    if (items.size() > kMostItems) {
        *why = "more than " + std::to_string(kMostItems) + " files and folders to pack";
        return 0;
    }
    Writer w = {fopen(zipPath.c_str(), "wb"), 0, std::string()};
    if (w.file == nullptr) {
        *why = "cannot create " + zipPath + ": is the folder writable?";
        return 0;
    }
    int ok = 1;
    for (size_t i = 0; ok && i < items.size(); i++) {
        ok = AddItem(&w, items[i], why);
        // Checked after each item, so that every header offset and the directory offset fit in 32
        // bits.
        if (ok && w.at > kZip32Limit) {
            *why = "package.zip would reach 4 GiB, too large for a zip without zip64";
            ok = 0;
        }
    }
    if (ok) {
        uint64_t directoryOffset = w.at;
        std::string end;
        Put32(&end, kEndSignature);
        Put16(&end, 0);
        Put16(&end, 0);
        // Entries on this disk and in total are both the item count; the two disk numbers before
        // them are 0.
        Put16(&end, (uint32_t)items.size());
        Put16(&end, (uint32_t)items.size());
        Put32(&end, (uint32_t)w.central.size());
        Put32(&end, (uint32_t)directoryOffset);
        Put16(&end, 0);
        // CutFile ends the file at w.at, dropping any bytes left past it, such as the tail of
        // deflated data overwritten by stored data.
        ok = Emit(&w, w.central.data(), w.central.size()) && Emit(&w, end.data(), end.size()) &&
             CutFile(w.file, w.at);
        if (!ok)
            *why = "write error (is the disk full?)";
    }
    // A failed close also reports a write error, but only when nothing failed before, so the first
    // reason stays.
    if (fclose(w.file) != 0 && ok) {
        *why = "write error (is the disk full?)";
        ok = 0;
    }
    return ok;
}
