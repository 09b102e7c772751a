/*
 * Moves the cutscene camera along a camera path or to a fixed pose, with optional blending.
 * CcCameraFollowPath references its path in Preload; Start goes on to BeginFlight once the path
 * resolves, or leaves that to Update while it loads, and the camera's CoScriptCameraController
 * then flies it until idle. CcCameraSetTransform needs no controller: Start records the starting
 * view, Update advances m_progress and Place writes the blended view. Both finish their setup with
 * CutsceneCamera::Take, after which FindSourceCamera returns the cutscene camera. In Finish either
 * can pass its view to the player's camera as a hint.
 */
#include "cutscene/commands/CcCameraCommands.h"

#include "core/CriticalSection.h"
#include "core/MathUtil.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneServices.h"
#include "cutscene/commands/CommandMeta.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CameraPathSource.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoCameraController.h"
#include "input/camera/CoScriptCameraController.h"
#include "reflection/CoreAttributeValues.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <algorithm>
#include <cmath>

namespace
{
// 16:9, the shape BlendFieldOfView converts to.
constexpr float kWideAspect = 1.7777778f;

// An entity waiting to be destroyed counts as gone, so no command here starts work on it.
bool IsLive(Entity* entity) { return entity != nullptr && !entity->IsDestroyPending(); }

// A live entity of that name in the world, with a transform; null otherwise.
CoTransform* FindLocator(SimWorld* world, const Name& name)
{
    if (world == nullptr || name.IsEmpty())
        return nullptr;
    Entity* entity = world->GetNames().Find(name);
    return IsLive(entity) ? entity->GetTransform() : nullptr;
}

// Returns a reference, so the identity used when no cutscene is current has to be static to
// outlive the call.
const mat4& CurrentOrigin()
{
    static const mat4 identity;
    const Cutscene* cutscene = CutsceneHelpers::GetCurrentCutscene();
    return cutscene != nullptr ? cutscene->GetOrigin() : identity;
}

void EnterCutsceneMode()
{
    if (Cutscene* cutscene = CutsceneHelpers::GetCurrentCutscene())
        cutscene->EnterCutsceneMode();
}

bool IsPathLoaded(RsRef<CameraPath> path)
{
    CameraPathSource* source = CameraPathSource::Get();
    return source != nullptr && source->Resolve(path, false) != nullptr;
}

void RequestPath(RsRef<CameraPath> path)
{
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        (void)rows->Request(path.GetRow(), &Rs_BuiltinType(RsBuiltinType::CameraPath), 1000, false, false, false);
}

// Changes the reference count of the path's row by delta, under the row manager's lock. The calls
// with +1 and -1 are paired through m_preloaded; a new caller has to keep that pairing.
void AddPathReference(RsRef<CameraPath> path, s32 delta)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr)
        return;
    const u32 word = path.GetWord();
    ScopedLock hold(rows->GetLock());
    (void)rows->AddRefRows(&word, 1, delta);
}

// Null until BeginFlight has set the camera reference, and again once that camera is gone. Update
// and IsDone rely on this to treat a command without a flight as having nothing left to do.
CoScriptCameraController* PathController(EntityRef& camera)
{
    Entity* entity = camera.Get();
    return IsLive(entity) ? entity->GetComponent<CoScriptCameraController>() : nullptr;
}
} // namespace

