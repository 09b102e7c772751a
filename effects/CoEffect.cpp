/*
 * Plays one effect on an entity and keeps the running instance in step with it. Spawn is where the
 * component asks the effect manager for an instance; the handle it gets back is what the move,
 * fade, spline and stop code look the instance up by. Adding a transform, changing the effect, an
 * unhide message or a looping Behavior leads to Spawn, while Tick follows the transform and
 * applies the Behavior once the handle finds nothing. The enabled flag gates both Spawn and Tick,
 * so code that wants the effect back sets it first. The script functions at the top drive the same
 * methods from Lua, except CreateEffect, which goes straight to the manager and involves no
 * component.
 */
#include "effects/CoEffect.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Enum.h"
#include "effects/EffectInstance.h"
#include "nav/CoSpline.h"
#include "nav/NavScriptArgs.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsWorld.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/CoRenderMesh.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "world/EffectManager.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(CoEffect, Component, MemoryTag::Object, RTTICreate<CoEffect>, &CoEffect::DeclareAttributes,
                  &CoEffect::LuaMethods)

namespace
{
// The fade distances that landmarks give their events; other visual types keep the events' own.
const Range<float> kLandmarkFadeDistances{2500.0f, 2600.0f};
const Range<float> kKeepFadeDistances{-1.0f, -1.0f};

// Null when the argument gives no entity or the entity has no effect component, so the callers
// treat both as nothing to do.
CoEffect* ScriptEffectArg(lua_State* state, int index)
{
    Entity* entity = NavScriptEntityArg(state, index);
    return entity ? entity->GetComponent<CoEffect>() : nullptr;
}

// StopEffect (entity, letFinish = true)
int ScriptStopEffect(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 1 || count > 2)
        return 0;
    // The count is tested first because a missing argument is not nil to lua_isnil and reads as
    // false in lua_toboolean. So StopEffect(e) and StopEffect(e, nil) let the effect finish, and
    // StopEffect(e, false) cuts it off.
    const bool letFinish = count < 2 || lua_isnil(state, 2) || lua_toboolean(state, 2) != 0;
    if (CoEffect* effect = ScriptEffectArg(state, 1))
        effect->StopAndDisable(letFinish);
    return 0;
}

// StartEffect (entity): the next tick applies the Behavior when nothing plays.
int ScriptStartEffect(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (CoEffect* effect = ScriptEffectArg(state, 1))
        effect->SetEnabled(true);
    return 0;
}

// SetEffect (entity, effect path)
int ScriptSetEffect(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    CoEffect* effect = ScriptEffectArg(state, 1);
    if (!effect)
        return 0;
    const RsHandle handle(Lua::GetResourceArg(state, 2, Rs_DescriptorRegistry::FindByName("Effect")));
    // A path that gives no valid handle leaves the current effect playing; SetEffect would stop it
    // before finding nothing to spawn.
    if (handle.IsValid())
        effect->SetEffect(RsRef<Effect>(handle));
    return 0;
}

// CreateEffect(name, x, y, z, pitch, yaw, roll, world [, parent]): a free-standing instance of the
// named effect at the position, turned by the Euler angles (degrees), in the world of that index,
// following the parent entity when one is given, started at once. A name that names no effect
// resource spawns nothing.
int ScriptCreateEffect(lua_State* state)
{
    // Eight arguments are required: the name at 1, the position at 2 to 4, the angles at 5 to 7
    // and the world index at 8. The parent at 9 is optional.
    if (!Lua::ArgCountIn(state, 8, 9))
        return 0;
    Entity* parent = Lua::IsArgGiven(state, 9)
                         ? static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 9, Entity::StaticType(), false))
                         : nullptr;
    const RsHandle effect(Lua::GetResourceArg(state, 1, Rs_DescriptorRegistry::FindByName("Effect")));
    EffectManager* manager = EffectManager::Get();
    if (!effect.IsValid() || manager == nullptr)
        return 0;
    vec3 position, angles;
    Lua::GetVec3Arg(2, state, position);
    Lua::GetVec3Arg(5, state, angles);
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.position = position;
    spawn.rotation = Euler::ToQuat(Euler(angles.x, angles.y, angles.z));
    spawn.worldIndex = Lua::IntegerArg(state, 8);
    // The parent's transform and its entity handle go in together; without a parent both keep the
    // defaults of EffectSpawn.
    if (parent != nullptr)
    {
        spawn.parent = parent->GetTransform();
        spawn.target = parent->GetHandle();
    }
    (void)manager->SpawnEffect(spawn);
    return 0;
}

