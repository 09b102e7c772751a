/*
 * Runs a prop through a list of destruction steps, one pail bash at a time. A begun interaction
 * forces the React state: its OnEnter copies the current step and counts the bash, its Tick times
 * the animation, outfit, drop and release of the interactor, and its OnExit does whatever is still
 * owed. The component's Tick covers what lies outside a reaction: the rest of the interaction
 * countdown and the quest record that marks the prop finished. m_currentStep runs from 0 to the
 * number of steps, and reaching that number means no step is left.
 */
#include "game/world/CoMultiHitDestructable.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "audio/Audio.h"
#include "core/Quat.h"
#include "core/Random.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoOutfit.h"
#include "game/rules/QuillRules.h"
#include "game/world/WorldObjectStates.h"
#include "physics/PhysicsAttributes.h"
#include "physics/PhysicsWorld.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "sim/StateMachine.h"

QUILL_RECORD_DEFINE(DestructableState, &DestructableState::DeclareAttributes)
QUILL_RTTI_DEFINE(CoMultiHitDestructable, CoInteraction, MemoryTag::Object, RTTICreate<CoMultiHitDestructable>,
                  &CoMultiHitDestructable::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoMultiHitDestructable::BaseState, CoInteraction::BaseState, MemoryTag::Entity, nullptr, nullptr,
                  nullptr)
QUILL_RTTI_DEFINE(CoMultiHitDestructable::Idle, CoMultiHitDestructable::BaseState, MemoryTag::Entity,
                  RTTICreate<CoMultiHitDestructable::Idle>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoMultiHitDestructable::React, CoMultiHitDestructable::BaseState, MemoryTag::Entity,
                  RTTICreate<CoMultiHitDestructable::React>, nullptr, nullptr)

namespace
{
// The strings given to ChangeTo have to match these names, as a state is forced by its interned
// name.
const char* const kMultiHitStates[] = {"CoMultiHitDestructable::Idle", "CoMultiHitDestructable::React"};

// Min + (Max - Min) x u / 2^32: a value in [Min, Max).
float OffsetBetween(float low, float high, u32 u)
{
    // With low -0.5, high 0.5 and u = 2^30 the result is -0.5 + 1 x 0.25 = -0.25. A double holds
    // any u exactly, which a float with its 24-bit significand cannot. Equal bounds give that
    // bound whatever u is.
    return float(double(low) + double(high - low) * double(u) / 4294967296.0);
}
} // namespace

void DestructableState::DeclareAttributes(AttributeArray& list)
{
#define STEP_AT(member) QUILL_MEMBER_POSITION(DestructableState, member)
    using PhysicsAttributes::AddMember;
    AddMember<u32>(list, "RequiredPailBashes", STEP_AT(RequiredPailBashes),
                   "Number of required pail bashes before going to the next state.");
    AddMember<float>(list, "DestructionAnimStart", STEP_AT(DestructionAnimStart),
                     "How long to wait before starting the destruction anim reaction on the object");
    AddMember<float>(list, "ProtoDropStart", STEP_AT(ProtoDropStart), "How long to wait before dropping the proto.");
    AddMember<RsRef<Effect>>(list, "DestructionEffect", STEP_AT(DestructionEffect),
                             "The POOF that plays when the object disappears.");
    AddMember<SoundCue>(list, "ReactSound", STEP_AT(ReactSound), "Sound to play when object is hit");
    AddMember<Array<Name>>(list, "DroppingProtoNames", STEP_AT(DroppingProtoNames),
                           "Prototype to drop when the object gets destroyed (such as candy)");
    AddMember<u32>(list, "DroppingProtoAmount", STEP_AT(DroppingProtoAmount), "Number of Protos to drop.");
    AddMember<RsRef<Outfit>>(list, "DestructionOutfit", STEP_AT(DestructionOutfit));
    AddMember<float>(list, "SetOutfitStart", STEP_AT(SetOutfitStart), "How long to wait before setting the outfit.");
#undef STEP_AT
}

void CoMultiHitDestructable::DeclareAttributes(AttributeArray& list)
{
#define MULTIHIT_AT(member) QUILL_MEMBER_POSITION(CoMultiHitDestructable, member)
    using PhysicsAttributes::AddMember;
    AddMember<Array<DestructableState>>(list, "DestructableStates", MULTIHIT_AT(m_destructableStates),
                                        "Info for each destruction state");
    AddMember<Array<RsRef<AnimResource>>>(list, "ReactAnims", MULTIHIT_AT(m_reactAnims),
                                          "Anim to play on the object after it has been hit");
    AddMember<float>(list, "EndInteractionTime", MULTIHIT_AT(m_endInteractionTime),
                     "When to end the interaction after starting it.");
    AddMember<float>(list, "DroppingProtoOffsetMin", MULTIHIT_AT(m_droppingProtoOffsetMin),
                     "Offset where the proto can drop.");
    AddMember<float>(list, "DroppingProtoOffsetMax", MULTIHIT_AT(m_droppingProtoOffsetMax),
                     "Offset where the proto can drop.");
    // This member and the next are inherited. The reflected parent is CoInteraction rather than
    // the C++ base CoDestructable, so they are listed here to be attributes of this type.
    AddMember<bool>(list, "bDisableOnDestroy", MULTIHIT_AT(m_disableOnDestroy),
                    "Should this object be hittable multiple times.");
    AddMember<bool>(list, "bFadeOnDestroy", MULTIHIT_AT(m_fadeOnDestroy),
                    "Fade this object out when it's done animating.");
#undef MULTIHIT_AT
}

