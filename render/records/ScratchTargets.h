#pragma once

#include "core/HashTable.h"
#include "core/Types.h"
#include "render/records/Texture.h"

// The 8888 render targets a graphics manager keeps for the cube-map passes, which draw each face
// into the target of its level's size before copying it into the cube: one target a size, made on
// first use by the manager and released by it when it goes.
class ScratchTargets final
{
public:
    // The target of the size of the texture's level `level` (1 x 1 at least); null beyond level
    // 15, for no texture, or when `make(width, height)` refuses it (asked again next time).
    template <class Make>
    Texture* Get(const Texture* texture, u32 level, Make make)
    {
        if (!texture || level >= 16)
            return nullptr;
        const u32 width = (texture->width >> level) > 0 ? u32(texture->width >> level) : 1u;
        const u32 height = (texture->height >> level) > 0 ? u32(texture->height >> level) : 1u;
        const u64 key = (u64(width) << 32) | height;
        if (Texture* const* found = m_targets.Find(key))
            return *found;
        Texture* target = make(width, height);
        if (target)
            m_targets.Set(key, target);
        return target;
    }
    // Hands every target to `release(Texture*&)` and forgets them.
    template <class Release>
    void ReleaseAll(Release release)
    {
        for (const auto& entry : m_targets)
        {
            Texture* target = entry.value;
            release(target);
        }
        m_targets.Clear();
    }

private:
    HashTable<u64, Texture*> m_targets{MemoryTag::Graphics};
};
