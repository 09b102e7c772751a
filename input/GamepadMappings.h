#pragma once

#include "core/Types.h"

// The lines of a game-pad mapping file that are offered to SDL. Configuration files cut comments
// from the first '#' and trim blanks, tabs and line ends; the platform client's key-value files
// take the text after the quoted "SDL_GamepadBind" key without its quotes, and offer every other
// non-empty line whole (SDL refuses what is no mapping). Lines are split and trimmed within the
// given bytes; the callback receives a zero-terminated copy of each line to offer.
namespace GamepadMappings
{
using LineCallback = bool (*)(const char* line, void* context); // whether SDL accepted the line

// Answers how many offered lines the callback accepted.
u32 ForEachLine(const char* data, u32 size, bool platformClient, LineCallback callback, void* context);

// The header written into a new user mapping file (510 bytes, no terminating zero).
const char* GetUserFileHeader();
u32 GetUserFileHeaderSize();
} // namespace GamepadMappings
