/*
 * Drives the game's HUD through a set of Flash movies: setters store state or write movie
 * variables, Update runs the timers, and Display opens the movies that are wanted, then sets their
 * visibility and variables. What the HUD must know about the game comes from a table of hooks
 * shared by all HUDs, and the helpers here give a fallback for a hook that is not set. A lost
 * render device only raises a flag; the next Update releases the movies and a later Display opens
 * them again. Several counters (hiding, disabling, input blocking) rely on callers pairing their
 * calls.
 */
#include "game/hud/QuillHUD.h"

#include "core/Enum.h"
#include "core/LineCode.h"
#include "net/game/QuillSession.h"
#include "platform/flash/GFxPlayer.h"
#include "physics/CoPhysics.h"
#include "render/PostProcess.h"
#include "render/RenderDevice.h"
#include "sim/ActionBodyHooks.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "ui/FlashManager.h"
#include "ui/UiResources.h"
#include "ui/flash/DUIMovie.h"

#include <mutex>
#include <typeinfo>

namespace
{
QuillHUD::Hooks s_hudHooks;
QuillHUD::BattleMovieUpdate s_battleMovieUpdate = nullptr;

// Without the hook the game counts as not running, so GetLocalPlayerHud gives null and
// ProjectEntityToHud gives 0, 0.
bool GameRunning()
{
    return s_hudHooks.isGameRunning != nullptr && s_hudHooks.isGameRunning();
}

bool LoadingScreenUp()
{
    return s_hudHooks.isLoadingScreenUp != nullptr && s_hudHooks.isLoadingScreenUp();
}

bool FromPad()
{
    return s_hudHooks.lastInputFromPad != nullptr && s_hudHooks.lastInputFromPad();
}

// Without the hook the state is 0, the value at which UpdateSubtitles shows its line.
s32 ModalScreenState()
{
    return s_hudHooks.modalScreenState != nullptr ? s_hudHooks.modalScreenState() : 0;
}

float FadeHold()
{
    const PostProcess* post = PostProcess::Get();
    return post != nullptr ? post->FadeHold() : 0.0f;
}

float FadeAmount()
{
    const PostProcess* post = PostProcess::Get();
    return post != nullptr ? post->FadeDarkness() : 0.0f;
}

// The result can be null, so callers test it before touching the movie.
DUIMovieInstance* Open(const char* path, s32 priority)
{
    const RsRef<DUIMovie> handle(RsHandle(UiResources::Lookup(path, "DUIMovie")));
    DUIMovieInstance* movie = FlashManager::OpenMovie(handle, false, priority);
    if (movie != nullptr)
        movie->group = 1;
    return movie;
}

// The flag and the view are handled under the flash manager's lock. A movie whose view does not
// exist yet gets the flag alone.
void MakeTransparent(DUIMovieInstance& movie)
{
    std::lock_guard<std::recursive_mutex> lock(FlashManager::Lock());
    if (movie.transparent != 0)
        return;
    movie.transparent = 1;
    if (movie.view != nullptr && movie.view->view != nullptr)
        movie.view->view->SetBackgroundAlpha(0.0f);
}

// The caller's pointer is null afterwards, even when there is no flash manager to take the movie.
// OpenMovies relies on that null to know that the movie has to be opened again.
void Release(DUIMovieInstance*& movie, bool atOnce)
{
    if (movie == nullptr)
        return;
    if (FlashManager* flash = FlashManager::Get())
        flash->ReleaseMovie(&movie, atOnce);
    movie = nullptr;
}

void SetVisible(DUIMovieInstance* movie, bool visible)
{
    // Both sides are compared as booleans, so a movie whose request already means the same is not
    // written to.
    if (movie != nullptr && (movie->requestedVisible != 0) != visible)
        movie->requestedVisible = visible ? 1 : 0;
}

void EmptyBubble(QuillHUD::TalkBubble& bubble)
{
    bubble.speaker = EntityRef();
    bubble.text.Assign("");
    bubble.speakerName.Assign("");
    bubble.showButton = 0;
    bubble.active = 0;
    bubble.placementHint = 0;
    bubble.joint = Name();
    bubble.screenOffset = vec2{0.0f, 0.0f};
}

// The device takes a pair of callbacks. Nothing is needed after a reset, because Display opens
// missing movies by itself.
void NothingAfterReset(void*)
{
}

void AssignEntity(EntityRef& ref, Entity* entity)
{
    if (entity != nullptr)
        EntityRef::FromObject(entity, ref);
    else
        ref = EntityRef();
}
} // namespace