// Kept for the scripts that call it; particle spawning has no probability to change.
int MethodSetParticleSpawnProbability(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count < 2 || count > 99)
        return 0;
    (void)DynamicCast<CoEffect>(Lua::GetRTTIObjectArg(state, 1, nullptr, false));
    (void)Lua::GetFloat(state, 2);
    return 0;
}
} // namespace

// The behavior is cast unchecked; a number outside the enumeration ends in the default case of
// Tick, which does nothing.
CoEffect::CoEffect(const RsRef<Effect>& effect, s32 behavior, float scale)
    : m_effect(effect), m_behavior(EffectBehavior(behavior)), m_scale(scale), m_destroyImmediately(true)
{
}

void CoEffect::DeclareAttributes(AttributeArray& list)
{
#define CO_EFFECT_AT(member) QUILL_MEMBER_POSITION(CoEffect, member)
    // Effect goes through its setter so that writing the attribute also replaces the playing
    // instance. The attributes bound straight to members only store the value, which counts when
    // it is next read: VisualType at the next Spawn, Behavior when the instance is gone.
    Attribute* effect =
        new AccessorAttribute<RsRef<Effect>, CoEffect>("Effect", false, &CoEffect::GetEffect, &CoEffect::SetEffect);
    effect->SetDescription("The effect to play.");
    list.Add(effect);
    list.Add(new ReferenceAttribute<bool>("EnableUniformScaling", false, CO_EFFECT_AT(m_enableUniformScaling)));
    list.Add(new ReferenceAttribute<EffectBehavior>("Behavior", false, CO_EFFECT_AT(m_behavior)));
    list.Add(new AccessorAttribute<bool, CoEffect>("Enabled", false, &CoEffect::GetEnabled, &CoEffect::SetEnabled));
    list.Add(new ReferenceAttribute<VisualType>("VisualType", false, CO_EFFECT_AT(m_visualType)));
    Attribute* terrain = new ReferenceAttribute<bool>("SetAtTerrainHeight", false, CO_EFFECT_AT(m_setAtTerrainHeight));
    terrain->SetDescription(
        "The position of the effect is set at the terrain height instead of the entity's y position");
    list.Add(terrain);
    Attribute* immediately =
        new ReferenceAttribute<bool>("DestroyImmediately", false, CO_EFFECT_AT(m_destroyImmediately));
    immediately->SetDescription("Let the effect die immediately or at the end of its lifespan?");
    list.Add(immediately);
#undef CO_EFFECT_AT
}

void CoEffect::LuaMethods(Array<LuaMethod>& methods)
{
    methods.Add(LuaMethod{"SetParticleSpawnProbability", &MethodSetParticleSpawnProbability});
}

void CoEffect::RegisterTypes()
{
    static bool s_registered = false;
    // The guard keeps a second call from adding the enumeration values and script functions again.
    if (s_registered)
        return;
    s_registered = true;
    (void)StaticType();
    Enum::AddValue(typeid(EffectBehavior), "kEB_DestroyOnComplete", kEB_DestroyOnComplete);
    Enum::AddValue(typeid(EffectBehavior), "kEB_RemoveOnComplete", kEB_RemoveOnComplete);
    Enum::AddValue(typeid(EffectBehavior), "kEB_LoopOnComplete", kEB_LoopOnComplete);
    Enum::AddValue(typeid(EffectBehavior), "kEB_DoNothingOnComplete", kEB_DoNothingOnComplete);
    const ScriptFunctionEntry functions[] = {
        {"StopEffect", &ScriptStopEffect},
        {"StartEffect", &ScriptStartEffect},
        {"SetEffect", &ScriptSetEffect},
        {"CreateEffect", &ScriptCreateEffect},
    };
    AppendScriptFunctions(ScriptLibrary::Game, functions);
}

// The cast also gives null for a live instance of another class, so IsPlaying can be true while
// this returns null.
EffectInstance* CoEffect::GetInstance() const
{
    EffectManager* manager = EffectManager::Get();
    return manager ? dynamic_cast<EffectInstance*>(manager->GetInstance(m_instance)) : nullptr;
}

