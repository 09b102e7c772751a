/*
 * Keeps a PlayerCameraSet for each added player, plus a cutscene camera and a free camera, and
 * answers which entity looks at the world. AddPlayer builds a set and announces its cameras to the
 * player's CoControllerPlayer; later lookups walk m_sets and take the highest enabled slot whose
 * entity still lives. While CutsceneCameraActive is set, GetCameraEntity, GetRenderCamera and
 * CollectActiveCameras answer with the cutscene camera instead. Entities are held through
 * EntityRef, so a lookup resolves the reference afresh and may get null. The domain lookup must be
 * registered before a camera can be made, and DestroyAllCameras deletes the sets that AddPlayer
 * returned.
 */
#include "input/camera/CameraManager.h"

#include "input/camera/CameraSettings.h"
#include "input/camera/CoCamera.h"
#include "input/camera/CoCameraController.h"
#include "input/camera/CoScriptCameraController.h"
#include "core/Log.h"
#include "input/control/CoController.h"
#include "reflection/RTTIPrototype.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimulationManager.h"

namespace
{
// While this is null, CreateCameraEntity makes nothing and logs "no camera domain". It is not tied
// to the manager's state, so Shutdown leaves it registered.
CameraManager::CameraDomainLookup s_cameraDomain = nullptr;

// A null entity gives an empty reference, so callers can store the result of a failed creation
// directly and thereby clear what the field held before.
EntityRef RefOf(const Entity* entity)
{
    EntityRef ref;
    if (entity)
        EntityRef::FromObject(entity, ref);
    return ref;
}

// The kind is tested before the static_cast because a player entity may carry another sort of
// CoController. Null then means that nobody is told about camera changes; the callers go on
// without the notices.
CoControllerPlayer* PlayerControllerOf(PlayerCameraSet& set)
{
    CoController* controller = CoController::Find(set.player.Get());
    if (!controller || !RTTIType::IsKindOf(controller->GetType(), CoControllerPlayer::StaticType()))
        return nullptr;
    return static_cast<CoControllerPlayer*>(controller);
}
} // namespace

Entity* PlayerCameraSet::GetTopCamera()
{
    const s32 top = GetTopCameraIndex();
    // With no qualifying slot the index is kCAMERA_Num, one past the end of the array, so it has
    // to be tested before it is used.
    return top < kCAMERA_Num ? cameras[top].Get() : nullptr;
}

s32 PlayerCameraSet::GetTopCameraIndex()
{
    // Walks down from Custom so that the highest slot wins. With Chase and Custom both enabled the
    // answer is 3; once the custom camera's entity is gone slot 3 is passed over, although still
    // enabled, and the answer is 0.
    for (s32 slot = kCAMERA_Num - 1; slot >= 0; --slot)
        if (enabled[slot] && cameras[slot].Get())
            return slot;
    return kCAMERA_Num;
}

void PlayerCameraSet::DestroyCameras()
{
    // Looked up once for all four slots. The custom slot is included, so a camera handed in
    // through SetCustomCamera is destroyed here too unless ClearCustomCamera took it out first.
    CoControllerPlayer* controller = PlayerControllerOf(*this);
    for (s32 slot = 0; slot < kCAMERA_Num; ++slot)
    {
        Entity* camera = cameras[slot].Get();
        if (!camera)
            continue;
        // The notice goes out before Destroy, so the controller is told while the camera is not
        // yet queued by this call.
        if (controller)
            controller->OnCameraRemoved(camera, slot);
        camera->Destroy(); // queued once, however often it is asked
    }
}

void CameraManager::SetCameraDomainLookup(CameraDomainLookup lookup)
{
    s_cameraDomain = lookup;
}

CameraManager& CameraManager::Get()
{
    static CameraManager s_manager;
    return s_manager;
}