namespace CutsceneCamera
{
Entity* GetEntity()
{
    Entity* camera = CameraManager::Get().GetCutsceneCamera();
    return IsLive(camera) ? camera : nullptr;
}

CoCamera* GetLens()
{
    Entity* camera = GetEntity();
    return camera != nullptr ? camera->GetComponent<CoCamera>() : nullptr;
}

// The camera whose view a blend starts from: the cutscene camera if it is already active, else the
// local player's top camera. Call it before Take, which sets the flag tested here; afterwards the
// player's view can no longer be found this way.
Entity* FindSourceCamera()
{
    CameraManager& cameras = CameraManager::Get();
    if (cameras.CutsceneCameraActive)
        return GetEntity();
    PlayerCameraSet* set = cameras.FindPlayerCameras(CutsceneHelpers::GetLocalPlayer());
    Entity* top = set != nullptr ? set->GetTopCamera() : nullptr;
    return IsLive(top) ? top : nullptr;
}

bool WantsLetterbox(const CoCamera* camera)
{
    const Cutscene* cutscene = CutsceneHelpers::GetCurrentCutscene();
    return camera != nullptr && !camera->KeepsVerticalFieldOfView() && cutscene != nullptr && cutscene->AllowLetterbox;
}

// Gives the angle to blend from when the source keeps its vertical field of view on a screen
// narrower than 16:9 and the cutscene is letterboxed. The half-angle tangent is scaled by the
// ratio of the two aspects, so the wide picture spans the same width. For example, 60 degrees at
// 4:3 becomes 2 * atan(0.577 * 1.333 / 1.778), about 46.8 degrees.
float BlendFieldOfView(const CoCamera& source, bool letterbox)
{
    const float fieldOfView = source.GetFieldOfView();
    const float aspect = float(source.GetViewportWidth()) / float(source.GetViewportHeight());
    // The limit lies just under 16:9, so a screen of almost that shape is left alone. The negated
    // test also sends an aspect that is not a number down the unchanged path.
    if (!letterbox || !(aspect < 1.76f) || !source.KeepsVerticalFieldOfView())
        return fieldOfView;
    return 2.0f * std::atan(std::tan(fieldOfView * 0.5f * kDegToRad) * aspect / kWideAspect) * kRadToDeg;
}

void Take(bool letterbox)
{
    CameraManager::Get().CutsceneCameraActive = true;
    CutsceneServices::Get().SetLocalLetterbox(letterbox);
}

// Gives the cutscene camera's present view to the controller of the local player's top camera.
// Nothing happens if either camera or the controller is missing.
void LeaveAsHint()
{
    Entity* camera = GetEntity();
    PlayerCameraSet* set = CameraManager::Get().FindPlayerCameras(CutsceneHelpers::GetLocalPlayer());
    Entity* top = set != nullptr ? set->GetTopCamera() : nullptr;
    CoCameraController* controller = IsLive(top) ? top->GetComponent<CoCameraController>() : nullptr;
    if (controller != nullptr && camera != nullptr)
        controller->SetCameraHintFromSourceCamera(camera, true, 1.0f);
}
} // namespace CutsceneCamera

// Deleting a started command in mid-flight idles the controller, which lives on the camera entity
// and would otherwise outlast the command. The path reference is dropped whether or not the
// command was started.
CcCameraFollowPath::~CcCameraFollowPath()
{
    if (IsStarted())
        if (CoScriptCameraController* controller = PathController(m_camera))
            controller->SetIdle(true);
    ReleasePathReference();
}

void CcCameraFollowPath::ReleasePathReference()
{
    // m_preloaded records that this command holds a reference. Testing and clearing it lets
    // OnShotEnd and the destructor both call this while the count drops just once.
    if (!m_preloaded)
        return;
    AddPathReference(CameraPath_, -1);
    m_preloaded = false;
}

bool CcCameraFollowPath::Preload(float timeUntilStart, bool blocking)
{
    (void)timeUntilStart;
    // No path means nothing to wait for, so the command reports itself ready.
    if (!CameraPath_.IsValid())
        return true;
    // Preload can be called repeatedly until the path is there; the flag keeps later calls from
    // adding further references.
    if (!m_preloaded)
    {
        m_preloaded = true;
        AddPathReference(CameraPath_, +1);
    }
    if (CameraPathSource* source = CameraPathSource::Get())
        source->Prefetch(CameraPath_, blocking ? 3u : 1u);
    return IsPathLoaded(CameraPath_);
}

