#pragma once

#include "core/Types.h"

// Utilities over zero-terminated 8-bit texts. Case mapping is ASCII only.

// Copies at most size - 1 bytes and always terminates (nothing for size 0).
void StrCopy(const char* source, char* target, u32 size);
// Copy with 'A'-'Z' lowered, terminated.
void StrToLower(const char* source, char* target);
bool StrStartsWith(const char* prefix, const char* text);

// Replaces every occurrence of `pattern` in place within a buffer of `size` bytes. Text pushed
// past the buffer by a longer replacement is cut and the buffer stays terminated. True when at
// least one occurrence was found.
bool StrReplaceAll(char* buffer, u32 size, const char* pattern, const char* replacement);

// Skips blanks and control blanks (bytes 9-13, ' '), then reads decimal digits, wrapping on
// overflow, up to the first non-digit. No sign; no digits give 0.
u64 ParseUInt64(const char* text);

// A decimal number with optional sign, fraction and exponent, read from ten significant digits
// (leading zeros are not significant) and rounded to float. `end`, when given, receives the
// position after the number, or `text` when there are no digits (the result is then 0).
float ParseFloat(const char* text, const char** end = nullptr);

namespace Path
{
// Splits at the last '/' or '\\' into the folder before it and the file after it (either output
// may be null; each must hold the whole path). False, with both outputs untouched, when the path
// has no separator.
bool Split(const char* path, char* folder, char* file);
} // namespace Path
