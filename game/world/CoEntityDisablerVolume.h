#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "game/world/TriggerVolumes.h"

// Switches the entities with a disabler listener that stand inside it off while no player is
// inside and on when one enters, so that a region's objects only simulate around the player.
// A battle switches every volume's targets off and restores them afterwards (only the volume
// holding the player turns its targets on). Simulation thread.
class CoEntityDisablerVolume final : public CoPlayerTrigger
{
    QUILL_RTTI(CoEntityDisablerVolume)
public:
    CoEntityDisablerVolume() : CoPlayerTrigger(false) {}

    void NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left) override;
    void SetPlayerInside(bool inside);
    void DisableForBattle();
    void RestoreAfterBattle();

    u32 GetTargetCount() const { return m_targets.Count(); }
    bool IsEnabledState() const { return m_enabled; }

private:
    void CollectTargets();
    void SwitchTargets(bool on);

    Array<EntityRef> m_targets;
    bool m_battle = false;
    bool m_playerInside = false;
    bool m_enabled = true;
};
