#pragma once

#include "core/Types.h"

// The square grid of 16-bit height samples of one terrain tile, row after row. The height of a
// sample is sample / 65535 times the tile's vertical scale. Samples are unsigned everywhere.
struct Heightfield
{
    u16* samples = nullptr;
    u16 side = 0;
    u8 shared = 0; // 1: the process-wide buffer (not owned)

    // The process-wide sample buffer (n x n zeros, tag "Terrain"); false when n x n x 2 does not
    // fit in 32 bits (the out-of-memory callback has run then, and there is no buffer).
    static bool AllocSharedSamples(u32 n);
    static void FreeSharedSamples();
    static u16* GetSharedSamples();
    static u32 GetSharedSide();

    // A height field from a file: side (u32), then side x side samples, all little-endian. An
    // empty file gives the process-wide buffer, or 512 x 512 owned zeros without one. A side of
    // 0 or above 4096, or more samples than the file holds, is refused: logged with the file's
    // name, null.
    static Heightfield* Load(const char* name, const u8* data, u32 size);
    // The file for the samples (the project's tool writes it).
    static void Write(const u16* samples, u32 side, u8* out);
    static u32 FileSize(u32 side) { return 4 + side * side * 2; }
    static void Free(Heightfield* heightfield);
    static u32 MemorySize(const Heightfield* heightfield) { return u32(heightfield->side) * heightfield->side * 2; }
};
