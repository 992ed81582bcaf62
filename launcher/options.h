// The launcher's command line: the tail after the program name, and its options. The launcher reads
// the wide command line, the one its caller gave: the narrow one is made from it with "?" and
// look-alikes for what the code page lacks, and a -d folder must be had as it was named.
#pragma once
#include <string_view>

// Returns the command-line tail: the process command line after the program name. A program name
// that begins with a double quote runs up to and including its closing quote (or to the end when
// there is none); an unquoted one up to the first character with a code of 32 or below. Every
// following character with a code from 1 to 32 is skipped.
const wchar_t* CommandLineTail(const wchar_t* commandLine);

// Looks for option `letter` (upper case: 'H', 'S', 'D') by plain substring search for its keys
// "-X", "-x", "/X", "/x", in that order; the first key form that occurs anywhere wins. Returns 1
// when found, else 0. When found and `valueOut` is given, *valueOut is the text right after the
// key up to the first space outside double quotes (quotes toggle and stay part of the value), or
// to the end; it points into `commandLine`. When not found, *valueOut is left untouched.
int FindOption(std::wstring_view commandLine, char letter, std::wstring_view* valueOut);
