/*
 * Owns the playing effect instances, from the factory call that makes them to their deletion in
 * Update or ClearAll. A handle slot, a place in m_live and a use count per effect are tracked
 * separately, because a stopped effect loses its handle at once but stays in m_live until its
 * Update reports that it is done. The first use of an effect acquires its meshes and the last
 * release lets them go. The factory and time factor are file statics, so they outlast the manager.
 */
#include "world/EffectManager.h"

#include <new>

namespace
{
EffectManager* s_effectManager = nullptr;
EffectInstanceFactory s_effectFactory;
float s_effectTimeFactor = 1.0f;
} // namespace

float EffectManager::GetTimeFactor()
{
    return s_effectTimeFactor;
}

void EffectManager::SetTimeFactor(float factor)
{
    s_effectTimeFactor = factor;
}

void EffectManager::Create()
{
    if (!s_effectManager)
        s_effectManager = new EffectManager();
}

void EffectManager::Destroy()
{
    if (!s_effectManager)
        return;
    // Runs while Get still returns the manager, so code called during the release can reach it.
    s_effectManager->ClearAll();
    delete s_effectManager;
    s_effectManager = nullptr;
}

EffectManager* EffectManager::Get()
{
    return s_effectManager;
}

void EffectManager::SetFactory(const EffectInstanceFactory& factory)
{
    s_effectFactory = factory;
}

bool EffectManager::IsEffectReady(RsHandle effect)
{
    if (!effect.IsValid())
        return false;
    // Without an isReady callback each valid effect counts as ready, and SpawnEffect finds out
    // whether an instance can be made.
    return s_effectFactory.isReady == nullptr || s_effectFactory.isReady(effect);
}

bool EffectManager::RequestEffect(RsHandle effect, u32 priority)
{
    if (!effect.IsValid())
        return false;
    return s_effectFactory.request != nullptr ? s_effectFactory.request(effect, priority) : IsEffectReady(effect);
}

// Deletes without releasing; the use counts and meshes are settled by ClearAll, which Destroy
// calls first.
EffectManager::~EffectManager()
{
    for (EffectInstanceBase* instance : m_live)
        delete instance;
}

s32 EffectManager::GetUseCount(RsHandle effect) const
{
    const s32* count = m_useCounts.Find(effect.GetWord());
    return count ? *count : 0;
}

EffectHandle EffectManager::SpawnEffect(const EffectSpawn& spawn)
{
    if (m_clearing || !s_effectFactory.create)
        return {};
    EffectInstanceBase* instance = s_effectFactory.create(spawn);
    if (!instance)
        return {};
    s32* uses = m_useCounts.FindOrInsert(spawn.effect.GetWord(), 0);
    // Read before the increment and kept in a local, since Start may spawn further effects and
    // change the table that uses points into.
    const bool first = *uses == 0;
    ++*uses;
    const FreeListArray<EffectInstanceBase>::Handle slot = m_handles.Add(instance);
    // Set before Start, so the instance already knows its handle and effect when it begins.
    instance->handle = {instance, s32(slot.index), slot.generation};
    instance->effect = spawn.effect;
    if (spawn.start)
        instance->Start();
    m_live.Add(instance);
    if (first && s_effectFactory.acquireMeshes)
        s_effectFactory.acquireMeshes(spawn.effect);
    return instance->handle;
}

EffectInstanceBase* EffectManager::GetInstance(const EffectHandle& handle) const
{
    if (handle.index < 0)
        return nullptr;
    const FreeListArray<EffectInstanceBase>::Handle slot{const_cast<FreeListArray<EffectInstanceBase>*>(&m_handles),
                                                         u32(handle.index), handle.serial};
    return m_handles.Resolve(slot);
}

void EffectManager::FreeHandle(const EffectHandle& handle)
{
    if (handle.index < 0)
        return;
    m_handles.Remove({&m_handles, u32(handle.index), handle.serial});
}

// Neither way deletes the instance: it stays in m_live until Update returns true for it, and a
// graceful stop keeps its use count until then.
void EffectManager::StopEffect(const EffectHandle& handle, bool graceful)
{
    EffectInstanceBase* instance = GetInstance(handle);
    if (!instance)
        return;
    FreeHandle(handle);
    if (graceful)
        instance->Finish();
    else if (instance->state != EffectInstanceBase::kReleased)
        ReleaseInstance(*instance);
}

void EffectManager::MoveInstance(const quat& rotation, const vec3& position, EffectInstanceBase& instance)
{
    instance.position = position;
    instance.rotation = rotation;
    ++instance.requestedStamp;
}

void EffectManager::ReleaseInstance(EffectInstanceBase& instance)
{
    // After StopEffect the handle is already stale and resolves to null, so the slot is not freed
    // a second time.
    if (GetInstance(instance.handle) == &instance)
        FreeHandle(instance.handle);
    s32* uses = m_useCounts.Find(instance.effect.GetWord());
    // With two instances of an effect, the first release takes the count from 2 to 1 and keeps the
    // meshes; the second reaches 0, drops the entry and releases them.
    if (uses && --*uses == 0)
    {
        m_useCounts.Remove(instance.effect.GetWord());
        if (s_effectFactory.releaseMeshes)
            s_effectFactory.releaseMeshes(instance.effect);
    }
    instance.Release();
}

void EffectManager::DeleteInstance(EffectInstanceBase* instance)
{
    // An instance stopped at once was released earlier; releasing it again would lower the use
    // count twice.
    if (instance->state != EffectInstanceBase::kReleased)
        ReleaseInstance(*instance);
    delete instance;
}

void EffectManager::Update(float dt)
{
    Array<EffectInstanceBase*> taken(MemoryTag::Effect);
    // The loop walks its own array while SpawnEffect appends to m_live. With three instances, one
    // finishing and one spawning another, m_live ends with three, and the new one gets its first
    // update next tick.
    taken.Swap(m_live);
    m_live.Reserve(taken.Count());
    for (EffectInstanceBase* instance : taken)
    {
        if (instance->Update(dt))
            DeleteInstance(instance);
        else
            m_live.Add(instance);
    }
}

void EffectManager::ClearAll()
{
    m_clearing = true;
    Array<EffectInstanceBase*> taken(MemoryTag::Effect);
    taken.Swap(m_live);
    // All instances are released before any is deleted, so a Release that touches another instance
    // still finds it in memory.
    for (EffectInstanceBase* instance : taken)
        if (instance->state != EffectInstanceBase::kReleased)
            ReleaseInstance(*instance);
    for (EffectInstanceBase* instance : taken)
        delete instance;
    m_clearing = false;
}
