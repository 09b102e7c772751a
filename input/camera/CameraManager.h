#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Vector.h"
#include "reflection/RsRef.h"

class Domain;
class Entity;
struct Sphere;
class CoCamera;
struct CameraSettings;
struct CameraShakeData;

// The kinds of a player's cameras; the value is the slot.
enum PlayerCameras : s32
{
    kCAMERA_Chase = 0,
    kCAMERA_KillShot = 1,
    kCAMERA_Scripted = 2,
    kCAMERA_Custom = 3,
    kCAMERA_Num = 4,
};

// A player's four camera slots; the top camera is the highest enabled slot whose entity lives.
struct PlayerCameraSet
{
    EntityRef cameras[kCAMERA_Num];
    bool enabled[kCAMERA_Num] = {};
    EntityRef player;

    Entity* GetTopCamera();
    // kCAMERA_Num when no slot qualifies.
    s32 GetTopCameraIndex();
    // Tells the player's controller of each live camera's removal and marks the camera for
    // deletion in its world; the references stay.
    void DestroyCameras();
};

// Which camera entity looks at the world: each player's set, and the cutscene camera that
// replaces them all while cutscenes hold it. Holds references only; the worlds own the entities.
// Simulation thread only.
class CameraManager final
{
public:
    static CameraManager& Get();

    // Destroys every camera the manager made and releases every set and reference.
    void Shutdown();
    // At every level load: destroys the cutscene camera and every set's cameras and releases the
    // sets; the overrides and the default settings stay.
    void DestroyAllCameras();
    // The level's cutscene camera, from the prototype "ScriptCamera" in the "Player" domain at the
    // origin; null (logged) without the prototype or the domain.
    Entity* CreateCutsceneCamera();
    // Appends a set for the player and makes its cameras: the chase camera from "GameCamera" with
    // the sensitivities given, enabled and snapped, the kill-shot and scripted cameras from
    // "ScriptCamera", disabled. A player added twice gets two sets; lookups find the first.
    PlayerCameraSet* AddPlayer(Entity* player, float rotationSensitivity, float movementSensitivity);
    // Appends a set of cameras made elsewhere (the chase camera enabled), for tools and tests
    // without the camera prototypes.
    PlayerCameraSet* AddPlayer(Entity* player, Entity* chase, Entity* killShot, Entity* scripted);
    // Slots 0 to 2 of the set, in order, each announced to the player's controller; without a
    // controller the cameras come without notices and a log line says so.
    void CreatePlayerCameras(PlayerCameraSet& set, float rotationSensitivity, float movementSensitivity);
    // A camera from the prototype, made as the cutscene camera is, in the slot (releasing the one
    // there); null when it cannot be made.
    Entity* CreateCameraInSlot(PlayerCameraSet& set, s32 slot, const char* prototype);
    PlayerCameraSet* FindPlayerCameras(const Entity* player);
    Entity* GetPlayerOfCamera(const Entity* camera);

    void SetCustomCamera(PlayerCameraSet& set, Entity* camera);
    Entity* ClearCustomCamera(PlayerCameraSet& set);
    Entity* EnableCustomCamera(Entity* player);
    void DisableCustomCamera(Entity* player);

    // The cutscene camera while it is active, else the player's top camera.
    Entity* GetCameraEntity(Entity* player);
    CoCamera* GetCameraComponent(Entity* player);
    // Slot `type` of the player's set; null for a type outside the four kinds.
    Entity* GetCameraOfType(Entity* player, s32 type);
    // The camera the frame is drawn from: for the focus player (the local player unless the
    // override lives), the cutscene camera while active, else that player's top camera.
    Entity* GetRenderCamera();
    // Slot 0 of the render camera's player, whatever the cutscene state.
    Entity* GetPlayerCameraEntity();
    // The debug override when it lives; else the local player's camera as the render camera.
    Entity* GetMainCamera();
    // The cutscene camera alone while active, else every set's top camera in set order.
    void CollectActiveCameras(Array<Entity*>& out);
    // Starts the shake, with its distance falloff from the source, on the controller of every
    // active camera; nothing unless its Strength is above 0.
    void StartCameraShake(const vec3& source, const CameraShakeData& data);
    // The same at full strength wherever the cameras stand.
    void StartCameraShakeUnranged(const CameraShakeData& data);
    // Sets the viewport of every live camera when both sizes are non-zero; cameras made later
    // start with it.
    void SetScreenSize(u32 width, u32 height);

