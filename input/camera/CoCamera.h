#pragma once

#include "core/Frustum.h"
#include "core/Matrix.h"
#include "sim/CoTransform.h"

class CoCamera;

// What the gameplay queries of a camera see: references into the camera's 16:9 set, current
// until the camera's next rebuild and valid while the camera lives.
struct CameraViewInfo
{
    CoCamera* camera = nullptr;
    const Frustum* worldFrustum = nullptr;
    const mat4* projection = nullptr;
    const mat4* projectionInverse = nullptr;
    const mat4* viewProjection = nullptr;
    const mat4* viewProjectionInverse = nullptr;
};

// The component that makes an entity a camera: the transform is the eye point and orientation
// (looking down local -Z, +Y up); on top it holds the lens, the viewport, the depth-of-field
// values the post-processing reads and the shake offset the controllers write each step. The
// projections are rebuilt only when the transform chain or a lens value changed. Simulation thread.
class CoCamera final : public CoTransform
{
    QUILL_RTTI(CoCamera)
public:
    static constexpr float kWideAspect = 16.0f / 9.0f;

    CoCamera();
    static void DeclareAttributes(AttributeArray& list);

    // Field of view 45, the screen's viewport (the application window's client size), near 0.25,
    // far 4096, vertical field kept and the depth-of-field defaults; the aux scale and shake
    // offset stay.
    void ResetToDefaults();
    float GetFieldOfView() const { return FieldOfView; }
    void SetFieldOfView(float degrees);
    // The largest power of two not above the distance; a distance that is not positive is ignored.
    void SetNearPlane(float distance);
    float GetNearPlane() const { return m_near; }
    void SetFarPlane(float distance);
    float GetFarPlane() const { return m_far; }
    // A zero width or height is ignored: the aspect stays what it was.
    void SetViewportSize(u32 width, u32 height);
    u32 GetViewportWidth() const { return m_width; }
    u32 GetViewportHeight() const { return m_height; }
    void SetKeepVerticalFieldOfView(bool keep);
    // Clear when the camera fits its aspect (widens the field on screens narrower than 16:9).
    bool KeepsVerticalFieldOfView() const { return m_keepVertical; }

    void SetDOFNearPlane(float value);
    void SetDOFFarPlane(float value);
    void SetDOFFocusPlane(float value);
    void SetDOFBlurScale(float value);
    // The focus plane becomes the eye's distance to the point, at least the near plane.
    void SetFocusPoint(const vec3& point);

    // The set field of view, widened on screens narrower than 16:9 unless the vertical one is kept.
    float GetEffectiveFieldOfView() const;
    void Invalidate() { m_stamp = ~u64(0); }
    // Rebuilds the projections when the transform chain or the lens changed since the last build.
    void UpdateMatrices();
    const mat4& GetScreenProjection() const { return m_screenProjection; }
    const mat4& GetScreenViewProjection() const { return m_screenViewProjection; }
    const mat4& GetScreenProjectionInverse() const { return m_screenProjectionInverse; }
    // The screen set's inverse view-projection and its two frustums are part of every rebuild, but
    // nothing in this program reads them: the renderer builds its own from the lens the scene frame
    // copies, and the gameplay queries use the 16:9 set.
    const mat4& GetScreenViewProjectionInverse() const { return m_screenViewProjectionInverse; }
    const Frustum& GetScreenWorldFrustum() const { return m_screenWorldFrustum; }
    const Frustum& GetScreenViewFrustum() const { return m_screenViewFrustum; }
    const mat4& GetWideProjection() const { return m_wideProjection; }
    // Rebuilds when needed, then refers to the 16:9 set.
    CameraViewInfo& GetViewInfo(CameraViewInfo& out);
    u32 GetRebuildCount() const { return m_rebuilds; }

    // Turns the camera to look along the direction (normalised; a near-zero one looks down -Z);
    // the position stays.
    void SetLookDirection(const vec3& direction);

    // The 16:9 world frustum of the current view.
    const Frustum& GetWorldFrustum();
    // The sphere reaches into the 16:9 world frustum.
    bool IsSphereInView(const Sphere& sphere);
    // In view, and the line of sight from the eye to the sphere's centre is clear.
    bool IsSphereVisible(const Sphere& sphere);
    // Something that belongs to a live entity lies between the camera's position and the point;
    // never without a registered line-of-sight query (the physics world's, from a later layer).
    bool IsLineOfSightBlocked(const vec3& point);
    // Whether the ray from the camera entity's position to the point hits collision of a live entity.
    using LineOfSightQuery = bool (*)(Entity* camera, const vec3& from, const vec3& to);
    static void SetLineOfSightQuery(LineOfSightQuery query);

    // The screen extent of a box under a view-projection: the diagonal of the projected corners'
    // bounding rectangle times 1/(2 sqrt 2), so that the whole screen diagonal scores 1; clamped to
    // 0 ... 1. A corner at or behind the eye counts as covering the screen.
    static float GetProjectedSize(const Box3& box, const mat4& viewProjection);

    // The camera's heading with the tilt removed: +Z points where the camera looks along the ground.
    quat GetFacingRotation();
    // A stick (x right, y forward) as a direction in the world, relative to the levelled view.
    vec3 StickToWorldDirection(const vec2& stick);
    // The inverse: a world direction as stick coordinates (u right, v forward).
    vec2 WorldToStickDirection(const vec3& direction);

    static float FovToZoom(float degrees);
    // Blends in zoom space, so that a zoom's apparent speed stays even.
    static float BlendFieldOfView(float from, float to, float t);

    float FieldOfView = 45.0f;
    float AuxScale = 1.0f;
    float DOFNearPlane = 2.5f;
    float DOFFarPlane = 800.0f;
    float DOFFocusPlane = 8.5f;
    float DOFFocusedRange = 0.75f;
    float DOFBlurScale = 0.4f;
    vec3 ShakeOffsetPosition;
    quat ShakeOffsetRotation;

private:
    void SetFieldOfViewAttribute(const float& degrees) { SetFieldOfView(degrees); }
    u64 SumChangeStamps() const;

    u32 m_width = 1280;
    u32 m_height = 720;
    float m_near = 0.25f;
    float m_far = 4096.0f;
    bool m_keepVertical = true;
    mat4 m_screenProjection;
    mat4 m_screenProjectionInverse;
    mat4 m_screenViewProjection;
    mat4 m_screenViewProjectionInverse;
    mat4 m_wideProjection;
    mat4 m_wideProjectionInverse;
    mat4 m_wideViewProjection;
    mat4 m_wideViewProjectionInverse;
    Frustum m_screenWorldFrustum;
    Frustum m_screenViewFrustum;
    Frustum m_wideFrustum;
    u64 m_stamp = ~u64(0);
    u32 m_rebuilds = 0;
};
