// Little-endian fields of the PE and zip formats: reading from bytes (the readers unzip uses),
// appending to a buffer.
#pragma once
#include <cstdint>
#include <string>

#include "launcher/le_bytes.h"

inline uint16_t Get16(const unsigned char* p) {
    return Le16(p);
}
inline uint32_t Get32(const unsigned char* p) {
    return Le32(p);
}
inline uint16_t Get16(const std::string& s, size_t at) {
    return Get16((const unsigned char*)s.data() + at);
}
inline uint32_t Get32(const std::string& s, size_t at) {
    return Get32((const unsigned char*)s.data() + at);
}

inline void Put16(std::string* out, uint32_t v) {
    out->push_back((char)(v & 0xFF));
    out->push_back((char)(v >> 8 & 0xFF));
}
inline void Put32(std::string* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
