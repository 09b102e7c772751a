/*
 * Turns a projected light's direction, size and field of view into the matrices, frustum, box and
 * volume that drawing and culling use. Setters and transform changes only mark or imply that these
 * are stale; Update then calls Rebuild once, however many values changed. IsVisible reads the
 * stored box and frustum, so it answers for the last Update. Separately, the light owns at most
 * one counted texture reference, moved by SetTexture and dropped on destruction.
 */
#include "render/CoProjectedLight.h"

#include "core/Quat.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/CoRenderMesh.h"
#include "render/RenderResourceCache.h"
#include "render/SceneFrame.h"
#include "render/records/ShaderCache.h"
#include "sim/CoTransform.h"

#include <cmath>

namespace
{
constexpr float kMinFieldOfView = 0.00001f;
// The far end of the renderer's projected-light distance fade.
constexpr float kVisibleDistance = 220.0f;
} // namespace

QUILL_RTTI_DEFINE(CoProjectedLight, CoLight, MemoryTag::Entity, RTTICreate<CoProjectedLight>,
                  &CoProjectedLight::DeclareAttributes, nullptr)

void CoProjectedLight::DeclareAttributes(AttributeArray& list)
{
    using Self = CoProjectedLight;
    list.Add(new AccessorAttribute<String, Self>("ShaderName", false, &Self::GetShaderName, &Self::SetShaderName));
    // Writes the handle straight to the member, so loading it takes no render-side reference;
    // SetTexture is the path that does.
    list.Add(new ReferenceAttribute<RsRef<Texture>>("Texture", false, QUILL_MEMBER_POSITION(Self, Texture_)));
    // The values that shape the projection go through setters, because a direct write would leave
    // m_dirty unset and the old frustum in use.
    list.Add(new AccessorAttribute<vec3, Self>("ProjectionVector", false, &Self::GetProjectionVector,
                                               &Self::SetProjectionVector));
    list.Add(new AccessorAttribute<vec3, Self>("UpVector", false, &Self::GetUpVector, &Self::SetUpVector));
    list.Add(new AccessorAttribute<float, Self>("Diameter", false, &Self::GetDiameter, &Self::SetDiameter));
    list.Add(new AccessorAttribute<float, Self>("FarDistance", false, &Self::GetFarDistance, &Self::SetFarDistance));
    list.Add(
        new AccessorAttribute<float, Self>("NearDistance", false, &Self::GetNearDistance, &Self::SetNearDistance));
    list.Add(
        new AccessorAttribute<float, Self>("FieldOfView", false, &Self::GetFieldOfView, &Self::SetFieldOfView));
    list.Add(new ReferenceAttribute<float>("FadeInDistance", false, QUILL_MEMBER_POSITION(Self, FadeInDistance)));
}

CoProjectedLight::CoProjectedLight() = default;

CoProjectedLight::CoProjectedLight(const LightParams& light, const ProjectedLightParams& projected)
    : CoLight(), ProjectedLightParams(projected)
{
    static_cast<LightParams&>(*this) = light;
}

CoProjectedLight::~CoProjectedLight()
{
    ReleaseTextureReferences();
}

void CoProjectedLight::ReleaseTextureReferences()
{
    if (!m_textureReferences.IsEmpty())
        RenderResourceCache::Release(m_textureReferences.Data(), m_textureReferences.Count());
    // Emptying the list keeps a later call, such as the destructor's, from releasing the same
    // reference twice.
    m_textureReferences.Resize(0);
}

void CoProjectedLight::SetTexture(const RsRef<Texture>& texture)
{
    Texture_ = texture;
    // The new reference is taken before the old one goes, so a texture set again stays counted.
    const u32 word = texture.GetWord();
    if (texture.IsValid())
        RenderResourceCache::AddRef(&word, 1);
    ReleaseTextureReferences();
    if (texture.IsValid())
        m_textureReferences.Add(word);
}

String CoProjectedLight::GetShaderName() const
{
    return shader && shader->name ? String(shader->name) : String();
}

void CoProjectedLight::SetShaderName(const String& name)
{
    // The shader takes no part in the projection, so m_dirty stays as it is.
    shader = name.IsEmpty() ? nullptr : ShaderCache::Get(name.CStr());
}

void CoProjectedLight::OnMessageReceived(Message& message)
{
    const RTTIType* type = message.GetType();
    if (RTTIType::IsKindOf(type, HideMessage::StaticType()))
        m_enabled = false;
    else if (RTTIType::IsKindOf(type, UnhideMessage::StaticType()))
        m_enabled = true;
}

void CoProjectedLight::OnEntityReady()
{
    CoTransform* before = m_transform;
    CoLight::OnEntityReady();
    // A different transform forces a rebuild, since the version of another chain could happen to
    // equal the stored one.
    if (m_transform != before)
        m_dirty = true;
    if (m_transform)
        m_transformVersion = TransformChainVersion(m_transform);
}

