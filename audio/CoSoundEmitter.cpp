/*
 * Keeps one 3D sound going for an entity, driven by Tick: while the handle m_sound resolves, the
 * sound is moved and its mute refreshed, and when it no longer does, the cue is started anew. The
 * setters, also reachable from Lua, change stored state and stop, mute or adjust the live sound,
 * but leave any start to the next Tick. OnComponentAdded decides how the position is found: at the
 * entity, within a volume's bounds or along a spline. The last two need hooks that all emitters
 * share.
 */
#include "audio/CoSoundEmitter.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "audio/AudioScriptArgs.h"
#include "audio/SoundProperties.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <lua.hpp>

#include <algorithm>

QUILL_RTTI_DEFINE(CoSoundEmitter, Component, MemoryTag::Object, RTTICreate<CoSoundEmitter>,
                  &CoSoundEmitter::DeclareAttributes, &CoSoundEmitter::LuaMethods)

namespace
{
CoSoundEmitter::VolumeBoundsFn s_volumeBounds = nullptr;
CoSoundEmitter::NearestOnSplineFn s_nearestOnSpline = nullptr;

// The classes of later folders, known here by name only; null until they are registered.
bool IsOfNamedClass(const Component* component, const char* className)
{
    // Looked up on each call rather than cached, so a class registered after an earlier call is
    // still found. Derived classes count as well.
    const RTTIType* type = RTTIType::FindByName(Name::Intern(className));
    return type != nullptr && RTTIType::IsKindOf(component->GetType(), type);
}

Component* FindNamedComponent(const Entity* entity, const char* className)
{
    const RTTIType* type = RTTIType::FindByName(Name::Intern(className));
    return type != nullptr && entity != nullptr ? entity->GetComponent(type) : nullptr;
}

CoSoundEmitter* EmitterArg(lua_State* state)
{
    // Gives null when the first argument is not an emitter, which is why each method tests the
    // result before using it.
    return DynamicCast<CoSoundEmitter>(Lua::GetRTTIObjectArg(state, 1, CoSoundEmitter::StaticType(), false));
}

// Each method takes the emitter first and between its least count and 99 arguments in all.
int MethodSetParameter(lua_State* state)
{
    // The least count includes the emitter itself: here emitter, parameter name and value make 3.
    // Returning 0 tells Lua that there are no results.
    if (!AudioScript::CountIn(state, 3, 99))
        return 0;
    if (CoSoundEmitter* emitter = EmitterArg(state))
        emitter->SetParameter(AudioScript::NameArg(state, 2), Lua::GetFloat(state, 3));
    return 0;
}

int MethodSetSoundCue(lua_State* state)
{
    if (!AudioScript::CountIn(state, 2, 99))
        return 0;
    if (CoSoundEmitter* emitter = EmitterArg(state))
        emitter->SetSoundCue(AudioScript::NameArg(state, 2));
    return 0;
}

int MethodSetMute(lua_State* state)
{
    if (!AudioScript::CountIn(state, 2, 99))
        return 0;
    if (CoSoundEmitter* emitter = EmitterArg(state))
        emitter->SetMute(Lua::GetBool(state, 2));
    return 0;
}

int MethodEnableSound(lua_State* state)
{
    if (!AudioScript::CountIn(state, 3, 99))
        return 0;
    if (CoSoundEmitter* emitter = EmitterArg(state))
        emitter->EnableSound(Lua::GetBool(state, 2), Lua::GetBool(state, 3));
    return 0;
}
} // namespace

void CoSoundEmitter::SetVolumeBoundsHook(VolumeBoundsFn hook) { s_volumeBounds = hook; }

void CoSoundEmitter::SetSplineHook(NearestOnSplineFn hook) { s_nearestOnSpline = hook; }

void CoSoundEmitter::DeclareAttributes(AttributeArray& list)
{
#define EMITTER_AT(member) QUILL_MEMBER_POSITION(CoSoundEmitter, member)
    Attribute* sound = new ReferenceAttribute<SoundCue>("Sound", false, EMITTER_AT(Sound));
    sound->SetDescription("The SoundCue that this emitter should play");
    list.Add(sound);
    // Goes through the accessors instead of the member's position, so that writing false also
    // stops a playing sound.
    list.Add(new AccessorAttribute<bool, CoSoundEmitter>("Enable", false, &CoSoundEmitter::GetEnable,
                                                         &CoSoundEmitter::SetEnable));
    list.Add(new ReferenceAttribute<bool>("DisabledInBattle", false, EMITTER_AT(DisabledInBattle)));
#undef EMITTER_AT
}

