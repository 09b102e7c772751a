#include "game/battle/BattleEffects.h"

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/String.h"

namespace
{
HashTable<String, EffectHandle>& BattleEffectList()
{
    static HashTable<String, EffectHandle> s_list(MemoryTag::Effect);
    return s_list;
}

// Removes the instance now, or lets it finish; one already finishing is left alone either way.
void EndEffect(const EffectHandle& handle, bool finish)
{
    EffectManager* effects = EffectManager::Get();
    EffectInstanceBase* instance = effects != nullptr ? effects->GetInstance(handle) : nullptr;
    if (instance != nullptr && instance->state != EffectInstanceBase::kFinishing)
        effects->StopEffect(handle, finish);
}
} // namespace

void BattleEffects::Play(const char* key, const EffectHandle& handle)
{
    EffectHandle* entry = BattleEffectList().FindByText(key);
    if (entry == nullptr)
    {
        (void)BattleEffectList().Set(String(key), handle);
        return;
    }
    EndEffect(*entry, false);
    *entry = handle;
}

bool BattleEffects::Stop(const char* key, bool finish)
{
    const EffectHandle* entry = BattleEffectList().FindByText(key);
    if (entry == nullptr)
        return false;
    EndEffect(*entry, finish);
    return BattleEffectList().Remove(String(key));
}

const EffectHandle* BattleEffects::Find(const char* key)
{
    return BattleEffectList().FindByText(key);
}

void BattleEffects::PruneFinished()
{
    HashTable<String, EffectHandle>& list = BattleEffectList();
    EffectManager* effects = EffectManager::Get();
    Array<String> ended(MemoryTag::Effect);
    for (const auto& entry : list)
        if (effects == nullptr || effects->GetInstance(entry.value) == nullptr)
            ended.Add(entry.key);
    for (const String& key : ended)
        (void)list.Remove(key);
}

void BattleEffects::StopAll()
{
    HashTable<String, EffectHandle>& list = BattleEffectList();
    if (EffectManager* effects = EffectManager::Get())
        for (const auto& entry : list)
            if (effects->GetInstance(entry.value) != nullptr)
                effects->StopEffect(entry.value, false);
    list.Clear();
}

u32 BattleEffects::Count()
{
    return BattleEffectList().Count();
}
