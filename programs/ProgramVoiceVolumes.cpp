/*
 * Ties watchers to trigger volume components through a list of heap-allocated listeners. Register
 * hands Watch and Unwatch to the voice game as hooks; from then on a watch sits both in s_watches
 * and among its volume's listeners, and Drop takes it out of both before deleting it. Clear swaps
 * the hooks for default ones first, so no new watch arrives through them while the rest are
 * dropped. The list has no lock of its own.
 */
#include "programs/ProgramVoiceVolumes.h"

#include "core/EntityRef.h"
#include "game/characters/CharacterVoiceGame.h"
#include "game/world/TriggerVolumes.h"
#include "reflection/RTTIType.h"
#include "sim/Entity.h"

namespace
{
CoTriggerVolume* FindVolume(Entity* entity)
{
    if (entity == nullptr)
        return nullptr;
    for (Component* component : entity->GetComponents())
        if (auto* volume = DynamicCast<CoTriggerVolume>(component))
            return volume;
    return nullptr;
}

// One watcher on one volume, listening to it in the watcher's stead.
class VolumeWatch final : public ITriggerVolumeListener
{
public:
    VolumeWatch(Entity* volume, IVolumeWatcher* watcher) : m_watcher(watcher) { EntityRef::FromObject(volume, m_volume); }

    void OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>& entered,
                                const Array<OverlapHit>& left) override
    {
        Array<Entity*> arrived;
        // Hits whose entity no longer resolves are left out, so the watcher can be told of a
        // change with an empty array.
        for (OverlapHit hit : entered)
            if (Entity* entity = hit.entity.Get())
                arrived.Add(entity);
        m_watcher->OnVolumeChanged(arrived, !left.IsEmpty(), volume == nullptr || !volume->IsOccupied());
    }

    // The volume's component, or null once its entity is gone.
    CoTriggerVolume* GetVolume() { return FindVolume(m_volume.Get()); }
    bool Watches(Entity* volume, IVolumeWatcher* watcher) { return m_watcher == watcher && m_volume.Get() == volume; }
    bool IsOf(IVolumeWatcher* watcher) const { return m_watcher == watcher; }
    bool VolumeGone() { return m_volume.Get() == nullptr; }

private:
    EntityRef m_volume;
    IVolumeWatcher* m_watcher;
};

Array<VolumeWatch*> s_watches;

void Drop(u32 index)
{
    VolumeWatch* watch = s_watches[index];
    // A volume that still exists must let go of the listener before the delete, or it would keep a
    // dangling pointer.
    if (CoTriggerVolume* volume = watch->GetVolume())
        volume->RemoveListener(watch);
    s_watches.RemoveAt(index);
    delete watch;
}

bool Watch(Entity* volume, IVolumeWatcher* watcher)
{
    // Watches of destroyed volumes are never told anything again.
    for (u32 i = s_watches.Count(); i-- > 0;)
        if (s_watches[i]->VolumeGone())
            Drop(i);
    CoTriggerVolume* trigger = FindVolume(volume);
    if (trigger == nullptr)
        return false;
    // Registering the same pair again keeps the one watch and still reports success.
    for (VolumeWatch* watch : s_watches)
        if (watch->Watches(volume, watcher))
            return true;
    auto* watch = new VolumeWatch(volume, watcher);
    s_watches.Add(watch);
    trigger->AddListener(watch);
    return true;
}

// A null or destroyed volume drops every watch of the watcher whose volume is gone.
void Unwatch(Entity* volume, IVolumeWatcher* watcher)
{
    // This watcher's watches on vanished volumes go too, even when the named volume is alive.
    for (u32 i = s_watches.Count(); i-- > 0;)
        if (s_watches[i]->IsOf(watcher) && (s_watches[i]->Watches(volume, watcher) || s_watches[i]->VolumeGone()))
            Drop(i);
}
} // namespace

void ProgramVoiceVolumes::Register()
{
    CharacterVoiceGame::VolumeHooks hooks;
    hooks.watch = &Watch;
    hooks.unwatch = &Unwatch;
    CharacterVoiceGame::SetVolumeHooks(hooks);
}

void ProgramVoiceVolumes::Clear()
{
    CharacterVoiceGame::SetVolumeHooks(CharacterVoiceGame::VolumeHooks());
    for (u32 i = s_watches.Count(); i-- > 0;)
        Drop(i);
    s_watches.Free();
}

u32 ProgramVoiceVolumes::GetWatchCount() { return s_watches.Count(); }
