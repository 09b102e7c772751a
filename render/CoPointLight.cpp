/*
 * Keeps a point light's volume matrix in step with its position and radius, and decides for a
 * frame whether the light needs drawing. Update writes the matrix; IsVisible works from the
 * position and OuterRadius directly and does not need it. The light's values arrive through the
 * attributes or the copying constructor.
 */
#include "render/CoPointLight.h"

#include "core/Frustum.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/SceneFrame.h"

QUILL_RTTI_DEFINE(CoPointLight, CoLight, MemoryTag::Entity, RTTICreate<CoPointLight>,
                  &CoPointLight::DeclareAttributes, nullptr)

void CoPointLight::DeclareAttributes(AttributeArray& list)
{
    using Self = CoPointLight;
    list.Add(new ReferenceAttribute<vec3>("InnerColor", false, QUILL_MEMBER_POSITION(Self, InnerColor)));
    list.Add(new ReferenceAttribute<float>("InnerBrightness", false, QUILL_MEMBER_POSITION(Self, InnerBrightness)));
    list.Add(new ReferenceAttribute<float>("InnerRadius", false, QUILL_MEMBER_POSITION(Self, InnerRadius)));
    list.Add(new ReferenceAttribute<float>("OuterRadius", false, QUILL_MEMBER_POSITION(Self, OuterRadius)));
    list.Add(new ReferenceAttribute<float>("Fresnel", false, QUILL_MEMBER_POSITION(Self, Fresnel)));
    // Old data names the outer radius "Radius": it still loads, and is never written back.
    Attribute* radius = new ReferenceAttribute<float>("Radius", false, QUILL_MEMBER_POSITION(Self, OuterRadius));
    radius->ClearFlags(kAttrWritten);
    list.Add(radius);
}

CoPointLight::CoPointLight() = default;

CoPointLight::CoPointLight(const LightParams& light, const PointLightParams& point)
    : CoLight(), PointLightParams(point)
{
    // LightParams is not a direct base, so its block is copied here and not in the initialiser
    // list.
    static_cast<LightParams&>(*this) = light;
}

void CoPointLight::Update(float dt)
{
    CoLight::Update(dt);
    // Recomputed at each update without a dirty flag, so a radius written through its attribute
    // shows at the next one: 3 gives a scale of 6.
    const float scale = 2.0f * OuterRadius;
    m_volume.m[0][0] = scale;
    m_volume.m[1][1] = scale;
    m_volume.m[2][2] = scale;
    m_volume.SetRow(3, m_worldPosition, 1.0f);
}

bool CoPointLight::IsVisible(const SceneFrame& frame) const
{
    if (!m_enabled || GetIntensity() == 0.0f || !frame.switches.bytes[FrameSwitches::kPointLights])
        return false;
    if (!Frustum::TestSphere(frame.cullView.worldPlanes.planes, m_worldPosition, OuterRadius))
        return false;
    const Sphere sphere{m_worldPosition, OuterRadius};
    // A single occluder must hold the whole sphere; one covered only by two of them together still
    // counts as visible.
    for (const OccluderVolume& occluder : frame.occluders[0])
        if (OccluderVolume::ContainsSphere(sphere, occluder).All())
            return false;
    return true;
}
