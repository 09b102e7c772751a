/*
 * Turns the entity's transform and a lens into view and projection matrices, frustums and
 * visibility tests. Lens setters store their value and invalidate the stamp; the next
 * UpdateMatrices then rebuilds two sets together, one for the viewport's aspect and one fixed at
 * 16:9. The frustum and view-info queries call UpdateMatrices themselves, but the plain matrix
 * getters return the last build, so their callers must update first. Depth-of-field values feed no
 * matrix and stay outside this cycle.
 */
#include "input/camera/CoCamera.h"

#include "app/LWApp.h"
#include "core/Quat.h"
#include "reflection/TypedAttribute.h"

#include <algorithm>
#include <atomic>
#include <cmath>

QUILL_RTTI_DEFINE(CoCamera, CoTransform, MemoryTag::Entity, RTTICreate<CoCamera>, &CoCamera::DeclareAttributes,
                  nullptr)

namespace
{
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;
} // namespace

CoCamera::CoCamera()
{
    ResetToDefaults();
}

void CoCamera::ResetToDefaults()
{
    // The viewport is the screen's; before the application has a window the defaults stand.
    if (const LWApp* app = LWApp::Get(); app && app->clientWidth > 0 && app->clientHeight > 0)
    {
        m_width = u32(app->clientWidth);
        m_height = u32(app->clientHeight);
    }
    FieldOfView = 45.0f;
    m_near = 0.25f;
    m_far = 4096.0f;
    m_keepVertical = true;
    DOFNearPlane = 2.5f;
    DOFFarPlane = 800.0f;
    DOFFocusPlane = 8.5f;
    DOFFocusedRange = 0.75f;
    DOFBlurScale = 0.4f;
    // The fields above are written directly, past their setters, so the cached matrices must be
    // marked stale here.
    Invalidate();
}

// The field of view goes through its setter, which invalidates the projections; the depth-of-field
// values are stored as written, without the clamps of their setters.
void CoCamera::DeclareAttributes(AttributeArray& list)
{
    list.Add(new AccessorAttribute<float, CoCamera>("FieldOfView", false, &CoCamera::GetFieldOfView,
                                                    &CoCamera::SetFieldOfViewAttribute));
    list.Add(new ReferenceAttribute<float>("DOFNearPlane", false, QUILL_MEMBER_POSITION(CoCamera, DOFNearPlane)));
    list.Add(new ReferenceAttribute<float>("DOFFarPlane", false, QUILL_MEMBER_POSITION(CoCamera, DOFFarPlane)));
    list.Add(new ReferenceAttribute<float>("DOFFocusPlane", false, QUILL_MEMBER_POSITION(CoCamera, DOFFocusPlane)));
    list.Add(
        new ReferenceAttribute<float>("DOFFocusedRange", false, QUILL_MEMBER_POSITION(CoCamera, DOFFocusedRange)));
    list.Add(new ReferenceAttribute<float>("DOFBlurScale", false, QUILL_MEMBER_POSITION(CoCamera, DOFBlurScale)));
}

void CoCamera::SetFieldOfView(float degrees)
{
    FieldOfView = degrees;
    Invalidate();
}

void CoCamera::SetNearPlane(float distance)
{
    // The logarithm of a distance that is not positive has no value: keep the plane.
    if (!(distance > 0.0f))
        return;
    // Rounding down in log space: 0.3 has a logarithm of about -1.74, floored to -2, which gives a
    // plane at 0.25.
    m_near = std::exp2(std::floor(std::log2(distance)));
    Invalidate();
}

void CoCamera::SetFarPlane(float distance)
{
    m_far = distance;
    Invalidate();
}

void CoCamera::SetViewportSize(u32 width, u32 height)
{
    // Both sizes must stay non-zero, because the aspect is computed by dividing them without a
    // further check.
    if (width == 0 || height == 0)
        return;
    m_width = width;
    m_height = height;
    Invalidate();
}

void CoCamera::SetKeepVerticalFieldOfView(bool keep)
{
    m_keepVertical = keep;
    Invalidate();
}

void CoCamera::SetDOFNearPlane(float value)
{
    // The clamp uses the lens near plane as it is now; a later SetNearPlane does not adjust the
    // stored value.
    DOFNearPlane = std::max(value, m_near);
}

void CoCamera::SetDOFFarPlane(float value)
{
    DOFFarPlane = std::max(value, m_near);
}

void CoCamera::SetDOFFocusPlane(float value)
{
    // The focus plane keeps half a unit from both depth-of-field planes. With planes at 2.5 and
    // 800, a value of 1 becomes 3 and 900 becomes 799.5. The far limit is applied last, so it wins
    // when the planes are less than one unit apart.
    float x = std::max(value, 0.5f);
    x = std::max(x, DOFNearPlane + 0.5f);
    DOFFocusPlane = std::min(x, DOFFarPlane - 0.5f);
}

