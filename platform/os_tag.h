// Which package tag declares support for a given Windows version.
#pragma once

// The processor architecture that the system-information query reports for x64 (AMD64).
constexpr unsigned kArchitectureAmd64 = 9;

// Returns the tag that a package carries to run on Windows `major`.`minor` with the given
// processor architecture, or nullptr for a version no tag covers (never supported).
const char* TagForVersion(unsigned major, unsigned minor, unsigned architecture);