void CoMultiHitDestructable::OnAttached()
{
    // The states are set up first, so that ChangeTo has an Idle state to force.
    WorldObjectStates::Ensure(*this, kMultiHitStates);
    ChangeTo("CoMultiHitDestructable::Idle");
}

void CoMultiHitDestructable::ChangeTo(const char* stateName)
{
    WorldObjectStates::Force(*this, Name::Intern(stateName));
}

bool CoMultiHitDestructable::IsIdle() const
{
    return WorldObjectStates::IsIn(*this, Idle::StaticType());
}

bool CoMultiHitDestructable::IsReacting() const
{
    return WorldObjectStates::IsIn(*this, React::StaticType());
}

void CoMultiHitDestructable::Tick(float dt)
{
    // The reaction counts the end of the interaction down while it runs. A reaction that ended
    // first (its animation was short, or the object has no skeleton to play one) leaves the rest to
    // this tick, so the bash still ends on time and the next one is not refused for good.
    if (!IsReacting() && m_endInteractionCountdown > 0.0f)
    {
        // The IsReacting test keeps this from counting alongside React::Tick, which takes dt off
        // the same countdown.
        m_endInteractionCountdown -= dt;
        EndInteractionWhenDue();
    }
    const QuillRules* rules = QuillRules::GetCurrentQuill();
    // An accomplishment stored under the entity's name finishes the object without a bash: it
    // takes the last step's outfit, drops nothing and sends no DestructionDoneMessage. m_finished
    // keeps this from repeating on later ticks.
    if (!m_finished && rules != nullptr && GetOwner() != nullptr &&
        rules->HasQuestAccomplishment(GetOwner()->GetName()))
        Finish();
}

void CoMultiHitDestructable::EndInteractionWhenDue()
{
    // React::Tick goes on calling this after the countdown has run out; without an interactor
    // there is nothing left to end.
    if (m_endInteractionCountdown > 0.0f || GetInteractor() == nullptr)
        return;
    ReleaseInteractor();
    EndInteraction();
}

bool CoMultiHitDestructable::CanInteract(Entity* candidate, float distanceSquared, bool forBash)
{
    // An empty step list refuses from the start, since 0 >= 0. A positive countdown means the
    // previous bash is still under way, so the next one has to wait until it is out.
    if (m_currentStep >= s32(m_destructableStates.Count()) || m_endInteractionCountdown > 0.0f)
        return false;
    return CoInteraction::CanInteract(candidate, distanceSquared, forBash);
}

bool CoMultiHitDestructable::IsAvailableTo(Entity* candidate, float distanceSquared, bool forBash)
{
    return CanInteract(candidate, distanceSquared, forBash);
}

void CoMultiHitDestructable::OnInteractionBegun()
{
    // Passing through Idle makes a reaction that is still running exit first. Its OnExit then
    // delivers the drop and outfit it still owes before the new reaction overwrites the copied
    // step and the flags.
    ChangeTo("CoMultiHitDestructable::Idle");
    ChangeTo("CoMultiHitDestructable::React");
}

// Nothing is done here because a reaction may outlast its interaction; it ends through its own
// Tick or through the next bash.
void CoMultiHitDestructable::OnInteractionEnded(bool flag)
{
    (void)flag;
}

bool CoMultiHitDestructable::ApplyOutfit(const DestructableState& step)
{
    CoOutfit* outfit = CoOutfit::Find(GetOwner());
    if (outfit == nullptr)
        return false;
    // The same outfit can be asked for repeatedly, as when OnExit applies the last step's and
    // Finish then asks for it again; the comparison filters out such repeats.
    if (!(step.DestructionOutfit == outfit->GetOutfit()))
        outfit->SetOutfit(step.DestructionOutfit, false);
    return true;
}

