/*
 * Joins the game's HUD to the rest of the program through function pointers. Registering gives
 * player controllers a HUD that wraps a QuillHUD, and hands the HUD, the tutorial cards, the candy
 * pickups and the treasures the functions they call back. Those functions look up the current
 * rules, session, application or player at each call and keep no state here; where one is missing
 * they do nothing or answer a neutral value. A player's QuillHUD is reached through its controller
 * and HudOf, which relies on the factory installed at registration.
 */
#include "programs/ProgramHud.h"

#include "app/QuillApp.h"
#include "audio/Audio.h"
#include "cutscene/CutsceneManager.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/hud/QuillHUD.h"
#include "game/hud/TutorialCardManager.h"
#include "game/rules/GameEnums.h"
#include "game/rules/GameRules.h"
#include "game/rules/QuillRules.h"
#include "game/world/CoCandyPickup.h"
#include "game/world/CoTreasure.h"
#include "input/Input.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"
#include "render/RenderDevice.h"
#include "sim/CoInteraction.h"

#include <algorithm>

namespace
{
// The controller's HUD: the game's QuillHUD, told of the controller's interaction requests.
class ControllerHud final : public PlayerHud
{
public:
    explicit ControllerHud(Entity* owner) : m_hud(owner) {}
    void ClearInteractionRequested() override { m_hud.interactionRequested = 0; }
    void Update(float dt) override { m_hud.Update(dt); }
    void SetInteractionPrompt(Entity* candidate) override
    {
        const CoInteraction* interaction = CoInteraction::Find(candidate);
        // The candidate is passed on even when no interaction is found on it; the animation name
        // is then an empty Name.
        m_hud.SetInteractionPrompt(candidate, interaction != nullptr ? interaction->GetHUDAnimationName() : Name());
    }
    // The rules take the request; the frame opens the pause state.
    void OpenPauseScreen() override
    {
        if (QuillRules* rules = QuillRules::GetCurrentQuill())
            rules->RequestPause();
    }
    QuillHUD& GetHud() { return m_hud; }

private:
    QuillHUD m_hud;
};

// A session alone is not enough: until it has its rules the game does not count as running.
bool IsGameRunning()
{
    const SessionManager* manager = SessionManager::Get();
    const GameSession* session = manager != nullptr ? manager->GetCurrentGameSession() : nullptr;
    return session != nullptr && session->GetRules() != nullptr;
}

// Null when there are no current rules, no local player, or no controller of this type on that
// player.
CoControllerQuillPlayer* LocalController()
{
    GameRules* rules = GameRules::GetCurrent();
    Entity* player = rules != nullptr ? rules->GetLocalPlayer() : nullptr;
    return player != nullptr ? CoControllerQuillPlayer::Find(player) : nullptr;
}

QuillHUD* HudOf(CoControllerQuillPlayer* controller)
{
    // The cast is unchecked. It holds because the factory set in RegisterGameHud makes
    // ControllerHud objects; a controller given another kind of PlayerHud would break it.
    ControllerHud* hud = controller != nullptr ? static_cast<ControllerHud*>(controller->GetHud()) : nullptr;
    return hud != nullptr ? &hud->GetHud() : nullptr;
}

QuillHUD* LocalHud()
{
    return HudOf(LocalController());
}

void ShowCandyFeedback(Entity* player, s32 level)
{
    (void)player; // the local player's HUD shows it
    if (QuillHUD* hud = QuillHUD::GetLocalPlayerHud())
        hud->TriggerGetCandy(level);
}

// Shown on the HUD of whoever interacted, unlike the candy feedback, which goes to the local
// player's.
void ShowDialogBar(Entity* interactor, const char* text, float seconds)
{
    if (QuillHUD* hud = HudOf(CoControllerQuillPlayer::Find(interactor)))
        hud->SetDialogBar(text, seconds);
}

bool LoadingScreenUp()
{
    QuillApp* app = QuillApp::GetQuill();
    return app != nullptr && app->GetLoadingScreen().IsShowing();
}

bool CutsceneActive()
{
    const CutsceneManager* cutscenes = CutsceneManager::Get();
    return cutscenes != nullptr && cutscenes->IsCutsceneActive();
}

// Without a game controller of the player's own nothing forbids the power.
bool MayUsePower()
{
    CoControllerQuillPlayer* controller = LocalController();
    return controller == nullptr || (!controller->HasInteractor() && controller->CanActivateCostumePower());
}

// Writes the matrix only when it answers true; without rules, local player or camera the caller's
// value stays as it was.
bool ViewProjection(mat4& out)
{
    GameRules* rules = GameRules::GetCurrent();
    Entity* player = rules != nullptr ? rules->GetLocalPlayer() : nullptr;
    CoCamera* camera = player != nullptr ? CameraManager::Get().GetCameraComponent(player) : nullptr;
    if (camera == nullptr)
        return false;
    // Comes before the read below, so that the matrix handed out matches the camera as it is now.
    camera->UpdateMatrices();
    out = camera->GetScreenViewProjection();
    return true;
}

float DisplayAspect()
{
    s32 width = 0;
    s32 height = 0;
    RenderDevice::Get().GetScreenSize(width, height);
    // A screen of 1920 by 1080 gives about 1.78. A height of 0 answers 16:9 instead of dividing by
    // zero.
    return height > 0 ? float(width) / float(height) : 16.0f / 9.0f;
}

bool LastInputFromPad()
{
    return Input::Get().IsGamepadMode();
}

// The active local device's block count; the active index -1 counts as 0.
void BlockInput(s32 delta)
{
    Input& input = Input::Get();
    const s32 active = input.GetActiveSlot() < 0 ? 0 : input.GetActiveSlot();
    // Blocks nest because they are counted: +1, +1, -1 leaves 1. The count stops at 0, so a
    // surplus release cannot cancel a later block.
    if (InputSlot* slot = input.GetSlot(active))
        slot->BlockCount = std::max(slot->BlockCount + delta, 0);
}

void PlayCue(const char* cue)
{
    (void)Audio::PlaySound(SoundCue(Name::Intern(cue)), -1, false, nullptr);
}

// Without current rules the state reads as hidden, so callers need no separate case for being
// outside a game.
s32 ModalScreenState()
{
    const QuillRules* rules = QuillRules::GetCurrentQuill();
    return rules != nullptr ? rules->GetInGameGuiState() : s32(kInGameModalGUIState_Hidden);
}

void PushCardPause()
{
    if (GameSession* session = GameSession::GetCurrent())
        session->PushPause(-1.0f);
}

// The session is looked up again, not remembered from the push; with no current session the pop
// does nothing.
void PopCardPause()
{
    if (GameSession* session = GameSession::GetCurrent())
        session->PopPause(false);
}

// The application's modal screen count; a screen closed that nobody opened leaves it at 0.
s32 ChangeModalScreens(s32 delta)
{
    QuillApp* app = QuillApp::GetQuill();
    if (app == nullptr)
        return 0;
    // The new count is the answer, so a caller can tell the last screen from the others: closing
    // one of two gives 1, closing the other gives 0.
    app->overlayCount = std::max(app->overlayCount + delta, 0);
    return app->overlayCount;
}

// The last in-game modal screen closed: the pause press waits, and the local player's controller
// ignores the player's input for as many ticks.
void SetModalCooldown(s32 frames)
{
    // The application and the controller are served independently; either one missing does not
    // keep the other from getting its count.
    if (QuillApp* app = QuillApp::GetQuill())
        app->overlayCooldown = frames;
    GameRules* rules = GameRules::GetCurrent();
    if (CoControllerQuillPlayer* controller =
            rules != nullptr ? CoControllerQuillPlayer::Find(rules->GetLocalPlayer()) : nullptr)
        controller->SetInputCountdown(frames);
}

bool TutorialCardShowing()
{
    const TutorialCardManager* cards = TutorialCardManager::GetCurrent();
    return cards != nullptr && cards->IsShowing();
}
} // namespace

