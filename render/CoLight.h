#pragma once

#include "core/Vector.h"
#include "render/LightParams.h"
#include "sim/Component.h"

class CoTransform;
struct SceneFrame;

// The base of the local lights: the parameters every light has, the entity's transform, and the
// flicker that animates the intensity. The scene graph keeps attached lights in its point-light or
// projected-light list, updates them once per scene-graph update and asks the enabled ones whether
// they are visible when it builds a frame. Cannot be made from data. Main thread; the scene-graph
// update calls Update and IsVisible on the thread that runs it, never two threads at once.
class CoLight : public Component, public LightParams
{
    QUILL_RTTI(CoLight)
public:
    CoLight();
    // A light destroyed while attached leaves its list here (its detach did not run).
    ~CoLight() override;

    void OnAttached() override;
    void OnDetached() override;
    void OnComponentRemoved(Component* other) override;
    void OnEntityReady() override;

    // Flicker and world position; dt in seconds.
    virtual void Update(float dt);
    virtual bool IsVisible(const SceneFrame& frame) const = 0;

    // (flicker value + brightness) x fade; its absolute value unless subtractive blending is
    // allowed. Every consumer of a light's strength computes it this way.
    float GetIntensity() const { return SignRule((m_flickerValue + Brightness) * m_fade); }
    // The same rule for another base brightness (a point light's core).
    float IntensityOf(float brightness) const { return SignRule((m_flickerValue + brightness) * m_fade); }

    bool IsEnabled() const { return m_enabled; }
    // The cutscene that switches every light of a world off clears it, and sets it again after.
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    float GetFade() const { return m_fade; }
    // Lowered by a fade-out; it never rises again by itself.
    void SetFade(float fade) { m_fade = fade; }
    float GetFlickerPhase() const { return m_flickerPhase; }
    float GetFlickerValue() const { return m_flickerValue; }
    const vec3& GetWorldPosition() const { return m_worldPosition; }
    CoTransform* GetTransformComponent() const { return m_transform; }

protected:
    // The change stamps of the transform and its ancestors, summed; 0 without a transform.
    static u64 TransformChainVersion(const CoTransform* transform);
    float SignRule(float i) const { return AllowSubtractiveBlend || i >= 0.0f ? i : -i; }

    CoTransform* m_transform = nullptr;
    bool m_enabled = true;
    float m_fade = 1.0f;
    float m_flickerPhase = 0.0f;
    float m_flickerTime = 0.0f;
    float m_flickerValue = 0.0f;
    vec3 m_worldPosition{0.0f, 0.0f, 0.0f};

private:
    static void DeclareAttributes(AttributeArray& list);
};