// The free camera is left standing: it is neither in a set nor the cutscene camera, and
// CreateLevelCameras makes a new one only when none lives.
void CameraManager::DestroyAllCameras()
{
    if (Entity* cutscene = m_cutsceneCamera.Get())
        cutscene->Destroy();
    m_cutsceneCamera = EntityRef();
    // Cleared together with the reference; left set, the lookups would keep answering with the
    // empty cutscene reference instead of a player's camera.
    CutsceneCameraActive = false;
    for (PlayerCameraSet* set : m_sets)
    {
        // The set's references are needed to reach its cameras, so the entities are queued for
        // destruction before the set is deleted. Any PlayerCameraSet pointer a caller kept is
        // invalid from here on.
        set->DestroyCameras();
        delete set;
    }
    m_sets.Free();
}

void CameraManager::Shutdown()
{
    DestroyAllCameras();
    FocusPlayerOverride.Release();
    DebugCameraOverride.Release();
    DefaultCameraSettings = RsRef<CameraSettings>();
    // The plain pointer is dropped along with the RsRef, so GetDefaultCameraSettings cannot hand
    // out settings the manager no longer references.
    m_defaultSettings = nullptr;
}

void CameraManager::SetDefaultCameraSettings(const char* name)
{
    // Null and the empty string both mean no settings: the handle becomes kNone and the pointer
    // null, which undoes an earlier name.
    const bool named = name != nullptr && *name != 0;
    DefaultCameraSettings = RsRef<CameraSettings>(
        RsHandle(named ? RsHandleWord::FromName(name, &Rs_BuiltinType(RsBuiltinType::CameraSettings)) : RsHandle::kNone));
    m_defaultSettings = named ? CameraSettings::Load(name) : nullptr;
}

Entity* CameraManager::CreateCameraEntity(const char* prototypeName, bool debug)
{
    RTTIPrototype* prototype = RTTIPrototype::FindByName(prototypeName);
    Domain* domain = s_cameraDomain ? s_cameraDomain(debug) : nullptr;
    // Creation is tried only with both a prototype and a domain. The log message below tests the
    // same two in the same order, so it reports the first one that was absent and blames the
    // prototype only when both were there.
    Entity* camera = prototype && domain
                         ? Prototype::CreateEntity(nullptr, prototype, domain, true, vec3(), quat(), 1.0f)
                         : nullptr;
    if (!camera)
    {
        Log::Get().Printf(kLogCamera, kLogError, "camera \"%s\" not made: %s", prototypeName,
                          !prototype ? "no such prototype" : !domain ? "no camera domain" : "the prototype refused");
        return nullptr;
    }
    // SetScreenSize reaches only cameras that exist when it is called, so a new one takes over the
    // remembered size here.
    if (CoCamera* lens = camera->GetComponent<CoCamera>())
        lens->SetViewportSize(m_screenWidth, m_screenHeight);
    return camera;
}

Entity* CameraManager::CreateCutsceneCamera()
{
    Entity* camera = CreateCameraEntity("ScriptCamera");
    // Stored even when creation failed, in which case the cutscene reference becomes empty.
    m_cutsceneCamera = RefOf(camera);
    if (camera)
        Log::Get().Printf(kLogAlways, kLogTrace, "cutscene camera made in the \"Player\" domain");
    return camera;
}

PlayerCameraSet* CameraManager::AddPlayer(Entity* player, float rotationSensitivity, float movementSensitivity)
{
    PlayerCameraSet* set = new PlayerCameraSet;
    set->player = RefOf(player);
    // The set joins m_sets before its cameras are made, so a lookup by player made during the
    // OnCameraAdded notices already finds it. The manager owns the set until DestroyAllCameras.
    m_sets.Add(set);
    CreatePlayerCameras(*set, rotationSensitivity, movementSensitivity);
    return set;
}

Entity* CameraManager::CreateCameraInSlot(PlayerCameraSet& set, s32 slot, const char* prototype)
{
    if (slot < 0 || slot >= kCAMERA_Num)
        return nullptr;
    // Only the reference in the slot is replaced: the entity that was there is not destroyed, the
    // enabled flag is not touched and no notice is sent. CreatePlayerCameras sends the notice
    // itself.
    Entity* camera = CreateCameraEntity(prototype);
    set.cameras[slot] = RefOf(camera);
    return camera;
}