// Works for the player passed in, whether or not it is the local one.
QuillHUD* GetPlayerHud(Entity* player)
{
    return player != nullptr ? HudOf(CoControllerQuillPlayer::Find(player)) : nullptr;
}

void RegisterGameHud()
{
    // The HUD is created on the heap and handed over by raw pointer; nothing here keeps or deletes
    // it.
    CoControllerPlayer::SetHudFactory([](Entity* owner) -> PlayerHud* { return new ControllerHud(owner); });
    QuillHUD::Hooks hooks;
    hooks.localPlayerHud = &LocalHud;
    hooks.isGameRunning = &IsGameRunning;
    hooks.isLoadingScreenUp = &LoadingScreenUp;
    hooks.isCutsceneActive = &CutsceneActive;
    hooks.mayUsePower = &MayUsePower;
    hooks.viewProjection = &ViewProjection;
    hooks.displayAspect = &DisplayAspect;
    hooks.lastInputFromPad = &LastInputFromPad;
    hooks.blockInput = &BlockInput;
    hooks.playCue = &PlayCue;
    hooks.modalScreenState = &ModalScreenState;
    QuillHUD::SetHooks(&hooks);
    TutorialCardManager::Hooks cards;
    // The wrapper is needed for the return type: a QuillHUD pointer converts to a HUD pointer, but
    // a function returning the one does not convert to a function returning the other.
    cards.localPlayerHud = []() -> HUD* { return QuillHUD::GetLocalPlayerHud(); };
    cards.pushPause = &PushCardPause;
    cards.popPause = &PopCardPause;
    cards.changeModalScreens = &ChangeModalScreens;
    cards.setModalCooldown = &SetModalCooldown;
    TutorialCardManager::SetHooks(&cards);
    CoControllerPlayer::SetTutorialCardQuery(&TutorialCardShowing);
    CoCandyPickup::SetCandyFeedbackFunction(&ShowCandyFeedback);
    CoTreasure::SetDialogBarFunction(&ShowDialogBar);
}

// Clears the same six registrations that RegisterGameHud makes; one added there needs its
// counterpart here.
void UnregisterGameHud()
{
    CoControllerPlayer::SetHudFactory(nullptr);
    QuillHUD::SetHooks(nullptr);
    TutorialCardManager::SetHooks(nullptr);
    CoControllerPlayer::SetTutorialCardQuery(nullptr);
    CoCandyPickup::SetCandyFeedbackFunction(nullptr);
    CoTreasure::SetDialogBarFunction(nullptr);
}
