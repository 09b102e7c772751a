/*
 * Drives a clip's phase by hand and lets Lua steer it. The clip starts when a skeleton joins the
 * entity or when a script swaps it: StartAnimation puts a control node on the root blend stack,
 * and from then on Tick computes a phase and writes it into that node. The methods share m_node;
 * while it is null there is no phase to read or move. Code that lets go of a living node first
 * removes this component as its delete listener. The child entity has its own path, from
 * OnEntityReady to the destructor.
 */
#include "game/world/CoHover.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/pose/Skeleton.h"
#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Random.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "resources/RsBuiltinTypes.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "world/DomainManager.h"

#include <lua.hpp>

#include <cmath>

QUILL_RTTI_DEFINE(CoHover, Component, MemoryTag::Object, RTTICreate<CoHover>, &CoHover::DeclareAttributes,
                  &CoHover::LuaMethods)

namespace
{
constexpr u32 kHoverLayer = 1;
constexpr float kBlendTime = 0.1f;

// The hover of a method's first value (the component's script object); null when the call has
// fewer than `needed` values or more than 99.
CoHover* HoverSelf(lua_State* state, int needed)
{
    const int count = lua_gettop(state);
    if (count < needed || count > 99)
        return nullptr;
    // The cast gives null for an object of another type, so the methods below treat a wrong object
    // like a call with too few values.
    return DynamicCast<CoHover>(Lua::GetRTTIObjectArg(state, 1, nullptr, false));
}

int MethodSetPlaybackSpeed(lua_State* state)
{
    // Three values are needed: the component at 1, the speed at 2 and the immediate flag at 3.
    if (CoHover* hover = HoverSelf(state, 3))
        hover->SetPlaybackSpeed(Lua::GetFloat(state, 2), Lua::GetBool(state, 3));
    return 0;
}

int MethodGetPlaybackSpeed(lua_State* state)
{
    const CoHover* hover = HoverSelf(state, 1);
    // Without a hover the call returns no value at all, so a script can tell this from a speed of
    // 0.
    if (hover == nullptr)
        return 0;
    // This is the eased speed, not the target: right after a set that is not immediate, a script
    // still reads the old value.
    lua_pushnumber(state, double(hover->GetPlaybackSpeed()));
    return 1;
}

int MethodSetAnimFraction(lua_State* state)
{
    if (CoHover* hover = HoverSelf(state, 2))
        hover->SetAnimFraction(Lua::GetFloat(state, 2));
    return 0;
}

int MethodGetAnimFraction(lua_State* state)
{
    const CoHover* hover = HoverSelf(state, 1);
    if (hover == nullptr)
        return 0;
    lua_pushnumber(state, double(hover->GetAnimFraction()));
    return 1;
}

int MethodGetChildEntity(lua_State* state)
{
    CoHover* hover = HoverSelf(state, 1);
    if (hover == nullptr)
        return 0;
    Lua::PushRTTIObject(state, hover->GetChildEntity());
    return 1;
}

int MethodClearAnim(lua_State* state)
{
    if (CoHover* hover = HoverSelf(state, 1))
        hover->ClearAnim();
    return 0;
}

// game.SetAnimatorAnimToPlay(entity or entity name, animation): a known animation replaces the
// hover's and starts at phase 0; an empty or unknown name changes nothing.
int ScriptSetAnimatorAnimToPlay(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = nullptr;
    if (lua_type(state, 1) == LUA_TSTRING)
        entity = DynamicCast<Entity>(Lua::FindEntityByName(lua_tostring(state, 1)));
    else
        entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), false));
    CoHover* hover = entity != nullptr ? entity->GetComponent<CoHover>() : nullptr;
    if (hover == nullptr)
        return 0;
    const AnimRef anim(RsHandle(Lua::GetResourceArg(state, 2, &Rs_BuiltinType(RsBuiltinType::AnimResource))));
    // Tested before anything is cleared, so an animation that cannot be found leaves the running
    // one alone.
    if (!anim.IsValid())
        return 0;
    hover->ClearAnim();
    // StartAnimation reads the stored animation, so it has to be set first.
    hover->SetAnimToPlay(anim);
    hover->StartAnimation(false);
    return 0;
}
} // namespace