void QuillHUD::SetBattleMovieUpdate(BattleMovieUpdate update)
{
    s_battleMovieUpdate = update;
}

bool QuillHUD::ProjectToDevice(const vec3& point, vec3& out)
{
    mat4 viewProjection;
    // Without a view projection the call fails and leaves the output untouched.
    if (s_hudHooks.viewProjection == nullptr || !s_hudHooks.viewProjection(viewProjection))
        return false;
    out = mat4::TransformPointProjective(point, viewProjection);
    return true;
}

void QuillHUD::SetHooks(const Hooks* hooks)
{
    // The table is replaced as a whole: hooks missing from the new one are not kept from the old,
    // and null puts back a default-constructed table.
    s_hudHooks = hooks != nullptr ? *hooks : Hooks();
}

void QuillHUD::RegisterEnums()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    RegisterHudEnums();
    Enum::AddValue(typeid(HUDElements), "kHUD_Hints", kHUD_Hints);
    Enum::AddValue(typeid(HUDElements), "kHUD_All", kHUD_All);
}

QuillHUD* QuillHUD::GetLocalPlayerHud()
{
    return GameRunning() && s_hudHooks.localPlayerHud != nullptr ? s_hudHooks.localPlayerHud() : nullptr;
}

QuillHUD::QuillHUD(Entity* owner) : HUD(owner)
{
    RenderDevice::Get().AddResetCallback(&QuillHUD::OnDeviceLost, &NothingAfterReset, this);
}

QuillHUD::~QuillHUD()
{
    // The arguments must match those registered in the constructor. Left in place, the callback
    // would be called with a pointer to a destroyed HUD.
    RenderDevice::Get().RemoveResetCallback(this, &QuillHUD::OnDeviceLost, &NothingAfterReset);
    ReleaseMovies();
}

void QuillHUD::OnDeviceLost(void* hud)
{
    // Only the atomic flag is set inside the device's callback; the movies themselves are released
    // by the next Update.
    if (hud != nullptr)
        static_cast<QuillHUD*>(hud)->m_deviceLost.store(true);
}

void QuillHUD::SuspendElements(bool on, bool)
{
    if (on)
    {
        // There is one saved value and no count, so suspensions must not nest: a second one would
        // save the flags already set to 0.
        m_savedElementFlags = elementFlags;
        elementFlags = 0;
    }
    else
        elementFlags = m_savedElementFlags;
    PushSubtitleSwitch();
}

// A nesting count: every disable wants its own enable.
void QuillHUD::DisableAllElements(bool on)
{
    elementDisableCount += on ? 1 : -1;
    PushSubtitleSwitch();
}

void QuillHUD::SetCutsceneMode(bool active, bool skippable)
{
    (void)skippable;
    // DisableAllElements counts its calls, so a repeated state must stop here. Two starts followed
    // by one end would otherwise leave the count at 1 and the elements off.
    if (active == m_cutsceneMode)
        return;
    m_cutsceneMode = active;
    DisableAllElements(active);
}

// Subtitles need both their element flag and a disable count of exactly 0. The switch is sent on
// each change of either through the methods above, and again when the main movie opens, since a
// new movie has not received the earlier value.
void QuillHUD::PushSubtitleSwitch()
{
    if (m_hudMovie != nullptr)
        m_hudMovie->SetVariableBool(Name::Intern("bHUD_Subtitles"),
                                    (elementFlags & u32(kHUD_Subtitles)) != 0 && elementDisableCount == 0);
}

void QuillHUD::SetSubtitleInfo(const String& first, const String& second)
{
    m_subtitleInfo[0] = first;
    m_subtitleInfo[1] = second;
}