void CcCameraFollowPath::OnShotBegin()
{
    if (!IsSkipped() && CameraPath_.IsValid() && !IsPathLoaded(CameraPath_))
        RequestPath(CameraPath_);
}

void CcCameraFollowPath::OnShotEnd() { ReleasePathReference(); }

void CcCameraFollowPath::Start()
{
    // Returning here leaves m_camera unset, so IsDone finds no controller and the command ends at
    // once.
    if (!CameraPath_.IsValid())
        return;
    if (!IsPathLoaded(CameraPath_))
    {
        RequestPath(CameraPath_);
        CameraPathSource* source = CameraPathSource::Get();
        if (source == nullptr)
            return;
        if (source->Resolve(CameraPath_, true) == nullptr)
        {
            // A path still on its way (asked for again, in case its load was dropped while this
            // waited) is waited for: the flight begins at the update that finds its load over and
            // the path there, and the command holds its reference meanwhile.
            RequestPath(CameraPath_);
            // A skipped command does not wait, and neither does one whose path is no longer
            // loading. Both return with m_pathPending unset and so are done.
            if (!IsSkipped() && source->IsLoading(CameraPath_))
            {
                if (!m_preloaded)
                {
                    m_preloaded = true;
                    AddPathReference(CameraPath_, +1);
                }
                m_pathPending = true;
            }
            return;
        }
    }
    BeginFlight();
}

// Sets up the camera and starts the controller. It is called by Start, or by Update for a path
// that arrived late, and expects the path to be resolved.
void CcCameraFollowPath::BeginFlight()
{
    m_pathPending = false;
    // A skipped flight is still set up when its last view is wanted as a hint: Update then jumps
    // to the end of the path and Finish passes that view on.
    if (IsSkipped() && !LeaveCameraAsHint)
        return;

    // Looked up before Take below marks the cutscene camera active, so that the first camera
    // command of a cutscene can blend from the player's view.
    Entity* sourceEntity = CutsceneCamera::FindSourceCamera();
    CoCamera* source = sourceEntity != nullptr ? sourceEntity->GetComponent<CoCamera>() : nullptr;
    EnterCutsceneMode();
    Entity* camera = CutsceneCamera::GetEntity();
    EntityRef::FromObject(camera, m_camera);
    CoCamera* lens = CutsceneCamera::GetLens();
    if (lens != nullptr)
    {
        lens->SetNearPlane(0.25f);
        lens->SetFarPlane(4096.0f);
        lens->Invalidate();
    }
    const bool letterbox = CutsceneCamera::WantsLetterbox(lens);

    if (CoScriptCameraController* controller = PathController(m_camera))
    {
        // The source's view is read before the path moves the camera, which may be the source.
        const vec3 fromPosition = source != nullptr ? source->GetWorldPosition() : vec3();
        const quat fromRotation = source != nullptr ? source->GetWorldRotation() : quat();
        // The defaults used without a source never reach a blend, since both SetBlend calls below
        // require one.
        const float fromFieldOfView = source != nullptr ? CutsceneCamera::BlendFieldOfView(*source, letterbox) : 0.0f;
        controller->PlayPath(CameraPath_, CurrentOrigin(), -1.0f);
        if (InterpolationTime > 0.0f && source != nullptr)
            controller->SetBlend(CoScriptCameraController::kBlendIn, fromRotation, fromPosition, fromFieldOfView,
                                 InterpolationTime * kCutsceneFrameSeconds);
        // The flight ends by easing into the locator's pose, with the field of view the source
        // camera had at the start. Without a live locator of that name there is no blend out.
        if (source != nullptr && OutInterpolationTime > 0.0f)
            if (CoTransform* locator = FindLocator(CutsceneHelpers::GetCutsceneWorld(
                                                       CutsceneHelpers::GetCurrentCutscene()),
                                                   OutInterpolateLocator))
                controller->SetBlend(CoScriptCameraController::kBlendOut, locator->GetWorldRotation(),
                                     locator->GetWorldPosition(), fromFieldOfView,
                                     OutInterpolationTime * kCutsceneFrameSeconds);
        controller->SetIdle(false);
    }
    // Reached even when the camera has no path controller; the command is then done at once, with
    // the cutscene camera active.
    CutsceneCamera::Take(letterbox);
}

