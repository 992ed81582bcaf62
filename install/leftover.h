// Which leftover at a temporary name a launch may clear: one whose security descriptor says a
// launch of this account made it, read from the descriptor's bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// The well-known SIDs the private descriptor allows besides the user, as they stand in memory.
constexpr uint8_t kSystemSid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0}; // S-1-5-18
constexpr uint8_t kAdminsSid[] = {1, 2, 0, 0, 0, 0, 0, 5,
                                  32, 0, 0, 0, 0x20, 2, 0, 0}; // S-1-5-32-544

// The length of the SID at `sid` when it lies whole within `size` bytes; 0 otherwise.
size_t SidLength(const uint8_t* sid, size_t size);

// 1 when the self-relative security descriptor in `descriptor` (`size` bytes, as the system
// returns it for the owner and the DACL) is one the launcher gives its folders: its owner is
// `user` (a SID of `userSize` bytes) and it has a DACL whose every entry either denies, or allows
// `user`, SYSTEM or the Administrators group. 0 for anything else: another owner, no DACL (which
// allows everyone), an entry allowing anyone else or of another kind, or bytes that do not hold
// together.
int IsPrivateDescriptor(const uint8_t* descriptor, size_t size, const uint8_t* user,
                        size_t userSize);
