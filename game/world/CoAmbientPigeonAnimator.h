#pragma once

#include "core/Vector.h"
#include "reflection/RsRef.h"
#include "sim/CoAmbientAnimator.h"

struct AnimResource;

// An ambient animator for a bird sitting about: it idles at its home point, takes off when the
// first player comes within FlyAwayDistance, stays hidden while the player is about, and lands
// again at the same spot once the player is LandDistance or more away. Distances are compared
// squared. Simulation thread.
class CoAmbientPigeonAnimator final : public CoAmbientAnimator
{
    QUILL_RTTI(CoAmbientPigeonAnimator)
public:
    class BaseState : public CoAmbientAnimator::BaseState
    {
        QUILL_RTTI(BaseState)
    protected:
        CoAmbientPigeonAnimator* Pigeon() const { return GetOwner<CoAmbientPigeonAnimator>(); }
    };

    class Idle final : public BaseState
    {
        QUILL_RTTI(Idle)
    public:
        void OnEnter() override;
        void Tick(float dt) override;
    };

    class FlyAway final : public BaseState
    {
        QUILL_RTTI(FlyAway)
    public:
        void OnEnter() override;
        void Think(float dt) override;
        void OnExit() override;

    private:
        void Hide();
        bool m_hidden = false;
    };

    class Land final : public BaseState
    {
        QUILL_RTTI(Land)
    public:
        void OnEnter() override;
        void Tick(float dt) override;
        void Think(float dt) override;
        // A landing shorter than its countdown shows the bird as it leaves, so it never idles
        // unseen.
        void OnExit() override;

    private:
        s32 m_countdown = 0;
    };

    // Makes the machine with the three states, switches to Idle and takes the entity's world
    // position as the home point.
    void OnEntityReady() override;

    float GetFlyAwayDistance() const { return m_flyAwayDistance; }
    void SetFlyAwayDistance(const float& distance);
    float GetLandDistance() const { return m_landDistance; }
    void SetLandDistance(const float& distance);
    const vec3& GetHomePoint() const { return m_homePoint; }
    void SetFlyAwayAnimation(const RsRef<AnimResource>& anim) { m_flyAwayAnimation = anim; }
    void SetLandAnimation(const RsRef<AnimResource>& anim) { m_landAnimation = anim; }

    static void DeclareAttributes(AttributeArray& list);

private:
    // The squared distance from the home point to the first player; false when there is no
    // player or it has no transform.
    bool PlayerDistanceSquared(float& out) const;
    void ShowMesh(bool shown);
    void PlayOnce(const RsRef<AnimResource>& anim, ComponentState& state);

    RsRef<AnimResource> m_flyAwayAnimation;
    RsRef<AnimResource> m_landAnimation;
    float m_flyAwayDistance = 5.0f;
    float m_flyAwayDistanceSquared = 25.0f;
    float m_landDistance = 10.0f;
    float m_landDistanceSquared = 100.0f;
    vec3 m_homePoint;
};