void CcCameraFollowPath::Update(float dt)
{
    (void)dt;
    // While the load runs, nothing else happens. When the path resolves, BeginFlight sets m_camera
    // and the rest of this update already works on the new flight; otherwise the controller lookup
    // below finds none and the command ends.
    if (m_pathPending)
    {
        CameraPathSource* source = CameraPathSource::Get();
        if (source != nullptr && !IsSkipped() && source->IsLoading(CameraPath_))
            return;
        if (source != nullptr && !IsSkipped() && source->Resolve(CameraPath_, false) != nullptr)
            BeginFlight();
        else
            m_pathPending = false; // skipped meanwhile, or the load failed: nothing to fly
    }
    CoScriptCameraController* controller = PathController(m_camera);
    if (controller == nullptr)
        return;
    // A moved origin moves the flight.
    controller->SetOrigin(CurrentOrigin());
    if (IsSkipped())
    {
        // The first step after a start stands still, so the jump to the end may take a second one.
        for (int step = 0; step < 2 && !controller->IsIdle(); ++step)
            controller->Tick(controller->GetDuration());
        // Idles the controller even if two steps were not enough, so that IsDone holds after a
        // skip.
        controller->SetIdle(true);
    }
}

bool CcCameraFollowPath::IsDone()
{
    // This test has to come first: during the wait there is no controller yet, which the lines
    // below would take for a finished flight.
    if (m_pathPending)
        return false;
    const CoScriptCameraController* controller = PathController(m_camera);
    return controller == nullptr || controller->IsIdle();
}

void CcCameraFollowPath::Finish()
{
    if (LeaveCameraAsHint)
        CutsceneCamera::LeaveAsHint();
}

// Copies settings by hand, so a new attribute that matters has to be added here too. Runtime state
// stays behind on purpose: a copied m_preloaded would make the clone release a reference it never
// took.
CutsceneCommand* CcCameraFollowPath::Clone() const
{
    CcCameraFollowPath* copy = NewCutsceneCommand<CcCameraFollowPath>();
    if (copy == nullptr)
        return nullptr;
    copy->CameraPath_ = CameraPath_;
    copy->InterpolationTime = InterpolationTime;
    copy->OutInterpolationTime = OutInterpolationTime;
    copy->OutInterpolateLocator = OutInterpolateLocator;
    copy->LeaveCameraAsHint = LeaveCameraAsHint;
    return copy;
}

void CcCameraFollowPath::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Follow Path", "Causes the camera to move along a predefined path", "Camera");
#define QUILL_PATH(m) QUILL_MEMBER_POSITION(CcCameraFollowPath, m)
    DeclareCommandAttribute<RsRef<CameraPath>>(list, "CameraPath", QUILL_PATH(CameraPath_),
                                               "The path to have the camera follow.",
                                               "CamPathFilename:RsRef<CameraPath>");
    DeclareCommandAttribute<float>(
        list, "InterpolationTime", QUILL_PATH(InterpolationTime),
        "Number of frames used to interpolate between old camera position and this camera path", "Numeric:float");
    DeclareCommandAttribute<float>(
        list, "OutInterpolationTime", QUILL_PATH(OutInterpolationTime),
        "Number of frames used to interpolate camera path and Out Locator at the end of the camera path",
        "Numeric:float");
    DeclareCommandAttribute<Name>(list, "OutInterpolateLocator", QUILL_PATH(OutInterpolateLocator),
                                  "The name of a locator to snap and interpolate to at the end of the camera path",
                                  "String:Name");
    DeclareCommandAttribute<bool>(
        list, "LeaveCameraAsHint", QUILL_PATH(LeaveCameraAsHint),
        "Use the last frame of this camera path as a local player camera hint - NONDETERMINISTIC", "Boolean:bool");
    // Keep this declaration directly before the flag change below, which applies to whichever
    // attribute is last in the list.
    DeclareCommandAttribute<bool>(list, "HoldLastFrame", QUILL_PATH(HoldLastFrame),
                                  "Hold the last frame of the camera path once it is over (NOT IMPLEMENTED)",
                                  "Boolean:bool");
    // Never saved: the flag does nothing.
    list.Last()->ClearFlags(0x2 | kAttrWritten);
