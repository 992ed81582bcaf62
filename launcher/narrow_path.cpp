// Narrow forms of wide paths, checked to name the same file.
#include "launcher/narrow_path.h"

#include <windows.h>

#include "launcher/faults.h"
#include "launcher/sizes.h"

// Converted without flags, a character the code page lacks becomes "?" (nothing with it can be
// opened) or a look-alike ("best fit": "Łódź" becomes "Lódz", another folder), so only a round
// trip that gives back every character shows that the narrow form is the same name.
// WC_NO_BEST_FIT_CHARS would tell it directly, but NT 4.0 does not have it.
static int ExactNarrow(char* out, size_t size, const wchar_t* wide) {
    wchar_t back[kPathSize];
    if (WideCharToMultiByte(CP_ACP, 0, wide, -1, out, (int)size, NULL, NULL) <= 0 ||
        MultiByteToWideChar(CP_ACP, 0, out, -1, back, kPathSize) <= 0)
        return 0;
    for (size_t i = 0; back[i] == wide[i]; i++) {
        if (wide[i] == L'\0')
            return 1;
    }
    return 0;
}

int NarrowPathOf(char* out, size_t size, const wchar_t* wide) {
    if (ExactNarrow(out, size, wide))
        return 1;
    // The test build can stand for a volume where short names are turned off.
    wchar_t shortPath[kPathSize];
    DWORD n = FaultPlanted("no-short-names") ? 0 : GetShortPathNameW(wide, shortPath, kPathSize);
    if (n == 0 || n >= kPathSize || !ExactNarrow(out, size, shortPath)) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}