// The expiry test comes before the time is added: a subtitle of 2 s goes at the first tick that
// starts with 2 s behind it.
void QuillHUD::Update(float dt)
{
    // The exchange reads and clears the flag in one step, so a loss reported during the release
    // stays set for the next update. The timers do not move in this tick.
    if (m_deviceLost.exchange(false))
    {
        ReleaseMovies();
        return;
    }
    // The base update returns early while the fade holds, but only from itself: the subtitle and
    // debug text timers below go on counting.
    HUD::Update(dt);
    if (subtitle.GetCode() != LineCode::kNone)
    {
        if (subtitleDuration > subtitleElapsed)
            subtitleElapsed += dt;
        else
        {
            subtitle = LineCode();
            subtitleDuration = 0.0f;
            subtitleElapsed = 0.0f;
        }
    }
    if (!debugText.IsEmpty())
    {
        // Here the time is added before the test, unlike the subtitle: a lifetime of 1 s stepped
        // by 0.5 s ends in the second tick. A lifetime of 0 or less keeps the text until something
        // else changes it.
        debugTextElapsed += dt;
        if (debugTextLifetime > 0.0f && debugTextLifetime <= debugTextElapsed)
        {
            debugText.Assign("");
            debugTextElapsed = 0.0f;
            debugTextLifetime = 0.0f;
        }
    }
    if (m_hudMovie != nullptr)
        m_hudMovie->SetVariableBool(Name::Intern("bForceGameSavingOff"), LoadingScreenUp());
}

// Runs on each Display and opens only what is missing, which is also how the movies come back
// after a device loss.
void QuillHUD::OpenMovies()
{
    if (m_hudMovie == nullptr && m_hudMovieFailed == 0)
    {
        m_hudMovie = Open("UI/Flash/HUD/HUD", kMoviePriority);
        // A failure of the main movie is remembered, so it is not tried again on each Display. The
        // other movies have no such flag and are tried again each time they are wanted.
        if (m_hudMovie == nullptr)
            m_hudMovieFailed = 1;
        else
        {
            m_hudMovie->requestedVisible = LoadingScreenUp() ? 0 : 1;
            MakeTransparent(*m_hudMovie);
            m_hudMovie->EnableMouse();
            // The switch is sent before the first step, so the movie already has it when it
            // advances.
            PushSubtitleSwitch();
            m_hudMovie->Advance(kMovieStep);
        }
    }
    if (m_battleHudMovie == nullptr && (m_battleHudMovie = Open("UI/Flash/BattleHUD/BattleHUD", kMoviePriority)))
    {
        m_battleHudMovie->requestedVisible = LoadingScreenUp() ? 0 : 1;
        m_battleHudMovie->EnableMouse();
    }
    if (m_interactionsMovie == nullptr)
        m_interactionsMovie = Open("UI/Flash/HUDInteractions/HUDInteractions", kInteractionsPriority);
    UpdatePressStartMovie();
    if (m_costumeChooserMovie == nullptr &&
        (m_costumeChooserMovie = Open("UI/Flash/CostumeChooser/CostumeChooser", kScreenPriority)) != nullptr)
    {
        MakeTransparent(*m_costumeChooserMovie);
        m_costumeChooserMovie->navigatorInput = 1;
        m_costumeChooserMovie->requestedVisible = showCostumeChooser;
        m_costumeChooserMovie->EnableMouse();
    }
    // This movie and the press-start movie exist only while their flags are set: they are opened
    // on demand and released when the flag is cleared. The costume chooser stays open and is
    // merely hidden.
    if (m_saveScreenMovie == nullptr && showSaveScreen != 0)
    {
        if ((m_saveScreenMovie = Open("UI/Flash/SaveScreen/SaveScreen", kScreenPriority)) != nullptr)
        {
            MakeTransparent(*m_saveScreenMovie);
            m_saveScreenMovie->navigatorInput = 1;
            m_saveScreenMovie->arrowKeyMode = 1;
            m_saveScreenMovie->requestedVisible = showSaveScreen;
            m_saveScreenMovie->EnableMouse();
        }
    }
    else if (m_saveScreenMovie != nullptr && showSaveScreen == 0)
        Release(m_saveScreenMovie, true);
}

