#pragma once

#include "cutscene/CutsceneServices.h"

// What cutscenes reach of the running program: the screen fade of the post-processing object (on
// the simulation's clock), the scene graph's camera cut and cutscene switches, the players of the
// current rules with their HUDs and voices, the rules' tutorial cards, the session's pause count
// and the skip button (the first keyboard's Escape, or the Start button of the active slot's pad).
// The program has no scene counter of its own yet, so that one is kept here.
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
    // The next frame the scene graph builds is a cut: nothing interpolates across it.
    void SetCameraCut() override;
    // The scene graph's object shadow type and high-detail switch, which its frames carry.
    s32 GetObjectShadowType() override;
    void SetObjectShadowType(s32 type) override;
    bool GetHighDetailObjects() override;
    void SetHighDetailObjects(bool on) override;
    void ClearWeatherEffectOverrides() override;
    // The camera manager's cutscene camera and the players' cameras.
    void ResetCutsceneCamera(bool letterboxFraming) override;
    void ClearCutsceneCameraFlag() override;
    void SnapPlayerCameras() override;

    void GetPlayerEntities(Array<Entity*>& out) override;
    // The player's HUD hides its elements while the cutscene holds.
    void SetHudCutsceneMode(Entity* player, bool active, bool skippable) override;
    // The local player's HUD switches the letterbox bars.
    void SetLocalLetterbox(bool on) override;
    // The player's voice line stops, and its sound with it.
    void SilencePlayer(Entity* player) override;
    // The rules' card manager shows the card.
    void ShowTutorialCard(const char* name) override;
    bool IsTutorialCardShowing() override;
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

    void EndPromptInteraction(Entity* entity) override;
    Entity* CompletePendingRespawn(Entity* entity) override;
    void SetTeam(Entity* entity, s32 team) override;
    bool IsGoreEnabled() override;
    bool IsProfanityEnabled() override;

    bool IsSessionRunning() override;
    bool IsSessionPaused() override;
    bool IsNoWait() override;

    // After each cutscene update: logs when cutscenes begin and when the last one has gone, with
    // the cutscene-mode switches as the HUD, the post-processing and the cameras hold them then.
    void AfterCutsceneTick();

private:
    s32 m_cutsceneCount = 0;
    bool m_timeOfDayPaused = false;
    bool m_ambientMusic = true;
    bool m_cutscenesRunning = false;
};
