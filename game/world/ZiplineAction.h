#pragma once

#include "audio/Audio.h"
#include "core/EntityRef.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"
#include "sim/Action.h"

class Entity;
struct AnimResource;

// Carries a rider down a zip line in four phases, each a sub-action that its next think follows:
// the approach to the upper end (with the grab animation), the ramp-up to the line's speed, the
// slide to the lower end (with the ride animation and the line's looping sound), then the
// dismount back on the ground. The rider's physics character is static for the ride. A rider
// without physics or skeleton still goes through every phase.
class ZiplineAction final : public Action
{
    QUILL_RTTI(ZiplineAction)
public:
    static constexpr s32 kGrabLayer = 7;  // kAP_AIAnim
    static constexpr s32 kRideLayer = 21; // kAP_Zipline
    static constexpr const char* kLoopSound = "Characters/Exploration/Zipline_Loop";

    ZiplineAction() = default;
    ZiplineAction(Entity* rider, RsRef<AnimResource> grab, RsRef<AnimResource> ride, RsRef<AnimResource> dismount,
                  const vec3& start, const vec3& end, const quat& lineRotation, float speed, float rampFraction,
                  const float approachWindow[2], float approachTime);

    void OnActivated() override;
    s32 Think(float dt) override;
    void OnDeactivated() override;

    const vec3& GetStartPoint() const { return m_start; }
    const vec3& GetRampPoint() const { return m_rampPoint; }
    float GetSlideTime() const { return m_slideTime; }

private:
    void SetOnGround();
    void StopLoopSound();

    EntityRef m_rider;
    vec3 m_start;
    vec3 m_end;
    vec3 m_rampPoint;
    quat m_lineRotation;
    float m_speed = 0.0f;
    float m_slideTime = 0.0f;
    float m_rampFraction = 0.0f;
    float m_approachWindow[2] = {0.0f, 1.0f};
    float m_approachTime = 0.0f;
    RsRef<AnimResource> m_grab;
    RsRef<AnimResource> m_ride;
    RsRef<AnimResource> m_dismount;
    bool m_approached = false;
    bool m_ramped = false;
    bool m_finished = false;
    SoundHandle m_loopSound;
};
