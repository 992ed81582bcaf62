// libFuzzer target: the work directory names and the children's command lines, in small buffers
// and in the launcher's 32,767-character command buffer.
// Each builder writes into a buffer of a fuzzed size followed by guard bytes. Checked against the
// expected text built here with std::string: nothing is written past the size; the output is
// always terminated; the builder returns 1 exactly when the whole expected text fits and every
// path it names fits a path buffer (259 characters), and then the output is that text; when it
// returns 0 the output is empty (a path that does not fit is refused, never cut). The script's
// command is quoted exactly when its path holds a space or a command-interpreter character. For
// paths that Windows accepts (no double quote, no control character), the arguments are also read
// back with the C runtime's rules and must give the paths unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "install/command_line.h"
#include "install/work_dir.h"
#include "launcher/text.h"

static void Check(bool ok) {
    if (!ok)
        abort();
}

static const char kGuard = (char)0xA5;
static const size_t kGuardBytes = 32;

static bool Has(const std::string& s, char c) {
    return s.find(c) != std::string::npos;
}

// A path as one argument: quoted when it holds a space and does not start with a quote, with
// its trailing backslashes doubled inside the quotes.
static std::string ExpectedArg(const std::string& path) {
    if (!Has(path, ' ') || (!path.empty() && path[0] == '"'))
        return path;
    size_t kept = path.find_last_not_of('\\');
    std::string trailing = path.substr(kept == std::string::npos ? 0 : kept + 1);
    return "\"" + path + trailing + "\"";
}

// <dir>\<name> as one argument: quoted when either part holds a space.
static std::string ExpectedJoined(const std::string& dir, const std::string& name) {
    std::string joined = dir + "\\" + name;
    return Has(dir, ' ') || Has(name, ' ') ? "\"" + joined + "\"" : joined;
}

// A path that fits the launcher's path buffers.
static bool PathFits(const std::string& path) {
    return path.size() <= 259;
}

// A path Windows accepts: no double quote and no control character.
static bool WindowsPath(const std::string& path) {
    if (path.empty())
        return false;
    for (char c : path) {
        if (c == '"' || (unsigned char)c < 32)
            return false;
    }
    return true;
}

// The arguments after the program name, split with the C runtime's rules: 2n backslashes before a
// quote give n and the quote toggles quoting; 2n+1 give n and a literal quote; other backslashes
// stay as they are. The program name runs to its closing quote or to the first space.
static std::vector<std::string> SplitArguments(const std::string& line) {
    size_t i = 0;
    if (!line.empty() && line[0] == '"') {
        size_t close = line.find('"', 1);
        i = close == std::string::npos ? line.size() : close + 1;
    } else {
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            i++;
    }
    std::vector<std::string> args;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            i++;
        if (i >= line.size())
            return args;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            size_t slashes = 0;
            while (i < line.size() && line[i] == '\\') {
                slashes++;
                i++;
            }
            if (i < line.size() && line[i] == '"') {
                arg.append(slashes / 2, '\\');
                if (slashes % 2) {
                    arg += '"';
                } else {
                    if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                        arg += '"'; // "" inside quotes: a literal quote
                        i++;
                    } else {
                        quoted = !quoted;
                    }
                }
                i++;
            } else {
                arg.append(slashes, '\\');
                if (slashes == 0 && i < line.size() &&
                    (quoted || (line[i] != ' ' && line[i] != '\t'))) {
                    arg += line[i];
                    i++;
                }
            }
        }
        args.push_back(arg);
    }
}

struct Out {
    std::vector<char> bytes;
    size_t size;
    explicit Out(size_t n) : bytes(n + kGuardBytes, kGuard), size(n) {}
    char* data() { return bytes.data(); }
    std::string Text() const { return std::string(bytes.data()); }
};