void CoMultiHitDestructable::Drop(const DestructableState& step)
{
    Entity* owner = GetOwner();
    CoTransform* transform = owner != nullptr ? owner->GetTransform() : nullptr;
    // Leaving on an empty name list also keeps the modulo below from dividing by zero.
    if (transform == nullptr || step.DroppingProtoNames.IsEmpty())
        return;
    const vec3 position = transform->GetWorldPosition();
    const quat rotation = transform->GetWorldRotation();
    RandomGenerator& random = Component::GetRandomGenerator(this);
    SimulationManager* simulation = SimulationManager::Get();
    SimWorld* mainWorld = simulation != nullptr ? simulation->GetWorld(0) : nullptr;
    PhysicsWorld* physics = mainWorld != nullptr ? static_cast<PhysicsWorld*>(mainWorld->GetPhysicsWorld()) : nullptr;
    for (u32 i = 0; i < step.DroppingProtoAmount; ++i)
    {
        // Names are drawn independently, so one may come up several times. A name without a
        // prototype uses up its turn: with an amount of 3 and one failed lookup, two creations are
        // attempted.
        const u32 pick = random.NextUInt32() % step.DroppingProtoNames.Count();
        RTTIPrototype* prototype = RTTIPrototype::FindByName(step.DroppingProtoNames[pick]);
        if (prototype == nullptr)
            continue;
        const float a = OffsetBetween(m_droppingProtoOffsetMin, m_droppingProtoOffsetMax, random.NextUInt32());
        const float b = OffsetBetween(m_droppingProtoOffsetMin, m_droppingProtoOffsetMax, random.NextUInt32());
        // The offsets run along the world's x and z, not the object's own axes, and with both
        // bounds at their default 0 the drop lands on the object's position. Without a physics
        // world the height stays the owner's.
        vec3 at(position.x + b, position.y, position.z + a);
        if (physics != nullptr)
            (void)physics->GetGroundHeight(at, at.y, false, kGroundWord);
        (void)Prototype::CreateEntity(owner->GetWorld(), prototype, owner->GetDomain(), true, at, rotation, 1.0f);
    }
}

void CoMultiHitDestructable::Finish()
{
    // The last entry gives the final look whatever m_currentStep is, since an object finished from
    // the quest record may not have taken a single bash in this session.
    if (!m_destructableStates.IsEmpty())
        (void)ApplyOutfit(m_destructableStates[m_destructableStates.Count() - 1]);
    SetDisableInteraction(true);
    QuillRules* rules = QuillRules::GetCurrentQuill();
    // When Tick is the caller the name is already on record, so it is added only after a last
    // bash.
    if (rules != nullptr && GetOwner() != nullptr && !rules->HasQuestAccomplishment(GetOwner()->GetName()))
        rules->AddQuestAccomplishment(GetOwner()->GetName());
    m_finished = true;
}

void CoMultiHitDestructable::React::OnEnter()
{
    CoMultiHitDestructable* prop = Prop();
    // A bash begun by force after the last step counts for nothing.
    const bool counts = prop->m_currentStep < s32(prop->m_destructableStates.Count());
    // Taken as a copy because m_currentStep may move on below while this reaction still has to
    // play out the step it began with. A bash that does not count gets a default step, whose empty
    // name list makes Drop do nothing.
    m_step = counts ? prop->m_destructableStates[u32(prop->m_currentStep)] : DestructableState();
    m_dropped = false;
    m_outfitSet = false;
    // CanInteract reads this countdown, so at the default 0.5 further bashes are refused until
    // that much time has been counted off.
    prop->m_endInteractionCountdown = prop->m_endInteractionTime;
    m_animCountdown = m_step.DestructionAnimStart;
    m_outfitCountdown = m_step.SetOutfitStart;
    m_dropCountdown = m_step.ProtoDropStart;
    m_reacted = false;
    if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(prop->GetInteractor()))
        (void)controller->PlayPailSwing();
    if (CoTransform* transform = prop->GetOwner()->GetTransform();
        transform != nullptr && !m_step.ReactSound.GetName().IsEmpty())
        (void)Audio::PlaySound3D(m_step.ReactSound, -1, transform->GetWorldPosition(), false, nullptr);
    if (!counts)
        return;
    // With RequiredPailBashes at 3 the count goes 1, 2, 3, and the third bash advances the step
    // and resets the count. A value of 0 acts like 1, since the count is raised before the
    // comparison. Drop and outfit belong to the reaction, so the first two bashes bring them as
    // well.
    if (u32(++prop->m_bashCount) >= m_step.RequiredPailBashes)
    {
        ++prop->m_currentStep;
        prop->m_bashCount = 0;
    }
}

