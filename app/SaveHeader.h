#pragma once

#include "core/String.h"
#include "core/Types.h"

// The header that leads a saved game's text: the save's title, the level it was made on and the
// format's version, written as two quoted texts and a number, so the level is known before the
// rest of the save is read.
namespace SaveHeader
{
constexpr s32 kVersion = 5;

// The header's text, ready to be followed by the save's records.
String Write(const char* title, const char* level);
// Reads the header at the start of the text. False when it is cut short, malformed or of
// another version; title and level are then empty.
[[nodiscard]] bool Read(const String& text, String& title, String& level);
// The text after the header's line (empty when there is nothing after it).
String Body(const String& text);
} // namespace SaveHeader
