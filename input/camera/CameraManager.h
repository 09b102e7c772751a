#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"

class Entity;
class CoCamera;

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
};

// Which camera entity looks at the world: each player's set, and the cutscene camera that
// replaces them all while cutscenes hold it. Holds references only; the worlds own the entities.
// Simulation thread only.
class CameraManager final
{
public:
    static CameraManager& Get();

    // Releases every set and reference.
    void Shutdown();
    // Appends a set for the player with the cameras given for the chase, kill-shot and scripted
    // slots (the chase camera enabled).
    PlayerCameraSet* AddPlayer(Entity* player, Entity* chase, Entity* killShot, Entity* scripted);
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
    // Sets the viewport of every live camera when both sizes are non-zero.
    void SetScreenSize(u32 width, u32 height);

    // The players the camera script functions name by index: a negative index is the current
    // (local) player. The game's rules register theirs; without one the sets' players stand in, in order,
    // the first being current.
    using PlayerLookup = Entity* (*)(s32 index);
    static void SetPlayerLookup(PlayerLookup lookup);
    Entity* GetScriptPlayer(s32 index);
    // The "game" library's camera functions.
    static void RegisterScriptFunctions();

    void SetCutsceneCamera(Entity* camera);
    Entity* GetCutsceneCamera() { return m_cutsceneCamera.Get(); }
    bool CutsceneCameraActive = false;
    EntityRef FocusPlayerOverride;
    EntityRef DebugCameraOverride;

private:
    Array<PlayerCameraSet*> m_sets;
    EntityRef m_cutsceneCamera;
};