void QuillHUD::UpdatePressStartMovie()
{
    if (m_pressStartMovie == nullptr && showPressStart != 0)
    {
        if ((m_pressStartMovie = Open("UI/Flash/PressStart/PressStart", kMoviePriority)) != nullptr)
        {
            m_pressStartMovie->EnableMouse();
            m_pressStartMovie->navigatorInput = 1;
            m_pressStartMovie->requestedVisible = showPressStart;
        }
    }
    else if (m_pressStartMovie != nullptr && showPressStart == 0)
        Release(m_pressStartMovie, true);
}

void QuillHUD::Display()
{
    // Movies are opened even while the elements are disabled, so they are ready when the count
    // returns to 0. Until then UpdateHudMovies is skipped and they keep their last visibility and
    // variables.
    OpenMovies();
    if (elementDisableCount > 0)
        return;
    // The fade hold skips only the debug drawing and subtitles. UpdateHudMovies must still run,
    // because it takes the hold into account when it decides what is visible.
    if (FadeHold() <= 0.0f)
    {
        DrawDebug();
        UpdateSubtitles();
    }
    UpdateHudMovies();
}

void QuillHUD::UpdateSubtitles()
{
    if (m_hudMovie == nullptr)
        return;
    // A modal screen blanks the line without ending it: Update goes on counting the subtitle's
    // time. A line code without a name is sent as the empty text.
    const char* name = ModalScreenState() != 0 ? "" : LineCode::GetName(subtitle);
    m_hudMovie->SetVariableString(Name::Intern("Subtitle"), name != nullptr ? name : "");
}

// Decides which movies are visible and sends the main and interaction movies their variables. It
// works from the loading screen's state, the mode, the hide count, the fade and the hooks.
void QuillHUD::UpdateHudMovies()
{
    const u8 down = LoadingScreenUp() ? 0 : 1;
    if (down != m_loadingScreenDown)
    {
        // This branch is reached only when the loading screen's state changes. If the mode went
        // from 0 to 1 behind the loading screen, its going away hides the main movie, shows the
        // battle movie and sends that to its "reset" label.
        if (down != 0 && mode != m_appliedMode)
        {
            if (m_hudMovie != nullptr)
                m_hudMovie->requestedVisible = mode == 0 ? 1 : 0;
            if (m_battleHudMovie != nullptr)
            {
                m_battleHudMovie->requestedVisible = mode == 1 ? 1 : 0;
                if (mode == 1)
                    (void)m_battleHudMovie->GotoLabel("reset");
            }
            m_appliedMode = mode;
        }
        else if (down == 0 && m_hudMovie != nullptr)
            m_hudMovie->requestedVisible = 0;
        m_loadingScreenDown = down;
    }
    // A mode other than 0 or 1 has no active movie; SetVisible accepts the null.
    DUIMovieInstance* active = mode == 0 ? m_hudMovie : mode == 1 ? m_battleHudMovie : nullptr;

    const bool running = GameRunning();
    const bool noHold = FadeHold() <= 0.0f;
    const bool free = hideCount == 0;
    bool showMain = running && free && noHold;
    // Prompts also need a screen with no darkness at all: at a fade amount of 0.5 without a hold
    // they are hidden, while the main movie may stay. The value is taken before the rules below
    // change showMain, so a modal screen or cutscene does not alter it.
    const bool showPrompts = showMain && FadeAmount() <= 0.0f;
    bool costumePower = showCostumePower != 0;
    // Outside mode 1 the first matching rule wins. Modal state 1 hides the movie and the costume
    // power. Next, a requested costume power or press-start text shows the movie even if the hide
    // count or fade hold would have hidden it; with the press-start text alone, costumePower stays
    // false. Otherwise a cutscene hides both.
    if (mode != 1)
    {
        if (ModalScreenState() == 1)
        {
            showMain = false;
            costumePower = false;
        }
        else if (showCostumePower != 0 || showPressStartText != 0)
            showMain = true;
        else
        {
            // The missing hooks fall back in opposite directions: the power counts as allowed, and
            // the cutscene as not running.
            const bool mayUsePower = s_hudHooks.mayUsePower == nullptr || s_hudHooks.mayUsePower();
            const bool cutscene = s_hudHooks.isCutsceneActive != nullptr && s_hudHooks.isCutsceneActive();
            showMain = showMain && !cutscene;
            costumePower = !cutscene && mayUsePower;
        }
    }
    SetVisible(active, showMain);
    // The chooser is stepped and sent to "reset" only when it changes from hidden to shown, so
    // each showing starts from that label and later frames leave it alone.
    if (m_costumeChooserMovie != nullptr && (m_costumeChooserMovie->requestedVisible != 0) != (showCostumeChooser != 0))
    {
        m_costumeChooserMovie->requestedVisible = showCostumeChooser;
        if (showCostumeChooser != 0)
        {
            m_costumeChooserMovie->Advance(kMovieStep);
            (void)m_costumeChooserMovie->GotoLabel("reset");
        }
    }
    if (m_saveScreenMovie != nullptr && (m_saveScreenMovie->requestedVisible != 0) != (showSaveScreen != 0))
    {
        m_saveScreenMovie->requestedVisible = showSaveScreen;
        if (showSaveScreen != 0)
            m_saveScreenMovie->Advance(kMovieStep);
    }
    if (m_interactionsMovie != nullptr)
    {
        SetVisible(m_interactionsMovie, showPrompts);
        // Prompts could show but a rule above hid the main movie, as in a cutscene: the request is
        // dropped rather than paused, and needs a new SetInteractionPrompt to return.
        if (!showMain && showPrompts)
            interactionRequested = 0;
        UpdateInteractionPrompts();
    }
    if (mode == 0 && m_hudMovie != nullptr)
    {
        m_hudMovie->SetVariableBool(Name::Intern("showCostumePower"), costumePower);
        m_hudMovie->SetVariableBool(Name::Intern("showPressStartText"), showPressStartText != 0);
        m_hudMovie->SetVariableBool(Name::Intern("bExplorationHudVisible"), explorationHudVisible != 0);
    }
    // The battle movie's own contents come from the function given to SetBattleMovieUpdate;
    // without one, nothing more is sent here.
    if (mode == 1 && m_battleHudMovie != nullptr && s_battleMovieUpdate != nullptr)
        s_battleMovieUpdate(m_battleHudMovie);
}

