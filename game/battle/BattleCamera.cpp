/*
 * Moves a set of live shots that follow the combatants and places the battle's camera entity from
 * the current one. RequestShot stores a name and blend time, which the next Update hands to
 * SelectShot before UpdateShots moves the shots and blends the view. SetOperatorData rebuilds the
 * table that s_current points into, so a shot has to be selected again after it. Until Setup has
 * created the entity, Update returns at once and a request stays pending.
 */
#include "game/battle/BattleCamera.h"

#include "core/Log.h"
#include "core/Sort.h"
#include "game/battle/Battle.h"
#include "game/battle/CoBattleActor.h"
#include "game/battle/CoBattleCameraController.h"
#include "game/rules/QuillRules.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <algorithm>

namespace
{
// Applied to the height a shot aims for, not to the blended result; with a lag from 0 to 1 the
// result cannot fall below it either.
constexpr float kMinimumHeight = 1.5f;

// The instance behind the handle, a load at priority 1000 requested when there is none yet.
const CameraOperatorData* ResolveData(RsRef<CameraOperatorData> data)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (rows == nullptr || !data.IsValid())
        return nullptr;
    // UpdateShots repeats this request every update, which is how it notices that a load has
    // finished.
    return static_cast<const CameraOperatorData*>(rows->Request(
        data.GetRow(), &Rs_BuiltinType(RsBuiltinType::CameraOperatorData), 1000, false, false, false));
}

// The slot an anchor text names of the shot's three, -2 for a text that names no combatant.
s32 AnchorSlot(const BattleCamera::Shot& shot, const String& anchor)
{
    if (Sort::CompareNoCase(anchor.CStr(), "actor") == 0)
        return shot.actorSlot;
    if (Sort::CompareNoCase(anchor.CStr(), "target") == 0)
        return shot.targetSlot;
    if (Sort::CompareNoCase(anchor.CStr(), "auto") == 0)
        return shot.autoSlot;
    // Kept apart from -1, an empty slot: -2 makes ComputeAnchors use a fixed point, while -1
    // leaves the anchor as it was.
    return -2;
}

// The camera focus of the combatant in the slot; false for -1 or an empty slot.
bool FocusOf(s32 slot, Transform& out)
{
    CoBattleActor* actor = Battle::GetActor(slot);
    if (actor == nullptr)
        return false;
    actor->GetCameraFocus(out);
    return true;
}

// Looking along the direction, rolled: yaw + 180 about up, then the pitch, then minus the roll
// about the view axis (the camera looks down its -Z).
quat ViewRotation(vec3 direction, float roll)
{
    // A direction of almost no length has no yaw to take, so it is nudged along x. The limit is on
    // the squared length, about 0.0045 units.
    if (direction.LengthSquared() < 0.00002f)
        direction.x += 0.01f;
    const Euler angles = vec3::ToYawPitch(direction);
    const quat yaw = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), angles.y + 180.0f);
    const quat pitch = quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), -angles.x);
    const quat rollAbout = quat::FromAxisAngle(vec3(0.0f, 0.0f, 1.0f), -roll);
    return yaw * pitch * rollAbout;
}

Entity* LocalPlayer()
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    return rules != nullptr ? rules->GetLocalPlayer() : nullptr;
}
} // namespace

// Reads both anchors from where the combatants are now. When a slot is empty its transform keeps
// the last value, so a shot whose combatant has gone holds its place instead of jumping to the
// origin.
void BattleCamera::Shot::ComputeAnchors()
{
    const s32 slot = AnchorSlot(*this, entry.Anchor);
    Transform focus;
    if (slot == -2)
        anchor.position = entry.AnchorOffset;
    else if (FocusOf(slot, focus))
    {
        // The offset is in the combatant's own frame: a focus at (2, 0, 3) with no rotation and an
        // offset of (0, 1.5, 0) give (2, 1.5, 3).
        anchor.position = focus.position + quat::Rotate(focus.rotation, entry.AnchorOffset);
        anchor.rotation = focus.rotation;
    }

    // Tested before AnchorSlot, which would answer -2 and tie the motion to the anchor. A motion
    // anchor that stays at the origin never moves, so the camera keeps its base position.
    if (Sort::CompareNoCase(entry.MotionAnchor.CStr(), "origin") == 0)
    {
        motionAnchor = Transform();
        return;
    }
    const s32 motionSlot = AnchorSlot(*this, entry.MotionAnchor);
    // A text that names no combatant shares the anchor, offset included; a named combatant gives
    // its bare focus.
    if (motionSlot == -2)
        motionAnchor = anchor;
    else if (FocusOf(motionSlot, focus))
        motionAnchor = focus;
}

