/*
 * Turns Lua calls into reads and writes on the local player's HUD. RegisterScriptFunctions hands
 * the table of names and handlers to the Hud script library once; after that each handler reads
 * its arguments from the Lua stack and fetches the HUD afresh, so no HUD pointer is kept between
 * calls. Some handlers only write public fields, which the HUD acts on in its own Update and
 * Display, while others call a HUD method that must run right after the change. Answers are pushed
 * on the Lua stack, and a handler's return value is the number of results pushed.
 */
#include "game/hud/QuillHUD.h"

#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/MathUtil.h"
#include "render/RenderDevice.h"
#include "ui/FlashManager.h"
#include "ui/flash/DUIMovie.h"
#include "ui/localization/LineCodeManager.h"

#include <lua.hpp>

// The "hud" library over the local player's HUD. Each function checks its argument count first and
// returns nothing when it is wrong; without a HUD it does nothing, and the queries answer false
// (IsDisplayingElement answers nothing).

namespace
{
int Arguments(lua_State* state)
{
    return lua_gettop(state);
}

// An explicit nil counts towards lua_gettop, so a script can skip an optional argument and still
// pass a later one. The top is tested as well because lua_isnil is false for an index beyond the
// top, which would make a missing argument look present.
bool Present(lua_State* state, int index)
{
    return lua_gettop(state) >= index && !lua_isnil(state, index);
}

QuillHUD* Hud()
{
    return QuillHUD::GetLocalPlayerHud();
}

// Returns the number of results pushed, so a query can end with "return PushHudBool(...)".
int PushHudBool(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}

// The optional priority of the line-code functions; kLCP_Script when absent.
s32 Priority(lua_State* state, int index)
{
    return Present(state, index) ? Lua::GetInt(state, index) : kLCP_Script;
}

int HudDisplayLineCode(lua_State* state)
{
    const int count = Arguments(state);
    if (count < 1 || count > 3)
        return 0;
    if (QuillHUD* hud = Hud())
    {
        const LineCode line = LineCode::FromName(Lua::GetString(state, 1));
        // Sound is on unless the script passes a value. With ("Line", nil, 5) the count is 3, the
        // sound stays on and the priority is 5.
        const bool withSound = Present(state, 2) ? Lua::GetBool(state, 2) : true;
        hud->DisplayLineCode(Priority(state, 3), line, withSound);
    }
    return 0;
}

// The duration and the text are read and not kept: nothing shows a slot's lines.
int HudDisplayLineCodeWithDuration(lua_State* state)
{
    const int count = Arguments(state);
    if (count < 2 || count > 3)
        return 0;
    if (QuillHUD* hud = Hud())
        hud->ClearLineCodeSlot(Priority(state, 3));
    return 0;
}

// The text itself goes nowhere: the call only empties the line-code slot named by the third
// argument, or the kLCP_Script slot when that is missing or nil.
int HudDisplayText(lua_State* state)
{
    const int count = Arguments(state);
    if (count < 1 || count > 3)
        return 0;
    if (QuillHUD* hud = Hud())
        hud->ClearLineCodeSlot(Priority(state, 3));
    return 0;
}

int HudClearLineCodeDisplay(lua_State* state)
{
    const int count = Arguments(state);
    if (count > 1)
        return 0;
    if (QuillHUD* hud = Hud())
    {
        // A given number empties that one slot; no argument, or nil, empties them all. Here a
        // missing priority does not fall back to kLCP_Script as it does in the display functions.
        if (Present(state, 1))
            hud->ClearLineCodeSlot(Lua::GetInt(state, 1));
        else
            hud->ClearAllLineCodes();
    }
    return 0;
}

int HudSetDebugDisplayString(lua_State* state)
{
    if (Arguments(state) != 2)
        return 0;
    if (QuillHUD* hud = Hud())
    {
        hud->debugText.Assign(Lua::GetString(state, 1));
        // The elapsed time restarts with each new text, so time already run for the previous text
        // is not charged against the new lifetime.
        hud->debugTextElapsed = 0.0f;
        hud->debugTextLifetime = Lua::GetFloat(state, 2);
    }
    return 0;
}

// Resets the text and both of its times together, so nothing of the old message's timing is left
// for the next one.
int HudClearDebugDisplayString(lua_State* state)
{
    if (Arguments(state) != 0)
        return 0;
    if (QuillHUD* hud = Hud())
    {
        hud->debugText.Assign("");
        hud->debugTextElapsed = 0.0f;
        hud->debugTextLifetime = 0.0f;
    }
    return 0;
}

// Without seconds (or with a negative number) the line's own duration; 0 for a line without a record.
int HudShowSubtitleLineCode(lua_State* state)
{
    const int count = Arguments(state);
    if (count < 1 || count > 2)
        return 0;
    QuillHUD* hud = Hud();
    if (hud == nullptr)
        return 0;
    // The subtitle is stored before the duration is worked out, because the record lookup further
    // down reads it back from the HUD.
    hud->subtitle = LineCode::FromName(Lua::GetString(state, 1));
    // -1 stands for "no seconds given" and shares the path of a negative argument. So 2.5 is kept
    // as 2.5, 0 is kept as 0, and nil or -2 goes to the line's record.
    const float seconds = Present(state, 2) ? Lua::GetFloat(state, 2) : -1.0f;
    if (seconds >= 0.0f)
        hud->subtitleDuration = seconds;
    else
    {
        const LineCodeManager* tables = LineCodeManager::Get();
        const LineCodeData* record = tables != nullptr ? tables->GetLine(hud->subtitle) : nullptr;
        hud->subtitleDuration = record != nullptr ? record->duration : 0.0f;
    }
    hud->subtitleElapsed = 0.0f;
    return 0;
}

int HudDisplayElement(lua_State* state)
{
    if (Arguments(state) != 2)
        return 0;
    if (QuillHUD* hud = Hud())
    {
        // The bits are handled unsigned so that kHUD_All (-1) becomes 0xFFFFFFFF and covers the
        // whole mask. Switching 2 off in flags 3 gives 3 & ~2 = 1, leaving the hints bit alone.
        const u32 bits = u32(Lua::GetInt(state, 1));
        if (Lua::GetBool(state, 2))
            hud->elementFlags |= bits;
        else
            hud->elementFlags &= ~bits;
        // Must follow the change of flags: the subtitle switch is derived from the subtitles bit
        // and the disable count, so pushing it earlier would send the old state.
        hud->PushSubtitleSwitch();
    }
    return 0;
}

int HudIsDisplayingElement(lua_State* state)
{
    if (Arguments(state) != 1)
        return 0;
    QuillHUD* hud = Hud();
    if (hud == nullptr)
        return 0;
    // One shared bit is enough: with flags 1, asking for 3 answers true. A disable hides the
    // elements without clearing their bits, so both the bits and the count have to be checked.
    return PushHudBool(state, (hud->elementFlags & u32(Lua::GetInt(state, 1))) != 0 && hud->elementDisableCount == 0);
}

int HudDisableAllElements(lua_State* state)
{
    if (Arguments(state) != 1)
        return 0;
    if (QuillHUD* hud = Hud())
        hud->DisableAllElements(Lua::GetBool(state, 1));
    return 0;
}

// Disables are counted, so one caller's release does not make this false while another caller's
// disable still holds.
int HudGetAllElementsDisabled(lua_State* state)
{
    if (Arguments(state) != 0)
        return 0;
    QuillHUD* hud = Hud();
    return PushHudBool(state, hud != nullptr && hud->elementDisableCount > 0);
}

int HudSetUIClickArea(lua_State* state)
{
    if (Arguments(state) != 5)
        return 0;
    // Goes through a 64-bit integer because converting a negative or too large floating-point
    // number straight to u32 is undefined in C++. The cast to u32 then keeps the low 32 bits, so
    // -1 becomes 0xFFFFFFFF.
    const u32 id = u32(SaturatingCast<s64>(lua_tonumber(state, 1)));
    QuillHUD* hud = Hud();
    FlashManager* flash = FlashManager::Get();
    // The HUD movie is required because the corners are given in its pixels; while it is absent
    // the call stores nothing, and the script has to set the area again later.
    if (hud == nullptr || hud->GetHudMovie() == nullptr || flash == nullptr)
        return 0;
    // The corners are the HUD movie's pixels; the Flash layer stores them as screen pixels.
    flash->SetClickArea(id, *hud->GetHudMovie(), Lua::GetFloat(state, 2), Lua::GetFloat(state, 3),
                        Lua::GetFloat(state, 4), Lua::GetFloat(state, 5));
    return 0;
}

int HudRemoveUIClickArea(lua_State* state)
{
    if (Arguments(state) != 1)
        return 0;
    // Removal needs only the id, so unlike setting an area it works without a HUD or a HUD movie.
    if (FlashManager* flash = FlashManager::Get())
        flash->RemoveClickArea(u32(Lua::GetInt(state, 1)));
    return 0;
}

int HudSetSubtitleInfo(lua_State* state)
{
    if (Arguments(state) != 2)
        return 0;
    if (QuillHUD* hud = Hud())
        hud->SetSubtitleInfo(String(Lua::GetString(state, 1)), String(Lua::GetString(state, 2)));
    return 0;
}

int HudHide(lua_State* state)
{
    if (Arguments(state) == 0)
        if (QuillHUD* hud = Hud())
            hud->Hide();
    return 0;
}

int HudShow(lua_State* state)
{
    if (Arguments(state) == 0)
        if (QuillHUD* hud = Hud())
            hud->Show();
    return 0;
}

// A line-code name shows its line's text; any other string shows itself.
int HudSetDialogBar(lua_State* state)
{
    if (Arguments(state) != 2)
        return 0;
    QuillHUD* hud = Hud();
    if (hud == nullptr)
        return 0;
    const char* given = Lua::GetString(state, 1);
    // Any string is first tried as a line-code name. When no record is found, or there is no
    // line-code manager, the given string is passed on unchanged; a record that has no text shows
    // an empty bar rather than its name.
    const LineCode line = LineCode::FromName(given);
    const LineCodeManager* tables = LineCodeManager::Get();
    const LineCodeData* record = tables != nullptr ? tables->GetLine(line) : nullptr;
    hud->SetDialogBar(record != nullptr ? record->GetTextOrEmpty() : given, Lua::GetFloat(state, 2));
    return 0;
}

// Supplies the answer that ends a message box; a script can read it afterwards through
// GetLastMessageBoxResult.
int HudSetMessageBoxResult(lua_State* state)
{
    if (Arguments(state) == 1)
        if (QuillHUD* hud = Hud())
            hud->CloseMessageBox(Lua::GetBool(state, 1));
    return 0;
}

int HudShowMessageBox(lua_State* state)
{
    if (Arguments(state) == 1)
        if (QuillHUD* hud = Hud())
            hud->ShowMessageBox(Lua::GetString(state, 1));
    return 0;
}

// True whenever no box is open, which includes the time before the first one. Scripts should
// therefore ask after ShowMessageBox, and read the result only once this is true.
int HudIsMessageBoxResultReady(lua_State* state)
{
    if (Arguments(state) != 0)
        return 0;
    QuillHUD* hud = Hud();
    return PushHudBool(state, hud != nullptr && hud->messageBoxOpen == 0);
}

// Reads the stored answer without looking at whether a box is open, so it means something only
// after IsMessageBoxResultReady has answered true.
int HudGetLastMessageBoxResult(lua_State* state)
{
    if (Arguments(state) != 0)
        return 0;
    QuillHUD* hud = Hud();
    return PushHudBool(state, hud != nullptr && hud->messageBoxResult != 0);
}

int HudShowNotebookPopup(lua_State* state)
{
    const int count = Arguments(state);
    if (count < 1 || count > 2)
        return 0;
    // A missing icon is passed as null, whereas ShowLocationTitle passes an empty string for a
    // missing subtitle.
    if (QuillHUD* hud = Hud())
        hud->ShowNotebookPopup(Lua::GetString(state, 1), Present(state, 2) ? Lua::GetString(state, 2) : nullptr);
    return 0;
}

int HudShowLocationTitle(lua_State* state)
{
    const int count = Arguments(state);
    if (count < 1 || count > 2)
        return 0;
    if (QuillHUD* hud = Hud())
        hud->ShowLocationTitle(Lua::GetString(state, 1), Present(state, 2) ? Lua::GetString(state, 2) : "");
    return 0;
}

int HudTriggerGetCandy(lua_State* state)
{
    if (Arguments(state) > 1)
        return 0;
    // A missing or nil level counts as 0. The number goes on unclamped, since TriggerGetCandy
    // limits only the cue's level itself.
    if (QuillHUD* hud = Hud())
        hud->TriggerGetCandy(Present(state, 1) ? Lua::GetInt(state, 1) : 0);
    return 0;
}

// The screen requests and switches: exactly one flag, or, where noted, an optional one whose
// absence (missing or nil) means "on".
template <u8 QuillHUD::*Member, bool kDefaultOn>
int HudSetRequest(lua_State* state)
{
    const int count = Arguments(state);
    // The flag may be left out only when the default is on. ShowSaveSelectScreen() is accepted and
    // sets 1, while ShowCostumeChooser() is refused and leaves its field as it was.
    if (count > 1 || (count == 0 && !kDefaultOn))
        return 0;
    // With the default on, the presence test comes first and short-circuits, so GetBool is not
    // asked about an absent or nil argument.
    if (QuillHUD* hud = Hud())
        hud->*Member = ((kDefaultOn && !Present(state, 1)) || Lua::GetBool(state, 1)) ? 1 : 0;
    return 0;
}

// The chooser's movie says it is done: the chooser is put away.
int HudCostumeChooserExit(lua_State* state)
{
    if (Arguments(state) != 0)
        return 0;
    if (QuillHUD* hud = Hud())
        hud->showCostumeChooser = 0;
    return 0;
}

// The request takes effect at once: the movie opens or goes now.
int HudShowPressStart(lua_State* state)
{
    if (Arguments(state) > 1)
        return 0;
    if (QuillHUD* hud = Hud())
    {
        // The field has to be written first, because UpdatePressStartMovie decides from it whether
        // to open or release the movie.
        hud->showPressStart = (Arguments(state) == 0 || Lua::GetBool(state, 1)) ? 1 : 0;
        hud->UpdatePressStartMovie();
    }
    return 0;
}

// The screen's size (0 by 0 without a graphics device) and the HUD canvas's.
int HudGetScreenResolution(lua_State* state)
{
    if (Arguments(state) != 0)
        return 0;
    s32 width = 0;
    s32 height = 0;
    RenderDevice::Get().GetScreenSize(width, height);
    lua_pushnumber(state, width);
    lua_pushnumber(state, height);
    // The last two results are the fixed 1280 by 720 canvas that ProjectEntityToHud also uses;
    // they do not follow the screen's size.
    lua_pushnumber(state, 1280);
    lua_pushnumber(state, 720);
    return 4;
}

int HudClearAllMessages(lua_State* state)
{
    if (Arguments(state) != 0)
        return 0;
    if (QuillHUD* hud = Hud())
    {
        // Both messages are cleared by showing empty text. An open message box is left alone,
        // since it still waits for an answer.
        hud->SetDialogBar("", 0.0f);
        hud->ShowNotebookPopup("", nullptr);
    }
    return 0;
}

int HudShowCredits(lua_State* state)
{
    if (Arguments(state) > 1)
        return 0;
    // No argument means on. The count decides here, not Present, so an explicit nil is read as a
    // boolean.
    if (QuillHUD* hud = Hud())
        hud->ShowCredits(Arguments(state) == 0 || Lua::GetBool(state, 1));
    return 0;
}

int HudGetNumCreditSegments(lua_State* state)
{
    if (Arguments(state) != 0)
        return 0;
    lua_pushnumber(state, 3);
    return 1;
}

int HudGetCreditSegment(lua_State* state)
{
    if (Arguments(state) != 1)
        return 0;
    for (const char* line : {"Line0", "Line1", "Line2", "Line3", "Line4"})
        lua_pushstring(state, line);
    // Has to equal the number of strings pushed by the loop, since Lua takes that many values from
    // the top of the stack as results.
    return 5;
}
} // namespace

