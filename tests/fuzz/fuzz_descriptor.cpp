// Fuzzes IsPrivateDescriptor: any bytes, read within their size only (each input is copied into
// buffers of exactly its size, so the sanitizer stops on a read past them), and a descriptor judged
// private really names the user as its owner and carries a DACL.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "install/leftover.h"

static uint32_t Read32(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | (uint32_t)at[3] << 24;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte says how many of the next bytes are the user's SID.
    size_t userSize = data[0] % 32;
    if (size - 1 < userSize)
        return 0;
    std::vector<uint8_t> user(data + 1, data + 1 + userSize);
    std::vector<uint8_t> descriptor(data + 1 + userSize, data + size);
    int judged = IsPrivateDescriptor(descriptor.data(), descriptor.size(), user.data(), user.size());
    if (judged != 0 && judged != 1)
        abort();
    if (judged == 1) {
        const uint8_t* d = descriptor.data();
        uint32_t owner = Read32(d + 4);
        size_t length = SidLength(user.data(), user.size());
        if (length == 0 || !(d[3] & 0x80) || !(d[2] & 0x04) || Read32(d + 16) == 0 ||
            owner + length > descriptor.size() || memcmp(d + owner, user.data(), length) != 0)
            abort();
    }
    return 0;
}