void BattleCamera::Shot::Init()
{
    const BattleRecord& battle = Battle::Get();
    actorSlot = battle.currentActor;
    targetSlot = battle.currentTarget;
    autoSlot = battle.currentActor;
    // A zero, tiny or negative field of view in the entry means 25 degrees.
    fov = entry.FOV < 0.00001f ? 25.0f : entry.FOV;
    roll = entry.Roll;
    // Reset first because ComputeAnchors leaves the transform of an empty slot untouched; a
    // re-made shot would otherwise keep the earlier combatant's anchor.
    anchor = Transform();
    motionAnchor = Transform();

    ComputeAnchors();
    // The rest points from which Update measures movement. They are not advanced from update to
    // update; SetAutoSlot alone shifts them later.
    previousAnchor = anchor.position;
    previousMotionAnchor = motionAnchor.position;
    lookAt = anchor.position;

    position = entry.Position;
    // An absolute position skips this whole step, RotationRelative or not. When the anchor names
    // no combatant, the subtraction cancels the offset and the position stays a world position.
    if (entry.PositionRelative)
    {
        if (entry.RotationRelative)
            position = quat::Rotate(anchor.rotation, position);
        // Relative to the anchor's own point, before its offset.
        position += anchor.position - quat::Rotate(anchor.rotation, entry.AnchorOffset);
    }
    position.y = std::max(kMinimumHeight, position.y);
    // Taken after the height limit, so movement adds to the raised height: an entry height of 0.5
    // becomes 1.5, and a rise of 1 at scale 1 aims for 2.5.
    basePosition = position;
    Update();
}

void BattleCamera::Shot::Update()
{
    ComputeAnchors();
    const vec3& m = motionAnchor.position;
    const vec3& pm = previousMotionAnchor;
    const vec3& a = anchor.position;
    const vec3& pa = previousAnchor;
    const vec3& b = basePosition;
    const vec3& ms = entry.MotionScale;
    const vec3& ts = entry.TrackingScale;
    const float lm = entry.MotionLag;
    const float lt = entry.TrackingLag;

    const vec3 old = position;
    // The aim is the base plus the scaled movement, and the lag is the share of the old position
    // kept per call. With base 10, scale 0.5 and a movement of 4 the aim is 12; from 10 at lag
    // 0.75 the camera goes to 10.5. Lag 0 arrives at once, lag 1 never moves.
    position.x = (1.0f - lm) * (b.x + ms.x * (m.x - pm.x)) + lm * position.x;
    position.y = (1.0f - lm) * std::max(kMinimumHeight, b.y + ms.y * (m.y - pm.y)) + lm * position.y;
    position.z = (1.0f - lm) * (b.z + ms.z * (m.z - pm.z)) + lm * position.z;
    // The look-at point first takes the camera's own step, so the tracking lag works on the view
    // direction: at TrackingLag 1 the camera slides without turning.
    lookAt += position - old;
    lookAt.x = (1.0f - lt) * (pa.x + ts.x * (a.x - pa.x)) + lt * lookAt.x;
    lookAt.y = (1.0f - lt) * (pa.y + ts.y * (a.y - pa.y)) + lt * lookAt.y;
    lookAt.z = (1.0f - lt) * (pa.z + ts.z * (a.z - pa.z)) + lt * lookAt.z;
}

void BattleCamera::Shot::SetAutoSlot(s32 slot)
{
    // Brought up to date for the old slot first, so that the difference below holds the change of
    // combatant alone and not movement since the last update.
    ComputeAnchors();
    const vec3 anchorBefore = anchor.position;
    const vec3 motionBefore = motionAnchor.position;
    autoSlot = slot;
    ComputeAnchors();
    // Shifting the rest points keeps the measured movement. If the old combatant stands 1 from a
    // rest point at 0 and the new one is at 6, the rest point becomes 5 and the movement is still
    // 1. The camera's aim stays put while the look-at aim goes over to the new combatant.
    previousAnchor += anchor.position - anchorBefore;
    previousMotionAnchor += motionAnchor.position - motionBefore;
}