void CoSoundEmitter::LuaMethods(Array<LuaMethod>& methods)
{
    methods.Add(LuaMethod{"SetParameter", &MethodSetParameter});
    methods.Add(LuaMethod{"SetSoundCue", &MethodSetSoundCue});
    methods.Add(LuaMethod{"SetMute", &MethodSetMute});
    methods.Add(LuaMethod{"EnableSound", &MethodEnableSound});
}

void CoSoundEmitter::OnDetached() { StopSound(true); }

void CoSoundEmitter::Tick(float dt)
{
    (void)dt;
    if (!m_enabled)
        return;
    if (SoundInstance* instance = LiveSound())
    {
        // The nearest point depends on the listener too, so these two kinds are repositioned every
        // tick even when the entity stands still.
        if (m_onVolume || m_onSpline)
            instance->SetPosition(GetEmitterPosition());
        else
        {
            const u64 stamp = TransformStamp();
            // An unmoved entity needs no update. Skipping ApplyMute here loses nothing, because
            // SetMute applies a change to the live sound itself.
            if (stamp == m_transformStamp)
                return;
            m_transformStamp = stamp;
            CoTransform* transform = GetTransform(this);
            instance->SetPosition(transform != nullptr ? transform->GetWorldPosition() : vec3{0.0f, 0.0f, 0.0f});
        }
        ApplyMute(*instance);
        return;
    }
    s32 systemId = -1;
    // A cue that does not resolve starts nothing and is tried again on the next tick.
    if (!Audio::ResolveCue(Sound, systemId))
        return;
    const Entity* owner = GetOwner();
    // The world index is -1 when the component has no owner or the owner is in no world.
    const s32 world = owner != nullptr && owner->GetWorld() != nullptr ? owner->GetWorld()->GetIndex() : -1;
    m_sound = Audio::PlaySound3D(Sound, world, GetEmitterPosition(), true, nullptr);
    // A muted emitter's sound that ended and started again stays muted.
    if (SoundInstance* instance = LiveSound(); instance != nullptr && m_muted)
        ApplyMute(*instance);
}

void CoSoundEmitter::OnComponentAdded(Component* other)
{
    if (RTTIType::IsKindOf(other->GetType(), CoTransform::StaticType()))
    {
        // Forgets the old transform's stamp, so the next Tick compares against zero and not
        // against a sum taken from other counters.
        m_transformStamp = 0;
        // The volume is itself the entity's transform, hence the test inside this branch; adding a
        // plain transform clears the flag.
        m_onVolume = IsOfNamedClass(other, "CoTriggerVolume");
    }
    if (IsOfNamedClass(other, "CoSpline"))
    {
        m_onSpline = true;
        if (SoundInstance* instance = LiveSound())
            instance->SetPosition(GetEmitterPosition());
    }
}

void CoSoundEmitter::SetEnable(const bool& enabled) { EnableSound(enabled, true); }

// Switching on only sets the flag, and the sound starts with the next Tick. The flag is cleared
// before the stop, since an enabled emitter without a live sound would be started again.
void CoSoundEmitter::EnableSound(bool enabled, bool immediate)
{
    m_enabled = enabled;
    if (!enabled)
        StopSound(immediate);
}

// Leaves m_enabled alone, so on an enabled emitter this amounts to a restart at the next Tick.
void CoSoundEmitter::StopSound(bool immediate)
{
    if (SoundInstance* instance = LiveSound())
        (void)instance->Stop(immediate);
}

void CoSoundEmitter::SetMute(bool muted)
{
    // Stored even without a live sound, so that Tick can apply it to the next one it starts.
    m_muted = muted;
    SoundInstance* instance = LiveSound();
    if (instance != nullptr && ((instance->flags & SoundInstance::kEmitterMuted) != 0) != muted)
        ApplyMute(*instance);
}