void CoProjectedLight::OnComponentRemoved(Component* other)
{
    CoTransform* before = m_transform;
    CoLight::OnComponentRemoved(other);
    // Without a transform the version test in Update cannot fire, so this flag is what brings the
    // light back to its unrotated vectors.
    if (m_transform != before)
        m_dirty = true;
}

void CoProjectedLight::Update(float dt)
{
    CoLight::Update(dt);
    if (!m_dirty && (!m_transform || TransformChainVersion(m_transform) == m_transformVersion))
        return;
    // Rebuild reads m_worldPosition, which this class does not write itself, so the base update
    // has to come before it.
    Rebuild();
    if (m_transform)
        m_transformVersion = TransformChainVersion(m_transform);
    m_dirty = false;
}

void CoProjectedLight::Rebuild()
{
    if (m_transform)
    {
        const quat rotation = m_transform->GetWorldRotation();
        m_worldDirection = quat::Rotate(rotation, ProjectionVector);
        m_worldUp = quat::Rotate(rotation, UpVector);
    }
    else
    {
        m_worldDirection = ProjectionVector;
        m_worldUp = UpVector;
    }

    const bool perspective = FieldOfView >= kMinFieldOfView;
    // Finds how far behind the light the apex must lie for the cone to be Diameter wide at the
    // light itself. A Diameter of 2 and a field of view of 90 degrees give 1 / tan(45) = 1.
    // Orthographic lights get 0, so their eye is the light's position.
    const float e = FieldOfView - kMinFieldOfView >= 0.0f
                        ? (Diameter * 0.5f) / std::tan(FieldOfView * 0.5f * 0.017453292f)
                        : 0.0f;
    m_apex = e;
    const vec3 eye = m_worldPosition - m_worldDirection * e;
    const mat4 view = mat4::LookAt(eye, eye + m_worldDirection, m_worldUp);

    mat4 projection;
    // Distances count from the apex, so the far plane is e + FarDistance. The near plane is at the
    // light, but at least 0.1 from the apex.
    if (perspective)
        projection = mat4::Perspective(FieldOfView, 1.0f, e > 0.1f ? e : 0.1f, e + FarDistance);
    else
    {
        // Depth runs from 0 at the eye to 1 at view z = -FarDistance: with 10, n is -10 and z =
        // -10 maps to 1. The small limit keeps n from being 0 when FarDistance is 0.
        const float n = -FarDistance < -0.00001f ? -FarDistance : -0.00001f;
        projection.m[0][0] = 2.0f / Diameter;
        projection.m[1][1] = 2.0f / Diameter;
        projection.m[2][2] = 1.0f / n;
        projection.m[3][2] = 0.0f / n;
    }
    m_projection = projection;
    m_viewProjection = view * projection;
    m_frustum = Frustum::FromMatrix(mat4::InverseOrIdentity(m_viewProjection));
    // The box encloses the frustum's corners, so it must follow the frustum; IsVisible measures
    // distance and occlusion on it.
    m_bounds = Box3::FromPoints(m_frustum.corners);

    vec3 side = vec3::Cross(m_worldDirection, m_worldUp);
    // Makes the up vector perpendicular to the direction, even if UpVector was tilted. LookAt
    // above has already used the vector as given.
    m_worldUp = vec3::Cross(side, m_worldDirection);
    // Halfway along the depth seen from the eye: with FarDistance 10 and e = 1 it is 5.5 from the
    // apex, which is 4.5 in front of the light.
    const vec3 centre = eye + m_worldDirection * ((FarDistance + e) * 0.5f);
    (void)vec3::Normalize(m_worldDirection);
    (void)vec3::Normalize(side);
    (void)vec3::Normalize(m_worldUp);

    mat4 volume;
    if (perspective)
    {
        volume.SetRow(0, side * 2.0f, 0.0f);
        volume.SetRow(1, m_worldUp * 2.0f, 0.0f);
        volume.SetRow(2, m_worldDirection * (FarDistance + e), 0.0f);
    }
    else
    {
        volume.SetRow(0, side * Diameter, 0.0f);
        volume.SetRow(1, m_worldUp * Diameter, 0.0f);
        volume.SetRow(2, m_worldDirection * FarDistance, 0.0f);
    }
    volume.SetRow(3, centre, 1.0f);
    m_volume = volume;
}

bool CoProjectedLight::IsVisible(const SceneFrame& frame) const
{
    if (!m_enabled || GetIntensity() == 0.0f || !frame.switches.bytes[FrameSwitches::kProjectedLights])
        return false;
    const float d = std::sqrt(Box3::DistanceSquaredToPoint(frame.cullView.eye, m_bounds));
    // Written as a negated comparison so that a NaN distance also counts as not visible.
    if (!(d < kVisibleDistance))
        return false;
    if (!Frustum::IntersectsFrustum(m_frustum, frame.cullView.worldPlanes))
        return false;
    for (const OccluderVolume& occluder : frame.occluders[0])
        if (OccluderVolume::ContainsBox3(m_bounds, occluder).All())
            return false;
    return true;
}
