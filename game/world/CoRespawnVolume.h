#pragma once

#include "core/EntityRef.h"
#include "game/world/TriggerVolumes.h"

// A player trigger that, when the local player enters it, makes its three points the respawn
// points of the player and of party members 0 and 1 (a point that does not resolve clears that
// one). Simulation thread.
class CoRespawnVolume final : public CoPlayerTrigger
{
    QUILL_RTTI(CoRespawnVolume)
public:
    CoRespawnVolume() = default;

    void NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left) override;

    void SetPoints(Entity* player, Entity* companion0, Entity* companion1)
    {
        EntityRef::FromObject(player, m_playerPoint);
        EntityRef::FromObject(companion0, m_companionPoints[0]);
        EntityRef::FromObject(companion1, m_companionPoints[1]);
    }

    static void DeclareAttributes(AttributeArray& list);

private:
    EntityRef m_playerPoint;
    EntityRef m_companionPoints[2];
};