void CameraManager::CreatePlayerCameras(PlayerCameraSet& set, float rotationSensitivity, float movementSensitivity)
{
    Entity* player = set.player.Get();
    CoControllerPlayer* controller = PlayerControllerOf(set);
    if (!controller)
        Log::Get().Printf(kLogCamera, kLogError, "player %s has no player controller: its cameras come unannounced",
                          player ? player->GetName().Text() : "(gone)");
    // Indexed by slot, so the order has to follow the PlayerCameras values: 0 is the chase camera,
    // 1 kill-shot, 2 scripted. The custom slot has no prototype and stays empty until
    // SetCustomCamera.
    const char* const kPrototypes[3] = {"GameCamera", "ScriptCamera", "ScriptCamera"};
    for (s32 slot = kCAMERA_Chase; slot <= kCAMERA_Scripted; ++slot)
    {
        Entity* camera = CreateCameraInSlot(set, slot, kPrototypes[slot]);
        if (camera && controller)
            controller->OnCameraAdded(camera, slot);
    }
    Entity* chase = set.cameras[kCAMERA_Chase].Get();
    if (CoCameraController* chaseController = chase ? chase->GetComponent<CoCameraController>() : nullptr)
    {
        chaseController->RotationSensitivity = rotationSensitivity;
        chaseController->InvertX = false;
        chaseController->InvertY = false;
        chaseController->MovementSensitivity = movementSensitivity;
        // The snap comes after the chase camera's OnCameraAdded notice, in which the player
        // controller adds the default settings, and after the values above, so all of them are in
        // place when the ideal pose is taken.
        chaseController->SnapToIdeal();
    }
    // Set even if the chase camera could not be made; GetTopCameraIndex also asks for a live
    // entity, so an enabled empty slot is never chosen.
    set.enabled[kCAMERA_Chase] = true;
    Log::Get().Printf(kLogAlways, kLogTrace, "player %s: cameras made (chase %s, kill-shot %s, scripted %s)",
                      player ? player->GetName().Text() : "(gone)", chase ? "yes" : "no",
                      set.cameras[kCAMERA_KillShot].Get() ? "yes" : "no",
                      set.cameras[kCAMERA_Scripted].Get() ? "yes" : "no");
}

PlayerCameraSet* CameraManager::AddPlayer(Entity* player, Entity* chase, Entity* killShot, Entity* scripted)
{
    PlayerCameraSet* set = new PlayerCameraSet;
    set->player = RefOf(player);
    // In slot order, as the loop index is both the place in the set and the slot number given to
    // the controller. A null camera leaves its slot empty and unannounced.
    Entity* cameras[3] = {chase, killShot, scripted};
    CoControllerPlayer* controller = PlayerControllerOf(*set);
    for (s32 slot = 0; slot < 3; ++slot)
    {
        set->cameras[slot] = RefOf(cameras[slot]);
        if (controller && cameras[slot])
            controller->OnCameraAdded(cameras[slot], slot);
    }
    set->enabled[kCAMERA_Chase] = true;
    m_sets.Add(set);
    return set;
}

PlayerCameraSet* CameraManager::FindPlayerCameras(const Entity* player)
{
    for (PlayerCameraSet* set : m_sets)
        if (player && set->player.Get() == player)
            return set;
    return nullptr;
}

Entity* CameraManager::GetPlayerOfCamera(const Entity* camera)
{
    for (PlayerCameraSet* set : m_sets)
        for (EntityRef& slot : set->cameras)
            if (camera && slot.Get() == camera)
                return set->player.Get();
    return nullptr;
}

void CameraManager::SetCustomCamera(PlayerCameraSet& set, Entity* camera)
{
    // The slot is enabled at once, and being the highest it puts a live camera on top. Only
    // OnCameraAdded is sent here; OnActiveCameraChanged comes from EnableCustomCamera and
    // DisableCustomCamera.
    set.cameras[kCAMERA_Custom] = RefOf(camera);
    set.enabled[kCAMERA_Custom] = true;
    if (CoControllerPlayer* controller = PlayerControllerOf(set))
        controller->OnCameraAdded(camera, kCAMERA_Custom);
}