void QuillHUD::UpdateInteractionPrompts()
{
    DUIMovieInstance* movie = m_interactionsMovie;
    if (movie == nullptr)
        return;
    // A request survives only in mode 0. One made in another mode is dropped at this point and
    // does not appear when the mode returns to 0.
    interactionRequested = interactionRequested != 0 && mode == 0 ? 1 : 0;
    movie->SetVariableBool(Name::Intern("interaction_show"), interactionRequested != 0);
    if (interactionRequested != 0)
    {
        const char* type = m_interactionType.Text();
        movie->SetVariableString(Name::Intern("interaction_type"), type != nullptr ? type : "");
        // The position is worked out anew on each call, so the prompt follows a moving target or
        // camera. A target that is gone gives 0, 0.
        const vec2 at = ProjectEntityToHud(m_interactionTarget.Get(), Name());
        movie->SetVariableNumber(Name::Intern("interaction_x"), at.x);
        movie->SetVariableNumber(Name::Intern("interaction_y"), at.y);
        movie->SetVariableBool(Name::Intern("interaction_PCControls"), !FromPad());
    }
    TalkBubble& bubble = mode == 1 ? m_battleBubble : m_explorationBubble;
    movie->SetVariableBool(Name::Intern("bTalkBubbleActive"), bubble.active != 0);
    // For an inactive bubble only the flag above is sent; the movie keeps the old text and
    // position.
    if (bubble.active == 0)
        return;
    movie->SetVariableString(Name::Intern("sTalkBubbleText"), bubble.text.CStr());
    movie->SetVariableString(Name::Intern("sTalkCharacterName"), bubble.speakerName.CStr());
    movie->SetVariableBool(Name::Intern("bTalkBubbleShowButton"), bubble.showButton != 0);
    const vec2 at = ProjectEntityToHud(bubble.speaker.Get(), bubble.joint);
    movie->SetVariableNumber(Name::Intern("TalkBubble_x"), at.x);
    movie->SetVariableNumber(Name::Intern("TalkBubble_y"), at.y);
    movie->SetVariableNumber(Name::Intern("TalkBubblePlacementHint"), float(bubble.placementHint));
    movie->SetVariableNumber(Name::Intern("TalkBubbleScreenOffsetX"), bubble.screenOffset.x);
    movie->SetVariableNumber(Name::Intern("TalkBubbleScreenOffsetY"), bubble.screenOffset.y);
    movie->SetVariableNumber(Name::Intern("TalkBubbleScreenOverrideX"), m_bubbleScreenOverride.x);
    movie->SetVariableNumber(Name::Intern("TalkBubbleScreenOverrideY"), m_bubbleScreenOverride.y);
    // Sent again for the bubble, because the prompt block above is skipped when no interaction is
    // requested.
    movie->SetVariableBool(Name::Intern("interaction_PCControls"), !FromPad());
}