void CoHover::DeclareAttributes(AttributeArray& list)
{
#define HOVER_AT(member) QUILL_MEMBER_POSITION(CoHover, member)
    using PhysicsAttributes::AddMember;
    AddMember<AnimRef>(list, "AnimToPlay", HOVER_AT(m_animToPlay));
    AddMember<bool>(list, "Looping", HOVER_AT(m_looping));
    AddMember<float>(list, "DefaultPlaybackSpeed", HOVER_AT(m_defaultPlaybackSpeed));
    AddMember<float>(list, "SpeedChangePerSec", HOVER_AT(m_speedChangePerSec));
    AddMember<float>(list, "SyncToXDistance", HOVER_AT(m_syncToXDistance));
    AddMember<Name>(list, "AttachJointName", HOVER_AT(m_attachJointName));
    AddMember<PrototypeRef>(list, "ChildProto", HOVER_AT(m_childProto), "Proto to spawn to attach to this entity.");
    AddMember<bool>(list, "RandomAnimFraction", HOVER_AT(m_randomAnimFraction));
#undef HOVER_AT
}

void CoHover::LuaMethods(Array<LuaMethod>& methods)
{
    methods.Add(LuaMethod{"SetPlaybackSpeed", &MethodSetPlaybackSpeed});
    methods.Add(LuaMethod{"GetPlaybackSpeed", &MethodGetPlaybackSpeed});
    methods.Add(LuaMethod{"SetAnimFraction", &MethodSetAnimFraction});
    methods.Add(LuaMethod{"GetAnimFraction", &MethodGetAnimFraction});
    methods.Add(LuaMethod{"GetChildEntity", &MethodGetChildEntity});
    methods.Add(LuaMethod{"ClearAnim", &MethodClearAnim});
}

void CoHover::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "SetAnimatorAnimToPlay", &ScriptSetAnimatorAnimToPlay);
}

CoHover::~CoHover()
{
    // The blend stack can outlive this component; a node that still named it as listener would
    // call into a destroyed object.
    if (m_node != nullptr && m_node->deleteListener == this)
        m_node->deleteListener = nullptr;
    m_node = nullptr;
    Entity* child = m_child.Get();
    // A child already on its way out is not destroyed a second time.
    if (child != nullptr && !child->IsDestroyPending())
        child->Destroy();
    m_child.Release();
    m_childProto.Reset();
}

bool CoHover::OnNodeDeleted(BlendNode* node)
{
    // Only the node held now is forgotten; the deletion of any other node must not stop the
    // current animation.
    if (node == m_node)
        m_node = nullptr;
    return true; // the stack deletes it
}

void CoHover::OnComponentAdded(Component* other)
{
    // The type is compared exactly. The skeleton owns the blend stack, so this is the moment at
    // which the clip can first be played.
    if (other->GetType() == CoSkeleton::StaticType())
        StartAnimation(m_randomAnimFraction);
}

void CoHover::StartAnimation(bool randomPhase)
{
    Entity* owner = GetOwner();
    if (!m_animToPlay.IsValid() || owner == nullptr)
        return;
    CoSkeleton* skeleton = owner->GetComponent<CoSkeleton>();
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    AnimResource* clip = stack != nullptr ? CoLocomotionAnimation::ResolveAnim(m_animToPlay) : nullptr;
    if (clip == nullptr)
        return;
    // Both speeds are reset, so a speed set by a script before a restart does not carry over and
    // no easing is pending.
    m_targetSpeed = m_currentSpeed = m_defaultPlaybackSpeed;
    // A node still held (a second skeleton, or a start without a clear) is let go, not leaked into
    // a dangling listener.
    if (m_node != nullptr && m_node->deleteListener == this)
        m_node->deleteListener = nullptr;
    m_node = new BlendNode_Control(clip, m_looping, Name::Intern("Root"), 0, false);
    m_node->playRate = 0.0f; // the tick moves the phase
    // A looping clip needs no hold because Tick wraps its phase; one that plays once stays on its
    // last pose.
    m_node->holdAtEnd = m_looping ? 0 : 1;
    m_node->deleteListener = this;
    stack->AddBlendNode(s32(kHoverLayer), m_node, kBlendTime, kBlendTime, -1.0f);
    if (randomPhase)
        m_node->SetPhase(GetRandomGenerator(this).NextFloatRange(0.0f, 1.0f));
}

void CoHover::ClearAnim()
{
    // The node is dropped at once while its layer still fades, so Tick stops moving the phase and
    // the old pose blends out frozen.
    Entity* owner = GetOwner();
    CoSkeleton* skeleton = owner != nullptr ? owner->GetComponent<CoSkeleton>() : nullptr;
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendStack() : nullptr;
    if (m_node != nullptr && m_node->deleteListener == this)
        m_node->deleteListener = nullptr;
    m_node = nullptr;
    // Layer 1 exists only when the stack has at least two layers.
    if (stack != nullptr && stack->GetLayerCount() >= 2)
        stack->FadeOutLayer(kHoverLayer, kBlendTime);
}

