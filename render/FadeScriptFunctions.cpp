/*
 * Lets scripts drive the post-processing fade through thin wrappers: each fetches the current
 * PostProcess object, checks the call and passes the request on. The wrappers keep no state of
 * their own, so a script sees whatever the fade holds at that moment. The registration function at
 * the end appends them to the scene graph library under their script names.
 */
#include "render/FadeScriptFunctions.h"

#include "app/script/ScriptFunctionTable.h"
#include "render/PostProcess.h"

#include <lua.hpp>

// Each function checks its argument count first and does nothing, returning no value, when it is
// wrong or no renderer runs. Script numbers pass through single precision. Every change reaches
// both of the fade's clocks, as the post-processing object's own calls do.

namespace
{
int FadeToBlack(lua_State* state)
{
    PostProcess* post = PostProcess::Get();
    if (lua_gettop(state) == 0 && post != nullptr)
        post->SetFadeout(true);
    return 0;
}

int FadeToScene(lua_State* state)
{
    PostProcess* post = PostProcess::Get();
    if (lua_gettop(state) == 0 && post != nullptr)
        post->SetFadeout(false);
    return 0;
}

int ToggleFadeout(lua_State* state)
{
    PostProcess* post = PostProcess::Get();
    if (lua_gettop(state) == 0 && post != nullptr)
        post->ToggleFadeout();
    return 0;
}

int GetFadeoutEnabled(lua_State* state)
{
    const PostProcess* post = PostProcess::Get();
    // With no result pushed, the script reads nil here, which tests as false like a fade that is
    // off.
    if (lua_gettop(state) != 0 || post == nullptr)
        return 0;
    lua_pushboolean(state, post->IsFadeoutOn() ? 1 : 0);
    return 1;
}

int SetAlphaFadeout(lua_State* state)
{
    PostProcess* post = PostProcess::Get();
    if (lua_gettop(state) != 1 || post == nullptr)
        return 0;
    // Lua counts only nil and false as false, so an argument of 0 switches the fade on.
    const bool on = lua_toboolean(state, 1) != 0;
    post->SetFadeout(on);
    // Only switching on forces the full level; switching off leaves the level untouched.
    if (on)
        post->SetFadeLevel(1.0f);
    return 0;
}

int SetFadeoutStrength(lua_State* state)
{
    PostProcess* post = PostProcess::Get();
    // lua_tonumber answers 0 for a value that is no number, so such an argument sets the level to
    // 0.
    if (lua_gettop(state) == 1 && post != nullptr)
        post->SetFadeLevel(float(lua_tonumber(state, 1)));
    return 0;
}

int SetFadeHoldPeriod(lua_State* state)
{
    PostProcess* post = PostProcess::Get();
    if (lua_gettop(state) == 1 && post != nullptr)
        post->RaiseFadeHold(float(lua_tonumber(state, 1)));
    return 0;
}

const ScriptFunctionEntry kFadeEntries[] = {
    {"FadeToBlack", &FadeToBlack},
    {"FadeToScene", &FadeToScene},
    {"ToggleFadeout", &ToggleFadeout},
    {"GetFadeoutEnabled", &GetFadeoutEnabled},
    {"SetAlphaFadeout", &SetAlphaFadeout},
    {"SetFadeoutStrength", &SetFadeoutStrength},
    {"SetFadeHoldPeriod", &SetFadeHoldPeriod},
};
} // namespace

void Render_RegisterFadeScriptFunctions()
{
    // The flag keeps a repeated call from appending the entries twice.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Sg, kFadeEntries);
}