void CoCamera::SetDOFBlurScale(float value)
{
    DOFBlurScale = value > 0.0f ? std::min(value, 8.0f) : 0.0f;
}

void CoCamera::SetFocusPoint(const vec3& point)
{
    DOFFocusPlane = std::max(vec3::Distance(GetWorldPosition(), point), m_near);
}

float CoCamera::GetEffectiveFieldOfView() const
{
    const float aspect = float(m_width) / float(m_height);
    float fov = FieldOfView;
    // Widens the vertical field so that the horizontal one matches what 16:9 would show. At 4:3 a
    // field of 45 becomes about 57.8 degrees. The one percent margin leaves near-16:9 screens
    // alone: 1360 by 768 has an aspect of 1.771, above the limit of 1.76.
    if (!m_keepVertical && aspect < kWideAspect * 0.99f)
        fov = 2.0f * std::atan(std::tan(fov * 0.5f * kRadiansPerDegree) * kWideAspect / aspect) * kDegreesPerRadian;
    return fov;
}

u64 CoCamera::SumChangeStamps() const
{
    // Summing the stamps up the parent chain lets a single comparison notice a moved ancestor,
    // even when the camera's own transform is untouched.
    u64 sum = 0;
    for (const CoTransform* node = this; node; node = node->GetParent())
        sum += node->GetChangeStamp();
    return sum;
}

void CoCamera::UpdateMatrices()
{
    const u64 stamp = SumChangeStamps();
    // Invalidate stores all ones as the stamp, so the comparison fails after a lens change
    // although no transform moved.
    if (stamp == m_stamp)
        return;
    const float aspect = float(m_width) / float(m_height);
    const float fov = GetEffectiveFieldOfView();
    m_screenProjection = mat4::Perspective(fov, aspect, m_near, m_far);
    m_screenProjectionInverse = mat4::PerspectiveInverse(fov, aspect, m_near, m_far);
    // The 16:9 set takes the field of view as set, without the widening for narrow screens, so
    // gameplay queries do not depend on the window's shape.
    m_wideProjection = mat4::Perspective(FieldOfView, kWideAspect, m_near, m_far);
    m_wideProjectionInverse = mat4::PerspectiveInverse(FieldOfView, kWideAspect, m_near, m_far);
    const Transform world = GetWorldTransform();
    mat4 worldMatrix = quat::ToMatrix(world.rotation);
    // The translation sits in the fourth row, so vectors multiply from the left and products apply
    // left to right: view first, then projection. The inverse products below therefore run the
    // other way, inverse projection first and then the world matrix, which needs no general matrix
    // inversion.
    worldMatrix.SetRow(3, world.position, 1.0f);
    const mat4 view = mat4::InverseRigid(worldMatrix);
    m_screenViewProjection = view * m_screenProjection;
    m_wideViewProjection = view * m_wideProjection;
    m_screenViewProjectionInverse = m_screenProjectionInverse * worldMatrix;
    m_screenWorldFrustum = Frustum::FromMatrix(m_screenViewProjectionInverse);
    m_screenViewFrustum = Frustum::FromMatrix(m_screenProjectionInverse);
    m_wideViewProjectionInverse = m_wideProjectionInverse * worldMatrix;
    m_wideFrustum = Frustum::FromMatrix(m_wideViewProjectionInverse);
    // The sum is taken again after the world transform was read, so a stamp that moved during the
    // rebuild does not trigger another one on the next call.
    m_stamp = SumChangeStamps();
    ++m_rebuilds;
}

CameraViewInfo& CoCamera::GetViewInfo(CameraViewInfo& out)
{
    UpdateMatrices();
    out.camera = this;
    out.worldFrustum = &m_wideFrustum;
    out.projection = &m_wideProjection;
    out.projectionInverse = &m_wideProjectionInverse;
    out.viewProjection = &m_wideViewProjection;
    out.viewProjectionInverse = &m_wideViewProjectionInverse;
    return out;
}

