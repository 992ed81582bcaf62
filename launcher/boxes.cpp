// The modes and message boxes every part of the launcher shares; each box also goes into the log.
#include <windows.h>

#include "launcher/boxes.h"
#include "launcher/log.h"
#include "launcher/text.h"

int DebugMode;
int SilentMode;
char ProgramPath[kPathSize];
int HiddenStation;

// Logs a box, or a debug box's text outside debug mode: the reasons for a stop are in the log
// whether or not anyone asked for boxes.
static void LogBox(const char* what, const char* text, const char* title) {
    Log("%s: \"%e\": %e", what, title, text);
}

void ShowBox(const char* text, const char* title) {
    // Written first: a box nobody closes still has its line.
    LogBox(HiddenStation ? "box not shown (window station not visible)" : "box shown", text, title);
    if (!HiddenStation)
        MessageBoxA(NULL, text, title, MB_OK);
}

void DebugBox(const char* text, const char* title) {
    if (DebugMode)
        ShowBox(text, title);
    else
        LogBox("debug box not shown (not in debug mode)", text, title);
}

void DebugBoxCode(const char* text, unsigned long error) {
    char shown[160];
    TextBuf message;
    TextStart(&message, shown, sizeof shown);
    TextAdd(&message, text);
    if (error != 0) {
        TextAdd(&message, " (error ");
        TextAddUnsigned(&message, error);
        TextAdd(&message, ")");
    }
    // Too long to add the code: the text alone, whole.
    DebugBox(TextEnd(&message) ? shown : text, kTitle);
}
