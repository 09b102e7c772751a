#include "game/battle/BattleEffects.h"

#include "core/Array.h"

namespace
{
Array<EffectHandle>& BattleEffectList()
{
    static Array<EffectHandle> s_list(MemoryTag::Effect);
    return s_list;
}
} // namespace

void BattleEffects::Add(const EffectHandle& handle)
{
    if (!handle.IsEmpty())
        BattleEffectList().Add(handle);
}

void BattleEffects::PruneFinished()
{
    Array<EffectHandle>& list = BattleEffectList();
    EffectManager* effects = EffectManager::Get();
    for (u32 i = list.Count(); i-- > 0;)
        if (effects == nullptr || effects->GetInstance(list[i]) == nullptr)
            list.RemoveAt(i);
}

void BattleEffects::StopAll()
{
    Array<EffectHandle>& list = BattleEffectList();
    if (EffectManager* effects = EffectManager::Get())
        for (const EffectHandle& handle : list)
            if (effects->GetInstance(handle) != nullptr)
                effects->StopEffect(handle, false);
    list.Free();
}

u32 BattleEffects::Count()
{
    return BattleEffectList().Count();
}
