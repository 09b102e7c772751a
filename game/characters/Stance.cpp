/*
 * Gives stances their reflected attribute list, resolves stance handles, and keeps AttackAnim and
 * DeathAnim as views of the first entries of two arrays. RegisterResourceType names the
 * directions, then sets up the type, its descriptor and its registry entry. DeclareAttributes
 * builds the list through the StanceAttr helper: plain members by position, per-direction arrays
 * by position and count, and the two views through their getter and setter. Get passes valid
 * handles to a replaceable resolver, the resource system unless SetResolver chose another.
 */
#include "game/characters/Stance.h"

#include "core/Enum.h"
#include "reflection/TupleAttributeValue.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

QUILL_RTTI_DEFINE(Stance, RTTIObject, MemoryTag::GameRsrc, RTTICreate<Stance>, &Stance::DeclareAttributes, nullptr)

namespace
{
RsObjectManager<Stance> s_stanceManager(MemoryTag::GameRsrc);

// Tests only for the manager, since Get, the one caller of the resolver pointer, has already
// turned invalid handles away.
Stance* ResolveStanceFromResources(RsRef<Stance> handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return nullptr;
    // The cast is unchecked: it relies on the request naming the Stance descriptor, so the two
    // must stay the same type.
    return static_cast<Stance*>(
        rows->Request(handle.GetRow(), &Rs_BuiltinType(RsBuiltinType::Stance), 1000, false, true, false));
}

// Starts at the default and is never null, because SetResolver swaps null for the default; Get
// calls it untested.
Stance* (*s_stanceResolver)(RsRef<Stance>) = &ResolveStanceFromResources;

// Holds the list by reference for the length of one DeclareAttributes call, so it must not outlive
// that list.
struct StanceAttr
{
    AttributeArray& list;

    // T is given by hand and the position is only a number, so a wrong T still compiles:
    // BreatheScale must be declared as float because its member is one. Without help text the
    // description is left as the attribute was constructed.
    template <class T>
    void Member(const char* name, u32 position, const char* help = nullptr)
    {
        Attribute* attribute = new ReferenceAttribute<T>(name, false, position);
        if (help != nullptr)
            attribute->SetDescription(help);
        list.Add(attribute);
    }
    // Declares an array of kDirectionCount slots, one per Directions value including None. The
    // flag must match the member's element type: true for GroundSpeedOverrides, which holds
    // floats, false for the AnimRef arrays.
    void Directional(const char* name, u32 position, const char* help, bool floats)
    {
        // The two branches make different pointer types, so one is cast to the base to give the
        // conditional a common type.
        Attribute* attribute = floats ? static_cast<Attribute*>(new ArrayAttribute<float>(
                                            name, false, position, kDirectionCount, &typeid(Directions)))
                                      : new ArrayAttribute<AnimRef>(name, false, position, kDirectionCount,
                                                                    &typeid(Directions));
        attribute->SetDescription(help);
        list.Add(attribute);
    }
};

#define STANCE_AT(member) QUILL_MEMBER_POSITION(Stance, member)
} // namespace

Stance::Stance()
{
    // An initializer of {-1.0f} would set slot 0 and leave the others at 0, and
    // HasGroundSpeedOverride would then report an override on every new stance. The loop marks all
    // five slots as not overridden.
    for (float& speed : GroundSpeedOverrides)
        speed = -1.0f;
}

