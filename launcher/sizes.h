// The sizes every part of the launcher works within; pure, so the tools can read them too.
#pragma once
#include <cstddef>

// Every path and command line lives in a buffer of this size (the platform's MAX_PATH).
constexpr size_t kPathSize = 260;
// Room for the longest command line Windows takes: 32,767 characters with the terminator.
constexpr size_t kCommandLineSize = 32767;
