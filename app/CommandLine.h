#pragma once

#include "core/Array.h"
#include "core/String.h"

// The process command line as one text, the way the application's parsers read it: the
// program's argv joined by blanks, each argument that holds a blank or a double quote (or is
// empty) wrapped in double quotes, its quotes and backslashes escaped with a backslash, so that
// the quoting parser gives back the arguments as they were.
namespace CommandLine
{
// Main thread, before the application parses its options.
void Set(int argc, const char* const* argv);
// Tests and tools set the text directly.
void SetText(const char* text);
// "" before Set.
const char* Get();

// The base level's split: the text cut to 1023 characters and split at blanks only; quotes
// are ordinary characters.
void SplitAtBlanks(const char* text, Array<String>& words);
// The game levels' split: blanks separate words; a word that starts with a double quote runs
// to the next unescaped double quote (or the end), without the quotes; inside it a backslash
// before a double quote or another backslash stands for that character alone.
void SplitQuoted(const char* text, Array<String>& words);
} // namespace CommandLine