void CoMultiHitDestructable::React::Tick(float dt)
{
    CoMultiHitDestructable* prop = Prop();
    Entity* owner = prop->GetOwner();
    m_animCountdown -= dt;
    m_dropCountdown -= dt;
    prop->m_endInteractionCountdown -= dt;
    prop->EndInteractionWhenDue();
    if (!m_outfitSet)
    {
        m_outfitCountdown -= dt;
        if (m_outfitCountdown <= 0.0f)
        {
            // Without an outfit component this stays false, and the block, turn included, runs
            // again on the next tick.
            m_outfitSet = prop->ApplyOutfit(m_step);
            Entity* interactor = prop->GetInteractor();
            CoTransform* from = interactor != nullptr ? interactor->GetTransform() : nullptr;
            if (CoTransform* transform = owner->GetTransform(); from != nullptr && transform != nullptr)
            {
                // A basher heading of 30 degrees turns the object to 120, and the other two angles
                // are taken over unchanged. If the interactor is already gone when the outfit
                // falls due, the object keeps its rotation.
                Euler heading = quat::ToEuler(from->GetWorldRotation());
                heading.y += kOutfitTurn;
                transform->SetWorldRotation(Euler::ToQuat(heading));
            }
        }
    }
    if (CoSkeleton* skeleton = owner->GetComponent<CoSkeleton>())
    {
        BlendStack* stack = skeleton->GetRootBlendStack();
        if (!m_reacted && m_animCountdown <= 0.0f)
        {
            // Set before the clip is looked up, so a missing clip is not requested again. With
            // nothing on the layer, the next tick then ends the reaction.
            m_reacted = true;
            if (!prop->m_reactAnims.IsEmpty())
            {
                const u32 pick = Component::GetRandomGenerator(prop).NextUInt32() % prop->m_reactAnims.Count();
                const RsRef<AnimResource>& anim = prop->m_reactAnims[pick];
                Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
                AnimResource* clip =
                    anim.IsValid() && rows != nullptr && stack != nullptr
                        ? static_cast<AnimResource*>(rows->Request(
                              anim.GetRow(), &Rs_BuiltinType(RsBuiltinType::AnimResource), 1000, false, true, false))
                        : nullptr;
                if (clip != nullptr)
                    stack->AddBlendNode(kAnimLayer, new BlendNode_Control(clip, false, Name(), 0, false), 0.1f, 0.1f,
                                        -1.0f);
            }
            // Neither call depends on a clip having been found, but both sit inside the skeleton
            // test, so a reaction without a skeleton reaches neither.
            RumbleBash(prop->GetInteractor());
            prop->SpawnOnObject(m_step.DestructionEffect);
        }
        else if (m_reacted)
        {
            // A layer that is still blending out its previous node counts as playing, so the
            // reaction waits for that too. The layer count is tested first because GetLayer is
            // given a fixed index that may not exist yet.
            const bool playing = stack != nullptr && stack->GetLayerCount() > u32(kAnimLayer) &&
                                 !(stack->GetLayer(u32(kAnimLayer)).active.IsEmpty() &&
                                   stack->GetLayer(u32(kAnimLayer)).previous.IsEmpty());
            if (!playing)
            {
                prop->ChangeTo("CoMultiHitDestructable::Idle");
                // OnExit has by now made up for a drop or outfit that was not yet due, so the rest
                // of the tick must not run for this finished reaction.
                return;
            }
        }
    }
    if (!m_dropped && m_dropCountdown <= 0.0f)
    {
        // Raised before the drop so that OnExit does not drop a second time.
        m_dropped = true;
        prop->Drop(m_step);
    }
    // Without a skeleton a reaction lasts until the next bash, which the finished steps refuse:
    // the last reaction ends once it has dropped and its bash is over, so the object finishes.
    const bool lastStep = prop->m_currentStep >= s32(prop->m_destructableStates.Count());
    // At the defaults the drop and the end of the interaction both fall due at 0.5, so an object
    // without a skeleton goes back to Idle on that tick.
    if (lastStep && owner->GetComponent<CoSkeleton>() == nullptr && m_dropped && prop->GetInteractor() == nullptr)
        prop->ChangeTo("CoMultiHitDestructable::Idle");
}

void CoMultiHitDestructable::React::OnExit()
{
    CoMultiHitDestructable* prop = Prop();
    // Leaving early does not cost the drop: with ProtoDropStart at 0.5 and a reaction that is over
    // after 0.3, it happens here.
    if (!m_dropped)
    {
        m_dropped = true;
        prop->Drop(m_step);
    }
    if (!m_outfitSet)
        m_outfitSet = prop->ApplyOutfit(m_step);
    // OnEnter has already raised m_currentStep, so this holds when the reaction to the last
    // required bash ends. Finish sets m_finished before the message goes out: a receiver finds the
    // object finished, and a later forced reaction sends no second message.
    if (prop->m_currentStep >= s32(prop->m_destructableStates.Count()) && !prop->m_finished)
    {
        prop->Finish();
        if (Entity* owner = prop->GetOwner())
            Message::Deliver(new DestructionDoneMessage(owner), *owner);
    }
}