float CoCamera::GetProjectedSize(const Box3& box, const mat4& viewProjection)
{
    float lo[2] = {0.0f, 0.0f}, hi[2] = {0.0f, 0.0f};
    for (u32 corner = 0; corner < 8; ++corner)
    {
        // The three bits of the corner number choose between minimum and maximum on x, y and z:
        // corner 5 takes the maximum x, minimum y and maximum z.
        const vec4 p(corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                     corner & 4 ? box.max.z : box.min.z, 1.0f);
        const vec4 clip = mat4::TransformVec4(p, viewProjection);
        // Dividing by a w at or behind the eye flips or explodes the point: such a box reaches
        // past every edge of the screen.
        if (!(clip.w > 0.00001f))
            return 1.0f;
        const float x = clip.x / clip.w, y = clip.y / clip.w;
        // The first corner seeds the bounds; starting from the zeros would always stretch the
        // rectangle to the middle of the screen.
        lo[0] = corner ? std::min(lo[0], x) : x;
        lo[1] = corner ? std::min(lo[1], y) : y;
        hi[0] = corner ? std::max(hi[0], x) : x;
        hi[1] = corner ? std::max(hi[1], y) : y;
    }
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1];
    // Normalised coordinates span 2 by 2, a diagonal of about 2.828, which this factor scales to
    // 1. A rectangle of 1 by 1, half the screen each way, scores 0.5. Parts beyond the screen
    // edges still count, hence the upper clamp.
    const float size = std::sqrt(dx * dx + dy * dy) * 0.353553f;
    return size > 0.0f ? std::min(size, 1.0f) : 0.0f;
}

quat CoCamera::GetFacingRotation()
{
    const vec3 worldUp(0.0f, 1.0f, 0.0f);
    // A half turn about the local Y axis makes +Z the viewing direction, since the camera looks
    // along -Z. It leaves the up axis alone, so the next step measures the tilt from it and
    // rotates it back upright.
    const quat turned = quat::Multiply(GetWorldTransform().rotation, quat(0.0f, 1.0f, 0.0f, 0.0f));
    const vec3 up = quat::Rotate(turned, worldUp);
    return quat::Multiply(quat::FromTwoVectors(vec3::GetNormalized(up), worldUp, vec3(1.0f, 0.0f, 0.0f)), turned);
}

vec3 CoCamera::StickToWorldDirection(const vec2& stick)
{
    // With +Z forward and +Y up, +X points to the left, so stick right must be negated: a stick of
    // (1, 0) becomes (-1, 0, 0) in the levelled frame.
    return quat::Rotate(GetFacingRotation(), vec3(-stick.x, 0.0f, stick.y));
}

vec2 CoCamera::WorldToStickDirection(const vec3& direction)
{
    const vec3 local = quat::InverseRotate(GetFacingRotation(), direction);
    // The height component is dropped and the rest is not renormalised, so a steep direction
    // yields a short stick.
    return vec2(-local.x, local.z);
}

namespace
{
std::atomic<CoCamera::LineOfSightQuery> s_lineOfSightQuery{nullptr};
} // namespace

void CoCamera::SetLineOfSightQuery(LineOfSightQuery query)
{
    s_lineOfSightQuery.store(query);
}

const Frustum& CoCamera::GetWorldFrustum()
{
    UpdateMatrices();
    return m_wideFrustum;
}

bool CoCamera::IsSphereInView(const Sphere& sphere)
{
    return Frustum::TestSphere(GetWorldFrustum().planes, sphere.centre, sphere.radius);
}

bool CoCamera::IsSphereVisible(const Sphere& sphere)
{
    // The frustum test comes first, so the line-of-sight query runs only for spheres already in
    // view.
    return IsSphereInView(sphere) && !IsLineOfSightBlocked(sphere.centre);
}

bool CoCamera::IsLineOfSightBlocked(const vec3& point)
{
    // One query serves all cameras. It is loaded once, so the null test and the call use the same
    // pointer even if another is registered in between.
    const LineOfSightQuery query = s_lineOfSightQuery.load();
    return query != nullptr && query(GetOwner(), GetWorldPosition(), point);
}

void CoCamera::SetLookDirection(const vec3& direction)
{
    // The local Z axis points backwards out of the view, so the basis is built from the reversed
    // direction.
    const vec3 back = -vec3::GetNormalized(direction);
    quat rotation = quat::FromMatrix(mat4::FromDirectionAndUp(vec3(0.0f, 1.0f, 0.0f), back));
    quat::Normalize(rotation);
    SetWorldRotation(rotation);
}

float CoCamera::FovToZoom(float degrees)
{
    // The cotangent of half the field: 90 degrees gives 1, 45 degrees gives about 2.414.
    return 1.0f / std::tan(degrees * 0.5f * kRadiansPerDegree);
}

float CoCamera::BlendFieldOfView(float from, float to, float t)
{
    if (from == to)
        return from;
    // A field of zero has no finite zoom, so this case blends the angles linearly.
    if (from == 0.0f || to == 0.0f)
        return from * (1.0f - t) + to * t;
    // Halfway from 90 to 45 degrees the zoom is about 1.707, which converts back to about 60.7
    // degrees rather than the 67.5 of a linear blend.
    const float zoom = FovToZoom(from) * (1.0f - t) + FovToZoom(to) * t;
    return 2.0f * std::atan2(1.0f, zoom) * kDegreesPerRadian;
}
