#pragma once

#include "core/EntityRef.h"
#include "core/HashTable.h"
#include "core/Quat.h"
#include "core/String.h"
#include "game/battle/CameraOperatorData.h"
#include "reflection/RsRef.h"

class CoCamera;
class Entity;

// The battle's view: a camera entity of its own in the battle world, placed every update by the
// current shot of the shot set, one live shot per entry of the current CameraOperatorData. A
// shot change may blend from where the camera was. The shot set lives for the process and keeps
// its last resource between battles; the camera entity lives from the set-up to the reset.
// Main thread only.
class BattleCamera
{
public:
    static constexpr const char* kDefaultData = "Battle/Cameras/Default";
    static constexpr const char* kFirstShot = "PlayerTurn1";

    // The live state of one entry for the combatants it was made for.
    struct Shot
    {
        CamOpEntry entry;
        vec3 position{0.0f, 0.0f, 0.0f};
        vec3 lookAt{0.0f, 0.0f, 0.0f};
        float fov = 25.0f;
        float roll = 0.0f;
        s32 actorSlot = -1;
        s32 targetSlot = -1;
        s32 autoSlot = -1;
        Transform anchor;
        Transform motionAnchor;
        vec3 previousAnchor{0.0f, 0.0f, 0.0f};
        vec3 previousMotionAnchor{0.0f, 0.0f, 0.0f};
        vec3 basePosition{0.0f, 0.0f, 0.0f};

        // Made for the battle's current actor and target: the anchors, the base position (at
        // least 1.5 high), then one update.
        void Init();
        // Follows the anchors' movement with the entry's scales and lags.
        void Update();
        // Re-anchors the "auto" combatant without a jump of the camera.
        void SetAutoSlot(s32 slot);

    private:
        void ComputeAnchors();
    };

    // The battle's set-up: the "BattleCam" entity in world 3 as the local player's top camera,
    // the default shot set and its first shot.
    static void Setup();
    // The battle's reset: the player's view back to its own cameras, the entity destroyed, a
    // pending shot request dropped.
    static void Shutdown();
    // Applies a pending shot request, then moves the shots and places the camera.
    static void Update(float dt);

    // The script's shot set change: the new set, and its current shot name requested at once.
    static void RequestOperatorData(RsRef<CameraOperatorData> data);
    // The script's shot change, applied at the next update; a blend time of exactly 0 first
    // snaps every actor home.
    static void RequestShot(const char* name, float blendTime);
    // An actor's focus changed to the slot: when it is the current actor or target, every shot
    // re-anchors its "auto" combatant there.
    static void OnActorChanged(s32 slot);

    // Rebuilds the shots from the resource (none while it is missing or not loaded yet).
    static void SetOperatorData(RsRef<CameraOperatorData> data);
    // Makes the named shot current, blending over the time when one is shown; a name the set
    // lacks changes only the current name.
    static void SelectShot(const char* name, float blendTime);

    static Entity* GetCameraEntity() { return s_camera.Get(); }
    static const Shot* GetCurrentShot() { return s_current; }
    static const String& GetCurrentShotName() { return s_currentName; }
    static const Shot* FindShot(const char* name) { return s_shots.FindByText(name); }
    static u32 GetShotCount() { return s_shots.Count(); }
    static float GetBlend() { return s_blend; }
    static bool IsRequestPending() { return s_requestPending; }

private:
    static void UpdateShots(CoCamera& camera, float dt);

    static inline HashTable<String, Shot> s_shots{MemoryTag::Gameplay};
    static inline RsRef<CameraOperatorData> s_data;
    // Compared only: a different instance behind the handle means the resource was reloaded.
    static inline const void* s_loaded = nullptr;
    static inline String s_currentName;
    static inline Shot* s_current = nullptr;
    static inline float s_blend = 1.0f;
    static inline float s_blendRate = 0.0f;
    static inline vec3 s_fromPosition{0.0f, 0.0f, 0.0f};
    static inline vec3 s_fromLookAt{1.0f, 0.0f, 0.0f};
    static inline float s_fromFov = 30.0f;
    static inline float s_fromRoll = 0.0f;
    static inline String s_requestName;
    static inline float s_requestBlend = 0.0f;
    static inline bool s_requestPending = false;
    static inline EntityRef s_camera;
};