#undef QUILL_PATH
}

// Fixes the target and the starting view. A cut is carried out here in full, while a timed move
// just gets its progress reset and is left to Update.
void CcCameraSetTransform::Start()
{
    EnterCutsceneMode();
    Entity* camera = CutsceneCamera::GetEntity();
    CoCamera* lens = CutsceneCamera::GetLens();
    // A negative or non-finite length would never complete: it cuts.
    if (!(Length > 0.0f) || !std::isfinite(Length))
        Length = 0.0f;
    if (camera != nullptr && lens != nullptr)
    {
        // A locator overrides the Position and Orientation settings by writing into them. It is
        // read once, so moving it later does not change the target.
        if (!Locator.IsEmpty())
        {
            CoTransform* locator = FindLocator(camera->GetWorld(), Locator);
            if (locator == nullptr)
                return;
            Position = locator->GetWorldPosition();
            const Euler angles = quat::ToEuler(locator->GetWorldRotation());
            Orientation = vec3(angles.x, angles.y, angles.z);
        }
        (void)CutsceneHelpers::WorldToCutscene(camera, m_startPosition, m_startRotation);
        // Kept for the whole move, because Place overwrites the lens's value; reading it there
        // would blend from the previous step's result.
        m_startFieldOfView = lens->GetFieldOfView();
        if (Length != 0.0f)
            m_progress = 0.0f;
        else
        {
            // Full progress makes Update return early, so the pose set here is not written again.
            m_progress = 1.0f;
            CutsceneHelpers::PlaceEntity(Position, camera, Euler(Orientation.x, Orientation.y, Orientation.z));
            if (FieldOfView > 0.0f)
            {
                lens->SetFieldOfView(FieldOfView);
                lens->Invalidate();
            }
        }
    }
    else if (Length == 0.0f)
        m_progress = 1.0f;
    CutsceneCamera::Take(CutsceneCamera::WantsLetterbox(lens));
}

void CcCameraSetTransform::Update(float dt)
{
    if (m_progress >= 1.0f)
        return;
    // Length is in frames at 30 per second. With a Length of 60, an update of 0.1 seconds adds 30
    // / 60 * 0.1 = 0.05, and the move takes 2 seconds.
    const float progress = std::min(m_progress + 30.0f / Length * dt, 1.0f);
    // A tiny Length can make the division infinite, and infinity times a dt of 0 is not a number.
    // Such a progress would never compare as 1 or more, so it is turned into a finished move.
    m_progress = std::isnan(progress) ? 1.0f : progress;
    Place(m_progress);
}

