#pragma once

#include "core/Array.h"
#include "core/Vector.h"
#include "core/Types.h"

class Entity;

// What cutscenes use of the subsystems that come after them or beside them: the screen fade
// and the scene graph's cutscene switches, the cameras, the environment, the players, their
// HUDs and input, and the game session. The owners register an implementation at start-up;
// without one every operation answers its neutral value, so cutscenes play (and skip) with no
// world around them.
class CutsceneServices
{
public:
    virtual ~CutsceneServices() = default;

    // Post-processing: the current fade (1 = black) and the value a step of dt reaches.
    virtual float GetFadeValue() { return 0.0f; }
    virtual float GetFadeValueAfter(float dt)
    {
        (void)dt;
        return GetFadeValue();
    }
    virtual void SetFadeout(bool on) { (void)on; }

    // Scene graph.
    virtual void SetCameraCut() {}
    virtual void AddCutsceneCount(s32 delta) { (void)delta; }
    virtual s32 GetCutsceneCount() { return 0; }
    virtual void SetShadowRangeScale(float scale) { (void)scale; }
    // The kind of shadow objects cast (an ObjectShadowType value; 1, shadow maps, by default).
    virtual s32 GetObjectShadowType() { return 1; }
    virtual void SetObjectShadowType(s32 type) { (void)type; }
    virtual bool GetHighDetailObjects() { return true; }
    virtual void SetHighDetailObjects(bool on) { (void)on; }

    // Environment.
    virtual bool GetTimeOfDayPaused() { return false; }
    virtual void SetTimeOfDayPaused(bool paused) { (void)paused; }
    virtual bool GetAmbientMusic() { return true; }
    virtual void SetAmbientMusic(bool on) { (void)on; } // and re-evaluates the music
    // The weather-effect overrides: the second (random-effect) one is switched for cutscenes.
    virtual void SetRandomEffectOverride(bool on) { (void)on; }
    virtual void ClearWeatherEffectOverrides() {}

    // Cameras.
    virtual void ResetCutsceneCamera(bool letterboxFraming) { (void)letterboxFraming; }
    virtual void ClearCutsceneCameraFlag() {}
    virtual void SnapPlayerCameras() {}

    // Players, their HUDs and input.
    virtual void GetPlayerEntities(Array<Entity*>& out) { (void)out; }
    virtual void SetHudCutsceneMode(Entity* player, bool active, bool skippable)
    {
        (void)player, (void)active, (void)skippable;
    }
    virtual void SetLocalLetterbox(bool on) { (void)on; }
    virtual void ClearLocalSubtitle() {}
    virtual void StopAllRumble() {}
    // Detaches the player's transform from its parent, keeping where it is in the world.
    virtual void DetachPlayer(Entity* player);
    // Stops the player's voice line at once.
    virtual void SilencePlayer(Entity* player) { (void)player; }
    virtual Entity* GetLocalPlayer() { return nullptr; }
    // The local player's skip button, read as the input device kind asks, and the input
    // state's sequence number.
    virtual bool IsSkipButtonDown() { return false; }
    virtual u32 GetInputSequence() { return 0; }
    virtual void ShowTutorialCard(const char* name) { (void)name; }
    virtual bool IsTutorialCardShowing() { return false; }
    // Adds (on) or withdraws one request to hide every element of the local player's HUD; false
    // when there is no such HUD.
    virtual bool DisableAllHudElements(bool on)
    {
        (void)on;
        return false;
    }

    // The first player's pad as the debug control of a preview steers with it: the sticks, the
    // two trigger values (0 to 1) and the buttons held; false when there is no such input.
    struct DebugControlInput
    {
        vec2 leftStick{0.0f, 0.0f};
        vec2 rightStick{0.0f, 0.0f};
        float faster = 0.0f;
        float slower = 0.0f;
        bool cameraButton = false;
        bool groundButton = false;
        bool upButton = false;
        bool downButton = false;
    };
    virtual bool ReadDebugControlInput(DebugControlInput& out)
    {
        (void)out;
        return false;
    }
    // One more (+1) or one less (-1) hold on the local player's input.
    virtual void AddLocalInputHold(s32 delta) { (void)delta; }

    // The active rules learn that a debug preview of the named cutscene starts.
    virtual void NotifyCutscenePreview(const char* name) { (void)name; }
    // The scene graph draws the simulation world of that index.
    virtual bool IsWorldDisplayed(s32 index) { return index == 0; }

    // The entity's player controller ends an interaction that shows a prompt.
    virtual void EndPromptInteraction(Entity* entity) { (void)entity; }
    // The game rules' pending respawn of the entity is carried out now; the new entity, the given
    // one without such a respawn or when none could be made.
    virtual Entity* CompletePendingRespawn(Entity* entity) { return entity; }
    // Moves the entity to the team (a TeamType value).
    virtual void SetTeam(Entity* entity, s32 team) { (void)entity, (void)team; }

    // The player's content options; both off without a player's options.
    virtual bool IsGoreEnabled() { return false; }
    virtual bool IsProfanityEnabled() { return false; }

    // The game session.
    virtual bool IsSessionRunning() { return false; }
    virtual bool IsSessionPaused() { return false; }
    // The rules' no-wait flag: spoken lines never hold a cutscene for a button press.
    virtual bool IsNoWait() { return false; }

    // The registered services, or the neutral ones; never null.
    static CutsceneServices& Get();
    static void Set(CutsceneServices* services);
};
