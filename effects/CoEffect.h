#pragma once

#include "reflection/RsRef.h"
#include "render/VisualTypes.h"
#include "sim/Component.h"
#include "world/EffectManager.h"

class Effect;
class EffectInstance;

// What an effect component does with its entity once its effect is gone.
enum EffectBehavior : s32
{
    kEB_DestroyOnComplete = 0,
    kEB_RemoveOnComplete = 1,
    kEB_LoopOnComplete = 2,
    kEB_DoNothingOnComplete = 3,
};

// Plays one effect on its entity: spawns it at the entity's transform once the transform is
// there, moves the playing instance when the transform chain's change stamp moves (optionally
// snapped to the ground), hands the entity's scale, fade and tint to the effect's events, and
// applies its Behavior when the instance is gone. Main thread.
class CoEffect final : public Component
{
    QUILL_RTTI(CoEffect)
public:
    CoEffect() = default;
    // For code that builds entities (placed world effects, thrown debris): lets the effect die
    // at once when the component goes.
    CoEffect(const RsRef<Effect>& effect, s32 behavior, float scale);

    void OnMessageReceived(Message& message) override;
    void OnDetached() override;
    void Tick(float dt) override;
    void OnComponentAdded(Component* other) override;
    void OnComponentRemoved(Component* other) override;

    RsRef<Effect> GetEffect() const { return m_effect; }
    // Stores the effect, lets the playing one finish and spawns the new one.
    void SetEffect(const RsRef<Effect>& effect);
    // Nothing unless enabled, with an effect, on an entity with a transform.
    void Spawn();
    // Releases the playing instance and spawns the effect again, on the entity's spline if it has one.
    void Restart();
    // The render mesh's scale changed: restarts the effect to take it, when uniform scaling is on.
    void OnMeshScaleChanged();
    // Spawns when nothing plays, then starts the instance (which restarts a stopped one).
    void Resume();
    // The fade of the entity's render mesh; the events get the smaller of it and the fade-out.
    void SetFade(float value);
    float GetFade() const { return m_meshFade; }
    void SetFadeOut(float value);
    // Stops the playing instance (letting it finish or not) and stops ticking.
    void StopAndDisable(bool letFinish);

    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(const bool& enabled) { m_enabled = enabled; }
    const EffectHandle& GetInstanceHandle() const { return m_instance; }
    // The playing instance, or null when none lives (or it is not the effect layer's).
    EffectInstance* GetInstance() const;
    bool IsPlaying() const;
    float GetSpawnScale() const { return m_scale; }
    s32 GetBehavior() const { return m_behavior; }
    VisualType GetVisualType() const { return m_visualType; }
    // The visual type the next spawn hands the effect.
    void SetVisualType(VisualType type) { m_visualType = type; }
    bool GetDestroyImmediately() const { return m_destroyImmediately; }

    // The enumerations and the "game" library's effect functions; once.
    static void RegisterTypes();
    static void DeclareAttributes(AttributeArray& list);
    static void LuaMethods(Array<LuaMethod>& methods);

private:
    // Lets the instance go (finishing it or not) and forgets the handle.
    void StopInstance(bool letFinish);
    u64 TransformStamp() const;

    EffectHandle m_instance;
    RsRef<Effect> m_effect;
    EffectBehavior m_behavior = kEB_RemoveOnComplete;
    VisualType m_visualType = kVT_ParticleSystem;
    float m_scale = 1.0f;
    bool m_destroyImmediately = false;
    u64 m_transformStamp = 0;
    float m_fade = 1.0f;
    float m_meshFade = 1.0f;
    vec4 m_tint{1.0f, 1.0f, 1.0f, 1.0f};
    bool m_enabled = true;
    bool m_setAtTerrainHeight = false;
    bool m_enableUniformScaling = true;
};