    // The domain camera entities are made in: the "Player" domain, or the "Debug" one for the free
    // camera, which outlives what empties the players' domain; the world layer registers it.
    using CameraDomainLookup = Domain* (*)(bool debug);
    static void SetCameraDomainLookup(CameraDomainLookup lookup);

    // The players the camera script functions name by index: a negative index is the current
    // (local) player. The game's rules register theirs; without one the sets' players stand in, in order,
    // the first being current.
    using PlayerLookup = Entity* (*)(s32 index);
    static void SetPlayerLookup(PlayerLookup lookup);
    // The world bounding sphere of an entity's render mesh, which "IsEntityVisible" tests; false
    // when the entity has none. Registered by the layer that owns the meshes.
    using EntitySphereLookup = bool (*)(const Entity* entity, Sphere& sphere);
    static void SetEntitySphereLookup(EntitySphereLookup lookup);
    static bool GetEntitySphere(const Entity* entity, Sphere& sphere);
    Entity* GetScriptPlayer(s32 index);
    // The "game" library's camera functions.
    static void RegisterScriptFunctions();

    // A cutscene takes the cutscene camera over: its lens back to the defaults, keeping the
    // vertical field of view only when not letterboxing, and its path stopped.
    void ResetCutsceneCamera(bool letterboxFraming);
    // The cutscene camera's path ends (its controller idle, the path let go).
    void StopCutscenePath();
    // Every camera of every set jumps to its ideal pose (the game camera's; others ignore it).
    void SnapPlayerCameras();

    // The application's free camera: an "FPCamera" entity whose controller stands at position
    // looking at target, replacing one made before. Asked for before the level's main world
    // exists, it is made with the level's cameras (CreateLevelCameras): every peer of a match
    // then makes it at the same point of the simulation, where it takes the same entity handle.
    // False when it cannot be made.
    bool CreateFreeCamera(const vec3& position, const vec3& target);
    // Queues the free camera's destruction and forgets it and any request for one.
    void DestroyFreeCamera();
    Entity* GetFreeCamera() { return m_freeCamera.Get(); }
    // Kept for a free camera made later as well.
    void SetFreeCameraInversion(bool horizontal, bool vertical);
    void SetFreeCameraViewport(u32 width, u32 height);
    // The cameras a level starts with, made as it loads: the cutscene camera, and the free camera
    // when one was asked for and none stands.
    void CreateLevelCameras();

    void SetCutsceneCamera(Entity* camera);
    Entity* GetCutsceneCamera() { return m_cutsceneCamera.Get(); }
    bool CutsceneCameraActive = false;
    EntityRef FocusPlayerOverride;
    EntityRef DebugCameraOverride;

    // The settings a player's game camera starts from: the rules name them when a level loads
    // (the exploration settings, "Gameplay/Camera/Player/Exploration", unless the level has its
    // own) and the player controller adds them when its chase camera arrives. Null when the
    // name was never set or the resource is missing.
    void SetDefaultCameraSettings(const char* name);
    const CameraSettings* GetDefaultCameraSettings() const { return m_defaultSettings; }
    RsRef<CameraSettings> DefaultCameraSettings;

private:
    // An entity of the prototype at the origin in the camera domain (the debug one when asked),
    // its viewport the screen's.
    Entity* CreateCameraEntity(const char* prototype, bool debug = false);
    // The requested free camera (its domain places it in the main world), with the kept
    // inversion and viewport.
    Entity* MakeFreeCamera();

    template <class Start>
    void StartOnActiveCameras(const CameraShakeData& data, Start start);

    Array<PlayerCameraSet*> m_sets;
    EntityRef m_cutsceneCamera;
    EntityRef m_freeCamera;
    // The free camera asked for: where it stands and looks, how it inverts, its viewport (0: none).
    bool m_freeCameraWanted = false;
    vec3 m_freePosition;
    vec3 m_freeTarget;
    bool m_freeInversionSet = false;
    bool m_freeInvertX = false;
    bool m_freeInvertY = false;
    u32 m_freeViewportWidth = 0;
    u32 m_freeViewportHeight = 0;
    const CameraSettings* m_defaultSettings = nullptr;
    u32 m_screenWidth = 0;
    u32 m_screenHeight = 0;
};
