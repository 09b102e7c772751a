#pragma once

#include "core/Name.h"
#include "core/Quat.h"
#include "reflection/RTTIObject.h"

#include <atomic>

class Entity;
class Skeleton;
struct AnimResource;
struct Rig;

// An action tied to a moment of an animation, placed on a joint (or on the entity when JointName is
// empty). Concrete events belong to the subsystems that define them; playback starts a clone of an
// event it meets.
class AnimEvent : public RTTIObject
{
    QUILL_RTTI(AnimEvent)
public:
    AnimEvent() = default;
    AnimEvent(const AnimEvent& other);

    virtual AnimEvent* Clone() const = 0;
    // True while the event wants further updates.
    virtual bool Update(Skeleton* skeleton, Entity* entity, float dt);
    virtual void Start(Skeleton* skeleton, Entity* entity) = 0;
    virtual void Stop(Skeleton* skeleton);

    enum class JointPlace : u8
    {
        kEntity,  // no JointName, no rig, or a joint the rig lacks at its coarsest level of detail
        kJoint,   // `joint` is set
        kPastRig, // the joint lies past the joints a pose of the rig holds (a rig whose levels
                  // claim more joints than it has): nothing may be read there
    };
    // The joint of JointName in the rig, when it lies within the rig's coarsest level of detail.
    // Resolved joints are cached per rig, so skeletons of different rigs never see each other's
    // answer; the cache is safe to use from several evaluation threads.
    JointPlace ResolveJoint(const Rig* rig, u8& joint) const;
    // Logs, once for this event, that it was not started on a rig it resolved past.
    void ReportPastRig(const Rig* rig, u8 joint) const;
    // Where the event happens in the world: Position and _Orient in the frame of the joint's model
    // transform (brought up to date), then of the skeleton's entity; with no joint (an empty
    // JointName, or one the rig lacks at its coarsest level) in the entity's frame alone.
    Transform GetWorldTransform(Skeleton* skeleton) const;

    // _Orient as Euler angles in degrees.
    Euler GetRotation() const;
    void SetRotation(const Euler& angles);

    Name JointName;
    bool UseTransform = false;
    vec3 Position;
    quat _Orient;
    // On a started copy: the clip that fired it (borrowed; the playing node keeps it loaded).
    const AnimResource* SourceAnim = nullptr;

    static void DeclareAttributes(AttributeArray& list);

private:
    static constexpr u32 kCacheSlots = 4;
    // (rig serial << 8) | joint, 0 for an empty slot.
    mutable std::atomic<u64> m_jointCache[kCacheSlots] = {};
    mutable std::atomic<u32> m_nextSlot{0};
    mutable std::atomic<bool> m_reportedPastRig{false};
};

// A marker event: it does nothing when started.
class AnimEvent_LoopWindow final : public AnimEvent
{
    QUILL_RTTI(AnimEvent_LoopWindow)
public:
    AnimEvent* Clone() const override;
    void Start(Skeleton*, Entity*) override {}
};

// An event at a time of the clip (seconds). The event is owned by the clip or list holding the key.
struct AnimEventKey : Object
{
    QUILL_RECORD(AnimEventKey)
public:
    AnimEvent* Event = nullptr;
    float Time = 0.0f;

    // Frames at 30 a second, counted from 1.
    float GetFrame() const { return Time * 30.0f + 1.0f; }
    void SetFrame(const float& frame) { Time = (frame - 1.0f) / 30.0f; }

    static void DeclareAttributes(AttributeArray& list);
};
