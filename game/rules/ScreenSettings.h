#pragma once

#include "core/Types.h"

// The display mode kept in "screen.dat" in the user folder, read before anything of the profile
// exists. The file is a Lua chunk of assignments; it runs in a state of its own with only the
// base library, an empty environment, no file loading and no precompiled chunks, under an
// instruction budget, so the file can set values and do nothing else.
struct ScreenSettings
{
    bool fullscreen = true;
    s32 width = 0; // 0: the desktop's or the application's default
    s32 height = 0;
    s32 refreshRate = 0;
    bool vsync = true;

    // Sets the values the file assigns and keeps the others; false when the file is missing or
    // unreadable. A chunk that fails to compile or run is logged, and what it set before failing
    // stays.
    bool Read();
    // Replaces the file; a failure is silent.
    void Write() const;

    // The same for a chunk in memory (the file's text); the chunk's name goes into the log.
    void ReadText(const char* text, u32 length, const char* chunkName);
    // The file's text for these values.
    void Format(char* out, u32 size) const;
};
