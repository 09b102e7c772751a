/*
 * Keeps a list of texture ids for each held terrain cell and one render cache reference on every
 * listed id. Hold takes the references; KeepWithin and ReleaseAll give back exactly the ids stored
 * in the entry. The clump is read only in Hold, so releasing does not need it.
 */
#include "terrain/QuadHeldTextures.h"

#include "render/RenderResourceCache.h"
#include "terrain/QuadTerrainSource.h"

namespace
{
bool CellWithin(s32 x, s32 y, const s32 rect[4])
{
    return x >= rect[0] && x < rect[2] && y >= rect[1] && y < rect[3];
}
} // namespace

s32 QuadHeldTextures::Find(s32 x, s32 y) const
{
    for (u32 i = 0; i < m_entries.Count(); ++i)
        if (m_entries[i].x == x && m_entries[i].y == y)
            return s32(i);
    return -1;
}

void QuadHeldTextures::Hold(QuadTerrainSource& source, s32 x, s32 y, const QuadCellClump* clump)
{
    if (clump == nullptr || Find(x, y) >= 0)
        return;
    m_scratch.Resize(0);
    source.CollectTextures(clump, m_scratch);
    // The entry stays even when no texture qualifies, so the cell's clump is not collected again.
    Entry& entry = m_entries[m_entries.Add(Entry())];
    entry.x = x;
    entry.y = y;
    for (u32 texture : m_scratch)
    {
        bool listed = false;
        for (u32 held : entry.textures)
            listed = listed || held == texture;
        // Ids with a clear lowest bit are skipped and repeats stored once: 5, 4, 5 leaves just 5.
        if ((texture & 1u) && !listed)
            entry.textures.Add(texture);
    }
    if (!entry.textures.IsEmpty())
        RenderResourceCache::AddRef(entry.textures.Data(), entry.textures.Count());
}

void QuadHeldTextures::KeepWithin(const s32 window[4], const s32 next[4])
{
    // Going backwards keeps RemoveAt from making the loop skip an entry.
    for (u32 i = m_entries.Count(); i-- > 0;)
    {
        Entry& entry = m_entries[i];
        if (CellWithin(entry.x, entry.y, window) || CellWithin(entry.x, entry.y, next))
            continue;
        if (!entry.textures.IsEmpty())
            RenderResourceCache::Release(entry.textures.Data(), entry.textures.Count());
        m_entries.RemoveAt(i);
    }
}

void QuadHeldTextures::ReleaseAll()
{
    for (Entry& entry : m_entries)
        if (!entry.textures.IsEmpty())
            RenderResourceCache::Release(entry.textures.Data(), entry.textures.Count());
    m_entries.Resize(0);
}
