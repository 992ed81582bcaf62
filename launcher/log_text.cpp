// The run log's text: names, time prefixes, cut lines, the words for codes, the tool's output.
#include "launcher/log_text.h"

#include "launcher/exit_codes.h"

// The build passes the project's version (CMakeLists.txt): it is stated there only.
#ifndef SETUP_VERSION
#error "SETUP_VERSION must be defined by the build"
#endif
const char kLauncherVersion[] = SETUP_VERSION;

// Adds `value` in exactly `width` decimal digits, zeros in front (the clock's fields).
static void AddDigits(TextBuf* text, unsigned value, int width) {
    char digits[4];
    for (int at = width - 1; at >= 0; at--) {
        digits[at] = (char)('0' + value % 10);
        value /= 10;
    }
    TextAdd(text, std::string_view(digits, (size_t)width));
}

// Adds the clock's fields from the year to the second, or to the millisecond when `separators`
// has seven: each followed by its separator, '+' for none.
static void AddClock(TextBuf* text, const LogTime& time, const char* separators) {
    for (int i = 0; separators[i] != '\0'; i++) {
        // The day of the week (part 2) is left out.
        AddDigits(text, time.parts[i < 2 ? i : i + 1], i == 0 ? 4 : i == 6 ? 3 : 2);
        if (separators[i] != '+')
            TextAdd(text, std::string_view(separators + i, 1));
    }
}

int LogFileName(char* out, size_t size, const LogTime& time, unsigned long processId,
                unsigned attempt) {
    TextBuf name;
    TextStart(&name, out, size);
    TextAdd(&name, "QUORVALE-");
    AddClock(&name, time, "++-++-");
    TextAddUnsigned(&name, processId);
    if (attempt != 0) {
        TextAdd(&name, "-");
        TextAddUnsigned(&name, attempt);
    }
    TextAdd(&name, ".log");
    return TextEnd(&name);
}

void LogLineStart(TextBuf* line, char* data, const LogTime& time) {
    // Two bytes stay free for the CRLF that LogLineEnd puts after the text.
    TextStart(line, data, kLogLineSize - 2);
    AddClock(line, time, "-- ::. ");
}

void LogAddFormat(TextBuf* line, const char* format, va_list arguments) {
    for (; *format != '\0'; format++) {
        char kind = format[1];
        if (*format != '%' || (kind != 's' && kind != 'e' && kind != 'u')) {
            TextAdd(line, std::string_view(format, 1));
            continue;
        }
        format++;
        if (kind == 'u')
            TextAddUnsigned(line, va_arg(arguments, unsigned long));
        else if (kind == 'e')
            LogAddText(line, va_arg(arguments, const char*));
        else
            TextAdd(line, va_arg(arguments, const char*));
    }
}

void LogAddText(TextBuf* line, const char* text) {
    for (; *text != '\0'; text++) {
        char c = *text;
        if (c == '\n')
            TextAdd(line, "\\n");
        else if (c == '\r')
            TextAdd(line, "\\r");
        else
            TextAdd(line, std::string_view((unsigned char)c < ' ' ? "?" : text, 1));
    }
}

size_t LogLineEnd(TextBuf* line) {
    if (!line->fits) {
        // The buffer is full: its last characters make room for the mark.
        size_t mark = sizeof kLogCutMark - 1;
        for (size_t i = 0; i < mark; i++)
            line->data[line->length - mark + i] = kLogCutMark[i];
    }
    line->data[line->length] = '\r';
    line->data[line->length + 1] = '\n';
    return line->length + 2;
}

const char* ExtractionCodeMeaning(unsigned long exitCode) {
    static const char* const kMeanings[] = {
        "every entry extracted",
        "warnings, every entry extracted",
        "bad command line",
        "the archive cannot be opened or read",
        "bad archive: damaged, truncated or unsupported",
        "entries refused for their names",
        "a folder or file could not be written",
        "out of memory",
    };
    return exitCode < sizeof kMeanings / sizeof kMeanings[0] ? kMeanings[exitCode]
                                                             : "not one of its codes";
}

const char* TreeRemovalMeaning(TreeRemoval removal) {
    return removal == kTreeBusy ? "in use"
                                : "not this account's private folder, or it holds what may not go";
}

void LogAddResult(TextBuf* line, unsigned long exitCode, int fromInstaller) {
    TextAdd(line, "result=");
    TextAddUnsigned(line, exitCode);
    const char* words = " source=installer: the installer's own code";
    if (!fromInstaller) {
        words = " source=launcher";
        if (exitCode == kExitStopped)
            words = " source=launcher: nothing installed";
        else if (exitCode == kExitInstallerRan)
            words = " source=launcher: the installer ran";
        else if (exitCode == kExitInstallFailed)
            words = " source=launcher: the installation failed";
        else if (exitCode == kExitNotSupported)
            words = " source=launcher: Windows version not declared";
    }
    TextAdd(line, words);
}

int OutputTake(OutputLines* lines, char byte) {
    // Counted up to the count's largest value and no further: however much a tool writes, the
    // count never wraps back under the limit.
    if (lines->total != (unsigned long)-1)
        lines->total++;
    if (lines->total > kLogOutputLimit)
        return 0;
    if (byte == '\r')
        return 0;
    size_t last = sizeof lines->line - 1;
    if (byte != '\n') {
        lines->line[lines->length++] = (unsigned char)byte < ' ' && byte != '\t' ? '?' : byte;
        if (lines->length < last)
            return 0;
    }
    return OutputRest(lines);
}

int OutputRest(OutputLines* lines) {
    // The caller writes the line before the next byte comes: it starts the next one afresh.
    lines->line[lines->length] = '\0';
    int any = lines->length != 0;
    lines->length = 0;
    return any;
}
