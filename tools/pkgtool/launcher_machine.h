// What the launcher is told about the processor, by the machine type it is built for, and so
// which tag it never asks for.
#pragma once
#include <cstdint>
#include <string>

// The processor architecture GetSystemInfo reports to a launcher built for `machine`: x86 (0)
// to a 32-bit (i386) one, on 64-bit Windows too (WOW64); x64 (9) to a 64-bit (AMD64) one.
// Returns 0 for other machine types.
int ArchitectureToldTo(uint16_t machine, unsigned* architecture);

// The tag a launcher built for `machine` never asks for: x64.tag for a 32-bit one, s23.tag for
// a 64-bit one; nullptr for other machine types.
const char* TagNeverAskedFor(uint16_t machine);

// "32-bit (i386)", "64-bit (x64)", or "machine type 0x01C4".
std::string MachineName(uint16_t machine);

// The warning that `tag`, found in `where` ("stamped in setup.exe", "file x64.tag"), has no
// effect for a launcher built for `machine`, with what to use instead.
std::string NoEffectWarning(const std::string& tag, const std::string& where, uint16_t machine);
