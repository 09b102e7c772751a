#pragma once

#include "core/EntityRef.h"
#include "game/world/TriggerVolumes.h"
#include "sim/GameNotification.h"
#include "sim/MessageListener.h"

// Fires for each entity that enters (and, told to, leaves) a trigger volume: any entity, or only
// the watched one, which a player trigger is then asked to follow. During the callback "Added"
// says whether the entity entered, "Entity" names it and "TriggerEntity" the volume's entity.
// While active it listens to the volume of its trigger entity.
class TriggerVolumeNotification final : public GameNotification, public ITriggerVolumeListener, public MessageListener
{
    QUILL_RTTI(TriggerVolumeNotification)
public:
    TriggerVolumeNotification() = default;
    TriggerVolumeNotification(CoTriggerVolume* volume, Entity* watched, bool onEnter, bool onLeave);
    // Leaves the volume's listeners when still among them.
    ~TriggerVolumeNotification() override;

    void SetActive(bool active) override;
    void OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>& entered,
                                const Array<OverlapHit>& left) override;
    // Any notification from the listener's source ends it.
    void OnListenerNotify(u32 what, void* data) override;

    bool WasAdded() const { return m_added; }

    static void DeclareAttributes(AttributeArray& list);
    // The class and "CreateTriggerVolumeNotification"(trigger entity [, watched entity]).
    static void Register();

private:
    CoTriggerVolume* FindVolume();
    // Fires for each record of the watched entity (any without one) while still active.
    void FireFor(const Array<OverlapHit>& hits);

    EntityRef m_trigger;
    bool m_added = false;
    EntityRef m_entity;
    EntityRef m_triggerEntity;
    EntityRef m_watched;
    bool m_onEnter = true;
    bool m_onLeave = true;
};
