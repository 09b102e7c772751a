#pragma once

#include "core/Frustum.h"
#include "core/Matrix.h"
#include "core/Quat.h"
#include "core/Types.h"
#include "core/Vector.h"

// What a scene view reads of the active camera. The camera subsystem fills one from its camera
// component (matrices brought up to date first); the renderer never sees the component itself.
// `serial` changes whenever the camera moves abruptly (a cut), so two frames with equal serials
// may be blended.
struct RenderCamera
{
    vec3 position{0.0f, 0.0f, 0.0f};
    quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
    vec3 eyeOffset{0.0f, 0.0f, 0.0f};
    float fieldOfView = 60.0f; // vertical, degrees
    float width = 1280.0f;     // pixels
    float height = 720.0f;
    float nearDistance = 0.1f;
    float farDistance = 1000.0f;
    float exposure = 1.0f;
    Frustum planes{}; // the camera's own plane set, in world space
    u32 serial = 1;
    bool debugCamera = false;
    bool overrideCamera = false;
    // The reflected lens values, taken into the frame's lens when the frame asks for them.
    float dofNearPlane = 2.5f;
    float dofFarPlane = 450.0f;
    float dofFocusPlane = 8.0f;
    float dofFocusedRange = 1.5f;
    float dofBlurScale = 0.5f;
    // The camera's aux scale (the script camera's path sets it), carried with the frame's views;
    // no pass of this renderer reads it.
    float auxScale = 1.0f;
    // The running shake's offsets, applied on top of the camera's transform when the views are
    // built: the position offset moves the eye in the world, the rotation turns the view in the
    // camera's own frame. The camera entity itself never moves with a shake.
    vec3 shakeOffsetPosition{0.0f, 0.0f, 0.0f};
    quat shakeOffsetRotation{0.0f, 0.0f, 0.0f, 1.0f};
};

// One point of view of a frame: where it is drawn from, its matrices for the eye position and
// for the camera position, its projection values and its plane sets.
struct SceneView
{
    // Matrix indices: six of the eye position (world-to-view, view-to-world, view-to-projection,
    // projection-to-view, world-to-projection, projection-to-camera-world), the same six of the
    // camera position, four camera-world matrices of the eye position (camera-world-to-view,
    // world-to-camera-world, camera-world-to-world, camera-world-to-projection), the camera's
    // rotation, and the same four of the camera position.
    enum : u32
    {
        kWorldToView = 0,
        kViewToWorld = 1,
        kViewToProject = 2,
        kProjectToView = 3,
        kWorldToProject = 4,
        kProjectToCamWorld = 5,
        kCameraSet = 6,
        kCamWorldToView = 12,
        kWorldToCamWorld = 13,
        kCamWorldToWorld = 14,
        kCamWorldToProject = 15,
        kRotation = 16,
        kCameraCamWorld = 17, // add to kCamWorldToView .. kCamWorldToProject less 12
    };
    static constexpr u32 kMatrixCount = 21;

    vec3 eye{0.0f, 0.0f, 0.0f};
    vec3 forward{0.0f, 0.0f, -1.0f};
    vec3 up{0.0f, 1.0f, 0.0f};
    vec3 right{1.0f, 0.0f, 0.0f};
    vec3 cameraPosition{0.0f, 0.0f, 0.0f};
    mat4 matrices[kMatrixCount];

    float fieldOfView = 0.0f;
    float aspect = 1.0f;
    float horizontalExtent = 0.0f;
    float verticalExtent = 0.0f;
    float diagonalExtent = 0.0f;
    float projectionScale = 0.0f;
    float pixelAreaFactor = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;

    Frustum worldPlanes{};
    Frustum viewPlanes{};
    Frustum nearSlice{};
    Frustum cameraPlanesWorld{};
    Frustum cameraPlanes{};

    bool debugCamera = false;
    bool overrideCamera = false;
    float exposure = 1.0f;
    float auxScale = 1.0f;
    u32 cameraSerial = 0; // 0 in a blended view

    // Fills the view from the camera. No head-mounted display is supported, so the eye is the
    // camera position and the second-eye flag changes nothing.
    static void Build(SceneView& view, const RenderCamera& camera, bool secondEye);
    static void Copy(SceneView& out, const SceneView& base);
    // Blends base toward other by t into out (which holds a copy of base); a view whose field of
    // view is 0 is left as copied.
    static void Lerp(const SceneView& base, SceneView& out, const SceneView& other, float t);

private:
    // Projection values and the eye position's matrices and planes from the eye, axes, field
    // of view, aspect and distances.
    void BuildEyeSet();
    void SetExtents();
};
