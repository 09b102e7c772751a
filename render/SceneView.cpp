/*
 * Turns a camera into the matrices, projection values and frustum planes of one point of view, and
 * blends two such views. Matrices follow the row-vector convention: translation sits in row 3 and
 * products read left to right, so world-to-view times view-to-projection gives
 * world-to-projection. Build fills everything from the camera, while Lerp recomputes only what
 * belongs to the eye. Both go through BuildEyeSet, which needs the eye, axes, field of view,
 * aspect and distances set beforehand.
 */
#include "render/SceneView.h"

#include <cmath>

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;

// Only row 3 is written, so this relies on a new mat4 being the identity.
mat4 TranslationMatrix(const vec3& t)
{
    mat4 m;
    m.SetRow(3, t, 1.0f);
    return m;
}

// The camera-world matrices of one point of view: camera-world space is world space moved so
// that the point of view sits at the origin, so its view matrix is the rotation alone.
void BuildCamWorldSet(mat4* out, const mat4& worldToView, const mat4& viewToProject, const vec3& origin)
{
    mat4 rotationOnly = worldToView;
    rotationOnly.SetRow(3, vec3{0.0f, 0.0f, 0.0f}, 1.0f);
    out[0] = rotationOnly;
    out[1] = TranslationMatrix(-origin);
    out[2] = TranslationMatrix(origin);
    out[3] = rotationOnly * viewToProject;
}

// Fills six slots relative to set, so the same indices serve the eye at 0 and the camera at
// kCameraSet. Later lines read earlier slots, so the order matters.
void BuildPointSet(mat4* set, const vec3& origin, const vec3& forward, const vec3& up, float fov, float aspect,
                   float nearDistance, float farDistance)
{
    set[SceneView::kWorldToView] = mat4::LookAt(origin, origin + forward, up);
    set[SceneView::kViewToWorld] = mat4::InverseRigid(set[SceneView::kWorldToView]);
    set[SceneView::kViewToProject] = mat4::Perspective(fov, aspect, nearDistance, farDistance);
    set[SceneView::kProjectToView] = mat4::PerspectiveInverse(fov, aspect, nearDistance, farDistance);
    set[SceneView::kWorldToProject] = set[SceneView::kWorldToView] * set[SceneView::kViewToProject];
    // projection back to view, then view back to camera-world (the rotation's inverse)
    mat4 viewToCamWorld = set[SceneView::kViewToWorld];
    viewToCamWorld.SetRow(3, vec3{0.0f, 0.0f, 0.0f}, 1.0f);
    set[SceneView::kProjectToCamWorld] = set[SceneView::kProjectToView] * viewToCamWorld;
}
} // namespace

void SceneView::SetExtents()
{
    // These are sizes at distance 1. For 60 degrees and an aspect of 16/9 the vertical extent is
    // 1.155, the horizontal 2.053 and the diagonal 2.355, giving a projectionScale of about 0.849.
    // A zero field of view gives a zero diagonal, and the scale then falls back to 1e9.
    verticalExtent = 2.0f * std::tan(fieldOfView * 0.5f * kDegreesToRadians);
    horizontalExtent = verticalExtent * aspect;
    diagonalExtent = std::sqrt(horizontalExtent * horizontalExtent + verticalExtent * verticalExtent);
    projectionScale = diagonalExtent < 1.1920929e-7f ? 1e9f : 2.0f / diagonalExtent;
    pixelAreaFactor = width > 0.0f ? horizontalExtent * verticalExtent / (width * width) : 0.0f;
}

void SceneView::BuildEyeSet()
{
    SetExtents();
    BuildPointSet(matrices, eye, forward, up, fieldOfView, aspect, nearDistance, farDistance);
    // Uses the two matrices that BuildPointSet has just written, so it must follow that call.
    BuildCamWorldSet(matrices + kCamWorldToView, matrices[kWorldToView], matrices[kViewToProject], eye);
    worldPlanes = Frustum::FromMatrix(mat4::InverseOrIdentity(matrices[kWorldToProject]));
    viewPlanes = Frustum::FromMatrix(matrices[kProjectToView]);
    nearSlice = Frustum::Slice(worldPlanes, 0.01f, farDistance - nearDistance - 0.01f);
}

