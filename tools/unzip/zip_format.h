// The zip format's fixed facts: record signatures and sizes, methods and flag bits. Read by
// unzip's reader and by pkgtool's reader and writer.
#pragma once
#include <cstddef>
#include <cstdint>

// Record signatures, as they stand little-endian at the start of each record.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
// The optional signature of the data descriptor that follows an entry's data when
// kFlagDataDescriptor is set.
constexpr uint32_t kDescriptorSignature = 0x08074b50;

// Fixed sizes of the records, before their variable parts.
constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;
// The end record's comment length is a 16-bit field.
constexpr size_t kLongestComment = 0xFFFF;

// Compression methods.
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

// Flag bits of an entry.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
constexpr uint16_t kFlagUtf8 = 0x0800;

// Hosts, as the high byte of the "made by" field gives them.
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostMacOs = 19;

// Ids of the extra fields: the Zip64 sizes and offset, NTFS times, Info-ZIP's extended timestamp
// ("UT") and its Unicode Path field ("up").
constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kExtraNtfs = 0x000A;
constexpr uint16_t kExtraTimestamp = 0x5455;
constexpr uint16_t kExtraUnicodePath = 0x7075;