Entity* CameraManager::ClearCustomCamera(PlayerCameraSet& set)
{
    // Read before the slot is emptied, for the notice and the return value. The entity is handed
    // back alive, and with its reference gone DestroyCameras will no longer reach it.
    Entity* previous = set.cameras[kCAMERA_Custom].Get();
    set.cameras[kCAMERA_Custom] = EntityRef();
    set.enabled[kCAMERA_Custom] = false;
    if (previous)
        if (CoControllerPlayer* controller = PlayerControllerOf(set))
            controller->OnCameraRemoved(previous, kCAMERA_Custom);
    return previous;
}

Entity* CameraManager::EnableCustomCamera(Entity* player)
{
    PlayerCameraSet* set = FindPlayerCameras(player);
    if (!set)
        return nullptr;
    // Taken before the flag changes, to tell a real switch from a repeat. With the chase camera on
    // top it is 0 and the controller is notified; with the custom camera already on top it is 3
    // and nothing is sent.
    const s32 before = set->GetTopCameraIndex();
    // The flag stays set even when the slot is empty and null is returned, so a camera put there
    // later counts as enabled.
    set->enabled[kCAMERA_Custom] = true;
    Entity* camera = set->cameras[kCAMERA_Custom].Get();
    if (!camera)
        return nullptr;
    if (before < kCAMERA_Custom)
        if (CoControllerPlayer* controller = PlayerControllerOf(*set))
            controller->OnActiveCameraChanged(camera, kCAMERA_Custom);
    return camera;
}

void CameraManager::DisableCustomCamera(Entity* player)
{
    PlayerCameraSet* set = FindPlayerCameras(player);
    if (!set)
        return;
    // Must be read before the flag is cleared. If the custom camera was not on top, turning it off
    // changes no view and the controller hears nothing.
    const bool wasTop = set->GetTopCameraIndex() == kCAMERA_Custom;
    set->enabled[kCAMERA_Custom] = false;
    if (!wasTop)
        return;
    // Asked again now that slot 3 is out: with only the chase camera enabled besides, the answer
    // is 0 and the controller is told of the chase camera in slot 0.
    const s32 top = set->GetTopCameraIndex();
    Entity* camera = top < kCAMERA_Num ? set->cameras[top].Get() : nullptr;
    if (camera)
        if (CoControllerPlayer* controller = PlayerControllerOf(*set))
            controller->OnActiveCameraChanged(camera, top);
}

Entity* CameraManager::GetCameraEntity(Entity* player)
{
    // The cutscene state overrides any player, even a null one. If the cutscene camera's entity is
    // gone the answer is null, with no fall back to the player's own camera.
    if (CutsceneCameraActive)
        return m_cutsceneCamera.Get();
    PlayerCameraSet* set = FindPlayerCameras(player);
    return set ? set->GetTopCamera() : nullptr;
}

CoCamera* CameraManager::GetCameraComponent(Entity* player)
{
    Entity* camera = GetCameraEntity(player);
    return camera ? camera->GetComponent<CoCamera>() : nullptr;
}

Entity* CameraManager::GetCameraOfType(Entity* player, s32 type)
{
    if (type < 0 || type >= kCAMERA_Num)
        return nullptr;
    PlayerCameraSet* set = FindPlayerCameras(player);
    // Reads the slot whether or not it is enabled, so this can return a camera that is not the one
    // in view.
    return set ? set->cameras[type].Get() : nullptr;
}

Entity* CameraManager::GetRenderCamera()
{
    Entity* player = FocusPlayerOverride.Get();
    if (!player)
        player = GetScriptPlayer(-1);
    if (CutsceneCameraActive)
        return m_cutsceneCamera.Get();
    PlayerCameraSet* set = player ? FindPlayerCameras(player) : nullptr;
    return set ? set->GetTopCamera() : nullptr;
}

Entity* CameraManager::GetPlayerCameraEntity()
{
    Entity* player = FocusPlayerOverride.Get();
    if (!player)
        player = GetScriptPlayer(-1);
    PlayerCameraSet* set = player ? FindPlayerCameras(player) : nullptr;
    return set ? set->cameras[kCAMERA_Chase].Get() : nullptr;
}

