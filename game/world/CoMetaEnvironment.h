#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "game/world/CoEnvironmentTrigger.h"
#include "reflection/RsRef.h"
#include "render/SceneGraph.h"
#include "sim/Component.h"

class AttributeModifier;
class AudioEnvironment;
class Climate;

// Makes several environment triggers act as one zone: one set of overrides whose weight is the
// sum (capped at 1) of the local player's weights in the member triggers, so walking from one
// member into an overlapping one does not fade the environment out and in again. It registers
// with its members on its first ticks. Simulation thread.
class CoMetaEnvironment final : public Component, public ITriggerVolumeListener
{
    QUILL_RTTI(CoMetaEnvironment)
public:
    CoMetaEnvironment();
    ~CoMetaEnvironment() override;

    void OnDetached() override;
    void Tick(float dt) override;
    void OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>& entered,
                                const Array<OverlapHit>& left) override;

    Array<EntityRef> GetEnvironmentTriggers() const;
    // Leaves every member registered so far and takes the new list, none of it registered yet.
    void SetEnvironmentTriggers(const Array<EntityRef>& triggers);
    void SetClimateOverride(const RsRef<Climate>& climate) { m_climateOverride = climate; }
    void SetAudioEnvironment(const RsRef<AudioEnvironment>& environment) { m_audioEnvironment = environment; }
    Array<AttributeModifier*>& GetPostModifiers() { return m_postModifiers; }

    const EnvironmentOverrides& GetOverrides() const { return m_overrides; }

    static void DeclareAttributes(AttributeArray& list);

private:
    struct Member
    {
        EntityRef trigger;
        s32 occupants = 0;
        bool registered = false;
    };
    static CoEnvironmentTrigger* TriggerOf(Member& member);
    void Unregister();

    Array<Member> m_members;
    RsRef<Climate> m_climateOverride;
    RsRef<AudioEnvironment> m_audioEnvironment;
    Array<AttributeModifier*> m_postModifiers;
    Array<AttributeModifier*> m_fogModifiers;
    Array<AttributeModifier*> m_perfModifiers;
    EnvironmentOverrides m_overrides;
};