void SceneView::Build(SceneView& view, const RenderCamera& camera, bool secondEye)
{
    (void)secondEye;
    // The view is drawn from the shaken pose.
    const quat rotation = camera.rotation * camera.shakeOffsetRotation;
    // The offset is added in world space, while the rotation product applies the shake in the
    // camera's own frame. The axes, eye offset and matrices below all use this shaken pose.
    const vec3 position = camera.position + camera.shakeOffsetPosition;
    view.forward = quat::Rotate(rotation, vec3{0.0f, 0.0f, -1.0f});
    view.up = quat::Rotate(rotation, vec3{0.0f, 1.0f, 0.0f});
    view.right = quat::Rotate(rotation, vec3{1.0f, 0.0f, 0.0f});
    view.cameraPosition = position + quat::Rotate(rotation, camera.eyeOffset);
    view.eye = view.cameraPosition;
    view.fieldOfView = camera.fieldOfView;
    view.width = camera.width;
    view.height = camera.height;
    view.aspect = camera.height > 0.0f ? camera.width / camera.height : 1.0f;
    view.nearDistance = camera.nearDistance;
    view.farDistance = camera.farDistance;
    view.BuildEyeSet();

    BuildPointSet(view.matrices + kCameraSet, view.cameraPosition, view.forward, view.up, view.fieldOfView, view.aspect,
                  view.nearDistance, view.farDistance);
    view.matrices[kRotation] = quat::ToMatrix(rotation);
    BuildCamWorldSet(view.matrices + kCameraCamWorld, view.matrices[kCameraSet + kWorldToView],
                     view.matrices[kCameraSet + kViewToProject], view.cameraPosition);

    // Both plane sets are copied from the camera as given; worldPlanes, in contrast, was derived
    // from the shaken pose.
    view.cameraPlanesWorld = camera.planes;
    view.cameraPlanes = camera.planes;
    view.debugCamera = camera.debugCamera;
    view.overrideCamera = camera.overrideCamera;
    view.exposure = camera.exposure;
    view.auxScale = camera.auxScale;
    view.cameraSerial = camera.serial;
}

void SceneView::Copy(SceneView& out, const SceneView& base)
{
    out = base;
}

// The camera position, the camera's matrices and its plane sets are not written here, so o must
// already hold a copy of a, which is also the result when either field of view is 0.
void SceneView::Lerp(const SceneView& a, SceneView& o, const SceneView& b, float t)
{
    if (a.fieldOfView == 0.0f || b.fieldOfView == 0.0f)
        return;
    const float s = 1.0f - t;
    o.eye = a.eye * s + b.eye * t;
    // A blend of two unit vectors is shorter than 1: halfway between directions 90 degrees apart
    // its length is about 0.707. Hence the normalizing.
    o.forward = vec3::GetNormalized(a.forward * s + b.forward * t);
    o.up = vec3::GetNormalized(a.up * s + b.up * t);
    o.right = vec3::GetNormalized(a.right * s + b.right * t);
    o.fieldOfView = a.fieldOfView * s + b.fieldOfView * t;
    o.aspect = a.aspect * s + b.aspect * t;
    o.width = a.width;
    o.height = a.height;
    o.nearDistance = a.nearDistance * s + b.nearDistance * t;
    o.farDistance = a.farDistance * s + b.farDistance * t;
    o.debugCamera = a.debugCamera;
    o.overrideCamera = a.overrideCamera;
    o.exposure = a.exposure * s + b.exposure * t;
    o.auxScale = a.auxScale * s + b.auxScale * t;
    o.BuildEyeSet();
    o.cameraSerial = 0;
}
