#pragma once

#include "core/Name.h"
#include "reflection/RsRef.h"
#include "sim/Component.h"
#include "world/EffectManager.h"

class Effect;

// Marks an entity that a costume ability of the player can pick as its target. While the player
// wears the matching costume (any costume when CostumeAlias is empty) the entity shows its
// targetable effect; while an ability holds it, its targeted effect. A hidden entity shows no
// targetable effect until it is unhidden. Simulation thread.
class CoAbilityTarget final : public Component
{
    QUILL_RTTI(CoAbilityTarget)
public:
    ~CoAbilityTarget() override;

    void OnMessageReceived(Message& message) override;

    // With show false the targetable effect finishes; otherwise it starts when it is not playing,
    // the entity is not hidden and the costume (the first player's when the alias is empty)
    // matches. A costume that does not match never stops an effect that plays.
    void UpdateTargetableEffect(bool show, const Name& costumeAlias);
    // Shows the targeted effect in place of the targetable one; nothing without a targeted effect.
    void OnTargeted();
    void OnUntargeted();

    // The player's costume changed: every target of the first world shows its targetable effect
    // when the costume matches.
    static void UpdateAllTargetableEffects(const Name& costumeAlias);
    // The nearest target in the player's world whose CostumeAlias is the costume, within its
    // TargetableRange and within reach of the player; null for none.
    static Entity* FindNearest(Entity* player, const Name& costumeAlias, float reach);
    // The hooks through which the player's controller reaches the targets; once at start-up.
    static void RegisterHooks();

    const Name& GetCostumeAlias() const { return m_costumeAlias; }
    void SetCostumeAlias(const Name& alias) { m_costumeAlias = alias; }
    float GetTargetableRange() const { return m_targetableRange; }
    void SetTargetableEffect(const RsRef<Effect>& effect) { m_targetableEffect = effect; }
    void SetTargetedEffect(const RsRef<Effect>& effect) { m_targetedEffect = effect; }
    const EffectHandle& GetTargetableInstance() const { return m_targetableInstance; }
    const EffectHandle& GetTargetedInstance() const { return m_targetedInstance; }
    bool IsHidden() const { return m_hidden; }

    static void DeclareAttributes(AttributeArray& list);

private:
    static bool IsAlive(const EffectHandle& handle);
    static void Stop(EffectHandle& handle, bool graceful);
    EffectHandle Spawn(const RsRef<Effect>& effect);

    RsRef<Effect> m_targetableEffect;
    RsRef<Effect> m_targetedEffect;
    Name m_costumeAlias;
    float m_targetableRange = 10.0f;
    EffectHandle m_targetableInstance;
    EffectHandle m_targetedInstance;
    bool m_hidden = false;
};
