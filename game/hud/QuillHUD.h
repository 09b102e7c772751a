#pragma once

#include "core/Matrix.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "game/hud/HUD.h"

#include <atomic>

class DUIMovieInstance;

// The element bits scripts switch on the game's HUD.
enum HUDElements : s32
{
    kHUD_Hints = 1,
    kHUD_Subtitles = 2,
    kHUD_All = -1,
};

// The game's heads-up display: the exploration HUD, the battle HUD, the interaction prompts and talk
// bubbles, the costume chooser, the save screen and the press-start screen, each a Flash movie. Every
// rendered frame Display opens the movies it lacks, decides which show and pushes their values;
// Update runs its timers at the simulation's steps. Every write to a movie is skipped while that
// movie is absent. What the HUD needs of the game layer (the running game, the local player, the
// in-game screens) comes through registered hooks. Main thread only.
class QuillHUD final : public HUD
{
public:
    static constexpr s32 kMoviePriority = 0x8010;
    static constexpr s32 kInteractionsPriority = 0x8020;
    static constexpr s32 kScreenPriority = 0x8030;
    static constexpr float kMovieStep = 1.0f / 30.0f;
    static constexpr s32 kBattleWorld = 3;

    struct TalkBubble
    {
        EntityRef speaker;
        String text{MemoryTag::String};
        String speakerName{MemoryTag::String};
        u8 showButton = 0;
        u8 active = 0;
        s32 placementHint = 0;
        Name joint;
        vec2 screenOffset{0.0f, 0.0f};
    };

    struct Hooks
    {
        // The local player's HUD, or null (no game, no player or no controller).
        QuillHUD* (*localPlayerHud)() = nullptr;
        bool (*isGameRunning)() = nullptr;
        bool (*isLoadingScreenUp)() = nullptr;
        bool (*isCutsceneActive)() = nullptr;
        // The in-game modal screen state of the current rules (0 hidden, 1 pause).
        s32 (*modalScreenState)() = nullptr;
        // Whether the local player may use its costume power now (not interacting, allowed by script).
        bool (*mayUsePower)() = nullptr;
        // The local player's top camera's view-projection; false without one.
        bool (*viewProjection)(mat4& out) = nullptr;
        // The display's width over height.
        float (*displayAspect)() = nullptr;
        bool (*lastInputFromPad)() = nullptr;
        // Raises (+1) or lowers (-1) the input block count of the active local input device.
        void (*blockInput)(s32 delta) = nullptr;
        void (*playCue)(const char* cue) = nullptr;
    };
    static void SetHooks(const Hooks* hooks);
    // Fills the battle HUD movie with the battle's picture; the battle layer installs it. Called
    // once per HUD update while the HUD is in its battle mode and the movie exists.
    using BattleMovieUpdate = void (*)(DUIMovieInstance* movie);
    static void SetBattleMovieUpdate(BattleMovieUpdate update);
    // The point in normalised device coordinates through the local player's camera; false
    // without a camera.
    static bool ProjectToDevice(const vec3& point, vec3& out);
    static QuillHUD* GetLocalPlayerHud();
    // The "hud" library's functions.
    static void RegisterScriptFunctions();
    // The element bits' and the line-code priorities' names; again does nothing.
    static void RegisterEnums();

    explicit QuillHUD(Entity* owner);
    ~QuillHUD() override;

    void SuspendElements(bool on, bool keepLetterbox) override;
    void DisableAllElements(bool on) override;
    // Holds one disable request while the cutscene holds; a repeated call changes nothing.
    void SetCutsceneMode(bool active, bool skippable) override;
    bool IsInCutsceneMode() const { return m_cutsceneMode; }
    void Update(float dt) override;
    void Display() override;
    void UpdateSubtitles() override;
    void SetSubtitleInfo(const String& first, const String& second);
    // "bHUD_Subtitles": the subtitles bit is on and no disable holds.
    void PushSubtitleSwitch();

