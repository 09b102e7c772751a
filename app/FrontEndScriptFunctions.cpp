/*
 * Lets the title's Lua scripts drive the front end and the save slots. The functions mostly leave
 * requests, such as a pending profile or a switch, in the FrontEnd record, whose Update acts on
 * them later; save slot and quit calls go straight to the game layer and the application. A few
 * flags live here for scripts to store and read back. RegisterScriptFunctions adds the whole table
 * to the "frontend" library, and has to run before that library is registered in a Lua state, as
 * FrontEnd::Create does.
 */
#include "app/FrontEnd.h"

#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/QuillApp.h"
#include "app/script/ScriptFunctionTable.h"

#include <lua.hpp>

// The "frontend" library of the title scripts. Each function tests its argument count first:
// "exactly one" functions answer nothing for another count, "none" functions do nothing when
// given arguments.

namespace
{
// From this call of AreSaveDetailsLoaded on, the details count as read.
constexpr u32 kSaveDetailsPolls = 100;

// Values that outlive one script call. They belong to the process and not to a Lua state, and
// nothing here puts them back to their start values as a group.
struct FrontEndFlags
{
    bool playerCharacterIsMirrow = false;
    bool skipToMenu = false;
    bool skipToCredits = false;
    bool saveDetailsLoaded = false;
    u32 saveDetailsPolls = 0;
};
FrontEndFlags s_flags;

// Null while no game layer is installed, so callers test the answer before use.
AppGameLayer* FrontEndGame()
{
    return AppLayers::Get().game;
}

bool Exactly(lua_State* state, int count)
{
    return lua_gettop(state) == count;
}

// Returns 1 because Lua takes a C function's return value as its number of results; callers can
// return this directly.
int PushBool(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

// A value that is no number reads as 0, as lua_tonumber answers 0 for it, so it names slot 0.
s32 SlotArg(lua_State* state)
{
    return s32(lua_tonumber(state, 1));
}

// The game object's method ("gQuill:OnNewGameStarted()", "gQuill:OnContinueGame(false)"), called
// protected; an error is dropped with the stack as it was.
void CallGameObject(lua_State* state, const char* method, bool withFalse)
{
    // The height is kept so that the one settop at the end clears whatever was pushed, whether the
    // object was missing, the method was missing or the call failed.
    const int top = lua_gettop(state);
    lua_getglobal(state, "gQuill");
    if (lua_istable(state, -1))
    {
        lua_getfield(state, -1, method);
        if (lua_isfunction(state, -1))
        {
            // The object goes in as the first argument, which is what the colon in a Lua call
            // does. With withFalse the call has two arguments, the object and false; otherwise
            // one.
            lua_pushvalue(state, -2);
            if (withFalse)
                lua_pushboolean(state, 0);
            (void)lua_pcall(state, withFalse ? 2 : 1, 0, 0);
        }
    }
    lua_settop(state, top);
}

int ShowBuildLabel(lua_State* state)
{
    return PushBool(state, true);
}

int EmptyText(lua_State* state)
{
    lua_pushstring(state, "");
    return 1;
}

int BeginLoadSaveDetails(lua_State*)
{
    s_flags.saveDetailsLoaded = false;
    if (AppGameLayer* game = FrontEndGame())
        game->BeginLoadSaveDetails();
    return 0;
}

// Counts calls, not time: the first 100 answer false and the 101st sets the flag.
// BeginLoadSaveDetails clears the flag but not the count, so after that point the next poll
// answers true again.
int AreSaveDetailsLoaded(lua_State* state)
{
    if (++s_flags.saveDetailsPolls > kSaveDetailsPolls)
        s_flags.saveDetailsLoaded = true;
    return PushBool(state, s_flags.saveDetailsLoaded);
}

// Six values: the hero ("mirrow" or "dastro"), candy, level, costumes, seconds played and the
// most held item; an empty or unreadable slot answers "none", 0, 0, "", 100000, "".
int GetSaveSlotDetails(lua_State* state)
{
    if (!Exactly(state, 1))
        return 0;
    SaveSlotDetails details;
    AppGameLayer* game = FrontEndGame();
    // A failed read may have filled some fields already, so the whole record goes back to its
    // defaults and no half-read slot reaches the script.
    if (game == nullptr || !game->ReadSaveSlotDetails(SlotArg(state), details))
        details = SaveSlotDetails();
    lua_pushstring(state, details.hero.CStr());
    lua_pushnumber(state, lua_Number(details.candy));
    lua_pushnumber(state, lua_Number(details.level));
    lua_pushstring(state, details.costumes.CStr());
    lua_pushnumber(state, lua_Number(details.seconds));
    lua_pushstring(state, details.topItem.CStr());
    return 6;
}

int OverlayVisible(lua_State* state)
{
    const FrontEnd* frontEnd = FrontEnd::Get();
    return PushBool(state, frontEnd != nullptr && frontEnd->IsMessageBoxShown());
}

// Only stores the number; FrontEnd::Update selects the profile on the next frame without a running
// simulation. A negative number selects nothing, and a later call before that frame replaces an
// earlier one.
int InitProfile(lua_State* state)
{
    if (!Exactly(state, 1))
        return 0;
    if (FrontEnd* frontEnd = FrontEnd::Get())
        frontEnd->pendingProfile = s32(lua_tonumber(state, 1));
    return 0;
}

// The first player whose start or confirm button is down becomes the current player, whose
// profile is selected next.
int SetAssignedControllerWithStartOrA(lua_State* state)
{
    AppGameLayer* game = FrontEndGame();
    FrontEnd* frontEnd = FrontEnd::Get();
    if (!Exactly(state, 0) || game == nullptr || frontEnd == nullptr)
        return 0;
    // A negative answer means no player held a button, and a profile already pending is then left
    // alone.
    const s32 player = game->AssignPlayerWithStartOrConfirm();
    if (player >= 0)
        frontEnd->pendingProfile = player;
    return 0;
}

// Releases at once, unlike ContinueGame, which leaves a request for the next idle Update.
int Unload(lua_State* state)
{
    if (!Exactly(state, 0))
        return 0;
    if (FrontEnd* frontEnd = FrontEnd::Get())
        frontEnd->ReleaseMovies();
    return 0;
}

// The member is a template argument, so each flag gets its own plain function with the signature
// Lua needs. By Lua's rule only nil and false clear the flag; the number 0 sets it.
template <bool FrontEndFlags::*Flag>
int SetFlag(lua_State* state)
{
    if (Exactly(state, 1))
        s_flags.*Flag = lua_toboolean(state, 1) != 0;
    return 0;
}

template <bool FrontEndFlags::*Flag>
int GetFlag(lua_State* state)
{
    return Exactly(state, 0) ? PushBool(state, s_flags.*Flag) : 0;
}

// The same scheme for the record's own byte switches. Nothing opens here: FrontEnd::Update
// compares the switch with the movie on its next idle frame.
template <u8 FrontEnd::*Switch>
int SetSwitch(lua_State* state)
{
    if (!Exactly(state, 1))
        return 0;
    if (FrontEnd* frontEnd = FrontEnd::Get())
        frontEnd->*Switch = lua_toboolean(state, 1) ? 1 : 0;
    return 0;
}

int DeleteSaveGame(lua_State* state)
{
    AppGameLayer* game = FrontEndGame();
    if (!Exactly(state, 1) || game == nullptr)
        return 0;
    // The slot is chosen first because DeleteSaveSlot takes no argument. It stays chosen
    // afterwards.
    game->SetSaveSlot(SlotArg(state));
    if (QuillApp* app = QuillApp::GetQuill())
        app->DeleteSaveSlot();
    return 0;
}

// Answers nil for every single argument, so a script reads the quick start as not done.
int AttemptQuickStart(lua_State* state)
{
    if (!Exactly(state, 1))
        return 0;
    lua_pushnil(state);
    return 1;
}

int AttemptStartNewGame(lua_State* state)
{
    AppGameLayer* game = FrontEndGame();
    if (!Exactly(state, 1) || game == nullptr)
        return 0;
    // The slot is set before the script's handler runs, so the handler already finds the new slot
    // in place.
    game->SetSaveSlot(SlotArg(state));
    CallGameObject(state, "OnNewGameStarted", false);
    return PushBool(state, true);
}

int ContinueGame(lua_State* state)
{
    AppGameLayer* game = FrontEndGame();
    if (!Exactly(state, 1) || game == nullptr)
        return 0;
    game->SetSaveSlot(SlotArg(state));
    // With an autosave the game object's script takes over; without one, the front end's movies
    // are asked to go at its next idle Update.
    if (game->HasAutoSave())
        CallGameObject(state, "OnContinueGame", true);
    else if (FrontEnd* frontEnd = FrontEnd::Get())
        frontEnd->releaseRequested = 1;
    return 0;
}

// A negative device number stands for none, so device 0 counts as assigned.
int IsControllerAssigned(lua_State* state)
{
    const AppInputLayer* input = AppLayers::Get().input;
    return PushBool(state, input != nullptr && input->GetActiveDevice() >= 0);
}

int ExitGame(lua_State*)
{
    // Rules and sound end while the game layer is still there; the quit itself is only requested,
    // and the script goes on after this call.
    if (AppGameLayer* game = FrontEndGame())
    {
        game->EndRules();
        game->StopAllSounds();
        game->SetNoMusic();
    }
    if (QuillApp* app = QuillApp::GetQuill())
        app->RequestQuit();
    return 0;
}

// The names on the left are what scripts call, so changing one breaks scripts, while the C++ names
// are free to change.
const ScriptFunctionEntry kFrontEndEntries[] = {
    {"ShowBuildLabel", &ShowBuildLabel},
    {"GetBuildName", &EmptyText},
    {"GetBuildDate", &EmptyText},
    {"BeginLoadSaveDetails", &BeginLoadSaveDetails},
    {"AreSaveDetailsLoaded", &AreSaveDetailsLoaded},
    {"GetSaveSlotDetails", &GetSaveSlotDetails},
    {"OverlayVisible", &OverlayVisible},
    {"InitProfile", &InitProfile},
    {"SetAssignedControllerWithStartOrA", &SetAssignedControllerWithStartOrA},
    {"Unload", &Unload},
    {"SetPlayerCharacterIsMirrow", &SetFlag<&FrontEndFlags::playerCharacterIsMirrow>},
    {"GetPlayerCharacterIsMirrow", &GetFlag<&FrontEndFlags::playerCharacterIsMirrow>},
    {"ShowOptions", &SetSwitch<&FrontEnd::showOptions>},
    {"ShowCredits", &SetSwitch<&FrontEnd::showCredits>},
    {"DeleteSaveGame", &DeleteSaveGame},
    {"AttemptQuickStart", &AttemptQuickStart},
    {"AttemptStartNewGame", &AttemptStartNewGame},
    {"ContinueGame", &ContinueGame},
    {"IsControllerAssigned", &IsControllerAssigned},
    {"SetSkipToMenu", &SetFlag<&FrontEndFlags::skipToMenu>},
    {"GetSkipToMenu", &GetFlag<&FrontEndFlags::skipToMenu>},
    {"SetSkipToCredits", &SetFlag<&FrontEndFlags::skipToCredits>},
    {"GetSkipToCredits", &GetFlag<&FrontEndFlags::skipToCredits>},
    {"ExitGame", &ExitGame},
};
} // namespace

void FrontEnd::RegisterScriptFunctions()
{
    // Guards the shared table: a second append would enter every function twice.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Frontend, kFrontEndEntries);
}