void Stance::DeclareAttributes(AttributeArray& list)
{
    StanceAttr a{list};
    a.Member<AnimRef>("StartAnim", STANCE_AT(StartAnim),
                      "An anim to play when starting the stance. Not supported in all stances.");
    a.Member<AnimRef>("EndAnim", STANCE_AT(EndAnim),
                      "An anim to play when ending the stance. Not supported in all stances.");
    a.Member<AnimRef>("BreatheAnim", STANCE_AT(BreatheAnim),
                      "The animation to play while the charcter is standing still, but not playing an idle.");
    a.Member<Array<AnimRef>>("ForwardAnims", STANCE_AT(ForwardAnims),
                             "Forward movement animations. Must be listed in order from slowest to fastest.");
    a.Member<Array<AnimRef>>("BackwardAnims", STANCE_AT(BackwardAnims),
                             "Backward movement animations. Must be listed in order from slowest to fastest.");
    a.Member<Array<AnimRef>>("StrafeLeftAnims", STANCE_AT(StrafeLeftAnims),
                             "Strafe left animations. Must be listed in order from slowest to fastest.");
    a.Member<Array<AnimRef>>("StrafeRightAnims", STANCE_AT(StrafeRightAnims),
                             "Strafe right animations. Must be listed in order from slowest to fastest.");
    a.Member<Array<AnimRef>>("TurnLeftAnims", STANCE_AT(TurnLeftAnims),
                             "Turn left animations. Must be listed in order from slowest to fastest.");
    a.Member<Array<AnimRef>>("TurnRightAnims", STANCE_AT(TurnRightAnims),
                             "Turn right animations. Must be listed in order from slowest to fastest.");
    a.Member<Array<AnimRef>>("MovingTurnRightAnims", STANCE_AT(MovingTurnRightAnims),
                             "Turn right anims to play while moving at different speeds.");
    a.Member<Array<AnimRef>>("MovingTurnLeftAnims", STANCE_AT(MovingTurnLeftAnims),
                             "Turn left anims to play while moving at different speeds.");
    a.Member<AnimRef>("LoopingTurnAnim", STANCE_AT(LoopingTurnAnim), "A looping turn anim for short turns.");
    // The float of this tuple depends on the list: a fraction of the walk or run anim here, a
    // distance in RangedAttackAnims.
    a.Member<Array<StanceAnimTuple>>("StopAnims", STANCE_AT(StopAnims),
                                     "Stopping anims, and the fraction in the walk/run anim to play them");
    a.Member<Array<StanceIdleTuple>>("IdleAnims", STANCE_AT(IdleAnims),
                                     "Idle animations with probability to play and a bool for headtracking");
    // Goes through the accessors because no member backs it: reading gives the anim of
    // RangedAttackAnims[0], and setting also changes what RangedAttackAnims holds.
    Attribute* attack = new AccessorAttribute<AnimRef, Stance>("AttackAnim", false, &Stance::GetAttackAnim,
                                                               &Stance::SetAttackAnim);
    attack->SetDescription("A slot to hold attack anims that don't fit into the melee structure.");
    list.Add(attack);
    a.Member<Array<StanceAnimTuple>>("RangedAttackAnims", STANCE_AT(RangedAttackAnims),
                                     "Ranged Attack anims, and the distance at which to play them");
    Attribute* death =
        new AccessorAttribute<AnimRef, Stance>("DeathAnim", false, &Stance::GetDeathAnim, &Stance::SetDeathAnim);
    death->SetDescription("Anims to play when killed.");
    list.Add(death);
    // Shares entry 0 with DeathAnim above, so setting that name later changes the first anim here
    // and leaves the others.
    a.Member<Array<AnimRef>>("DeathAnims", STANCE_AT(DeathAnims), "Anims to randomly play when killed.");
    a.Member<AnimRef>("GetUpFromBackAnim", STANCE_AT(GetUpFromBackAnim),
                      "The anim to play when getting up from ragdoll and you're on your back.");
    a.Member<AnimRef>("GetUpFromBellyAnim", STANCE_AT(GetUpFromBellyAnim),
                      "The anim to play when getting up from ragdoll and you're on your belly.");
    a.Directional("StaggerAnims", STANCE_AT(StaggerAnims),
                  "The anims to play hit by a staggering attack from different directions.", false);
    a.Directional("FlinchAnims", STANCE_AT(FlinchAnims),
                  "The anims to play hit by a flinching attack from different directions.", false);
    a.Member<AnimRef>("ClownHonkReactAnim", STANCE_AT(ClownHonkReactAnim));
    a.Member<AnimRef>("FlailBackwardAnim", STANCE_AT(FlailBackwardAnim),
                      "The anim to play while flying through the air when hit from the back.");
    a.Member<AnimRef>("FlailBackwardTransitionAnim", STANCE_AT(FlailBackwardTransitionAnim),
                      "The anim to play when you hit the ground while flailing backward.");
    a.Member<AnimRef>("FlailForwardAnim", STANCE_AT(FlailForwardAnim),
                      "The anim to play while flying through the air when hit from the front.");
    a.Member<AnimRef>("FlailForwardTransitionAnim", STANCE_AT(FlailForwardTransitionAnim),
                      "The anim to play when you hit the ground while flailing forwards.");
    a.Member<AnimRef>("BraceAgainstAirAnim", STANCE_AT(BraceAgainstAirAnim),
                      "The anim to play bracing against a strong wind/breath (from the front).");
    a.Member<AnimRef>("StunnedAnim", STANCE_AT(StunnedAnim), "The anim to play when a character is stunned.");
    a.Member<AnimRef>("OverlayAnim", STANCE_AT(OverlayAnim),
                      "An optional animation to play over top of the other locomotion animations.");
    a.Member<Name>("OverlayJoint", STANCE_AT(OverlayJoint), "The joint on which to play the overlay animation.");
    a.Member<AnimationPriority>("OverlayAnimPriority", STANCE_AT(OverlayAnimPriority),
                                "The priority at which to play the overlay animation.");
    a.Member<RsRef<Effect>>("Effect", STANCE_AT(EffectRef), "Effect played while in this stance.");
    a.Member<RsRef<SimulationData>>("SimOverride", STANCE_AT(SimOverride),
                                    "Overrides or adds a CoSimulation in this stance");
    a.Member<bool>("EnableHeadTracking", STANCE_AT(EnableHeadTracking),
                   "Enables or disables head tracking while in this stance.");
    a.Member<bool>("EnableLegIK", STANCE_AT(EnableLegIK), "Enables or disables leg IK while in this stance.");
    a.Directional("GroundSpeedOverrides", STANCE_AT(GroundSpeedOverrides),
                  "Set the movement speed in each direction to override the regular movement speed.", true);
    a.Member<AnimRef>("JumpAnim", STANCE_AT(JumpAnim));
    a.Member<Range<float>>("JumpWindow", STANCE_AT(JumpWindow));
    a.Member<vec3>("JumpFinalVelocity", STANCE_AT(JumpFinalVelocity),
                   "Velocity set on the CoPhysics when jump is finished");
    a.Member<vec3>("JumpFinalAngularVelocity", STANCE_AT(JumpFinalAngularVelocity),
                   "Angular Velocity set on the CoPhysics when jump is finished");
    a.Member<float>("BreatheOffset", STANCE_AT(BreatheOffset));
    a.Member<float>("BreatheScale", STANCE_AT(BreatheScale));
    a.Member<Name>("StartEndJoint", STANCE_AT(StartEndJoint),
                   "The joint on which to play the start and end animations.");
    a.Member<AnimRef>("FakeTurnLeftAnim", STANCE_AT(FakeTurnLeftAnim),
                      "Animation to play while procedurally turning left");
    a.Member<AnimRef>("FakeTurnRightAnim", STANCE_AT(FakeTurnRightAnim),
                      "Animation to play while procedurally turning right");
    a.Member<AnimRef>("Running180Anim", STANCE_AT(Running180Anim));
}