void CoSoundEmitter::ApplyMute(SoundInstance& instance) const
{
    // Changes the emitter's own bit only. The complement is computed as an int, so the cast brings
    // the mask back to the width of the flags.
    if (m_muted)
        instance.flags |= SoundInstance::kEmitterMuted;
    else
        instance.flags &= u16(~SoundInstance::kEmitterMuted);
    // The owner's mute and a bleep region keep the sound silent whatever the emitter says.
    const u16 silencing = SoundInstance::kEmitterMuted | SoundInstance::kOwnerMuted | SoundInstance::kBleepMuted;
    (void)instance.SetMute((instance.flags & silencing) != 0);
}

void CoSoundEmitter::SetSoundCue(const Name& name)
{
    SoundInstance* instance = LiveSound();
    // Compares with the cue that is actually playing, so setting the same name again does not
    // interrupt the sound.
    if (instance != nullptr && instance->cue.GetName() != name)
        (void)instance->Stop(true);
    Sound = SoundCue(name);
}

void CoSoundEmitter::SetParameter(const Name& name, float value)
{
    SoundInstance* instance = LiveSound();
    // The parameter index comes from the cue's properties, and without a live sound or an entry
    // there is nothing to set. The value is not kept in the emitter, so a sound started later does
    // not receive it.
    const SoundProperties* properties = instance != nullptr ? Audio::FindCueEntry(Sound) : nullptr;
    if (properties == nullptr)
        return;
    const s32 index = properties->Params.FindIndex(name);
    if (index != -1)
        instance->SetParameter(&index, value);
}

vec3 CoSoundEmitter::GetEmitterPosition()
{
    CoTransform* transform = GetTransform(this);
    vec3 position = transform != nullptr ? transform->GetWorldPosition() : vec3{0.0f, 0.0f, 0.0f};
    const vec3& listener = Audio::GetListenerPosition();
    vec3 low, high;
    if (m_onVolume)
    {
        if (s_volumeBounds != nullptr && transform != nullptr && s_volumeBounds(transform, low, high))
        {
            // Clamps the offset to the listener on each axis. With the volume at x = 10 and bounds
            // from -2 to 2, a listener at x = 20 has offset 10, clamped to 2, and the sound sits
            // at 12; a listener at x = 11 has offset 1 and gets the sound at its own x. The hook
            // must deliver low no greater than high, as std::clamp requires.
            const vec3 towards = listener - position;
            position += vec3{std::clamp(towards.x, low.x, high.x), std::clamp(towards.y, low.y, high.y),
                             std::clamp(towards.z, low.z, high.z)};
        }
    }
    else if (m_onSpline)
    {
        vec3 nearest;
        Component* spline = FindNamedComponent(GetOwner(), "CoSpline");
        // The hook's output is used only when it returns true; otherwise the entity's own position
        // stands.
        if (s_nearestOnSpline != nullptr && spline != nullptr && s_nearestOnSpline(spline, listener, nearest))
            position = nearest;
    }
    return position;
}

// Without a transform the sum is 0, the same as the initial m_transformStamp, so Tick sees no
// movement.
u64 CoSoundEmitter::TransformStamp() const
{
    u64 stamp = 0;
    for (const CoTransform* transform = GetTransform(this); transform != nullptr; transform = transform->GetParent())
        stamp += transform->GetChangeStamp();
    return stamp;
}

void CoSoundEmitter::SetWorldMuted(s32 world, bool muted)
{
    SimulationManager* manager = SimulationManager::Get();
    // A negative index is rejected before the cast to u32, which would turn -1 into a huge index.
    SimWorld* simWorld = manager != nullptr && world >= 0 ? manager->GetWorld(u32(world)) : nullptr;
    if (simWorld == nullptr)
        return;
    Array<Component*> emitters(MemoryTag::Sound);
    simWorld->GetComponentsOfClass(StaticType(), emitters);
    for (Component* component : emitters)
    {
        // The list was requested by this class's own type and the class is final, so the static
        // cast holds.
        auto* emitter = static_cast<CoSoundEmitter*>(component);
        if (!emitter->DisabledInBattle)
            continue;
        // Unmuting only raises the flag; each emitter's next Tick starts its sound.
        emitter->m_enabled = !muted;
        if (muted)
            emitter->StopSound(true);
    }
}
