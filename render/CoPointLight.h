#pragma once

#include "core/Matrix.h"
#include "render/CoLight.h"

// A light with a sphere of influence (OuterRadius, also its culling sphere) and an inner core.
class CoPointLight : public CoLight, public PointLightParams
{
    QUILL_RTTI(CoPointLight)
public:
    CoPointLight();
    // For the lights of world tiles: both blocks copied, the run-time fields at their start values.
    CoPointLight(const LightParams& light, const PointLightParams& point);

    void Update(float dt) override;
    bool IsVisible(const SceneFrame& frame) const override;

    // Scale 2 x OuterRadius on the diagonal, the world position as translation.
    const mat4& GetVolumeMatrix() const { return m_volume; }

private:
    static void DeclareAttributes(AttributeArray& list);

    mat4 m_volume;
};
