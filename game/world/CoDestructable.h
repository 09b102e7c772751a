#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"
#include "sim/CoInteraction.h"

struct AnimResource;
class Effect;

// Sent by a breakable object to its own entity when the interaction that destroyed it ends.
class DestructionDoneMessage final : public Message
{
    QUILL_RTTI(DestructionDoneMessage)
public:
    DestructionDoneMessage() = default;
    explicit DestructionDoneMessage(Entity* destructable) { EntityRef::FromObject(destructable, Destructable); }

    EntityRef Destructable;
};

// A breakable prop that the player bashes with the candy pail: the prop plays the reaction
// animation of the player's candy bag, rumbles the pad, plays its poof and sounds and drops one of
// its prototypes, then either goes for good (its level placement recorded as destroyed) or waits
// for the next bash. Simulation thread.
class CoDestructable : public CoInteraction
{
    QUILL_RTTI(CoDestructable)
public:
    class BaseState;
    class Idle;
    class React;

    static constexpr float kHitCooldown = 0.5f;
    static constexpr float kFacingLimit = 120.0f; // degrees off the player's forward direction
    static constexpr float kDropCollectDistance = 20.0f;
    static constexpr s32 kAnimLayer = 7; // kAP_AIAnim

    CoDestructable();

    void OnAttached() override;
    void Tick(float dt) override;
    bool CanInteract(Entity* candidate, float distanceSquared, bool forBash) override;
    bool IsAvailableTo(Entity* candidate, float distanceSquared, bool forBash) override;
    void OnInteractionRequested() override;
    void OnInteractionBegun() override;
    void OnInteractionEnded(bool flag) override;

    bool IsIdle() const;
    bool IsReacting() const;
    bool HasDroppedProto() const { return m_protoDropped; }
    float GetHitCooldownTimer() const { return m_hitCooldownTimer; }

    void SetDestructionAnims(const HashTable<Name, RsRef<AnimResource>>& anims) { m_destructionAnims = anims; }
    void SetDestructionAnimStart(float seconds) { m_destructionAnimStart = seconds; }
    void SetProtoDropStart(float seconds) { m_protoDropStart = seconds; }
    void SetDestructionEffect(const RsRef<Effect>& effect) { m_destructionEffect = effect; }
    void SetDroppingProtoNames(const Array<Name>& names) { m_droppingProtoNames = names; }
    void SetDroppingProtoOffset(const vec3& offset) { m_droppingProtoOffset = offset; }
    void SetDisableOnDestroy(bool disable) { m_disableOnDestroy = disable; }
    void SetFadeOnDestroy(bool fade) { m_fadeOnDestroy = fade; }
    void SetInfiniteProtoDrops(bool infinite) { m_infiniteProtoDrops = infinite; }
    void SetProtoDropped(bool dropped) { m_protoDropped = dropped; }
    void SetControlAfterPailBashAnim(bool control) { m_controlAfterPailBashAnim = control; }

    static void DeclareAttributes(AttributeArray& list);

protected:
    // Spawned at the object's world placement, for its entity.
    void SpawnOnObject(const RsRef<Effect>& effect);
    // The pad of a bashing player shakes; nothing without one.
    static void RumbleBash(Entity* interactor);

    bool m_disableOnDestroy = true;
    bool m_fadeOnDestroy = true;

private:
    friend class React;

    void ChangeTo(const char* stateName);
    // The reaction animation of the interactor's candy bag, queued on the current state.
    void PlayReaction(Entity* interactor);
    void Drop(const vec3& offset);
    // The object goes: its placement is recorded, then it fades out or is queued for destruction,
    // and the interaction ends.
    void Disappear();

    HashTable<Name, RsRef<AnimResource>> m_destructionAnims;
    float m_destructionAnimStart = 0.2f;
    float m_protoDropStart = 0.5f;
    RsRef<Effect> m_destructionEffect;
    SoundCue m_destroySound;
    SoundCue m_destroySound2D;
    Array<Name> m_droppingProtoNames;
    vec3 m_droppingProtoOffset;
    bool m_protoDropped = false;
    bool m_infiniteProtoDrops = false;
    bool m_controlAfterPailBashAnim = true;
    float m_hitCooldownTimer = 0.0f;
    float m_hitCooldown = kHitCooldown;
};

class CoDestructable::BaseState : public CoInteraction::BaseState
{
    QUILL_RTTI(BaseState)
protected:
    CoDestructable* Destructable() const { return GetOwner<CoDestructable>(); }
};

class CoDestructable::Idle final : public CoDestructable::BaseState
{
    QUILL_RTTI(Idle)
};

class CoDestructable::React final : public CoDestructable::BaseState
{
    QUILL_RTTI(React)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void Think(float dt) override;

private:
    float m_animCountdown = 0.0f;
    float m_dropCountdown = 0.0f;
    vec3 m_dropOffset;
    bool m_reacted = false;
    bool m_secondStep = false;
};
