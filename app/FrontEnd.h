#pragma once

#include "core/Types.h"

class AppFlashLayer;
class AppGameLayer;
struct AppMovie;
struct lua_State;

// The front end's record: the title scripts' requests (the profile to select, the options and
// credits screens, a release of every movie) and the movies that answer them, with the message box
// that shows the newest modal dialog. One per process, from the application's start-up to its
// shut-down; main thread only. The movies come from the Flash layer and are released through it.
class FrontEnd
{
public:
    static constexpr const char* kMessageBoxMovie = "UI/Flash/MessageBox/MessageBox";
    static constexpr const char* kOptionsMovie = "UI/Flash/Pause/Pause";
    static constexpr const char* kCreditsMovie = "UI/Flash/Credits/Credits";

    static FrontEnd* Get();
    // Creates the record and, with a state, registers the "frontend" library in it.
    static void Create(lua_State* state);
    static void Destroy();
    // The "frontend" script functions; once.
    static void RegisterScriptFunctions();

    // Once per frame: the message box follows the dialog queue; while a level simulates the
    // front end's movies are released, otherwise the pending profile is selected and the options
    // and credits screens open and close as asked.
    void Update(AppGameLayer* game);
    // Every movie but the message box; the options and credits switches clear.
    void ReleaseMovies();

    bool IsMessageBoxShown() const { return m_messageBox != nullptr; }
    AppMovie* GetOptionsMovie() const { return m_optionsMovie; }
    AppMovie* GetCreditsMovie() const { return m_creditsMovie; }

    s32 pendingProfile = -1;
    s32 shownQueueVersion = -1;
    u8 showOptions = 0;
    u8 showCredits = 0;
    u8 releaseRequested = 0;

private:
    ~FrontEnd();
    void ShowMessageBox(AppGameLayer& game, AppFlashLayer& flash);
    void UpdateOptions(AppFlashLayer& flash);
    // False while the credits stay on screen (the rest of the frame's steps wait).
    void UpdateCredits(AppGameLayer& game, AppFlashLayer& flash);
    void Release(AppMovie*& movie);

    AppMovie* m_mainMovie = nullptr;
    AppMovie* m_messageBox = nullptr;
    AppMovie* m_optionsMovie = nullptr;
    AppMovie* m_creditsMovie = nullptr;
};
