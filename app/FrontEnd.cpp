/*
 * Keeps the title screens' movies in step with what the scripts asked for. Scripts write switches
 * and a pending profile into the one record; Update reads them once per frame and opens, refreshes
 * or releases movies through the Flash layer. A null movie pointer means the screen is closed, so
 * the helpers compare pointer and switch and act only on a difference. Create must run before Get
 * answers a record, and Destroy releases the movies before the record's memory goes.
 */
#include "app/FrontEnd.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Memory.h"
#include "core/String.h"
#include "core/Thread.h"

#include <lua.hpp>

#include <new>

namespace
{
FrontEnd* s_frontEnd = nullptr;

constexpr float kMovieStep = 0.033333335f; // one frame of a 30 frames-a-second movie
constexpr s32 kScreenPriority = 0x8000;
constexpr s32 kMessageBoxPriority = 0xFFF5;
// The reason the session manager gives when the profile changed: the title's main movie goes.
constexpr s32 kResetProfileChanged = 3;
} // namespace

FrontEnd* FrontEnd::Get()
{
    return s_frontEnd;
}

// A second call returns at once, so the library is not registered in a state twice. With a null
// state the record still exists, but no script functions are set up.
void FrontEnd::Create(lua_State* state)
{
    if (s_frontEnd != nullptr)
        return;
    s_frontEnd = new (Memory::Alloc(sizeof(FrontEnd), MemoryTag::Flash)) FrontEnd();
    if (state == nullptr)
        return;
    RegisterScriptFunctions();
    GetScriptTable(ScriptLibrary::Frontend).Register(state);
    lua_pop(state, 1);
}

void FrontEnd::Destroy()
{
    if (s_frontEnd == nullptr)
        return;
    // The record was built by placement new in a Memory::Alloc block, so the destructor is called
    // by hand and the block goes back through Memory::Free.
    s_frontEnd->~FrontEnd();
    Memory::Free(s_frontEnd);
    s_frontEnd = nullptr;
}

FrontEnd::~FrontEnd()
{
    ReleaseMovies();
    Release(m_messageBox);
}

// Nulls the caller's pointer even without a Flash layer, so a second release does nothing and the
// open tests see the screen as closed.
void FrontEnd::Release(AppMovie*& movie)
{
    if (movie == nullptr)
        return;
    if (AppFlashLayer* flash = AppLayers::Get().flash)
        flash->ReleaseMovie(movie);
    movie = nullptr;
}

void FrontEnd::ReleaseMovies()
{
    Release(m_mainMovie);
    Release(m_optionsMovie);
    Release(m_creditsMovie);
    // Switches left set would make the next idle Update open the same screens again.
    showOptions = 0;
    showCredits = 0;
}

void FrontEnd::ShowMessageBox(AppGameLayer& game, AppFlashLayer& flash)
{
    if (m_messageBox == nullptr)
    {
        m_messageBox = flash.OpenMovie(kMessageBoxMovie, kMessageBoxPriority, true);
        if (m_messageBox == nullptr)
            return;
        flash.ListForUpdate(m_messageBox, true);
        flash.AdvanceMovie(m_messageBox, kMovieStep);
    }
    // Texts are set again only when the queue changed. Update puts shownQueueVersion back to -1
    // once no dialog is left, so a box reopened at count 7 compares 7 with -1 and is filled.
    const u32 version = game.GetDialogChangeCount();
    if (shownQueueVersion == s32(version))
        return;
    String title;
    String body;
    s32 type = 0;
    game.GetNewestDialog(title, body, type);
    flash.SetMovieText(m_messageBox, "g_sModalTitle", title.CStr());
    flash.SetMovieText(m_messageBox, "g_sModalBody", body.CStr());
    flash.SetMovieNumber(m_messageBox, "g_iModalType", float(type));
    shownQueueVersion = s32(version);
    flash.AdvanceMovie(m_messageBox, kMovieStep);
}

// Acts only when switch and movie disagree. A failed open leaves the pointer null, so the next
// idle frame tries again.
void FrontEnd::UpdateOptions(AppFlashLayer& flash)
{
    if (showOptions && m_optionsMovie == nullptr)
    {
        m_optionsMovie = flash.OpenMovie(kOptionsMovie, kScreenPriority, false);
        if (m_optionsMovie == nullptr)
            return;
        flash.AdvanceMovie(m_optionsMovie, kMovieStep);
        flash.SetMovieBool(m_optionsMovie, "bRunningInFrontEnd", true);
        (void)flash.GotoMovieLabel(m_optionsMovie, "help");
        flash.AdvanceMovie(m_optionsMovie, kMovieStep);
        flash.ListForUpdate(m_optionsMovie, true);
    }
    else if (!showOptions && m_optionsMovie != nullptr)
        Release(m_optionsMovie);
}

void FrontEnd::UpdateCredits(AppGameLayer& game, AppFlashLayer& flash)
{
    if (showCredits && m_creditsMovie == nullptr)
    {
        m_creditsMovie = flash.OpenMovie(kCreditsMovie, kScreenPriority, false);
        if (m_creditsMovie != nullptr)
        {
            flash.AdvanceMovie(m_creditsMovie, kMovieStep);
            flash.ListForUpdate(m_creditsMovie, true);
        }
        game.PlayMusic("Credits");
    }
    if (showCredits || m_creditsMovie == nullptr)
        return;
    Release(m_creditsMovie);
    if (m_optionsMovie != nullptr)
    {
        (void)flash.GotoMovieLabel(m_optionsMovie, "help");
        flash.AdvanceMovie(m_optionsMovie, kMovieStep);
    }
    game.PlayMusic("Title");
}

void FrontEnd::Update(AppGameLayer* game)
{
    AppFlashLayer* flash = AppLayers::Get().flash;
    if (game == nullptr)
        return;
    // The running game's HUD takes the players' input unless a dialog's box holds it.
    const bool dialogShown = game->GetDialogCount() != 0;
    if (game->IsGameRunning())
        game->ListHudForUpdate(!dialogShown);
    if (!dialogShown)
    {
        Release(m_messageBox);
        shownQueueVersion = -1;
    }
    else if (flash != nullptr)
        ShowMessageBox(*game, *flash);

    // The message box was handled above, so it also works while a level simulates; the other
    // movies go.
    if (!game->IsSimulationIdle())
    {
        ReleaseMovies();
        return;
    }
    Thread::Sleep(5);
    if (pendingProfile >= 0)
    {
        game->SelectProfile(pendingProfile);
        pendingProfile = -1;
    }
    // Comes before the two screens are updated: a release and a ShowOptions asked for in the same
    // frame end with the switch cleared and no movie opened.
    if (releaseRequested)
    {
        ReleaseMovies();
        releaseRequested = 0;
    }
    if (game->TakeResetReason() == kResetProfileChanged)
        Release(m_mainMovie);
    if (flash == nullptr)
        return;
    UpdateOptions(*flash);
    UpdateCredits(*game, *flash);
}