void QuillHUD::Hide()
{
    // Only the first Hide empties the dialog bar and the notebook popup; nested ones just count.
    // Two calls of Hide need two of Show before the HUD may return.
    if (hideCount == 0)
    {
        SetDialogBar("", 0.0f);
        ShowNotebookPopup("", nullptr);
    }
    ++hideCount;
}

void QuillHUD::Show()
{
    // A surplus Show must not take the count below 0: UpdateHudMovies tests for exactly 0, and -1
    // would count as hidden.
    if (hideCount > 0)
        --hideCount;
}

void QuillHUD::ShowMessageBox(const char* text)
{
    // Without the main movie no box opens and the input block is not raised, so there is nothing
    // to undo.
    if (m_hudMovie == nullptr)
        return;
    messageBoxOpen = 1;
    m_hudMovie->SetVariableString(Name::Intern("messageBoxLineCode"), text);
    m_hudMovie->SetVariableBool(Name::Intern("showMessageBox"), true);
    m_hudMovie->navigatorInput = 1;
    m_hudMovie->arrowKeyMode = 1;
    // Each call raises the block by one, and CloseMessageBox or ReleaseMovies lowers it by one, so
    // a box should be closed before the next is opened.
    if (s_hudHooks.blockInput != nullptr)
        s_hudHooks.blockInput(1);
}

// Lowers the input block even without an open box: callers close only what they opened.
void QuillHUD::CloseMessageBox(bool result)
{
    if (m_hudMovie == nullptr)
        return;
    // Only an open box holds the input block it raised.
    const bool wasOpen = messageBoxOpen != 0;
    messageBoxOpen = 0;
    messageBoxResult = result ? 1 : 0;
    m_hudMovie->SetVariableBool(Name::Intern("showMessageBox"), false);
    m_hudMovie->navigatorInput = 0;
    // A close without an open box still stores the result and hides the box in the movie, but
    // leaves the input block as it was.
    if (wasOpen && s_hudHooks.blockInput != nullptr)
        s_hudHooks.blockInput(-1);
}

void QuillHUD::TriggerGetCandy(s32 level)
{
    if (m_hudMovie != nullptr)
    {
        m_hudMovie->SetVariableBool(Name::Intern("triggerGetCandy"), true);
        m_hudMovie->SetVariableNumber(Name::Intern("getCandyLevel"), float(level));
    }
    static const char* const kCues[] = {
        "UI/Experience/GUI_CandyCollection_1", "UI/Experience/GUI_CandyCollection_2",
        "UI/Experience/GUI_CandyCollection_3", "UI/Experience/GUI_CandyCollection_4"};
    // Only the sound is limited to the four cues; the movie gets the level as given. Level 0 plays
    // the first cue, and level 7 is sent to the movie as 7 but plays the fourth. The cue plays
    // even when the movie is not open.
    const s32 clamped = level < 0 ? 0 : level > 3 ? 3 : level;
    if (s_hudHooks.playCue != nullptr)
        s_hudHooks.playCue(kCues[clamped]);
}

void QuillHUD::ShowNotebookPopup(const char* text, const char* icon)
{
    if (m_hudMovie == nullptr)
        return;
    m_hudMovie->SetVariableString(Name::Intern("notebookPopupText"), text);
    // The icon may be null and is then sent as the empty text; the text is passed on as given.
    m_hudMovie->SetVariableString(Name::Intern("notebookPopupIcon"), icon != nullptr ? icon : "");
}