AnimRef Stance::GetAttackAnim() const
{
    // Drops the entry's distance, and an empty list gives a default AnimRef instead of touching
    // entry 0.
    return RangedAttackAnims.Count() != 0 ? RangedAttackAnims[0].second : AnimRef();
}

void Stance::SetAttackAnim(const AnimRef& anim)
{
    StanceAnimTuple entry;
    // The old distance is not kept: with (12.0, A) stored, setting B leaves (1.0, B), and even
    // setting A again turns 12.0 into 1.0. Entries after the first stay as they were.
    entry.first = 1.0f;
    entry.second = anim;
    if (RangedAttackAnims.Count() == 0)
        RangedAttackAnims.Add(entry);
    else
        RangedAttackAnims[0] = entry;
}

AnimRef Stance::GetDeathAnim() const
{
    return DeathAnims.Count() != 0 ? DeathAnims[0] : AnimRef();
}

void Stance::SetDeathAnim(const AnimRef& anim)
{
    // The anim is not checked, so an empty reference on an empty list still brings the count from
    // 0 to 1, and GetDeathAnim then returns that entry.
    if (DeathAnims.Count() == 0)
        DeathAnims.Add(anim);
    else
        DeathAnims[0] = anim;
}

bool Stance::HasGroundSpeedOverride() const
{
    // Compares with the exact marker the constructor stores, so any other value counts, 0.0 and
    // -2.0 included: {-1, -1, 0, -1, 3} is true because of Left, while {-1, -1, -1, -1, 3} is
    // false because slot 4 is not read.
    return GroundSpeedOverrides[kDIRECTION_Forward] != -1.0f || GroundSpeedOverrides[kDIRECTION_Backward] != -1.0f ||
           GroundSpeedOverrides[kDIRECTION_Right] != -1.0f || GroundSpeedOverrides[kDIRECTION_Left] != -1.0f;
}

Stance* Stance::Get(RsRef<Stance> handle)
{
    return handle.IsValid() ? s_stanceResolver(handle) : nullptr;
}

void Stance::SetResolver(Stance* (*resolver)(RsRef<Stance> handle))
{
    s_stanceResolver = resolver != nullptr ? resolver : &ResolveStanceFromResources;
}

void Stance::RegisterResourceType()
{
    // Guards against adding the names and registering the descriptor twice; the flag is set before
    // the work, so a nested call returns at once.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    // All five enumerators are named, as many as kDirectionCount; a new direction needs a line
    // here, a larger count and a look at HasGroundSpeedOverride, which lists its slots by hand.
    Enum::AddValue(typeid(Directions), "kDIRECTION_Forward", kDIRECTION_Forward);
    Enum::AddValue(typeid(Directions), "kDIRECTION_Backward", kDIRECTION_Backward);
    Enum::AddValue(typeid(Directions), "kDIRECTION_Left", kDIRECTION_Left);
    Enum::AddValue(typeid(Directions), "kDIRECTION_Right", kDIRECTION_Right);
    Enum::AddValue(typeid(Directions), "kDIRECTION_None", kDIRECTION_None);
    StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::Stance);
    descriptor.manager = &s_stanceManager;
    descriptor.instanceSize = u32(sizeof(Stance));
    RsHandleWord::BindHandleTypes<Stance>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &Stance::GetAttributes, &RsWriteObject<Stance>,
                                    &RsReadObject<Stance>);
}
#undef STANCE_AT