// Later calls return at the static flag, so the entries are not appended to the library twice.
void QuillHUD::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    using H = QuillHUD;
    // Static storage keeps the entries alive after this function returns. For the HudSetRequest
    // entries the template arguments pick the field to write and whether a missing flag means on.
    static const ScriptFunctionEntry kEntries[] = {
        {"DisplayLineCode", &HudDisplayLineCode},
        {"DisplayLineCodeWithDuration", &HudDisplayLineCodeWithDuration},
        {"DisplayText", &HudDisplayText},
        {"ClearLineCodeDisplay", &HudClearLineCodeDisplay},
        {"SetDebugDisplayString", &HudSetDebugDisplayString},
        {"ClearDebugDisplayString", &HudClearDebugDisplayString},
        {"ShowSubtitleLineCode", &HudShowSubtitleLineCode},
        {"DisplayElement", &HudDisplayElement},
        {"IsDisplayingElement", &HudIsDisplayingElement},
        {"DisableAllElements", &HudDisableAllElements},
        {"GetAllElementsDisabled", &HudGetAllElementsDisabled},
        {"SetUIClickArea", &HudSetUIClickArea},
        {"RemoveUIClickArea", &HudRemoveUIClickArea},
        {"SetSubtitleInfo", &HudSetSubtitleInfo},
        {"Hide", &HudHide},
        {"Show", &HudShow},
        {"SetDialogBar", &HudSetDialogBar},
        {"SetMessageBoxResult", &HudSetMessageBoxResult},
        {"ShowMessageBox", &HudShowMessageBox},
        {"IsMessageBoxResultReady", &HudIsMessageBoxResultReady},
        {"GetLastMessageBoxResult", &HudGetLastMessageBoxResult},
        {"ShowNotebookPopup", &HudShowNotebookPopup},
        {"ShowLocationTitle", &HudShowLocationTitle},
        {"TriggerGetCandy", &HudTriggerGetCandy},
        {"ShowCostumeChooser", &HudSetRequest<&H::showCostumeChooser, false>},
        {"CostumeChooserExit", &HudCostumeChooserExit},
        {"ShowCostumePower", &HudSetRequest<&H::showCostumePower, false>},
        {"ShowSaveSelectScreen", &HudSetRequest<&H::showSaveScreen, true>},
        {"ShowPressStart", &HudShowPressStart},
        {"ShowPressStartText", &HudSetRequest<&H::showPressStartText, true>},
        {"SetExplorationHudVisible", &HudSetRequest<&H::explorationHudVisible, true>},
        {"ClearAllMessages", &HudClearAllMessages},
        {"ShowCredits", &HudShowCredits},
        {"GetNumCreditSegments", &HudGetNumCreditSegments},
        {"GetCreditSegment", &HudGetCreditSegment},
        {"GetScreenResolution", &HudGetScreenResolution},
    };
    AppendScriptFunctions(ScriptLibrary::Hud, kEntries);
}
