#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"
#include "sim/Component.h"
#include "sim/State.h"

struct AnimResource;
class Effect;

// Sent by a power response to its own entity when it added its accomplishment.
class PowerResponseAccomplishmentAddedMessage final : public Message
{
    QUILL_RTTI(PowerResponseAccomplishmentAddedMessage)
public:
    PowerResponseAccomplishmentAddedMessage() = default;
    explicit PowerResponseAccomplishmentAddedMessage(Entity* object) { EntityRef::FromObject(object, Object); }

    EntityRef Object;
};

// A world object that reacts when the player uses the power of one of its costumes near it: on
// the power's activation message, or, when ContinuousCostumePower is set, whenever the power is
// on within the costume's activation distance. It waits, plays its reaction animation, effect and
// sound, drops one of its prototypes once in its life, may add an accomplishment, and then either
// waits for the next power or goes for good (its placement recorded as destroyed). Only Idle
// accepts a reaction. Simulation thread.
class CoPowerResponse final : public Component
{
    QUILL_RTTI(CoPowerResponse)
public:
    class BaseState : public ComponentState
    {
        QUILL_RTTI(BaseState)
    protected:
        CoPowerResponse* Response() const { return GetOwner<CoPowerResponse>(); }
    };

    class Idle final : public BaseState
    {
        QUILL_RTTI(Idle)
    };

    class React final : public BaseState
    {
        QUILL_RTTI(React)
    public:
        void OnEnter() override;
        void Tick(float dt) override;
        void Think(float dt) override;

    private:
        float m_reactCountdown = 0.0f;
        float m_dropCountdown = 0.0f;
        vec3 m_dropOffset;
        bool m_reacted = false;
        bool m_secondStep = false;
        bool m_gone = false;
    };

    static constexpr s32 kAnimLayer = 7; // kAP_AIAnim
    static constexpr float kDropCollectDistance = 20.0f;

    void OnAttached() override;
    void OnMessageReceived(Message& message) override;
    void Tick(float dt) override;

    // Starts a reaction to the costume's power; false unless Idle and the alias is one this
    // object responds to.
    bool TryReact(const Name& costumeAlias);

    bool IsIdle() const;
    bool IsReacting() const;
    bool HasDroppedProto() const { return m_protoDropped; }

    void SetCostumeAliases(const Array<Name>& aliases) { m_costumeAliases = aliases; }
    void SetReactAnim(const RsRef<AnimResource>& anim) { m_reactAnim = anim; }
    void SetDestroyAfterReact(bool destroy) { m_destroyAfterReact = destroy; }
    void SetContinuousCostumePower(bool continuous) { m_continuousCostumePower = continuous; }

    static void DeclareAttributes(AttributeArray& list);

private:
    void ContinuousCheck();
    void PlayReaction(const vec3& position);
    void Drop(const vec3& offset);
    // The accomplishment, then either back to Idle or gone for good.
    void Finish();

    RsRef<AnimResource> m_reactAnim;
    float m_reactStartDelay = 0.0f;
    float m_protoDropStart = 0.5f;
    RsRef<Effect> m_reactEffect;
    SoundCue m_reactSound;
    Array<Name> m_droppingProtoNames;
    vec3 m_droppingProtoOffset;
    bool m_destroyAfterReact = true;
    bool m_fadeOnDestroy = true;
    Array<Name> m_costumeAliases;
    Name m_accomplishmentToAdd;
    bool m_continuousCostumePower = false;
    bool m_protoDropped = false;
};
