#pragma once

#include "anim/blend/AnimationPriority.h"
#include "anim/data/AnimResource.h"
#include "core/Array.h"
#include "core/Name.h"
#include "core/SortedArray.h"
#include "core/Vector.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class Effect;
struct SimulationData;

// The index of the per-direction arrays of stances and hit reactions.
enum Directions : s32
{
    kDIRECTION_Forward = 0,
    kDIRECTION_Backward = 1,
    kDIRECTION_Left = 2,
    kDIRECTION_Right = 3,
    kDIRECTION_None = 4,
};
constexpr u32 kDirectionCount = 5;

using AnimRef = RsRef<AnimResource>;
// A movement animation with the fraction or distance at which it applies.
using StanceAnimTuple = Tuple<float, AnimRef, no_type, no_type, no_type>;
// An idle: its probability and whether the head tracks while it plays.
using StanceIdleTuple = Tuple<float, AnimRef, bool, no_type, no_type>;

// The animations of one locomotion state of a character, with the overlay, effect, head
// tracking, leg IK and speed overrides that apply while the state lasts. A data resource read
// from text; AttackAnim and DeathAnim have no storage of their own (they stand for the first
// entries of RangedAttackAnims and DeathAnims).
class Stance final : public RTTIObject
{
    QUILL_RTTI(Stance)
public:
    Stance();

    AnimRef GetAttackAnim() const;
    // Replaces the first ranged entry with (1.0, anim), or appends it to an empty list.
    void SetAttackAnim(const AnimRef& anim);
    AnimRef GetDeathAnim() const;
    void SetDeathAnim(const AnimRef& anim);
    // Any of the four movement directions overridden (the None entry is not a direction).
    bool HasGroundSpeedOverride() const;

    // The loaded stance of a handle, requested and waited for when not resident; null for no
    // handle or a failed load.
    static Stance* Get(RsRef<Stance> handle);
    // Where handles resolve; the resource system by default (null restores it).
    static void SetResolver(Stance* (*resolver)(RsRef<Stance> handle));
    // The resource type's manager and the Directions names; once.
    static void RegisterResourceType();
    static void DeclareAttributes(AttributeArray& list);

    AnimRef StartAnim;
    AnimRef EndAnim;
    AnimRef BreatheAnim;
    Array<AnimRef> ForwardAnims;
    Array<AnimRef> BackwardAnims;
    Array<AnimRef> StrafeLeftAnims;
    Array<AnimRef> StrafeRightAnims;
    Array<AnimRef> TurnLeftAnims;
    Array<AnimRef> TurnRightAnims;
    Array<AnimRef> MovingTurnRightAnims;
    Array<AnimRef> MovingTurnLeftAnims;
    AnimRef LoopingTurnAnim;
    Array<StanceAnimTuple> StopAnims;
    Array<StanceIdleTuple> IdleAnims;
    Array<StanceAnimTuple> RangedAttackAnims;
    Array<AnimRef> DeathAnims;
    AnimRef GetUpFromBackAnim;
    AnimRef GetUpFromBellyAnim;
    AnimRef StaggerAnims[kDirectionCount];
    AnimRef FlinchAnims[kDirectionCount];
    AnimRef ClownHonkReactAnim;
    AnimRef FlailBackwardAnim;
    AnimRef FlailBackwardTransitionAnim;
    AnimRef FlailForwardAnim;
    AnimRef FlailForwardTransitionAnim;
    AnimRef BraceAgainstAirAnim;
    AnimRef StunnedAnim;
    AnimRef OverlayAnim;
    Name OverlayJoint;
    AnimationPriority OverlayAnimPriority = kAP_Overlay;
    RsRef<Effect> EffectRef;
    RsRef<SimulationData> SimOverride;
    bool EnableHeadTracking = true;
    bool EnableLegIK = true;
    float GroundSpeedOverrides[kDirectionCount];
    AnimRef JumpAnim;
    Range<float> JumpWindow{0.0f, 1.0f};
    vec3 JumpFinalVelocity;
    vec3 JumpFinalAngularVelocity;
    float BreatheOffset = 1.0f;
    float BreatheScale = 0.15f;
    Name StartEndJoint;
    AnimRef FakeTurnLeftAnim;
    AnimRef FakeTurnRightAnim;
    AnimRef Running180Anim;
};
