#pragma once

#include "game/world/TriggerVolumes.h"
#include "physics/CollisionFilter.h"

class TriggerRegion;
struct OverlapHit;
enum TeamType : s32;

// A trigger volume whose occupants are whatever the physics world finds overlapping its shape: a
// ghost region kept at the trigger's pose reports every entity whose collision object passes the
// trigger's collision word (a query layer, a team and a team mode), not only players. The region
// exists while the trigger is attached and has a shape, is rebuilt when the shape changes, and is
// switched on and off with the volume's Active flag. Simulation thread.
class CoPhysicsTrigger final : public CoTriggerVolume
{
    QUILL_RTTI(CoPhysicsTrigger)
public:
    static constexpr u32 kQueryLayerMask = 0x1f;
    static constexpr u32 kTeamModeShift = 15;
    static constexpr u32 kTeamShift = 17;
    // The bits of the word the region keeps: the query layer, the team mode and the team.
    static constexpr u32 kRegionWordMask = 0x1f801f;

    CoPhysicsTrigger() = default;
    ~CoPhysicsTrigger() override;

    void OnAttached() override;
    void OnDetached() override;
    // After the physics step: who entered and who left since the last tick goes to the listeners.
    void Tick(float dt) override;
    bool IsOccupied() const override;
    void OnActiveChanged() override;
    void OnShapeChanged() override;

    // The region's occupants after the last tick (empty without a region).
    const Array<OverlapHit>& GetOccupants() const override;

    u32 GetCollisionWord() const { return m_word; }
    TriggerRegion* GetRegion() const { return m_region; }
    void SetQueryLayer(u32 layer) { SetWordBits(kQueryLayerMask, layer & kQueryLayerMask); }
    void SetTeam(u32 team) { SetWordBits(0xfu << kTeamShift, (team & 0xfu) << kTeamShift); }
    void SetTeamMode(u32 mode) { SetWordBits(3u << kTeamModeShift, (mode & 3u) << kTeamModeShift); }
    void SetAllowOutsideBroadphase(bool allow) { m_allowOutsideBroadphase = allow; }

    static void DeclareAttributes(AttributeArray& list);

private:
    // Replaces the word's bits under the mask; a region takes the new word.
    void SetWordBits(u32 mask, u32 bits);
    void BuildRegion();
    void DestroyRegion();

    CollisionQuery GetQueryLayerAttr() const { return CollisionQuery(m_word & kQueryLayerMask); }
    void SetQueryLayerAttr(const CollisionQuery& layer) { SetQueryLayer(u32(layer)); }
    TeamType GetTeamAttr() const;
    void SetTeamAttr(const TeamType& team);
    TeamCollisionMode GetTeamModeAttr() const { return TeamCollisionMode((m_word >> kTeamModeShift) & 3u); }
    void SetTeamModeAttr(const TeamCollisionMode& mode) { SetTeamMode(u32(mode)); }

    TriggerRegion* m_region = nullptr;
    u32 m_word = kQUERY_Character;
    bool m_allowOutsideBroadphase = false;
    // Set while the trigger gives itself its default shape, which must not rebuild the region.
    bool m_attaching = false;
};