bool CoEffect::IsPlaying() const
{
    EffectManager* manager = EffectManager::Get();
    return manager && manager->GetInstance(m_instance) != nullptr;
}

void CoEffect::StopInstance(bool letFinish)
{
    if (EffectManager* manager = EffectManager::Get())
        manager->StopEffect(m_instance, letFinish);
    // The handle is dropped even when the instance is left to finish, so from here on that
    // instance gets no more moves, fades or spline changes from this component.
    m_instance = EffectHandle();
}

void CoEffect::StopAndDisable(bool letFinish)
{
    // With the flag left on, the next Tick would find no instance and apply the Behavior: under
    // kEB_DestroyOnComplete, stopping the effect would destroy the entity.
    m_enabled = false;
    StopInstance(letFinish);
}

void CoEffect::OnMessageReceived(Message& message)
{
    const RTTIType* type = message.GetType();
    if (RTTIType::IsKindOf(type, HideMessage::StaticType()))
        StopAndDisable(false);
    else if (RTTIType::IsKindOf(type, UnhideMessage::StaticType()))
    {
        // Must come before Restart, because Spawn refuses to work while the component is disabled.
        m_enabled = true;
        Restart();
    }
    else
        Component::OnMessageReceived(message);
}

void CoEffect::OnDetached()
{
    // The flag is the reverse of letFinish: true cuts the effect off with the component, false
    // lets it play out.
    StopInstance(!m_destroyImmediately);
}

void CoEffect::OnComponentAdded(Component* other)
{
    if (DynamicCast<CoTransform>(other))
    {
        // The transform may arrive after the effect was set, in which case the Spawn in SetEffect
        // did nothing, so the spawn is made up for here.
        if (m_effect.IsValid() && m_enabled)
            Spawn();
    }
    else if (const CoSpline* spline = DynamicCast<CoSpline>(other))
    {
        if (EffectInstance* instance = GetInstance())
            instance->SetSpline(&spline->GetSpline());
    }
}

void CoEffect::OnComponentRemoved(Component* other)
{
    if (DynamicCast<CoTransform>(other))
        StopInstance(!m_destroyImmediately);
    else if (DynamicCast<CoSpline>(other))
    {
        // Takes back the pointer handed out in OnComponentAdded or Restart, since it points into
        // the component that is going away.
        if (EffectInstance* instance = GetInstance())
            instance->SetSpline(nullptr);
    }
}

// An invalid effect stops the old one and spawns nothing, which leaves an enabled component to its
// Behavior at the next tick.
void CoEffect::SetEffect(const RsRef<Effect>& effect)
{
    m_effect = effect;
    StopInstance(true);
    Spawn();
}

// Sums the change stamps from the entity's transform up to the root, so that a moved parent shows
// as well. With stamps 5 and 7 the sum is 12; when the parent's goes to 8 it is 13, and Tick moves
// the instance. Zero without an owner or transform.
u64 CoEffect::TransformStamp() const
{
    u64 stamp = 0;
    for (const CoTransform* t = GetOwner() ? GetOwner()->GetTransform() : nullptr; t; t = t->GetParent())
        stamp += t->GetChangeStamp();
    return stamp;
}

