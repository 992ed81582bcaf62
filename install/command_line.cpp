// Building the children's command lines.
#include "install/command_line.h"

#include "launcher/text.h"

// Adds <dir>\<name> as one argument, quoted when either part holds a space.
static void AddJoinedArg(TextBuf* text, std::string_view dir, std::string_view name) {
    bool quote =
        dir.find(' ') != std::string_view::npos || name.find(' ') != std::string_view::npos;
    if (quote)
        TextAdd(text, "\"");
    TextAdd(text, dir);
    TextAdd(text, "\\");
    TextAdd(text, name);
    if (quote)
        TextAdd(text, "\"");
}

int BuildExtractionCommand(char* out, size_t size, std::string_view sourceDir,
                           std::string_view workDir) {
    TextBuf text;
    TextStart(&text, out, size);
    AddJoinedArg(&text, sourceDir, "unzip.exe");
    TextAdd(&text, " \"");
    TextAdd(&text, sourceDir);
    TextAdd(&text, "\\package.zip\" -d ");
    TextAddArg(&text, workDir);
    return TextEnd(&text);
}

int BuildInstallerCommand(char* out, size_t size, std::string_view workDir, int silent, int msi) {
    TextBuf text;
    TextStart(&text, out, size);
    AddJoinedArg(&text, workDir, "SETUP.EXE");
    if (silent)
        TextAdd(&text, msi ? " /qn REBOOT=ReallySuppress" : " -s -SMS");
    return TextEnd(&text);
}

int BuildScriptPath(char* out, size_t size, std::string_view workDir) {
    TextBuf text;
    TextStart(&text, out, size);
    TextAdd(&text, workDir);
    TextAdd(&text, "\\PostProcess.cmd");
    return TextEnd(&text);
}

int BuildScriptCommand(char* out, size_t size, std::string_view scriptPath) {
    TextBuf text;
    TextStart(&text, out, size);
    TextAddArg(&text, scriptPath);
    return TextEnd(&text);
}
