// The run's modes, the launcher's program path, its title and its message boxes: set by the entry
// point during start-up, read by every part below it.
#pragma once

#include "launcher/sizes.h"

// Set once during start-up, read afterwards.
extern int DebugMode;  // 1 when "debug.tag" lies in the launch directory: diagnostic boxes
extern int SilentMode; // 1 with -s: no copy notice, the installer runs unattended
// The launcher's own program file, named so that narrow calls reach it (its short form where the
// code page cannot spell it). Empty when it could not be read; a look-alike, kept for the debug box
// only, when it has no such name, and the run then stops before anything uses it.
extern char ProgramPath[kPathSize];
// 1 when the process's window station is not visible (a service's, such as a deployment agent
// running as SYSTEM): a box there would wait for an OK nobody can press, so none is shown.
extern int HiddenStation;

// The title of the debug boxes, the failure boxes and the copy notice.
inline constexpr char kTitle[] = "Tolvar Quorvalent";

// A modal message box with no owner window and one OK button; returns when it is dismissed, at
// once where the window station is not visible.
void ShowBox(const char* text, const char* title);
// The same, shown only in debug mode; outside it, its text goes into the log (it is a reason).
// Every box is logged with its title and text, and whether it was shown.
void DebugBox(const char* text, const char* title);
// In debug mode, `text` followed by " (error <error>)" under the launcher's title: `error` is the
// platform's code of the step that failed; 0 (no code) leaves the text as it is.
void DebugBoxCode(const char* text, unsigned long error);
