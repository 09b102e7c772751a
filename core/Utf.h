#pragma once

#include "core/Types.h"

// Conversions between UTF-8 and UTF-16. Invalid input is rejected, never repaired: stray or
// missing continuation bytes, overlong forms, encoded surrogates, code points above U+10FFFF
// and unpaired surrogates.

// UTF-16 units that `length` bytes of UTF-8 convert to, or -1 when they are not valid UTF-8.
s32 Utf8ToUtf16Length(const char* text, u32 length);
// Converts `length` bytes already measured valid by Utf8ToUtf16Length; writes no terminator.
void Utf8ToUtf16(const char* text, u32 length, char16_t* out);

// Converts `length` units of UTF-16 into `out` of `size` bytes and terminates it. The number of
// bytes written (without the terminator), or -1 when the text is not valid UTF-16 or does not
// fit; 4 bytes per unit plus one always fit.
s32 Utf16ToUtf8(const char16_t* text, u32 length, char* out, u32 size);
