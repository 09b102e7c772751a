/*
 * Once the entity is ready, the machine enters Idle, which may start a looping idle animation on
 * its own layer. Idle's Think then queues pairs of actions on a higher layer: a random active
 * animation followed by a pause or by the idle animation. The enabled flag gates that queueing,
 * and EnableAmbientAnimator changes it together with the running actions and the idle layer.
 * Scripts reach that switch through the registered game function.
 */
#include "sim/CoAmbientAnimator.h"

#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "core/Random.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/ActionBodyHooks.h"
#include "sim/Entity.h"
#include "sim/PlayAnimAction.h"
#include "sim/SleepAction.h"
#include "sim/StateMachine.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(CoAmbientAnimator, Component, MemoryTag::Object, RTTICreate<CoAmbientAnimator>,
                  &CoAmbientAnimator::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CoAmbientAnimator::BaseState, LW::State, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoAmbientAnimator::Idle, CoAmbientAnimator::BaseState, MemoryTag::Entity,
                  RTTICreate<CoAmbientAnimator::Idle>, nullptr, nullptr)

namespace
{
// The position is a bare number that carries no type, so the compiler cannot check T against the
// member; T has to be spelled exactly as the member is declared.
template <class T>
void AddMember(AttributeArray& list, const char* name, u32 position, const char* help)
{
    Attribute* attribute = new ReferenceAttribute<T>(name, false, position);
    attribute->SetDescription(help);
    list.Add(attribute);
}

// EnableAmbientAnimator(entity, enable). The entity reader may raise a script error, so it runs
// before anything with a destructor lives here.
int ScriptEnableAmbientAnimator(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), true));
    const bool enable = lua_toboolean(state, 2) != 0;
    // A null entity, or one without an animator, makes the call do nothing.
    if (CoAmbientAnimator* animator = entity != nullptr ? entity->GetComponent<CoAmbientAnimator>() : nullptr)
        animator->EnableAmbientAnimator(enable);
    return 0;
}
} // namespace

#define ANIMATOR_AT(member) QUILL_MEMBER_POSITION(CoAmbientAnimator, member)
void CoAmbientAnimator::DeclareAttributes(AttributeArray& list)
{
    AddMember<RsRef<AnimResource>>(list, "IdleAnimation", ANIMATOR_AT(m_idleAnimation),
                                   "Idle anim for the entity to play");
    AddMember<Array<RsRef<AnimResource>>>(list, "ActiveAnimations", ANIMATOR_AT(m_activeAnimations),
                                          "Active anims for the entity to randomly play");
    AddMember<Range<float>>(list, "SleepRange", ANIMATOR_AT(m_sleepRange),
                            "Min and Max times to sleep before playing an Active Animation");
    AddMember<bool>(list, "AllowIdleInterruption", ANIMATOR_AT(m_allowIdleInterruption),
                    "Allow active anims to interrupt the idle at any point.");
}
#undef ANIMATOR_AT

void CoAmbientAnimator::OnEntityReady()
{
    StateMachine* machine = GetOrCreateStateMachine();
    const Name idleName = Idle::StaticType()->GetName();
    LW::State* idle = machine->FindState(idleName);
    // An Idle state that is already in the machine is reused, so being made ready again adds no
    // duplicate.
    if (idle == nullptr)
    {
        idle = StateMachine::CreateState(idleName);
        if (idle == nullptr)
            return;
        machine->AddState(idle);
    }
    machine->ChangeState(idle);
}

void CoAmbientAnimator::PlayIdleAnimation()
{
    Entity* entity = GetOwner();
    IActionBody& body = ActionBodyHooks::Get();
    // GetOwner can give null, so the entity is tested before the body is asked about its skeleton.
    if (entity == nullptr || !body.HasSkeleton(entity))
        return;
    AnimPlayback playback;
    playback.animation = m_idleAnimation;
    playback.nodeName = Name::Intern("Root");
    playback.layer = kIdleLayer;
    playback.looping = true;
    playback.rootMotionFlags = 3;
    playback.blendIn = kIdleBlendTime;
    playback.blendOut = kIdleBlendTime;
    // Nobody listens: the skeleton owns the node, and disabling fades the whole layer.
    if (void* node = body.PlayAnimation(entity, playback, nullptr))
        body.ReleaseAnimation(node, false);
}

void CoAmbientAnimator::EnableAmbientAnimator(bool enable)
{
    // The flag is set before anything else. On disabling, Idle's Think sees it and queues nothing
    // new after the actions are cleared.
    m_enabled = enable;
    if (enable)
    {
        // This starts the loop whatever m_allowIdleInterruption says, unlike Idle's OnEnter, which
        // asks it first.
        PlayIdleAnimation();
        return;
    }
    // The two halves cover different layers: clearing the sub-actions ends the queued work on the
    // active layer, while the idle loop is no action and has to be faded out by its layer.
    if (StateMachine* machine = GetStateMachine())
        machine->GetRootAction().ClearSubActions();
    if (Entity* entity = GetOwner())
        ActionBodyHooks::Get().FadeOutLayer(entity, kIdleLayer, kIdleBlendTime);
}

void CoAmbientAnimator::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "EnableAmbientAnimator", &ScriptEnableAmbientAnimator);
}

void CoAmbientAnimator::Idle::OnEnter()
{
    CoAmbientAnimator* animator = GetOwner<CoAmbientAnimator>();
    // When the idle may not be interrupted, no loop starts here; Think plays the idle as a queued
    // action instead.
    if (animator != nullptr && animator->m_allowIdleInterruption)
        animator->PlayIdleAnimation();
}

void CoAmbientAnimator::Idle::Think(float dt)
{
    (void)dt;
    CoAmbientAnimator* animator = GetOwner<CoAmbientAnimator>();
    // The empty check also protects the modulo below from dividing by zero.
    if (animator == nullptr || !animator->m_enabled || animator->m_activeAnimations.IsEmpty())
        return;
    RandomGenerator& random = Component::GetRandomGenerator(animator);
    // The remainder keeps the index inside the array: with 3 animations, a draw of 7 picks index
    // 1. The same animation may come up twice in a row.
    const u32 pick = random.NextUInt32() % animator->m_activeAnimations.Count();
    Entity* entity = animator->GetOwner();
    AddAction(new PlayAnimAction(animator->m_activeAnimations[pick], entity, kActiveLayer));
    // With interruption allowed, the pause leaves the idle loop showing on layer 1 until the next
    // pick; the default range makes it 1 to 2 seconds. Otherwise the idle plays on the active
    // layer, in turn with the active animations.
    if (animator->m_allowIdleInterruption)
    {
        const Range<float>& sleep = animator->m_sleepRange;
        AddAction(new SleepAction(random.NextFloatRange(sleep.min, sleep.max)));
    }
    else
    {
        AddAction(new PlayAnimAction(animator->m_idleAnimation, entity, kActiveLayer));
    }
}