void CoHover::SetPlaybackSpeed(float speed, bool immediate)
{
    // Without the immediate flag only the target changes, and Tick brings the current speed toward
    // it.
    m_targetSpeed = speed;
    if (immediate)
        m_currentSpeed = speed;
}

void CoHover::SetAnimFraction(float fraction)
{
    if (m_node != nullptr)
        m_node->SetPhase(fraction);
}

float CoHover::GetAnimFraction() const
{
    return m_node != nullptr ? m_node->GetPhase() : 0.0f;
}

void CoHover::Tick(float dt)
{
    if (m_node == nullptr)
        return;
    // The speed covers the fraction k of the remaining gap in each tick. With a rate of 0.5 and dt
    // 0.1, k is 0.05, so a speed of 1 with a target of 3 becomes 0.95 + 0.15 = 1.1.
    const float k = m_speedChangePerSec * dt;
    m_currentSpeed = (1.0f - k) * m_currentSpeed + k * m_targetSpeed;
    float phase = m_node->GetPhase();
    // Time is turned into a share of the clip: for a length of 2 seconds, dt 0.1 and speed 1.5 the
    // phase grows by 0.1 / 2 * 1.5 = 0.075.
    const float length = m_node->GetDuration();
    if (length > 0.0f) // a clip of no length has no phase to move
        phase += dt / length * m_currentSpeed;
    if (m_looping)
    {
        // The remainder is kept, so 1.02 goes on at 0.02 and the loop does not stutter; a negative
        // speed wraps the other way, from -0.02 to 0.98.
        if (phase > 1.0f)
            phase -= 1.0f;
        else if (phase < 0.0f)
            phase += 1.0f;
    }
    // A sync distance other than 0 replaces the phase computed from the speed. It needs the
    // owner's transform; without one the phase from the speed stays.
    if (std::fabs(m_syncToXDistance) > 0.0f)
    {
        Entity* owner = GetOwner();
        CoTransform* transform = owner != nullptr ? owner->GetTransform() : nullptr;
        if (transform != nullptr)
        {
            const float x = transform->GetWorldPosition().x;
            const float s = std::fabs(m_syncToXDistance);
            // Floor keeps the result from 0 up to 1 on both sides of the origin. With a distance
            // of 4, x = 10 gives (10 - 8) / 4 = 0.5 and x = -1 gives (-1 + 4) / 4 = 0.75.
            phase = (x - std::floor(x / s) * s) / s;
        }
    }
    // This is what ends a clip that does not loop: 1.03 is held at 1, or at 0 when it runs
    // backward.
    phase = std::fmin(std::fmax(phase, 0.0f), 1.0f);
    if (m_syncToXDistance < 0.0f)
        phase = 1.0f - phase;
    // The sign of the distance only picks the direction: at -4, x = 9 gives 0.25 above and is
    // written as 0.75.
    m_node->SetPhase(phase);
}

void CoHover::OnEntityReady()
{
    Entity* owner = GetOwner();
    CoTransform* transform = owner != nullptr ? owner->GetTransform() : nullptr;
    // Readiness comes again when a component joins a built entity: one child is enough.
    if (transform == nullptr || m_child.Get() != nullptr)
        return;
    Entity* child = nullptr;
    if (RTTIPrototype* prototype = m_childProto.Get())
    {
        // The child joins its owner's domain; the world state domain is the fallback for an owner
        // that has none.
        Domain* domain = owner->GetDomain();
        if (domain == nullptr)
            domain = DomainManager::GetKnownDomain(kKD_WorldState);
        child = Prototype::CreateEntity(owner->GetWorld(), prototype, domain, true, transform->GetWorldPosition(),
                                        transform->GetWorldRotation(), 1.0f);
    }
    // With no prototype set the child is null here, and the method ends just below.
    EntityRef::FromObject(child, m_child);
    CoTransform* childTransform = child != nullptr ? child->GetTransform() : nullptr;
    if (childTransform == nullptr)
        return;
    const Transform identity;
    if (m_attachJointName.IsEmpty())
    {
        // The identity offset puts the child right at its parent's origin.
        childTransform->SetParent(transform, &identity);
        return;
    }
    // A named joint needs a skeleton. Without one the child stays unattached where it was spawned,
    // at the owner's position and rotation of that moment.
    CoSkeleton* skeleton = owner->GetComponent<CoSkeleton>();
    if (Skeleton* pose = skeleton != nullptr ? skeleton->GetSkeleton() : nullptr)
        (void)pose->AttachToJointByName(m_attachJointName, childTransform, &identity);
}
