#pragma once

#include "core/EntityRef.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "cutscene/CutsceneCommand.h"
#include "reflection/RsRef.h"

class CameraPath;
class CoCamera;
class Entity;

// What the camera commands share: the cutscene camera they drive, the view the players had, the
// letterbox and field-of-view rules of the cutscene's framing, taking the picture over and handing
// the last view back to the local player's game camera.
namespace CutsceneCamera
{
// The camera manager's cutscene camera while it lives; null otherwise.
Entity* GetEntity();
CoCamera* GetLens();
// The view the players had: the cutscene camera when it already holds the picture, else the local
// player's top camera; may be null.
Entity* FindSourceCamera();
// Framed with bars: the cutscene camera widens its view to keep 16:9 across a narrower screen (it
// does not keep its vertical field of view) and the cutscene allows it.
bool WantsLetterbox(const CoCamera* camera);
// The source's field of view as the cutscene camera sees it: narrowed from 16:9 to a narrower
// screen when letterboxed and the source keeps its vertical field of view, so that the widening
// cutscene camera starts from the source's view.
float BlendFieldOfView(const CoCamera& source, bool letterbox);
// The cutscene camera becomes the render camera, and the local HUD letterboxes as asked.
void Take(bool letterbox);
// The local player's game camera starts from the cutscene camera's last view.
void LeaveAsHint();
} // namespace CutsceneCamera

// Flies the cutscene camera along a camera path placed by the cutscene's origin, blending in from
// the players' view and out to a locator when asked. Done when the path has played out; a path
// still loading when the command starts is waited for.
class CcCameraFollowPath final : public CutsceneCommand
{
    QUILL_RTTI(CcCameraFollowPath)
public:
    static constexpr u32 kOrderKey = 0x801;

    RsRef<CameraPath> CameraPath_;
    float InterpolationTime = 0.0f;    // frames
    float OutInterpolationTime = 0.0f; // frames
    Name OutInterpolateLocator;
    bool LeaveCameraAsHint = false;
    bool HoldLastFrame = false; // authored, read by nothing

    ~CcCameraFollowPath() override;
    bool Preload(float timeUntilStart, bool blocking) override;
    void OnShotBegin() override;
    void OnShotEnd() override;
    void Start() override;
    void Update(float dt) override;
    bool IsDone() override;
    void Finish() override;
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override;

    bool HoldsPathReference() const { return m_preloaded; }
    static void DeclareAttributes(AttributeArray& list);

private:
    void ReleasePathReference();
    void BeginFlight();

    bool m_preloaded = false;
    bool m_pathPending = false; // started while the path was still loading
    EntityRef m_camera;
};

// Cuts the cutscene camera to a pose and field of view, or glides there over `Length` frames,
// straight or along a curve that leaves and arrives along the poses' own side and up axes.
class CcCameraSetTransform final : public CutsceneCommand
{
    QUILL_RTTI(CcCameraSetTransform)
public:
    static constexpr u32 kOrderKey = 0x802;

    vec3 Orientation;       // Euler degrees, cutscene frame
    vec3 Position;          // cutscene frame
    float FieldOfView = 0;  // degrees; 0 keeps the camera's
    float Length = 0;       // frames; 0 (or less) cuts
    bool CurveInterpolation = false;
    bool LeaveCameraAsHint = false;
    Name Locator;

    void Start() override;
    void Update(float dt) override;
    bool IsDone() override { return m_progress >= 1.0f; }
    void Finish() override;
    u32 GetOrderKey() const override { return kOrderKey; }
    CutsceneCommand* Clone() const override { return CloneByAttributes(*this); }

    float GetProgress() const { return m_progress; }
    static void DeclareAttributes(AttributeArray& list);

private:
    void Place(float progress);

    quat m_startRotation;
    vec3 m_startPosition;
    float m_startFieldOfView = 45.0f;
    float m_progress = 0.0f;
};