Entity* CameraManager::GetMainCamera()
{
    if (Entity* debug = DebugCameraOverride.Get())
        return debug;
    // FocusPlayerOverride plays no part here, unlike in GetRenderCamera, and without a local
    // player the answer is null even during a cutscene.
    Entity* player = GetScriptPlayer(-1);
    if (!player)
        return nullptr;
    if (CutsceneCameraActive)
        return m_cutsceneCamera.Get();
    PlayerCameraSet* set = FindPlayerCameras(player);
    return set ? set->GetTopCamera() : nullptr;
}

void CameraManager::CollectActiveCameras(Array<Entity*>& out)
{
    // Cameras are appended to whatever the array already holds. A cutscene whose camera is gone
    // adds nothing, and the players' cameras stay out as well.
    if (CutsceneCameraActive)
    {
        if (Entity* camera = m_cutsceneCamera.Get())
            out.Add(camera);
        return;
    }
    for (PlayerCameraSet* set : m_sets)
        if (Entity* camera = set->GetTopCamera())
            out.Add(camera);
}

template <class Start>
void CameraManager::StartOnActiveCameras(const CameraShakeData& data, Start start)
{
    // Written as a negated comparison so that a NaN strength is turned away too, which a test for
    // "<= 0" would let through.
    if (!(data.Strength > 0.0f))
        return;
    Array<Entity*> cameras;
    CollectActiveCameras(cameras);
    for (Entity* camera : cameras)
        if (CoCameraController* controller = camera->GetComponent<CoCameraController>())
            start(*controller);
}

void CameraManager::StartCameraShake(const vec3& source, const CameraShakeData& data)
{
    StartOnActiveCameras(data, [&](CoCameraController& controller) { controller.StartCameraShakeAt(data, source); });
}

void CameraManager::StartCameraShakeUnranged(const CameraShakeData& data)
{
    StartOnActiveCameras(data, [&](CoCameraController& controller) { controller.StartCameraShake(data); });
}

void CameraManager::SetScreenSize(u32 width, u32 height)
{
    // A zero size is ignored and the last good one kept, so cameras made later do not start with
    // an empty viewport.
    if (width == 0 || height == 0)
        return;
    m_screenWidth = width;
    m_screenHeight = height;
    auto resize = [width, height](Entity* entity) {
        if (CoCamera* camera = entity ? entity->GetComponent<CoCamera>() : nullptr)
            camera->SetViewportSize(width, height);
    };
    // Every slot is resized, not only the top one, so a camera that is enabled later already has
    // the right viewport.
    for (PlayerCameraSet* set : m_sets)
        for (EntityRef& slot : set->cameras)
            resize(slot.Get());
    resize(m_cutsceneCamera.Get());
}

void CameraManager::ResetCutsceneCamera(bool letterboxFraming)
{
    Entity* cutscene = m_cutsceneCamera.Get();
    if (CoCamera* camera = cutscene ? cutscene->GetComponent<CoCamera>() : nullptr)
    {
        // The reset comes before the field of view flag is set, so it cannot undo that choice.
        camera->ResetToDefaults();
        // Letterboxed framing is 16:9 whatever the screen: the view widens on a narrower screen to
        // keep the 16:9 width, and the bars take the height it gains.
        camera->SetKeepVerticalFieldOfView(!letterboxFraming);
    }
    StopCutscenePath();
}

void CameraManager::StopCutscenePath()
{
    Entity* cutscene = m_cutsceneCamera.Get();
    if (CoScriptCameraController* script = cutscene ? cutscene->GetComponent<CoScriptCameraController>() : nullptr)
        script->Stop();
}

void CameraManager::SnapPlayerCameras()
{
    // Disabled slots snap as well, so they are at their ideal pose when they come on top. The
    // cutscene camera is in no set and is not moved.
    for (PlayerCameraSet* set : m_sets)
        for (EntityRef& slot : set->cameras)
            if (CoCameraController* controller = slot.Get() ? slot.Get()->GetComponent<CoCameraController>() : nullptr)
                controller->SnapToIdeal();
}

