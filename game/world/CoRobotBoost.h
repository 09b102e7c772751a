#pragma once

#include "core/EntityRef.h"
#include "cutscene/CutsceneManager.h"
#include "game/world/TriggerVolumes.h"
#include "reflection/RsRef.h"
#include "sim/Component.h"

class Cutscene;

// A launch pad for a costume power: when the first player enters the pad's trigger volume while
// holding the power stance, the player turns to the orientation locator's rotation and the
// vignette plays at the player, carrying out the boost. While the stance is held or the vignette
// plays the pad's body is a ghost the player can stand in; otherwise it is solid. Simulation thread.
class CoRobotBoost final : public Component, public ITriggerVolumeListener, public CutsceneManager::CutsceneListener
{
    QUILL_RTTI(CoRobotBoost)
public:
    CoRobotBoost() = default;
    ~CoRobotBoost() override;
    CoRobotBoost(const CoRobotBoost&) = delete;
    CoRobotBoost& operator=(const CoRobotBoost&) = delete;

    void Tick(float dt) override;
    void OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>& entered,
                                const Array<OverlapHit>& left) override;
    void OnCutsceneFinished() override;

    void SetTrigger(Entity* trigger) { EntityRef::FromObject(trigger, m_trigger); }
    Entity* GetTrigger() { return m_trigger.Get(); }
    void SetVignette(const RsRef<Cutscene>& vignette) { m_vignette = vignette; }
    void SetOrientationLocator(Entity* locator) { EntityRef::FromObject(locator, m_orientationLoc); }
    bool IsPlayerInside() const { return m_inside; }
    bool IsPlaying() const { return m_playing; }
    bool IsRegistered() const { return m_registered; }

    // Whether the player holds the stance of its costume power: its player controller's flag by
    // default (a player without controller does not).
    using PowerStanceTest = bool (*)(Entity* player);
    static void SetPowerStanceTest(PowerStanceTest test);
    static void DeclareAttributes(AttributeArray& list);

private:
    static Entity* FirstPlayer();
    CoTriggerVolume* ResolveVolume();
    void StartVignette(Entity* player);

    EntityRef m_trigger;
    RsRef<Cutscene> m_vignette;
    EntityRef m_orientationLoc;
    bool m_inside = false;
    bool m_playing = false;
    bool m_registered = false;
};
