/*
 * Turns a terrain tile's height file into samples in memory, writes such files, and keeps one
 * sample buffer that several height fields can use at once. Load picks one of three sources: the
 * file's samples, the shared buffer, or a zeroed block. The shared flag it sets tells Free whether
 * the samples go with the height field. A height field on the shared buffer holds a bare pointer
 * to it, so it must not be read after FreeSharedSamples or another AllocSharedSamples.
 */
#include "physics/Heightfield.h"

#include "core/Log.h"
#include "core/Memory.h"

#include <cstring>

namespace
{
u16* s_sharedSamples = nullptr;
u32 s_sharedSide = 0;
constexpr u32 kDefaultSide = 512;
constexpr u32 kMaxSide = 4096;
} // namespace

bool Heightfield::AllocSharedSamples(u32 n)
{
    // The old buffer goes first, so a refused size leaves none. The size is worked out in 64 bits:
    // n = 46340 needs 4294791200 bytes and passes, 46341 needs 4294976562 and is refused.
    FreeSharedSamples();
    const u64 bytes = u64(n) * n * 2;
    if (bytes > 0xffffffffull)
    {
        if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
        return false;
    }
    s_sharedSamples = static_cast<u16*>(Memory::AllocZeroed(size_t(bytes), MemoryTag::Terrain));
    s_sharedSide = n;
    return true;
}

void Heightfield::FreeSharedSamples()
{
    Memory::SafeFree(s_sharedSamples);
    s_sharedSamples = nullptr;
    s_sharedSide = 0;
}

u16* Heightfield::GetSharedSamples()
{
    return s_sharedSamples;
}

u32 Heightfield::GetSharedSide()
{
    return s_sharedSide;
}

Heightfield* Heightfield::Load(const char* name, const u8* data, u32 size)
{
    u32 side = 0;
    if (size != 0)
    {
        if (size < 4)
        {
            Log::Get().Printf(kLogPhys, kLogError, "%s: height field too short for its side", name);
            return nullptr;
        }
        side = u32(data[0]) | (u32(data[1]) << 8) | (u32(data[2]) << 16) | (u32(data[3]) << 24);
        // The cap protects the u32 arithmetic below: 4096 x 4096 is 16777216, so side * side
        // cannot wrap. A side of 512 needs 524288 bytes after the first four; extra bytes are
        // ignored.
        if (side == 0 || side > kMaxSide || u64(side) * side * 2 > u64(size - 4))
        {
            Log::Get().Printf(kLogPhys, kLogError, "%s: height field side %u refused (file of %u bytes)", name, side,
                              size);
            return nullptr;
        }
    }
    Heightfield* heightfield = static_cast<Heightfield*>(Memory::Alloc(sizeof(Heightfield), MemoryTag::Terrain));
    *heightfield = Heightfield();
    if (side != 0)
    {
        heightfield->samples = static_cast<u16*>(Memory::Alloc(size_t(side) * side * 2, MemoryTag::Terrain));
        const u8* p = data + 4;
        for (u32 i = 0; i < side * side; ++i)
            heightfield->samples[i] = u16(p[2 * i] | (p[2 * i + 1] << 8));
        heightfield->side = u16(side == 65536 ? 0 : side);
        return heightfield;
    }
    if (s_sharedSamples != nullptr)
    {
        heightfield->samples = s_sharedSamples;
        heightfield->side = u16(s_sharedSide);
        heightfield->shared = 1;
        return heightfield;
    }
    heightfield->samples = static_cast<u16*>(Memory::AllocZeroed(kDefaultSide * kDefaultSide * 2, MemoryTag::Terrain));
    heightfield->side = u16(kDefaultSide);
    return heightfield;
}

void Heightfield::Write(const u16* samples, u32 side, u8* out)
{
    for (u32 i = 0; i < 4; ++i)
        out[i] = u8(side >> (8 * i));
    for (u32 i = 0; i < side * side; ++i)
    {
        out[4 + 2 * i] = u8(samples[i]);
        out[5 + 2 * i] = u8(samples[i] >> 8);
    }
}

void Heightfield::Free(Heightfield* heightfield)
{
    if (heightfield == nullptr)
        return;
    if (heightfield->shared == 0)
        Memory::SafeFree(heightfield->samples);
    Memory::Free(heightfield);
}