void CcCameraSetTransform::Place(float progress)
{
    Entity* camera = CutsceneCamera::GetEntity();
    CoCamera* lens = CutsceneCamera::GetLens();
    // Update has already stored the new progress, so the move still runs to its end while the
    // camera is missing.
    if (camera == nullptr || lens == nullptr)
        return;
    // The eased value drives position and rotation; the field of view below uses the plain
    // progress.
    const float h = SmoothStep(0.0f, 1.0f, progress);
    const quat target = Euler::ToQuat(Euler(Orientation.x, Orientation.y, Orientation.z));
    const quat rotation = quat::Slerp(m_startRotation, target, h);
    const vec3 start = m_startPosition;
    const vec3 end = Position;
    const vec3 d = end - start;
    vec3 position = start + d * h;
    if (CurveInterpolation)
    {
        // Leave along the start pose's side and up axes, arrive along the target's.
        const vec3 side(-1.0f, 0.0f, 0.0f);
        const vec3 up(0.0f, 1.0f, 0.0f);
        const vec3 sA = quat::Rotate(m_startRotation, side);
        const vec3 sB = quat::Rotate(m_startRotation, up);
        const vec3 tA = quat::Rotate(target, side);
        const vec3 tB = quat::Rotate(target, up);
        // Each part moves across its own pose's view plane, and the mix shifts from the first to
        // the second. Take d = (2, 0, 4), a start at the origin without rotation and a target
        // turned 90 degrees about y. At h = 0.5, p1 is (1, 0, 0), p2 is (2, 0, 2) and the position
        // is (1.5, 0, 1), where a straight move would be at (1, 0, 2). With equal rotations the
        // result is the straight line.
        const vec3 p1 = start + (sA * Dot(d, sA) + sB * Dot(d, sB)) * h;
        const vec3 p2 = end - (tA * Dot(d, tA) + tB * Dot(d, tB)) * (1.0f - h);
        position = p1 * (1.0f - h) + p2 * h;
    }
    CutsceneHelpers::PlaceEntity(position, camera, quat::ToEuler(rotation));
    if (FieldOfView > 0.0f)
    {
        const float u = progress;
        // Blends the tangents of the half angles, which are proportional to the visible size, so
        // the picture zooms evenly. Halfway from 90 to 60 degrees this gives about 76.5, not 75.
        const float blended = 2.0f * std::atan(u * std::tan(FieldOfView * 0.5f * kDegToRad) +
                                               (1.0f - u) * std::tan(m_startFieldOfView * 0.5f * kDegToRad));
        lens->SetFieldOfView(blended * kRadToDeg);
        lens->Invalidate();
    }
}

void CcCameraSetTransform::Finish()
{
    if (LeaveCameraAsHint)
        CutsceneCamera::LeaveAsHint();
}

void CcCameraSetTransform::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Camera Transform", "Moves and reorients the camera with optional interpolation over time.",
                "Camera");
// Builds the attribute name and the member position from one token, so renaming a member also
// renames its attribute.
#define QUILL_MOVE(m) #m, QUILL_MEMBER_POSITION(CcCameraSetTransform, m)
    DeclareCommandAttribute<vec3>(list, QUILL_MOVE(Orientation), "The orientation that the camera faces.",
                                  "Vector3:vec3");
    DeclareCommandAttribute<vec3>(list, QUILL_MOVE(Position), "The position in the world that the camera moves to.",
                                  "Vector3:vec3");
    DeclareCommandAttribute<float>(list, QUILL_MOVE(FieldOfView), "Target FOV value (use 0 for no change)",
                                   "Numeric:float");
    DeclareCommandAttribute<float>(list, QUILL_MOVE(Length),
                                   "Number of frames of duration for the smooth camera transition (0 for instant cut)",
                                   "Numeric:float");
    DeclareCommandAttribute<bool>(
        list, QUILL_MOVE(CurveInterpolation),
        "If true, constructs a smooth curve between the two cameras instead of a linear translation", "Boolean:bool");
    DeclareCommandAttribute<bool>(
        list, QUILL_MOVE(LeaveCameraAsHint),
        "Use the last frame of this camera path as a local player camera hint - NONDETERMINISTIC", "Boolean:bool");
    DeclareCommandAttribute<Name>(list, QUILL_MOVE(Locator),
                                  "The locator that the camera will initialize its position and orientation to.",
                                  "String:Name");
#undef QUILL_MOVE
}

QUILL_RTTI_DEFINE(CcCameraFollowPath, CutsceneCommand, MemoryTag::Object, RTTICreate<CcCameraFollowPath>,
                  &CcCameraFollowPath::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcCameraSetTransform, CutsceneCommand, MemoryTag::Object, RTTICreate<CcCameraSetTransform>,
                  &CcCameraSetTransform::DeclareAttributes, nullptr)