void BattleCamera::Setup()
{
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(3) : nullptr;
    static const Name s_name = Name::Intern("BattleCam", Name::KeepText);
    Entity* entity = world != nullptr ? Entity::Create(s_name, world, nullptr) : nullptr;
    if (entity != nullptr)
    {
        entity->SetName(s_name);
        CoCamera* camera = new CoCamera();
        entity->AddComponent(camera);
        CoBattleCameraController* controller = new CoBattleCameraController();
        controller->SetBattleCamera(true);
        entity->AddComponent(controller);
        // Narrower screens than 16:9 see the whole 16:9 width of every shot.
        camera->SetKeepVerticalFieldOfView(false);
        EntityRef::FromObject(entity, s_camera);

        Entity* player = LocalPlayer();
        CameraManager& cameras = CameraManager::Get();
        if (PlayerCameraSet* set = cameras.FindPlayerCameras(player))
        {
            // A custom camera already in the set gives way to the battle's.
            if (set->cameras[kCAMERA_Custom].Get() != nullptr)
                (void)cameras.ClearCustomCamera(*set);
            cameras.SetCustomCamera(*set, entity);
            (void)cameras.EnableCustomCamera(player);
        }
    }

    // Without a resource system there is nothing to look the name up in.
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::CameraOperatorData);
    const u32 data = Rs_InstanceMgr::Get() != nullptr ? RsHandleWord::FromName(kDefaultData, type) : RsHandle::kNone;
    if (data == RsHandle::kNone)
        Log::Get().Printf(kLogGame, kLogWarning, "battle camera: no shot set \"%s\"; the camera stands still",
                          kDefaultData);
    // Called even without a handle, since it also clears the shots left from the previous battle.
    SetOperatorData(RsRef<CameraOperatorData>(RsHandle(data)));
    // Has to follow the shot set, where the name is looked up. If the resource is still loading,
    // the name is remembered and UpdateShots selects it once the instance arrives.
    SelectShot(kFirstShot, 0.0f);
    Update(0.0f);
    s_requestPending = false;
}

void BattleCamera::Shutdown()
{
    Entity* player = LocalPlayer();
    CameraManager& cameras = CameraManager::Get();
    // The view is handed back before the entity is destroyed, so the player's camera set is not
    // left holding it.
    cameras.DisableCustomCamera(player);
    if (PlayerCameraSet* set = cameras.FindPlayerCameras(player))
        if (set->cameras[kCAMERA_Custom].Get() != nullptr)
            (void)cameras.ClearCustomCamera(*set);
    Entity* entity = s_camera.Get();
    if (entity != nullptr && !entity->IsDestroyPending())
        entity->Destroy();
    s_camera.Release();
    // A request belongs to the battle that made it: left pending, the next set-up's first update
    // would show it in place of the first shot.
    s_requestPending = false;
}

void BattleCamera::Update(float dt)
{
    Entity* entity = s_camera.Get();
    if (entity == nullptr)
        return;
    // Applied before the shots move, so the new shot is already updated and shown in this same
    // update.
    if (s_requestPending)
    {
        const String name = s_requestName;
        SelectShot(name.CStr(), s_requestBlend);
        s_requestPending = false;
    }
    if (CoCamera* camera = entity->GetComponent<CoCamera>())
        UpdateShots(*camera, dt);
}

void BattleCamera::RequestOperatorData(RsRef<CameraOperatorData> data)
{
    SetOperatorData(data);
    // Read after the rebuild, which replaces a name the new set lacks with that of its first
    // entry.
    const String name = s_currentName;
    RequestShot(name.CStr(), 0.0f);
}

void BattleCamera::RequestShot(const char* name, float blendTime)
{
    // Only an exact 0 snaps; SelectShot also cuts for times up to 0.00001, but those leave the
    // actors where they are.
    if (blendTime == 0.0f)
        for (s32 slot = 0; slot < Battle::kSlotCount; ++slot)
            if (CoBattleActor* actor = Battle::GetActor(slot))
                actor->SnapHome();
    // One request is held at a time: a second one before the next update replaces the first.
    s_requestName.Assign(name != nullptr ? name : "");
    s_requestBlend = blendTime;
    s_requestPending = true;
}

void BattleCamera::OnActorChanged(s32 slot)
{
    const BattleRecord& battle = Battle::Get();
    if (slot != battle.currentActor && slot != battle.currentTarget)
        return;
    for (auto& entry : s_shots)
        entry.value.SetAutoSlot(slot);
}

