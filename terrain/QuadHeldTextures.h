#pragma once

#include "core/Array.h"
#include "core/Types.h"

class QuadTerrainSource;
struct QuadCellClump;

// The textures a quad level keeps referenced in the render cache for the cells of its window:
// one entry per cell, made once from the cell's clump, holding one render reference on each
// Texture resource of it until the cell leaves both the committed and the wanted window.
class QuadHeldTextures
{
public:
    QuadHeldTextures() = default;
    ~QuadHeldTextures() { ReleaseAll(); }
    QuadHeldTextures(const QuadHeldTextures&) = delete;
    QuadHeldTextures& operator=(const QuadHeldTextures&) = delete;

    // Makes the cell's entry from the clump's textures unless the cell has one.
    void Hold(QuadTerrainSource& source, s32 x, s32 y, const QuadCellClump* clump);
    // Drops the entries of cells outside both windows (x0, y0, x1, y1; x1 and y1 exclusive).
    void KeepWithin(const s32 window[4], const s32 next[4]);
    void ReleaseAll();

    u32 Count() const { return m_entries.Count(); }

private:
    struct Entry
    {
        s32 x = 0, y = 0;
        Array<u32> textures{MemoryTag::SceneGraph};
    };
    s32 Find(s32 x, s32 y) const;

    Array<Entry> m_entries{MemoryTag::Terrain};
    Array<u32> m_scratch{MemoryTag::Terrain};
};