// Does not stop an instance that still plays: the new handle simply replaces the old one, so
// Restart and SetEffect stop first and Resume checks IsPlaying. When a condition fails, the handle
// and the fades stay as they were.
void CoEffect::Spawn()
{
    Entity* owner = GetOwner();
    CoTransform* transform = owner ? owner->GetTransform() : nullptr;
    EffectManager* manager = EffectManager::Get();
    if (!m_enabled || !m_effect.IsValid() || !transform || !manager)
        return;
    float scale = m_scale;
    m_meshFade = 1.0f;
    // The mesh's uniform scale replaces the component's scale and does not multiply it: with
    // m_scale 2 and a mesh scale of 3 the effect spawns at 3. The mesh fade is read afresh too, so
    // a value from an earlier SetFade does not outlive a spawn.
    if (const CoRenderMesh* mesh = owner->GetComponent<CoRenderMesh>())
    {
        m_meshFade = mesh->fadeAlpha;
        scale = mesh->GetUniformScale();
    }
    // Recorded with the position handed to the spawn, so that Tick leaves the instance alone until
    // the transform chain changes again.
    m_transformStamp = TransformStamp();
    EffectSpawn spawn;
    spawn.effect = m_effect;
    spawn.position = transform->GetWorldPosition();
    spawn.rotation = transform->GetWorldRotation();
    spawn.scale = scale;
    spawn.worldIndex = owner->GetWorld() ? owner->GetWorld()->GetIndex() : 0;
    spawn.target = owner->GetHandle();
    spawn.kindMask = ~0u;
    spawn.durationMultiplier = 1.0f;
    spawn.start = true;
    m_instance = manager->SpawnEffect(spawn);
    // These settings are not part of EffectSpawn and have to be set on the instance, so they are
    // applied again after each spawn. An instance that is not an EffectInstance goes without them.
    if (EffectInstance* instance = GetInstance())
    {
        instance->SetSourceEntity(owner->GetHandle(), vec3{0.0f, 0.0f, 0.0f});
        instance->SetFadeDistances(m_visualType == kVT_Landmark ? kLandmarkFadeDistances : kKeepFadeDistances);
        instance->SetTint(m_tint);
        // The smaller fade wins: a fade-out of 0.5 with a mesh fade of 0.8 gives 0.5.
        instance->SetFade(m_fade < m_meshFade ? m_fade : m_meshFade);
    }
}

void CoEffect::Restart()
{
    StopInstance(false);
    Entity* owner = GetOwner();
    if (!m_effect.IsValid() || !owner || !owner->GetTransform())
        return;
    Spawn();
    // Spawn does not look for a spline, so the new instance has to be given the one the entity
    // already has.
    const CoSpline* spline = owner->GetComponent<CoSpline>();
    EffectInstance* instance = GetInstance();
    if (spline && instance)
        instance->SetSpline(&spline->GetSpline());
}

void CoEffect::OnMeshScaleChanged()
{
    // The scale is handed over at spawn time alone, so taking a new one needs a new instance.
    if (m_enableUniformScaling)
        Restart();
}

void CoEffect::Resume()
{
    if (!IsPlaying())
        Spawn();
    if (EffectInstance* instance = GetInstance())
        instance->Start();
}

void CoEffect::SetFade(float value)
{
    // Kept even when nothing plays, but the next Spawn overwrites it from the mesh. The fade-out
    // value in m_fade is left alone by Spawn and carries over.
    m_meshFade = value;
    if (EffectInstance* instance = GetInstance())
        instance->SetFade(value < m_fade ? value : m_fade);
}

void CoEffect::SetFadeOut(float value)
{
    m_fade = value;
    if (EffectInstance* instance = GetInstance())
        instance->SetFade(value < m_meshFade ? value : m_meshFade);
}

void CoEffect::Tick(float dt)
{
    (void)dt;
    if (!m_enabled)
        return;
    Entity* owner = GetOwner();
    if (!owner)
        return;
    EffectManager* manager = EffectManager::Get();
    // The base class is enough for a move, so an instance that GetInstance would reject still
    // follows the entity and still holds back the Behavior.
    if (EffectInstanceBase* instance = manager ? manager->GetInstance(m_instance) : nullptr)
    {
        const u64 stamp = TransformStamp();
        CoTransform* transform = owner->GetTransform();
        // An unmoved chain ends the tick here, which spares the world transform and the ground
        // query.
        if (stamp == m_transformStamp || !transform)
            return;
        m_transformStamp = stamp;
        vec3 position = transform->GetWorldPosition();
        if (m_setAtTerrainHeight)
        {
            // Only the height is replaced; x and z stay the entity's own. Without a physics world
            // the entity's height is used.
            SimWorld* world = owner->GetWorld();
            auto* physics = world ? dynamic_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
            if (physics)
                (void)physics->GetGroundHeight(position, position.y, false, u32(kQUERY_Static));
        }
        EffectManager::MoveInstance(transform->GetWorldRotation(), position, *instance);
        return;
    }
    // Reached when the handle finds no instance, whether it ended by itself or none was spawned.
    switch (m_behavior)
    {
    case kEB_DestroyOnComplete:
        owner->Destroy();
        break;
    case kEB_RemoveOnComplete:
        // Destroys this component, so no member may be touched after the call; the break leads
        // straight out of the method.
        owner->DestroyComponent(this);
        break;
    case kEB_LoopOnComplete:
        Spawn();
        break;
    default:
        break;
    }
}
