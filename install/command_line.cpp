// Building the children's command lines.
#include "install/command_line.h"

#include "launcher/sizes.h"
#include "launcher/tag_names.h"
#include "launcher/text.h"

// 1 when <dir>\<name> fits a path buffer with its terminator.
static int JoinedPathFits(std::string_view dir, std::string_view name) {
    return dir.size() + 1 + name.size() < kPathSize;
}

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

// Empties `out` and returns 0: for a command whose paths do not fit.
static int Refuse(char* out, size_t size) {
    if (size > 0)
        out[0] = '\0';
    return 0;
}

int BuildExtractionCommand(char* out, size_t size, std::string_view sourceDir,
                           std::string_view workDir) {
    if (!JoinedPathFits(sourceDir, "unzip.exe") || !JoinedPathFits(sourceDir, "package.zip") ||
        workDir.size() >= kPathSize)
        return Refuse(out, size);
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
    if (!JoinedPathFits(workDir, "SETUP.EXE"))
        return Refuse(out, size);
    TextBuf text;
    TextStart(&text, out, size);
    AddJoinedArg(&text, workDir, "SETUP.EXE");
    if (silent) {
        TextAdd(&text, " ");
        TextAdd(&text, msi ? kMsiSilentSwitches : kSilentSwitches);
    }
    return TextEnd(&text);
}

int BuildScriptPath(char* out, size_t size, std::string_view workDir) {
    if (!JoinedPathFits(workDir, "PostProcess.cmd"))
        return Refuse(out, size);
    return JoinPath(out, size, workDir, "PostProcess.cmd");
}

int NeedsInterpreterQuotes(std::string_view path) {
    return path.find_first_of(" &()[]{}^=;!'+,`~<>|") != std::string_view::npos;
}

int BuildScriptCommand(char* out, size_t size, std::string_view scriptPath) {
    if (scriptPath.size() >= kPathSize)
        return Refuse(out, size);
    // The interpreter keeps everything between the quotes as one name; no backslash rule applies.
    int quote = NeedsInterpreterQuotes(scriptPath);
    TextBuf text;
    TextStart(&text, out, size);
    if (quote)
        TextAdd(&text, "\"");
    TextAdd(&text, scriptPath);
    if (quote)
        TextAdd(&text, "\"");
    return TextEnd(&text);
}
