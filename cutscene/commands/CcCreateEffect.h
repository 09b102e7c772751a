#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "cutscene/CutsceneCommand.h"
#include "reflection/RsRef.h"
#include "world/EffectManager.h"

class ClumpRef;
class Effect;

// What the two effect-spawning commands share: the effect and its place, the content filter of
// the player's gore and profanity options, the preloaded clump, a lifetime counted in timeline
// steps (Duration; 0 for none) and the stop at the end of the cutscene instance unless
// KeepAliveAfterCutscene. Abstract: cutscene data cannot create it.
class CcCreateEffectBase : public CutsceneCommand
{
    QUILL_RTTI(CcCreateEffectBase)
public:
    RsRef<Effect> Effect_;
    vec3 Orientation{0.0f, 0.0f, 0.0f}; // Euler degrees
    bool KeepAliveAfterCutscene = false;
    vec3 Position{0.0f, 0.0f, 0.0f};
    s32 Duration = 0;
    bool HardStop = false;
    bool GoreOnly = false;
    bool NoGoreOnly = false;
    bool NoProfanityOnly = false;

    ~CcCreateEffectBase() override;
    bool Preload(float timeUntilStart, bool blocking) override;
    void Update(float dt) override;
    bool IsDone() override;

    const EffectHandle& GetEffectHandle() const { return m_effect; }

    static void DeclareAttributes(AttributeArray& list);

protected:
    // False when the player's options filter the effect out.
    bool PassesContentFilter() const;
    // Position and Orientation through the cutscene's origin.
    void PlaceThroughOrigin(vec3& position, quat& rotation) const;
    // Spawns the effect in the current cutscene's world; the handle stays empty when the effect
    // is not loaded.
    void Spawn(const vec3& position, const quat& rotation, Entity* owner);

    EffectHandle m_effect;

private:
    s32 m_steps = 0;
    ClumpRef* m_clump = nullptr;
};

// Spawns an effect at a place in the cutscene's frame.
class CcCreateEffect final : public CcCreateEffectBase
{
    QUILL_RTTI(CcCreateEffect)
public:
    static constexpr u32 kOrderKey = 0x4000;

    void Start() override;
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    static void DeclareAttributes(AttributeArray& list);
};

// Spawns an effect relative to an actor and, with Attach, has it follow the actor.
class CcActorCreateEffect final : public CcCreateEffectBase
{
    QUILL_RTTI(CcActorCreateEffect)
public:
    static constexpr u32 kOrderKey = 0x4010;

    Name ActorName;
    bool Attach = true;

    void Start() override;
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    static void DeclareAttributes(AttributeArray& list);
};
