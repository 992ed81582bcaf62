// The launcher's view of the processor, by its build's machine type.
#include "tools/pkgtool/launcher_machine.h"

#include "platform/os_tag.h"
#include "tools/pkgtool/pe_image.h"

#include <cstdio>

namespace {
// The processor value that GetSystemInfo reports for x86. kArchitectureAmd64 comes from an
// included header.
constexpr unsigned kArchitectureX86 = 0;
} // namespace

// Writes `architecture` only on success, so for an unknown machine the caller's value is left as
// it was.
int ArchitectureToldTo(uint16_t machine, unsigned* architecture) {
    if (machine == kMachineI386)
        *architecture = kArchitectureX86;
    else if (machine == kMachineAmd64)
        *architecture = kArchitectureAmd64;
    else
        return 0;
    return 1;
}

// A 32-bit launcher is always told x86, so on 5.2 it asks for s23.tag and never for x64.tag. A
// 64-bit launcher is told x64, so the reverse holds.
const char* TagNeverAskedFor(uint16_t machine) {
    if (machine == kMachineI386)
        return "x64.tag";
    return machine == kMachineAmd64 ? "s23.tag" : nullptr;
}

std::string MachineName(uint16_t machine) {
    if (machine == kMachineI386)
        return "32-bit (i386)";
    if (machine == kMachineAmd64)
        return "64-bit (x64)";
    // Other machine types print as four upper-case hex digits, so 0x01C4 gives "machine type
    // 0x01C4". Thirty-two bytes is more than enough for that.
    char text[32];
    snprintf(text, sizeof text, "machine type 0x%04X", (unsigned)machine);
    return text;
}

std::string NoEffectWarning(const std::string& tag, const std::string& where, uint16_t machine) {
    std::string head = tag + " (" + where + ") has no effect: ";
    if (machine == kMachineI386)
        return head + "setup.exe is a 32-bit program, and 64-bit Windows tells a 32-bit program "
                      "it runs on x86 (WOW64), so on every 5.2 (Server 2003, XP x64, Server "
                      "2003 x64) it asks for s23.tag and never for x64.tag. Use s23.tag for "
                      "those systems";
    // Every machine other than i386 gets the 64-bit text. SetupProblems calls this only when
    // TagNeverAskedFor gave a tag, so the machine is then AMD64.
    return head + "setup.exe is a 64-bit program, which Windows always tells it runs on x64, so "
                  "on 5.2 it asks for x64.tag and never for s23.tag (and it does not start on "
                  "32-bit Windows at all). Use x64.tag, or ship the 32-bit setup.exe";
}
