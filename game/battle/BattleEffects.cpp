/*
 * Keeps two process-wide collections of effect handles: a table under the script's keys and a list
 * that ties attached effects to their entities. Handles are stored rather than instances, and the
 * effect manager is asked for the instance again before one is stopped or finished. The
 * collections do not know of each other, so an effect may be in both, and stopping it by key
 * leaves its tracked entry for PruneFinished.
 */
#include "game/battle/BattleEffects.h"

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/String.h"

namespace
{
HashTable<String, EffectHandle>& BattleEffectList()
{
    // Built on first use, so it does not depend on the order in which other statics are set up.
    static HashTable<String, EffectHandle> s_list(MemoryTag::Effect);
    return s_list;
}

// Since the entity is matched by address alone, ReleaseAttachedTo has to run before that address
// can belong to another entity.
struct AttachedEffect
{
    EffectHandle handle;
    const Entity* entity = nullptr; // compared, never read
};

Array<AttachedEffect>& AttachedEffects()
{
    static Array<AttachedEffect> s_attached(MemoryTag::Effect);
    return s_attached;
}

// Null without a manager as well as for a vanished instance, so callers with a non-null result may
// use EffectManager::Get() unchecked.
EffectInstanceBase* LiveInstance(const EffectHandle& handle)
{
    EffectManager* effects = EffectManager::Get();
    return effects != nullptr ? effects->GetInstance(handle) : nullptr;
}

// Removes the instance now, or lets it finish; one already finishing is left alone either way.
// A finishing instance keeps its handle until the manager deletes it.
void EndEffect(const EffectHandle& handle, bool finish)
{
    EffectInstanceBase* instance = LiveInstance(handle);
    if (instance == nullptr || instance->state == EffectInstanceBase::kFinishing)
        return;
    if (finish)
        instance->Finish();
    else
        EffectManager::Get()->StopEffect(handle, false);
}
} // namespace

void BattleEffects::TrackAttached(const EffectHandle& handle, const Entity* entity)
{
    if (!handle.IsEmpty() && entity != nullptr)
        AttachedEffects().Add(AttachedEffect{handle, entity});
}

void BattleEffects::ReleaseAttachedTo(const Entity* entity)
{
    Array<AttachedEffect>& attached = AttachedEffects();
    // Backwards, because RemoveAtSwap fills the gap with the last element: with three entries,
    // removing 0 brings in 2, which was already checked.
    for (u32 i = attached.Count(); i-- > 0;)
        if (attached[i].entity == entity)
        {
            // Finishing effects are stopped too, unlike in EndEffect, because they still follow
            // the entity.
            if (LiveInstance(attached[i].handle) != nullptr)
                EffectManager::Get()->StopEffect(attached[i].handle, false);
            attached.RemoveAtSwap(i);
        }
}

void BattleEffects::Finish(const EffectHandle& handle)
{
    EndEffect(handle, true);
}

void BattleEffects::Play(const char* key, const EffectHandle& handle)
{
    EffectHandle* entry = BattleEffectList().FindByText(key);
    if (entry == nullptr)
    {
        (void)BattleEffectList().Set(String(key), handle);
        return;
    }
    // Ended before the handle is overwritten; afterwards the key could no longer reach the old
    // effect.
    EndEffect(*entry, false);
    *entry = handle;
}

bool BattleEffects::Stop(const char* key, bool finish)
{
    const EffectHandle* entry = BattleEffectList().FindByText(key);
    if (entry == nullptr)
        return false;
    // Has to come before Remove, since the entry lies in the table.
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
    // Keys are gathered first, as removing inside the loop would change the table being walked.
    // Without a manager every entry counts as ended.
    Array<String> ended(MemoryTag::Effect);
    for (const auto& entry : list)
        if (effects == nullptr || effects->GetInstance(entry.value) == nullptr)
            ended.Add(entry.key);
    for (const String& key : ended)
        (void)list.Remove(key);
    Array<AttachedEffect>& attached = AttachedEffects();
    for (u32 i = attached.Count(); i-- > 0;)
        if (LiveInstance(attached[i].handle) == nullptr)
            attached.RemoveAtSwap(i);
}

void BattleEffects::StopAll()
{
    HashTable<String, EffectHandle>& list = BattleEffectList();
    if (EffectManager* effects = EffectManager::Get())
        for (const auto& entry : list)
            if (effects->GetInstance(entry.value) != nullptr)
                effects->StopEffect(entry.value, false);
    list.Clear();
    // Looked up afresh, since an effect that was also listed under a key may already be gone.
    for (const AttachedEffect& effect : AttachedEffects())
        if (LiveInstance(effect.handle) != nullptr)
            EffectManager::Get()->StopEffect(effect.handle, false);
    AttachedEffects().Free();
}

u32 BattleEffects::Count()
{
    return BattleEffectList().Count();
}
