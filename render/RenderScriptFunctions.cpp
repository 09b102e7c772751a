/*
 * Gives Lua scripts access to render settings, display state and entity visibility. A script call
 * lands in one of the static functions, which checks the stack size and the object it needs, then
 * reads its arguments and either writes a record of the scene graph, asks the device or
 * application, or delivers a message. The number a function returns is the count of results it
 * left on the Lua stack, so a refused query gives the script nothing rather than false. The tables
 * near the end pair script names with functions, and the registration function appends them to the
 * script libraries once.
 */
#include "render/RenderScriptFunctions.h"

#include "app/GameApp.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/CriticalSection.h"
#include "render/DisplayScriptFunctions.h"
#include "render/CoRenderMesh.h"
#include "render/PostProcess.h"
#include "render/RenderDevice.h"
#include "render/SceneGraph.h"
#include "render/VisualTypes.h"
#include "render/records/Texture.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsManager.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"
#include "sim/SimScriptArgs.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>

// Each function checks its argument count first and does nothing, returning no value, when it is
// wrong or the object it works on does not exist. Script numbers pass through single precision;
// a script value is true unless it is nil or false. The scene graph's records written here reach
// the next frame through its copy of them.

namespace
{
// Shortest duration that still shows an overlay; anything below it, zero and negative values
// included, clears the overlay instead.
constexpr float kShortestOverlay = 0.00001f;

// The per-type setters index these two arrays after checking the type against kVisualTypeCount
// alone, so both arrays must have exactly that many entries. The second assert counts bytes, which
// works because a meshLod entry is one byte.
static_assert(sizeof(RenderOptions::cullingScale) / sizeof(float) == kVisualTypeCount);
static_assert(sizeof(RenderOptions::meshLod) == kVisualTypeCount);

// Scale set 2 of RenderOptions: detail culling, shader LOD, shadow range, ambient mesh density.
constexpr u32 kDetailCullingScale = 0;
constexpr u32 kShadowRangeScale = 2;

// The live options record, or null while there is no scene graph. It is looked up again on each
// call, so no pointer outlives the graph between script calls.
RenderOptions* Options()
{
    SceneGraph* graph = SceneGraph::Get();
    return graph != nullptr ? &graph->Options() : nullptr;
}

// Shared body of the toggles; the member pointer picks the switch. Any nonzero value becomes 0 and
// 0 becomes 1, so a switch holding 2 goes to 0, not to another nonzero value. A call with
// arguments changes nothing.
void FlipSwitch(lua_State* state, u8 RenderOptions::*member)
{
    RenderOptions* options = Options();
    if (lua_gettop(state) == 0 && options != nullptr)
        options->*member = options->*member != 0 ? 0 : 1;
}

// Steps add up from call to call, and no limit is applied here: three increases of 0.1 raise gamma
// by about 0.3.
void AddGamma(lua_State* state, float delta)
{
    RenderOptions* options = Options();
    if (lua_gettop(state) == 0 && options != nullptr)
        options->gamma += delta;
}

void SetScaleSet2(lua_State* state, u32 entry)
{
    RenderOptions* options = Options();
    if (lua_gettop(state) == 1 && options != nullptr)
        options->scaleSet2[entry] = std::min(Lua::GetFloat(state, 1), 2.0f);
}

// The visual type of argument 1 when it names one of the fourteen, else -1.
s32 VisualTypeArgument(lua_State* state)
{
    const s32 type = Lua::GetInt(state, 1);
    // With fourteen types, 0 to 13 pass, while 14 and -3 both give -1, which callers take as
    // "change nothing".
    return type >= 0 && u32(type) < kVisualTypeCount ? type : -1;
}

// Sets the device's two mip switches as a pair. (true) gives 1, 1 and (true, false) gives 0, 0;
// (false) gives 1, 0 whatever the second argument is.
int ForceTextureHighMips(lua_State* state)
{
    const int count = lua_gettop(state);
    u8* switches = RenderDevice::Get().TextureMipSwitches();
    if (count < 1 || count > 2 || switches == nullptr)
        return 0;
    // An omitted second argument and an explicit nil both mean true.
    const bool keep = count == 2 && !lua_isnil(state, 2) ? Lua::GetBool(state, 2) : true;
    if (Lua::GetBool(state, 1))
    {
        switches[0] = keep ? 1 : 0;
        switches[1] = keep ? 1 : 0;
    }
    else
    {
        switches[0] = 1;
        switches[1] = 0;
    }
    return 0;
}

int IsWidescreen(lua_State* state)
{
    const RenderDevice& device = RenderDevice::Get();
    if (lua_gettop(state) != 0 || !device.HasManager())
        return 0;
    lua_pushboolean(state, device.IsWideScreen() ? 1 : 0);
    return 1;
}

int IncreaseDisplayGamma(lua_State* state)
{
    AddGamma(state, 0.1f);
    return 0;
}

int DecreaseDisplayGamma(lua_State* state)
{
    AddGamma(state, -0.1f);
    return 0;
}

int SetDetailCullingScale(lua_State* state)
{
    SetScaleSet2(state, kDetailCullingScale);
    return 0;
}

int SetShadowScale(lua_State* state)
{
    SetScaleSet2(state, kShadowRangeScale);
    return 0;
}

int SetShadowSliceDistances(lua_State* state)
{
    const int count = lua_gettop(state);
    SceneGraph* graph = SceneGraph::Get();
    if (count < 1 || count > 3 || graph == nullptr)
        return 0;
    // The fourth distance belongs to no script.
    float* splits = graph->Shadows().splits;
    // A nil keeps the distance in its place: (nil, 50) changes only the second one. The limit of
    // three arguments above is what keeps the index off the fourth entry.
    for (int i = 0; i < count; ++i)
        if (!lua_isnil(state, i + 1))
            splits[i] = Lua::GetFloat(state, i + 1);
    return 0;
}

int ResetShadowSliceDistances(lua_State* state)
{
    SceneGraph* graph = SceneGraph::Get();
    if (lua_gettop(state) != 0 || graph == nullptr)
        return 0;
    // A freshly constructed record supplies the defaults, so they are not repeated here. The copy
    // covers the whole array, including the fourth distance that SetShadowSliceDistances leaves
    // alone.
    const ShadowSettings defaults;
    std::copy(std::begin(defaults.splits), std::end(defaults.splits), graph->Shadows().splits);
    return 0;
}

// The texture resource a script names, or PostProcess::kNoOverlay; takes no reference.
u32 TextureArgument(lua_State* state, int index)
{
    u32 handle = PostProcess::kNoOverlay;
    // The type must be exactly string: lua_tostring would also accept a number and convert it in
    // place on the stack.
    if (lua_type(state, index) != LUA_TSTRING || Rs_InstanceMgr::Get() == nullptr)
        return handle;
    // The name index stays locked for the whole lookup and is released on return.
    ScopedLock lock(Rs_NameIndex::GetLock());
    RsManager::LookupRef(&Rs_BuiltinType(RsBuiltinType::Texture), handle, lua_tostring(state, index));
    return handle;
}

int SetOverlayTexture(lua_State* state)
{
    PostProcess* post = PostProcess::Get();
    if (lua_gettop(state) != 2 || post == nullptr)
        return 0;
    const u32 handle = TextureArgument(state, 1);
    const float duration = Lua::GetFloat(state, 2);
    // A duration that is no number shows nothing either.
    if ((handle & 1u) == 0 || !(duration >= kShortestOverlay))
        post->SetOverlayTexture(PostProcess::kNoOverlay, -1.0f);
    else
        post->SetOverlayTexture(handle, duration);
    return 0;
}

int SetCullingScaleForType(lua_State* state)
{
    RenderOptions* options = Options();
    if (lua_gettop(state) != 2 || options == nullptr)
        return 0;
    if (const s32 type = VisualTypeArgument(state); type >= 0)
        options->cullingScale[type] = Lua::GetFloat(state, 2);
    return 0;
}

int SetMeshLODForType(lua_State* state)
{
    RenderOptions* options = Options();
    if (lua_gettop(state) != 2 || options == nullptr)
        return 0;
    if (const s32 type = VisualTypeArgument(state); type >= 0)
        options->meshLod[type] = Lua::GetBool(state, 2) ? 1 : 0;
    return 0;
}

int ToggleWorldRendering(lua_State* state)
{
    FlipSwitch(state, &RenderOptions::sceneSwitch);
    return 0;
}

int ToggleFrameReplacement(lua_State* state)
{
    FlipSwitch(state, &RenderOptions::frameReplacement);
    return 0;
}

int ToggleDetailCulling(lua_State* state)
{
    FlipSwitch(state, &RenderOptions::detailCulling);
    return 0;
}

int ToggleScreenshotIncludesHUD(lua_State* state)
{
    FlipSwitch(state, &RenderOptions::screenshotIncludesHud);
    return 0;
}

int ToggleRender2D(lua_State* state)
{
    FlipSwitch(state, &RenderOptions::finalSwitch);
    return 0;
}

int VerticalSyncEnabled(lua_State* state)
{
    const RenderDevice& device = RenderDevice::Get();
    if (lua_gettop(state) != 0 || !device.HasManager())
        return 0;
    lua_pushboolean(state, device.IsVerticalSync() ? 1 : 0);
    return 1;
}

int GetVideoMode(lua_State* state)
{
    const RenderDevice& device = RenderDevice::Get();
    if (lua_gettop(state) != 0 || !device.HasDevice())
        return 0;
    lua_pushnumber(state, lua_Number(device.GetCurrentDisplayMode()));
    return 1;
}

int GetCurrentVideoMode(lua_State* state)
{
    const RenderDevice& device = RenderDevice::Get();
    if (lua_gettop(state) != 0 || !device.HasDevice())
        return 0;
    // Goes through u32 first, so a negative value would reach the script as a large positive
    // number.
    lua_pushnumber(state, lua_Number(u32(device.GetCurrentDisplayMode())));
    return 1;
}

// Returns one string per display mode as separate results, not as a table; result 1 describes mode
// 0.
int GetVideoModes(lua_State* state)
{
    const RenderDevice& device = RenderDevice::Get();
    if (lua_gettop(state) != 0 || !device.HasDevice())
        return 0;
    // A list longer than the stack can grow to ends where the stack does.
    int pushed = 0;
    const u32 count = device.GetDisplayModeCount();
    for (u32 index = 0; index < count; ++index)
    {
        if (!lua_checkstack(state, 1))
            break;
        // Zeroed because the size query's answer is ignored: a mode whose size is not filled in
        // still yields a line, such as "0 x 0 (60 Hz)", and later modes keep their positions.
        s32 width = 0;
        s32 height = 0;
        (void)device.GetDisplayModeSize(index, width, height);
        // Three 32-bit numbers of up to 11 characters, 9 characters of fixed text and the
        // terminator need 43 bytes at most. Lua copies the string, so the buffer can be reused in
        // each round.
        char text[64];
        std::snprintf(text, sizeof text, "%d x %d (%d Hz)", int(width), int(height),
                      int(device.GetDisplayModeRefreshRate(index)));
        lua_pushstring(state, text);
        ++pushed;
    }
    return pushed;
}

int SetFullScreen(lua_State* state)
{
    const RenderDevice& device = RenderDevice::Get();
    // The cast gives null both when there is no application and when it is not a GameApp, so one
    // test below covers both.
    GameApp* app = dynamic_cast<GameApp*>(LWApp::Get());
    if (lua_gettop(state) != 1 || !device.HasManager() || app == nullptr)
        return 0;
    // Only marks a display change as pending; the mode is not switched here. Asking for the state
    // already in force leaves the mark as it is.
    if (Lua::GetBool(state, 1) != device.IsFullScreen())
        app->displayChangePending = 1;
    return 0;
}

int ToggleHDRTargets(lua_State* state)
{
    SceneGraph* graph = SceneGraph::Get();
    if (lua_gettop(state) != 0 || graph == nullptr)
        return 0;
    // The refusals come before this point, so the acquire is always matched by the release below.
    // The setting flips before the targets are rebuilt, so that the rebuild happens under the new
    // value.
    graph->AcquireDevice();
    graph->SetHdrTargets(!graph->HdrTargets());
    if (PostProcess* post = PostProcess::Get())
        post->RebuildTargets();
    graph->ReleaseDevice();
    return 0;
}

int EnableVerticalSync(lua_State* state)
{
    const RenderDevice& device = RenderDevice::Get();
    SceneGraph* graph = SceneGraph::Get();
    if (lua_gettop(state) != 1 || !device.HasManager() || graph == nullptr)
        return 0;
    const bool on = Lua::GetBool(state, 1);
    // Compared with the device's present state; a difference is handed to the scene graph as a
    // request instead of being applied to the device here.
    if (on != device.IsVerticalSync())
        graph->RequestVerticalSync(on);
    return 0;
}

const ScriptFunctionEntry kSgEntries[] = {
    {"ForceTextureHighMips", &ForceTextureHighMips},
    {"IsWidescreen", &IsWidescreen},
    {"IncreaseDisplayGamma", &IncreaseDisplayGamma},
    {"DecreaseDisplayGamma", &DecreaseDisplayGamma},
    {"SetDetailCullingScale", &SetDetailCullingScale},
    {"SetShadowScale", &SetShadowScale},
    {"SetShadowSliceDistances", &SetShadowSliceDistances},
    {"ResetShadowSliceDistances", &ResetShadowSliceDistances},
    {"SetOverlayTexture", &SetOverlayTexture},
    {"SetCullingScaleForType", &SetCullingScaleForType},
    {"SetMeshLODForType", &SetMeshLODForType},
    {"ToggleWorldRendering", &ToggleWorldRendering},
    {"ToggleFrameReplacement", &ToggleFrameReplacement},
    {"ToggleDetailCulling", &ToggleDetailCulling},
    {"ToggleScreenshotIncludesHUD", &ToggleScreenshotIncludesHUD},
    {"ToggleRender2D", &ToggleRender2D},
    {"VerticalSyncEnabled", &VerticalSyncEnabled},
};

// SetHidden(entity, hidden): the entity's render components hear HideMessage or UnhideMessage.
int SetHidden(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = SimScript::EntityArg(state, 1, true);
    if (entity == nullptr)
        return 0;
    if (lua_toboolean(state, 2) != 0)
        Message::Deliver(new HideMessage(), *entity);
    else
        Message::Deliver(new UnhideMessage(), *entity);
    return 0;
}

const ScriptFunctionEntry kGameEntries[] = {
    {"SetHidden", &SetHidden},
};

const ScriptFunctionEntry kAppEntries[] = {
    {"GetVideoMode", &GetVideoMode},
    {"GetCurrentVideoMode", &GetCurrentVideoMode},
    {"GetVideoModes", &GetVideoModes},
    {"SetFullScreen", &SetFullScreen},
};

// VerticalSyncEnabled is also listed in the Sg table, so scripts reach the same function through
// either library.
const ScriptFunctionEntry kDebugEntries[] = {
    {"ToggleHDRTargets", &ToggleHDRTargets},
    {"EnableVerticalSync", &EnableVerticalSync},
    {"VerticalSyncEnabled", &VerticalSyncEnabled},
};
} // namespace

void Render_RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    // Set before appending, so a later call returns early and no table is appended twice.
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Sg, kSgEntries);
    AppendScriptFunctions(ScriptLibrary::App, kAppEntries);
    AppendScriptFunctions(ScriptLibrary::Debug, kDebugEntries);
    AppendScriptFunctions(ScriptLibrary::Game, kGameEntries);
    Render_RegisterDisplayScriptFunctions();
}
