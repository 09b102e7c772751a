#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Quat.h"
#include "sim/Component.h"

// The abstract base of the components that move and turn an entity. Whoever decides where to go
// (navigation, movement actions, controllers, scripts) writes the desired movement vector and
// focus entries; the concrete class reads them each tick and moves and turns the body.
// Simulation thread; SetMoveVector, SetMovement, GetMaxSpeed and SetFocusDirection are also called
// by the asynchronous navigation pass for its own entity's component only.
class CoLocomotion : public Component
{
    QUILL_RTTI(CoLocomotion)
public:
    // The channels a focus entry takes part in.
    enum FocusChannel : s32
    {
        kFocusChannelLook = 1,
        kFocusChannelHead = 2,
        kFocusChannelBody = 4,
    };
    // The priority of the focus entries scripts set.
    static constexpr s32 kScriptFocusPriority = 9;
    // What a focus entry faces.
    enum FocusKind : s32
    {
        kFocusForward = 0,   // the body's own forward direction
        kFocusMovement = 1,  // the movement direction
        kFocusPoint = 2,     // a world point
        kFocusDirection = 3, // a fixed direction
        kFocusEntity = 4,    // an entity, with an offset in its frame
    };
    struct FocusEntry
    {
        s32 kind = kFocusForward;
        EntityRef target;
        vec3 vector;
        s32 priority = 0;
        s32 channels = 0;
        u8 active = 0;
    };

    explicit CoLocomotion(float maxAngularVelocity);
    ~CoLocomotion() override;

    virtual void StopMoving() { SetMoveVector(vec3()); }
    // The top speed times SpeedScaler times scale.
    virtual float GetMaxSpeed(float scale) const = 0;
    virtual float GetMaxSpeedForTurn(float cosine) const
    {
        (void)cosine;
        return GetMaxSpeed(1.0f);
    }
    virtual void Reserved() {}
    // The character locomotion plays its surface effects here: the foot's joint index, the foot's
    // world position and the step's strength.
    virtual void OnFootstep(s32 joint, const vec3& position, float strength)
    {
        (void)joint;
        (void)position;
        (void)strength;
    }
    // An animation's footstep event: the foot's world position and whether the step plays the
    // surface's effect and its sound. Nothing in the base.
    virtual void OnFootstep(const vec3& position, bool playEffect, bool playSound)
    {
        (void)position;
        (void)playEffect;
        (void)playSound;
    }
    // The kind used for a channel without a winning entry.
    virtual s32 GetDefaultFocusKind(s32 channel) const
    {
        (void)channel;
        return kFocusForward;
    }

    // A vector of squared length 1 or more is scaled to length 1.
    void SetMoveVector(const vec3& v);
    // The direction (normalised) times speed / GetMaxSpeed(1); not limited to length 1.
    void SetMovement(const vec3& direction, float speed);
    const vec3& GetMoveVector() const { return m_moveVector; }
    // The speed from which the body can brake to endSpeed within distance.
    float GetApproachSpeed(float distance, float endSpeed, float multiplier) const;

    // A handle of -1 allocates a slot and is written back. No target faces forward, the own
    // entity faces the movement, any other entity faces that entity plus the offset.
    void SetFocus(s32& handle, Entity* target, s32 channels, s32 priority, const vec3& offset);
    void SetFocusDirection(s32& handle, const vec3& direction, s32 priority);
    // Clears the entry's active flag; a handle outside the list does nothing.
    void ReleaseFocus(s32 handle);
    // The head and eyes follow the entity through an entry of their own (the look and head
    // channels at the scripts' priority); null releases it, leaving the look to other entries.
    void SetHeadTrackTarget(Entity* target);
    s32 AllocFocusSlot();
    // Recomputes the winning entry of each channel: the strictly highest priority above -1 among
    // the active entries of that channel, the lowest index on a tie.
    void SelectFocus();
    // Unit direction toward the channel's focus (horizontal for the body channel).
    vec3 GetFocusDirection(s32 channel);
    vec3 GetFocusPoint();
    // Turns the rotation toward the body channel's focus by at most MaxAngularVelocity * dt
    // degrees; false (rotation unchanged) when there is nothing to turn.
    bool TurnTowardFocus(float& angle, float dt, quat& rotation);
    // The request is kept unclamped; SpeedScaler is the request clamped to its bounds.
    void AdjustSpeedScale(float delta);

    // The winning entry's index of channel 1, 2 or 4; -1 for none.
    s32 GetFocusSelection(s32 channel) const;
    const Array<FocusEntry>& GetFocusEntries() const { return m_focusEntries; }
    float GetMaxAngularVelocity() const { return m_maxAngularVelocity; }
    void SetMaxAngularVelocity(float degreesPerSecond) { m_maxAngularVelocity = degreesPerSecond; }
    float GetSpeedScaler() const { return m_speedScaler; }
    float GetSpeedScaleRequest() const { return m_speedScaleRequest; }
    float GetDecelerationMultiplier() const { return m_decelerationMultiplier; }
    float GetCurveDecelerationMultiplier() const { return m_curveDecelerationMultiplier; }

    // The locomotion of an entity, or null.
    static CoLocomotion* Find(const Entity* entity);
    // The acceleration limit of an entity's physics (negative for braking; 0 without physics),
    // answered by the physics layer once it registers.
    static void SetAccelerationLimitQuery(float (*query)(const Entity* entity));
    // The "game" functions SetFocus, ReleaseFocus, GetLocomotionSpeedScaler and
    // AdjustLocomotionSpeedScaler. Once; later calls do nothing.
    static void RegisterScriptFunctions();
    static void DeclareAttributes(AttributeArray& list);

protected:
    vec3 m_moveVector;
    float m_maxAngularVelocity;
    float m_speedScaleMin = 0.25f;
    float m_speedScaleMax = 1.25f;
    float m_speedScaleRequest = 1.0f;
    float m_speedScaler = 1.0f;
    float m_decelerationMultiplier = 1.0f;
    float m_curveDecelerationMultiplier = 1.0f;
    s32 m_focusSelection[3] = {-1, -1, -1};
    s32 m_headTrackFocus = -1;
    Array<FocusEntry> m_focusEntries;

private:
    static s32 ChannelSlot(s32 channel);
    vec3 BodyForward() const;
    vec3 OwnPosition() const;
};
