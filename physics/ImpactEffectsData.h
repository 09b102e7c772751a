#pragma once

#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"

struct EffectTable;

// What a physical object plays when it hits something: the effect table and sound, and how hard
// and how often a hit must come to count. Writing the table or the sound through the attributes
// marks the record changed, so that its owner picks them up again.
struct ImpactEffectsData : Object
{
    QUILL_RECORD(ImpactEffectsData)
public:
    RsRef<EffectTable> GetEffects() const { return m_effects; }
    void SetEffects(const RsRef<EffectTable>& effects)
    {
        m_effects = effects;
        changed = true;
    }
    SoundCue GetSound() const { return m_sound; }
    void SetSound(const SoundCue& sound)
    {
        m_sound = sound;
        changed = true;
    }

    float MinImpactSpeed = 0.0f;
    float MinTimeBetweenImpacts = 0.0f;
    float impactState = 0.0f; // the owner's run-time state
    bool changed = false;

private:
    RsRef<EffectTable> m_effects;
    SoundCue m_sound;
};
