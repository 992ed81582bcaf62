// Little-endian fields of the PE and zip formats: reading from bytes, appending to a buffer.
#pragma once
#include <cstdint>
#include <string>

inline uint16_t Get16(const unsigned char* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}
inline uint32_t Get32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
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