// The checks every builder must pass; returns whether the text was produced. `pathsFit` says
// whether every path the text names fits a path buffer (259 characters and the terminator).
static bool CheckBuilt(Out& out, int result, const std::string& expected, bool pathsFit = true) {
    for (size_t i = out.size; i < out.bytes.size(); i++)
        Check(out.bytes[i] == kGuard);
    bool fits = pathsFit && expected.size() + 1 <= out.size;
    Check(result == (fits ? 1 : 0));
    if (out.size == 0)
        return false; // nothing may be written at all (the guard check above covers it)
    Check(memchr(out.data(), '\0', out.size) != nullptr); // terminated within the buffer
    if (!fits) {
        Check(out.bytes[0] == '\0');
        return false;
    }
    Check(memcmp(out.data(), expected.data(), expected.size()) == 0);
    Check(out.bytes[expected.size()] == '\0');
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    int which = in.ConsumeIntegralInRange<int>(0, 6);
    // Small buffers, and the command-line buffer the launcher uses.
    size_t outSize =
        in.ConsumeBool() ? kCommandLineSize : in.ConsumeIntegralInRange<size_t>(0, 700);
    bool silent = in.ConsumeBool();
    bool msi = in.ConsumeBool();
    unsigned attempt = in.ConsumeIntegral<unsigned>();
    if (in.ConsumeBool())
        attempt %= 120; // the launcher's own range, most of the time
    std::string first = in.ConsumeRandomLengthString(600);
    std::string second = in.ConsumeRemainingBytesAsString();
    Out out(outSize);

    switch (which) {
    case 0: { // -d value (wide, two bytes a character) -> named work directory
        std::wstring value;
        for (size_t i = 0; i + 1 < first.size(); i += 2)
            value += (wchar_t)((unsigned char)first[i] | (unsigned char)first[i + 1] << 8);
        // The value without its quotes, cut after its last character other than a space or a
        // dot, unless its last component is "." or "..".
        std::wstring bare;
        for (wchar_t c : value) {
            if (c != L'"')
                bare += c;
        }
        size_t separator = bare.find_last_of(L"\\/:");
        std::wstring last = bare.substr(separator == std::wstring::npos ? 0 : separator + 1);
        if (last != L"." && last != L"..") {
            size_t end = bare.find_last_not_of(L" .");
            bare.resize(end == std::wstring::npos ? 0 : end + 1);
        }
        std::wstring expected = bare.find(L':') != std::wstring::npos ? L"" : L"C:\\";
        expected += bare;
        std::vector<wchar_t> wide(out.size + kGuardBytes, (wchar_t)kGuard);
        int result = NamedWorkDir(wide.data(), out.size, value);
        for (size_t i = out.size; i < wide.size(); i++)
            Check(wide[i] == (wchar_t)kGuard);
        if (bare.empty()) {
            Check(result == kNoNamedDir && (out.size == 0 || wide[0] == L'\0'));
            break;
        }
        bool fits = expected.size() + 1 <= out.size;
        Check(result == (fits ? 1 : 0));
        // Compared whole: a fuzzed value may hold zero characters.
        if (out.size > 0 && !fits)
            Check(wide[0] == L'\0');
        if (fits)
            Check(std::wstring(wide.data(), expected.size()) == expected &&
                  wide[expected.size()] == L'\0');
        break;
    }
    case 1: { // temporary work directory
        std::string expected = first + "QUORVALE";
        if (attempt > 0)
            expected += "." + std::to_string(attempt);
        CheckBuilt(out, TemporaryWorkDir(out.data(), out.size, first, attempt), expected);
        break;
    }
    case 2: { // extraction command: first = source dir, second = work dir
        std::string expected = ExpectedJoined(first, "unzip.exe") + " \"" + first +
                               "\\package.zip\" -d " + ExpectedArg(second);
        bool pathsFit = PathFits(first + "\\package.zip") && PathFits(second);
        if (CheckBuilt(out, BuildExtractionCommand(out.data(), out.size, first, second), expected,
                       pathsFit) &&
            WindowsPath(first) && WindowsPath(second)) {
            std::vector<std::string> args = SplitArguments(out.Text());
            Check(args.size() == 3);
            Check(args[0] == first + "\\package.zip");
            Check(args[1] == "-d");
            Check(args[2] == second);
        }
        break;
    }
    case 3: { // installer command
        std::string expected = ExpectedJoined(first, "SETUP.EXE");
        if (silent)
            expected += msi ? " /qn REBOOT=ReallySuppress" : " -s -SMS";
        CheckBuilt(out, BuildInstallerCommand(out.data(), out.size, first, silent, msi), expected,
                   PathFits(first + "\\SETUP.EXE"));
        break;
    }
    case 4: // script path
        CheckBuilt(out, BuildScriptPath(out.data(), out.size, first), first + "\\PostProcess.cmd",
                   PathFits(first + "\\PostProcess.cmd"));
        break;
    case 5: { // script command
        // Quoted for the command interpreter: a space or one of its special characters.
        bool quote = first.find_first_of(" &()[]{}^=;!'+,`~<>|") != std::string::npos;
        Check(NeedsInterpreterQuotes(first) == (quote ? 1 : 0));
        std::string expected = quote ? "\"" + first + "\"" : first;
        if (CheckBuilt(out, BuildScriptCommand(out.data(), out.size, first), expected,
                       PathFits(first)) &&
            WindowsPath(first) && first.back() != '\\') {
            std::vector<std::string> args = SplitArguments("prog " + out.Text());
            Check(args.size() == 1 && args[0] == first);
        }
        break;
    }
    case 6: { // TextAdd then TextAddArg into one buffer
        TextBuf text;
        TextStart(&text, out.data(), out.size);
        TextAdd(&text, first);
        TextAddArg(&text, second);
        int fits = TextEnd(&text);
        CheckBuilt(out, fits, first + ExpectedArg(second));
        break;
    }
    }
    return 0;
}
