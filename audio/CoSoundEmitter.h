#pragma once

#include "audio/Audio.h"
#include "core/Vector.h"
#include "reflection/SoundCue.h"
#include "sim/Component.h"

// Plays one cue at its entity while enabled, starting it again whenever it has ended, and keeps it
// where the entity is: at the entity itself, at the point of its trigger volume's bounds nearest
// the listener, or at the point of its spline nearest the listener. The emitter owns only its
// handle; the audio manager owns the sound. Main thread.
class CoSoundEmitter final : public Component
{
    QUILL_RTTI(CoSoundEmitter)
public:
    // The volume and spline components belong to later folders, which fill these at start-up.
    // While one is null the emitter plays at its entity's own position.
    // The bounds (min, max) of the volume's shape in its own frame; false without a shape.
    using VolumeBoundsFn = bool (*)(Component* volume, vec3& min, vec3& max);
    // The spline's point nearest to `point`; false when the spline has no segments.
    using NearestOnSplineFn = bool (*)(Component* spline, const vec3& point, vec3& out);
    static void SetVolumeBoundsHook(VolumeBoundsFn hook);
    static void SetSplineHook(NearestOnSplineFn hook);

    void OnDetached() override;
    void Tick(float dt) override;
    void OnComponentAdded(Component* other) override;

    bool GetEnable() const { return m_enabled; }
    // Off stops the sound at once.
    void SetEnable(const bool& enabled);
    // Sets the enabled flag; off stops the sound, at once when `immediate`.
    void EnableSound(bool enabled, bool immediate);
    void StopSound(bool immediate);
    bool IsMuted() const { return m_muted; }
    void SetMute(bool muted);
    // A sound playing another cue stops; the next tick starts the new one.
    void SetSoundCue(const Name& name);
    // Sets the named parameter of the playing event; nothing when the cue's event has none.
    void SetParameter(const Name& name, float value);
    vec3 GetEmitterPosition();
    const SoundHandle& GetSoundHandle() const { return m_sound; }

    // A world whose sounds are muted (a battle took its place) switches off its emitters that are
    // disabled in battle, stopping their sounds; unmuted, it switches them on again.
    static void SetWorldMuted(s32 world, bool muted);

    SoundCue Sound;
    bool DisabledInBattle = true;

    static void DeclareAttributes(AttributeArray& list);
    static void LuaMethods(Array<LuaMethod>& methods);

private:
    SoundInstance* LiveSound() const { return m_sound.Resolve(); }
    void ApplyMute(SoundInstance& instance) const;
    // The sum of the change counters of the entity's transform and its parents: a change of any
    // of them moves the sound.
    u64 TransformStamp() const;

    SoundHandle m_sound;
    bool m_enabled = true;
    bool m_muted = false;
    bool m_onVolume = false;
    bool m_onSpline = false;
    u64 m_transformStamp = 0;
};
