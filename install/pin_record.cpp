// The launcher's pin record, unpinned as built; pkgtool fills it in the program file.
//
// Its own file, so that the code reading it (install/pins.cpp) sees only a declaration: with the
// initialiser in view the compiler would fold `pinned` to the 0 written here and drop the check.
// Constant, so that it lies in .text, which the signature covers, and carries no relocation.
#include "launcher/pins.h"

extern const PinRecord kPinRecord;
__attribute__((used)) const PinRecord kPinRecord = {{SETUP_PIN_MARKER}, 0, {{0}, {0}}};