void QuillHUD::ShowLocationTitle(const char* title, const char* subtitleText)
{
    const char* text = title != nullptr ? title : "";
    if (m_hudMovie != nullptr)
    {
        m_hudMovie->SetVariableString(Name::Intern("locationTitle"), text);
        m_hudMovie->SetVariableString(Name::Intern("locationSubtitle"), subtitleText != nullptr ? subtitleText : "");
    }
    // A title of the form "*CODE" names its line code; a plain one is a line code's name as it stands.
    const char* code = text[0] == '*' ? text + 1 : text;
    // The presence is set even without the main movie. The cast gives null when there is no
    // session or it is of another kind, and nothing is set then. "*TOWN" and "TOWN" both look up
    // TOWN, while a null or empty title sets a default line code.
    if (auto* session = dynamic_cast<QuillSession*>(GameSession::GetCurrent()))
        session->SetPresenceLocation(code[0] != 0 ? LineCode::FromName(code) : LineCode());
}

void QuillHUD::SetDialogBar(const char* text, float time)
{
    if (m_hudMovie == nullptr)
        return;
    m_hudMovie->SetVariableNumber(Name::Intern("dialogBarTime"), time);
    m_hudMovie->SetVariableString(Name::Intern("dialogBarText"), text);
}

void QuillHUD::SignInProcessComplete()
{
    // The signal is not stored: a press-start movie opened later does not get it.
    if (m_pressStartMovie != nullptr)
        m_pressStartMovie->SetVariableBool(Name::Intern("SignInProcessComplete"), true);
}

void QuillHUD::ShowCredits(bool on)
{
    if (m_hudMovie != nullptr)
        m_hudMovie->SetVariableBool(Name::Intern("showCredits"), on);
}

void QuillHUD::SetInteractionPrompt(Entity* target, const Name& type)
{
    // This only stores the request; UpdateInteractionPrompts sends it to the movie. A null target
    // empties the reference, and the prompt's position is then 0, 0.
    AssignEntity(m_interactionTarget, target);
    interactionRequested = 1;
    m_interactionType = type;
}

// A bubble without a speaker name is inactive and shows nothing.
void QuillHUD::SetTalkBubble(const char* text, const char* speakerName, Entity* speaker, bool showButton, s32 hint,
                             const Name& joint, const vec2& offset, const vec2& screenOverride)
{
    // The speaker's world picks the bubble, not the current mode. A null speaker, or one without a
    // world, goes to the exploration bubble.
    const bool battle = speaker != nullptr && speaker->GetWorld() != nullptr &&
                        speaker->GetWorld()->GetIndex() == kBattleWorld;
    TalkBubble& bubble = battle ? m_battleBubble : m_explorationBubble;
    bubble.text.Assign(text != nullptr ? text : "");
    bubble.speakerName.Assign(speakerName != nullptr ? speakerName : "");
    bubble.active = bubble.speakerName.IsEmpty() ? 0 : 1;
    bubble.showButton = showButton ? 1 : 0;
    // An inactive bubble keeps no reference to its speaker.
    AssignEntity(bubble.speaker, bubble.active != 0 ? speaker : nullptr);
    bubble.placementHint = hint;
    bubble.joint = joint;
    bubble.screenOffset = offset;
    // Both bubbles share this one override, so the last call decides it for either; clearing a
    // bubble leaves it unchanged.
    m_bubbleScreenOverride = screenOverride;
}

void QuillHUD::ClearTalkBubble(bool battle)
{
    EmptyBubble(battle ? m_battleBubble : m_explorationBubble);
}

// Empties both bubbles and hides two of the movies but keeps them open. The steps by hand come
// after the changes, so each movie advances once with its new state.
void QuillHUD::Reset()
{
    ClearTalkBubble(true);
    ClearTalkBubble(false);
    if (m_battleHudMovie != nullptr)
    {
        m_battleHudMovie->requestedVisible = 0;
        if (mode == 1)
        {
            m_battleHudMovie->SetVariableBool(Name::Intern("HUDVisible"), false);
            (void)m_battleHudMovie->GotoLabel("reset");
            m_battleHudMovie->Advance(kMovieStep);
        }
    }
    if (m_interactionsMovie != nullptr)
    {
        m_interactionsMovie->requestedVisible = 0;
        m_interactionsMovie->Advance(kMovieStep);
    }
}

