#include "terrain/TerrainScene.h"

#include "core/MathUtil.h"
#include "core/Memory.h"
#include "render/SceneFrame.h"
#include "terrain/QuadLevelSet.h"

#include <new>

namespace TerrainScene
{
QuadLevelSet* Create(float size, float heightScale, float centreX, float centreZ, QuadTerrainSource* source)
{
    void* block = Memory::AllocAligned(sizeof(QuadLevelSet), 16, MemoryTag::Terrain);
    if (block == nullptr)
        return nullptr;
    QuadLevelSet* set = new (block) QuadLevelSet(&QuadLevelSet::MakeLevel);
    set->SetSource(source);
    if (!set->Setup(RoundToInt(size), heightScale, 0.0f, centreX - size * 0.5f + 0.5f, centreZ - size * 0.5f + 0.5f))
    {
        Destroy(set);
        return nullptr;
    }
    return set;
}

void Destroy(QuadLevelSet* set)
{
    if (set == nullptr)
        return;
    set->~QuadLevelSet();
    Memory::Free(set);
}

void Gather(SceneFrame& frame, SceneDrawContext& context)
{
    (void)context;
    QuadLevelSet* set = static_cast<QuadLevelSet*>(frame.quadLevelSet);
    if (set == nullptr)
        return;
    set->SetHold(frame.options.renderLayers[8] == 0);
    set->Update(frame);
    set->Gather(nullptr, frame);
}

void Register() { SceneFrame::SetTerrainGather(&Gather); }
} // namespace TerrainScene