void CameraManager::SetCutsceneCamera(Entity* camera)
{
    // The camera held before is only let go, not destroyed, and CutsceneCameraActive keeps its
    // value. Whichever camera is held here is the one DestroyAllCameras destroys.
    m_cutsceneCamera = RefOf(camera);
}

bool CameraManager::CreateFreeCamera(const vec3& position, const vec3& target)
{
    // Has to come first: it clears m_freeCameraWanted, which the next line sets for the new
    // request.
    DestroyFreeCamera();
    m_freeCameraWanted = true;
    m_freePosition = position;
    m_freeTarget = target;
    // Until the level's main world exists the request waits for the level's cameras: made from an
    // application frame, the camera's entity handle would depend on how the frames of each peer
    // fell between the simulation's ticks.
    const SimulationManager* simulation = SimulationManager::Get();
    if (simulation == nullptr || simulation->GetWorld(0) == nullptr)
        return true;
    // After a failure the request still stands, so CreateLevelCameras tries again at the next
    // level load. True above means only that the request was taken.
    return MakeFreeCamera() != nullptr;
}

Entity* CameraManager::MakeFreeCamera()
{
    Entity* camera = CreateCameraEntity("FPCamera", true);
    if (camera == nullptr)
        return nullptr;
    if (CoCameraController* controller = camera->GetComponent<CoCameraController>())
    {
        controller->SetPositionAndTarget(m_freePosition, m_freeTarget, false, vec3(0.0f, 1.0f, 0.0f));
        // Until SetFreeCameraInversion has been called the prototype's own inversion is kept.
        if (m_freeInversionSet)
        {
            controller->InvertX = m_freeInvertX;
            controller->InvertY = m_freeInvertY;
        }
    }
    // Replaces the screen size given by CreateCameraEntity; a width of 0 means that no viewport
    // was asked for, and the screen's stays.
    if (CoCamera* lens = m_freeViewportWidth != 0 ? camera->GetComponent<CoCamera>() : nullptr)
        lens->SetViewportSize(m_freeViewportWidth, m_freeViewportHeight);
    m_freeCamera = RefOf(camera);
    Log::Get().Printf(kLogCamera, kLogTrace, "free camera made at (%g, %g, %g) looking at (%g, %g, %g)",
                      double(m_freePosition.x), double(m_freePosition.y), double(m_freePosition.z),
                      double(m_freeTarget.x), double(m_freeTarget.y), double(m_freeTarget.z));
    return camera;
}

void CameraManager::CreateLevelCameras()
{
    (void)CreateCutsceneCamera();
    if (m_freeCameraWanted && m_freeCamera.Get() == nullptr)
        (void)MakeFreeCamera();
}

void CameraManager::DestroyFreeCamera()
{
    m_freeCameraWanted = false;
    Entity* camera = m_freeCamera.Get();
    // Forgotten before the destruction is queued, so GetFreeCamera answers null at once, even
    // while the entity still exists. The kept inversion and viewport survive for the next free
    // camera.
    m_freeCamera = EntityRef();
    if (camera != nullptr && !camera->IsDestroyPending())
        camera->Destroy();
}

void CameraManager::SetFreeCameraInversion(bool horizontal, bool vertical)
{
    // Remembered as well as applied, since the camera may not exist yet; MakeFreeCamera reads
    // these values back.
    m_freeInversionSet = true;
    m_freeInvertX = horizontal;
    m_freeInvertY = vertical;
    Entity* camera = m_freeCamera.Get();
    if (CoCameraController* controller = camera != nullptr ? camera->GetComponent<CoCameraController>() : nullptr)
    {
        controller->InvertX = horizontal;
        controller->InvertY = vertical;
    }
}

void CameraManager::SetFreeCameraViewport(u32 width, u32 height)
{
    m_freeViewportWidth = width;
    m_freeViewportHeight = height;
    Entity* camera = m_freeCamera.Get();
    if (CoCamera* lens = camera != nullptr ? camera->GetComponent<CoCamera>() : nullptr)
        lens->SetViewportSize(width, height);
}