void BattleCamera::SetOperatorData(RsRef<CameraOperatorData> data)
{
    // Leaves s_current dangling until it is reset below, so nothing in between may read it.
    s_shots.Clear();
    s_data = data;
    const CameraOperatorData* loaded = ResolveData(data);
    s_loaded = loaded;
    s_blend = 1.0f;
    s_blendRate = 0.0f;
    s_fromPosition = vec3(0.0f, 0.0f, 0.0f);
    s_fromLookAt = vec3(1.0f, 0.0f, 0.0f);
    s_fromFov = 30.0f;
    s_fromRoll = 0.0f;
    s_current = nullptr;
    if (loaded == nullptr)
        return;
    for (const auto& entry : loaded->Entries)
    {
        Shot shot;
        shot.entry = entry.value;
        shot.Init();
        (void)s_shots.Set(entry.key, shot);
    }
    // The table settles only once every shot is in: pointers into it are taken afterwards.
    if (s_shots.Count() != 0 && (s_currentName.IsEmpty() || s_shots.Find(s_currentName) == nullptr))
    {
        // Reached only when the current name is empty or not in the set. Otherwise s_current stays
        // null until SelectShot finds the name.
        auto first = s_shots.begin();
        s_current = &(*first).value;
        s_currentName = (*first).key;
    }
}

void BattleCamera::SelectShot(const char* name, float blendTime)
{
    s_currentName.Assign(name != nullptr ? name : "");
    s_blend = 1.0f;
    s_blendRate = 0.0f;
    // Copied, so the start view holds still during the blend while the outgoing shot goes on
    // updating, and survives Init re-making that same shot below.
    if (s_current != nullptr)
    {
        s_fromPosition = s_current->position;
        s_fromLookAt = s_current->lookAt;
        s_fromFov = s_current->fov;
        s_fromRoll = s_current->roll;
    }
    Shot* shot = s_shots.Find(s_currentName);
    if (shot == nullptr)
        return;
    const BattleRecord& battle = Battle::Get();
    // A shot already made for these combatants keeps the place its lags have brought it to.
    if (shot->actorSlot != battle.currentActor || shot->targetSlot != battle.currentTarget)
        shot->Init();
    Log::Get().Printf(kLogAlways, kLogTrace, "Game: battle camera: shot \"%s\" for actor %d, target %d (blend %.2f s)",
                      s_currentName.CStr(), int(shot->actorSlot), int(shot->targetSlot), double(blendTime));
    if (s_current != nullptr && blendTime > 0.00001f)
    {
        if (shot != s_current)
        {
            s_blend = 0.0f;
            // Blend per second: a time of 0.5 s gives a rate of 2, so s_blend is at 0.5 after 0.25
            // s.
            s_blendRate = 1.0f / blendTime;
            s_current = shot;
            return;
        }
        // The re-made shot starts from where the camera is.
        shot->position = s_fromPosition;
        // No blend runs here: s_blend stays 1, and the shot's own lags carry it to its new place.
        shot->lookAt = s_fromLookAt;
    }
    s_current = shot;
}

void BattleCamera::UpdateShots(CoCamera& camera, float dt)
{
    // Differs when a load finishes, when the resource is replaced and when it goes away; each time
    // the shots are rebuilt.
    if (ResolveData(s_data) != s_loaded)
    {
        SetOperatorData(s_data);
        // A copy, because SelectShot assigns s_currentName from the text it is given.
        const String name = s_currentName;
        SelectShot(name.CStr(), 0.0f);
    }
    // Every shot moves, not just the current one, so one selected later has already followed its
    // combatants.
    for (auto& entry : s_shots)
        entry.value.Update();
    s_blend = std::clamp(s_blend + s_blendRate * dt, 0.0f, 1.0f);
    if (s_current == nullptr)
        return;

    // Eased: 0 at the start, 1 at the end, no slope at either.
    const float b = s_blend;
    // The slope is 12b(1 - b)^2, zero at both ends. The curve runs ahead of the middle: b = 0.5
    // gives 1.5 - 1 + 0.1875 = 0.6875.
    const float u = 6.0f * b * b - 8.0f * b * b * b + 3.0f * b * b * b * b;
    const quat from = ViewRotation(s_fromLookAt - s_fromPosition, s_fromRoll);
    const quat to = ViewRotation(s_current->lookAt - s_current->position, s_current->roll);
    // At u = 1 the start view has no weight left, which is why a cut only needs s_blend at 1.
    camera.SetWorldTransform(s_fromPosition * (1.0f - u) + s_current->position * u, quat::Slerp(from, to, u));
    camera.SetFieldOfView(CoCamera::BlendFieldOfView(s_fromFov, s_current->fov, u));
}