    void Hide();
    void Show();
    void ShowMessageBox(const char* text);
    void CloseMessageBox(bool result);
    // Sets the movie's level as given; the cue's level is clamped to 0..3.
    void TriggerGetCandy(s32 level);
    void ShowNotebookPopup(const char* text, const char* icon);
    void ShowLocationTitle(const char* title, const char* subtitle);
    void SetDialogBar(const char* text, float time);
    void SignInProcessComplete();
    void ShowCredits(bool on);
    void SetInteractionPrompt(Entity* target, const Name& type);
    void SetTalkBubble(const char* text, const char* speakerName, Entity* speaker, bool showButton, s32 hint,
                       const Name& joint, const vec2& offset, const vec2& screenOverride);
    void ClearTalkBubble(bool battle);
    // Opens the press-start movie while it is requested and releases it once the request goes.
    void UpdatePressStartMovie();
    DUIMovieInstance* GetPressStartMovie() const { return m_pressStartMovie; }
    // The loading screen comes up: bubbles emptied, the battle HUD and the prompts hidden.
    void Reset();
    // Every movie goes; the next Display opens them again (the HUD movie unless it failed).
    void ReleaseMovies();
    // The graphics manager's callback before a device reset, on whichever thread resets: it only marks
    // the HUD, whose next Update releases the movies on the main thread and ends there.
    static void OnDeviceLost(void* hud);

    // The 1280 x 720 canvas position of the entity (or its joint); (0, 0) for none or no game.
    static vec2 ProjectEntityToHud(Entity* entity, const Name& joint);
    // The canvas position of a point in normalised device coordinates.
    static vec2 DeviceToHud(float nx, float ny, float aspect);

    // Fields the game's other parts write directly.
    u32 elementFlags = 0;
    s32 elementDisableCount = 0;
    LineCode subtitle;
    float subtitleDuration = 0.0f;
    float subtitleElapsed = 0.0f;
    String debugText{MemoryTag::String};
    float debugTextElapsed = 0.0f;
    float debugTextLifetime = 0.0f;
    s32 hideCount = 0;
    s32 mode = 0; // 0 exploration, 1 battle
    u8 showPressStart = 0;
    u8 showCostumeChooser = 0;
    u8 showSaveScreen = 0;
    u8 showPressStartText = 0;
    u8 explorationHudVisible = 0;
    u8 showCostumePower = 0;
    u8 messageBoxOpen = 0;
    u8 messageBoxResult = 0;
    u8 interactionRequested = 0;

    DUIMovieInstance* GetHudMovie() const { return m_hudMovie; }
    DUIMovieInstance* GetBattleHudMovie() const { return m_battleHudMovie; }
    DUIMovieInstance* GetInteractionsMovie() const { return m_interactionsMovie; }
    DUIMovieInstance* GetSaveScreenMovie() const { return m_saveScreenMovie; }
    const TalkBubble& GetBubble(bool battle) const { return battle ? m_battleBubble : m_explorationBubble; }

private:
    void OpenMovies();
    void UpdateHudMovies();
    void UpdateInteractionPrompts();

    u32 m_savedElementFlags = 0;
    bool m_cutsceneMode = false;
    std::atomic<bool> m_deviceLost{false};
    DUIMovieInstance* m_hudMovie = nullptr;
    u8 m_hudMovieFailed = 0;
    u8 m_loadingScreenDown = 0;
    String m_subtitleInfo[2] = {String(MemoryTag::String), String(MemoryTag::String)};
    s32 m_appliedMode = 0;
    DUIMovieInstance* m_battleHudMovie = nullptr;
    DUIMovieInstance* m_interactionsMovie = nullptr;
    DUIMovieInstance* m_costumeChooserMovie = nullptr;
    DUIMovieInstance* m_saveScreenMovie = nullptr;
    DUIMovieInstance* m_pressStartMovie = nullptr;
    TalkBubble m_explorationBubble;
    TalkBubble m_battleBubble;
    vec2 m_bubbleScreenOverride{0.0f, 0.0f};
    Name m_interactionType;
    EntityRef m_interactionTarget;
};