void QuillHUD::ReleaseMovies()
{
    // The block raised by an open message box is given back here, because its movie is about to
    // go. This must come before the releases, which set the tested pointer to null.
    if (messageBoxOpen != 0 && m_hudMovie != nullptr && s_hudHooks.blockInput != nullptr)
        s_hudHooks.blockInput(-1);
    Release(m_hudMovie, false);
    Release(m_battleHudMovie, true);
    Release(m_pressStartMovie, true);
    Release(m_interactionsMovie, true);
    Release(m_costumeChooserMovie, true);
    Release(m_saveScreenMovie, true);
}

// Turns device coordinates of -1 to 1, with y pointing up, into a HUD space of 1280 by 720 with y
// pointing down. A screen of aspect 1.5 or less uses the middle 960 units: its left edge lands on
// x 160 and its right edge on 1120, where a wide one gives 0 and 1280. The centre is 640, 360 in
// both cases.
vec2 QuillHUD::DeviceToHud(float nx, float ny, float aspect)
{
    const float sx = nx * 0.5f + 0.5f;
    const float sy = 0.5f - ny * 0.5f;
    const float x = aspect > 1.5f ? sx * 1280.0f : sx * 960.0f + 160.0f;
    return vec2{x, sy * 720.0f};
}

vec2 QuillHUD::ProjectEntityToHud(Entity* entity, const Name& joint)
{
    if (entity == nullptr || !GameRunning())
        return vec2{0.0f, 0.0f};
    vec3 offset{0.0f, 0.0f, 0.0f};
    vec3 point{0.0f, 0.0f, 0.0f};
    if (CoTransform* transform = CoTransform::Find(entity))
    {
        // The world transform is brought up to date before it is read, so the position reflects
        // the entity's latest movement.
        transform->UpdateWorldTransform();
        point = transform->GetWorldPosition();
    }
    if (CoPhysics* physics = CoPhysics::FindOnEntity(entity))
    {
        const Box3 bounds = physics->ComputeWorldBounds();
        // The offsets are fractions of the body's size: bounds 2 units high with a factor of 0.5
        // raise the point by 1. An entity without physics gets a fixed height in the battle world
        // and no offset elsewhere.
        offset.y = (bounds.max.y - bounds.min.y) * physics->GetDestructableIconVerticalOffset();
        offset.x = (bounds.max.x - bounds.min.x) * physics->GetDestructableIconHorizontalOffset();
    }
    else if (entity->GetWorld() != nullptr && entity->GetWorld()->GetIndex() == kBattleWorld)
        offset.y = 5.0f;
    // A joint the rig lacks, or no skeleton, keeps the entity's position and offsets.
    Transform jointTransform;
    if (!joint.IsEmpty() && ActionBodyHooks::Get().GetJointWorldTransform(entity, joint, jointTransform))
    {
        // A joint replaces the position and the height offset, but a sideways offset from the
        // physics bounds still applies.
        point = jointTransform.position;
        offset.y = 0.25f;
    }
    mat4 viewProjection;
    if (s_hudHooks.viewProjection == nullptr || !s_hudHooks.viewProjection(viewProjection))
        return vec2{0.0f, 0.0f};
    // A point at or behind the camera plane has no place on the screen: the corner, never a
    // position divided by a w of 0 or less.
    const vec4 clip = mat4::TransformVec4(vec4(point + offset, 1.0f), viewProjection);
    // Written as a negated comparison so that a w that is not a number is turned away as well.
    if (!(clip.w > kFloatEpsilon))
        return vec2{0.0f, 0.0f};
    // Without the hook the screen counts as 16:9, about 1.78, which takes the wide branch of
    // DeviceToHud.
    const float aspect = s_hudHooks.displayAspect != nullptr ? s_hudHooks.displayAspect() : 16.0f / 9.0f;
    return DeviceToHud(clip.x / clip.w, clip.y / clip.w, aspect);
}
