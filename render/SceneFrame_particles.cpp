/*
 * Keeps a frame's own copies of particle data, one per resource handle, through a set of callbacks
 * shared by all frames. The first request for a handle makes the copy in the frame's arena and
 * later requests return it. Clearing runs the destroy callback but leaves the bytes to the arena.
 */
#include "render/SceneFrame.h"

#include "render/RenderResourceCache.h"

namespace
{
SceneFrame::ParticleDataType s_particleDataType;

// The frame's copy of `data` under `handle`; null when the arena is full.
const void* EnterParticleCopy(SceneFrame& frame, u32 handle, const void* data)
{
    void* copy = frame.Alloc(s_particleDataType.size);
    if (!copy)
        return nullptr;
    s_particleDataType.copy(copy, data);
    if (!frame.particleData.Set(handle, copy))
    {
        s_particleDataType.destroy(copy); // the arena keeps the bytes until it is rewound
        return nullptr;
    }
    return copy;
}
} // namespace

// Copies already held are destroyed through whatever callbacks are installed at that time.
void SceneFrame::SetParticleDataType(const ParticleDataType& type)
{
    s_particleDataType = type;
}

const void* SceneFrame::GetParticleData(u32 handle)
{
    if (void* const* found = particleData.Find(handle))
        return *found;
    return GetParticleDataFrom(handle, RenderResource::ResolveLoaded(handle));
}

const void* SceneFrame::GetParticleDataFrom(u32 handle, const void* loaded)
{
    if (void* const* found = particleData.Find(handle))
        return *found;
    // With no type installed there is no way to copy, so the result is null.
    if (!loaded || !s_particleDataType.copy || s_particleDataType.size == 0)
        return nullptr;
    return EnterParticleCopy(*this, handle, loaded);
}

void SceneFrame::StampParticleTextures()
{
    if (!s_particleDataType.textures)
        return;
    for (const auto& entry : particleData)
    {
        // Zeroed so that slots the callback leaves alone are defined; it may fill at most three.
        u32 textures[3] = {};
        s_particleDataType.textures(entry.value, textures);
        for (u32 texture : textures)
            (void)RenderResourceCache::Touch(texture);
    }
}

void SceneFrame::CopyParticleData(SceneFrame& out, const SceneFrame& base)
{
    // Handles already in out keep their copy.
    for (const auto& entry : base.particleData)
        if (!out.particleData.Find(entry.key) && !EnterParticleCopy(out, entry.key, entry.value))
            return; // the arena is full
}

void SceneFrame::ClearParticleData()
{
    if (s_particleDataType.destroy)
        for (const auto& entry : particleData)
            s_particleDataType.destroy(entry.value);
    particleData.Clear();
}
