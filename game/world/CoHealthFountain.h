#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "game/world/HrAlignToPosAction.h"
#include "reflection/RsRef.h"
#include "sim/CoInteraction.h"
#include "world/EffectManager.h"

struct AnimResource;
class DialogSets;
class Effect;

// A drinking fountain that heals the party: when a member is hurt the party walks to the
// fountain's slots, the water flows, each member plays the healing animation and gets its full
// health back and the game script hears "OnHealthFountainHealed"; a party at full health only
// hears the fountain's line. Every use ends with the autosave. Simulation thread.
class CoHealthFountain final : public CoInteraction
{
    QUILL_RTTI(CoHealthFountain)
public:
    class BaseState;
    class Idle;
    class MoveToFountain;
    class RefreshHealth;
    class SayStuff;

    static constexpr s32 kHealLayer = 21; // kAP_Cinematic

    CoHealthFountain();

    void OnAttached() override;
    void OnComponentAdded(Component* other) override;
    bool CanInteract(Entity* candidate, float distanceSquared, bool forBash) override;
    void OnInteractionRequested() override;
    void OnInteractionBegun() override;
    void OnInteractionEnded(bool flag) override;

    // Every member, the player and each companion of the rules' party, has its maximum health.
    bool IsPartyAtFullHealth() const;

    bool IsIdle() const;
    bool IsMovingToFountain() const;
    bool IsRefreshing() const;
    bool IsSayingStuff() const;
    const Array<AlignSlotInfo>& GetAlignSlots() const { return m_alignSlots; }
    void SetAlignSlots(const Array<AlignSlotInfo>& slots) { m_alignSlots = slots; }
    void SetHealAnim(RsRef<AnimResource> anim) { m_healAnim = anim; }
    void SetWaterEffect(u32 index, const RsRef<Effect>& effect) { m_waterEffects[index] = effect; }
    void SetHealEndEffect(const RsRef<Effect>& effect) { m_healEndEffect = effect; }
    void SetPlayerY(float y, bool isMaximum)
    {
        m_playerY = y;
        m_playerYMax = isMaximum;
    }

    static void DeclareAttributes(AttributeArray& list);

private:
    friend class Idle;
    friend class MoveToFountain;
    friend class RefreshHealth;
    friend class SayStuff;

    void ChangeTo(const char* stateName);
    // The companions' controllers stand still (true) or take over again.
    void SetCompanionsDoNothing(bool doNothing);
    // The healing of one member: its effect, its animation, its water at the fountain and its
    // stances.
    void Refresh(Entity* member, u32 waterIndex);
    void PlayHealAnim(Entity* member);
    void StopWater();
    // The fountain entity's own effect plays while it heals.
    void SetOwnEffectActive(bool active);

    float m_healAnimDelay = 0.1f;
    float m_interactionTime = 2.0f;
    RsRef<Effect> m_healEndEffect;
    RsRef<AnimResource> m_healAnim;
    RsRef<AnimResource> m_walkAnim;
    Array<AlignSlotInfo> m_alignSlots{MemoryTag::Container};
    RsRef<Effect> m_waterEffects[3];
    Name m_drinkAnimationName;
    Name m_thirstyAnimationName;
    RsRef<DialogSets> m_dialogResource;
    Name m_fullHealthSetName;
    float m_playerY = 0.0f;
    bool m_playerYMax = true;
    EffectHandle m_water[3];
};

class CoHealthFountain::BaseState : public CoInteraction::BaseState
{
    QUILL_RTTI(BaseState)
protected:
    CoHealthFountain* Fountain() const { return GetOwner<CoHealthFountain>(); }
};

class CoHealthFountain::Idle final : public CoHealthFountain::BaseState
{
    QUILL_RTTI(Idle)
public:
    void Tick(float dt) override;
};

class CoHealthFountain::MoveToFountain final : public CoHealthFountain::BaseState
{
    QUILL_RTTI(MoveToFountain)
public:
    void OnEnter() override;
    void Think(float dt) override;
};

class CoHealthFountain::RefreshHealth final : public CoHealthFountain::BaseState
{
    QUILL_RTTI(RefreshHealth)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void OnExit() override;

private:
    float m_endTimer = 0.0f;
    float m_firstCompanionTimer = 0.0f;
    float m_secondCompanionTimer = 0.0f;
    bool m_firstCompanionHealed = false;
    bool m_secondCompanionHealed = false;
};

class CoHealthFountain::SayStuff final : public CoHealthFountain::BaseState
{
    QUILL_RTTI(SayStuff)
public:
    void OnEnter() override;
    void Think(float dt) override;
};
