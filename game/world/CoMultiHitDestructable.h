#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "game/characters/Outfit.h"
#include "game/world/CoDestructable.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"

// One step of a multi-hit object: how many bashes it takes, what each of them plays and drops,
// and the outfit the object wears from then on.
struct DestructableState : Object
{
    QUILL_RECORD(DestructableState)

    RsRef<Effect> DestructionEffect;
    SoundCue ReactSound;
    Array<Name> DroppingProtoNames{MemoryTag::Container};
    u32 DroppingProtoAmount = 1;
    float DestructionAnimStart = 0.2f;
    float ProtoDropStart = 0.5f;
    RsRef<Outfit> DestructionOutfit;
    u32 RequiredPailBashes = 1;
    float SetOutfitStart = 0.0f;

    static void DeclareAttributes(AttributeArray& list);
};

// A prop that takes several pail bashes and changes its outfit step by step. After the last step
// it keeps its final outfit, refuses further bashes and is a quest accomplishment of the rules
// under its entity name, so a reloaded level shows it finished. Reflected with CoInteraction as
// its parent: none of the single-hit object's attributes are its own. Simulation thread.
class CoMultiHitDestructable final : public CoDestructable
{
    QUILL_RTTI(CoMultiHitDestructable)
public:
    class BaseState;
    class Idle;
    class React;

    static constexpr float kOutfitTurn = 90.0f; // degrees added to the basher's heading
    static constexpr u32 kGroundWord = 21;

    CoMultiHitDestructable() = default;

    void OnAttached() override;
    void Tick(float dt) override;
    bool CanInteract(Entity* candidate, float distanceSquared, bool forBash) override;
    bool IsAvailableTo(Entity* candidate, float distanceSquared, bool forBash) override;
    void OnInteractionBegun() override;
    void OnInteractionEnded(bool flag) override;

    bool IsIdle() const;
    bool IsReacting() const;
    bool IsFinished() const { return m_finished; }
    s32 GetCurrentStep() const { return m_currentStep; }
    s32 GetBashCount() const { return m_bashCount; }
    float GetEndInteractionCountdown() const { return m_endInteractionCountdown; }

    static void DeclareAttributes(AttributeArray& list);

private:
    friend class React;

    void ChangeTo(const char* stateName);
    // The outfit of the step, unless the object wears it already; false without an outfit
    // component.
    bool ApplyOutfit(const DestructableState& step);
    void Drop(const DestructableState& step);
    void Finish();
    // The interactor gets control back and the interaction ends, once the countdown is out.
    void EndInteractionWhenDue();

    Array<DestructableState> m_destructableStates{MemoryTag::Container};
    Array<RsRef<AnimResource>> m_reactAnims{MemoryTag::Container};
    float m_endInteractionTime = 0.5f;
    float m_droppingProtoOffsetMin = 0.0f;
    float m_droppingProtoOffsetMax = 0.0f;
    s32 m_currentStep = 0;
    s32 m_bashCount = 0;
    float m_endInteractionCountdown = 0.0f;
    bool m_finished = false;
};

class CoMultiHitDestructable::BaseState : public CoInteraction::BaseState
{
    QUILL_RTTI(BaseState)
protected:
    CoMultiHitDestructable* Prop() const { return GetOwner<CoMultiHitDestructable>(); }
};

class CoMultiHitDestructable::Idle final : public CoMultiHitDestructable::BaseState
{
    QUILL_RTTI(Idle)
};

class CoMultiHitDestructable::React final : public CoMultiHitDestructable::BaseState
{
    QUILL_RTTI(React)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void OnExit() override;

private:
    DestructableState m_step;
    float m_animCountdown = 0.0f;
    float m_dropCountdown = 0.0f;
    float m_outfitCountdown = 0.0f;
    bool m_reacted = false;
    bool m_dropped = false;
    bool m_outfitSet = false;
};
