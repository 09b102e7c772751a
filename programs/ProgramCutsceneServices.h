#pragma once

#include "cutscene/CutsceneServices.h"

// What cutscenes reach of the running program: the screen fade of the post-processing object (on
// the simulation's clock), the players of the current rules, the session's pause count and the
// skip button (the first keyboard's Escape, or the Start button of the active slot's pad). The
// program has no scene counter, HUD or letterbox of its own yet, so the switches that cutscene
// mode sets are kept here and logged, which lets a whole-program check see them set and cleared.
class ProgramCutsceneServices final : public CutsceneServices
{
public:
    float GetFadeValue() override;
    float GetFadeValueAfter(float dt) override;
    void SetFadeout(bool on) override;

    void AddCutsceneCount(s32 delta) override;
    s32 GetCutsceneCount() override { return m_cutsceneCount; }
    // The environment's clock pause, ambient music and weather-effect overrides, when it exists.
    bool GetTimeOfDayPaused() override;
    void SetTimeOfDayPaused(bool paused) override;
    bool GetAmbientMusic() override;
    void SetAmbientMusic(bool on) override;
    void SetRandomEffectOverride(bool on) override;
    // The scene graph's shadow range scale, unclamped.
    void SetShadowRangeScale(float scale) override;
    // The scene graph has no object shadow type of its own yet: kept here.
    s32 GetObjectShadowType() override { return m_objectShadowType; }
    void SetObjectShadowType(s32 type) override { m_objectShadowType = type; }
    void ClearWeatherEffectOverrides() override;
    // The camera manager's cutscene camera and the players' cameras.
    void ResetCutsceneCamera(bool letterboxFraming) override;
    void ClearCutsceneCameraFlag() override;
    void SnapPlayerCameras() override;

    void GetPlayerEntities(Array<Entity*>& out) override;
    void SetHudCutsceneMode(Entity* player, bool active, bool skippable) override;
    void SetLocalLetterbox(bool on) override { m_letterbox = on; }
    // A skip: the local player's HUD shows no subtitle, and no pad rumbles.
    void ClearLocalSubtitle() override;
    void StopAllRumble() override;
    Entity* GetLocalPlayer() override;
    bool DisableAllHudElements(bool on) override;
    bool IsSkipButtonDown() override;
    u32 GetInputSequence() override;

    // The first slot's sticks, the first pad's two sliders as the speed triggers, and its A, B, Y
    // and X buttons as the ground, camera, up and down buttons.
    bool ReadDebugControlInput(DebugControlInput& out) override;
    // The block count of the active local input slot.
    void AddLocalInputHold(s32 delta) override;
    // The rules have no preview notification of their own: logged.
    void NotifyCutscenePreview(const char* name) override;
    // The world of the render camera is the one drawn.
    bool IsWorldDisplayed(s32 index) override;

    bool IsSessionRunning() override;
    bool IsSessionPaused() override;

    // After each cutscene update: logs when cutscenes begin and when the last one has gone, with
    // the cutscene-mode switches as they stand then.
    void AfterCutsceneTick();

private:
    s32 m_cutsceneCount = 0;
    s32 m_hudCutscenePlayers = 0;
    bool m_timeOfDayPaused = false;
    bool m_ambientMusic = true;
    bool m_letterbox = false;
    bool m_cutscenesRunning = false;
    s32 m_objectShadowType = 1;
};
