#include "app/AppGameLayer.h"
#include "app/AppLayers.h"
#include "app/GameApp.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptServices.h"
#include "app/script/SortKeyedRecords.h"
#include "core/Enum.h"
#include "core/LineCode.h"

#include <lua.hpp>

#include <typeinfo>

// The "game" functions of the controls screens: GetRemappableInputs, InitRemapping, QuitRemapping,
// IsStickInput, GetAssignedVGDeviceType, StartRemappingInput and RemapInput. They write the
// application's working bindings, resolve every name through the Input::Parse* helpers and reach
// the devices through the input layer.

namespace
{
constexpr s32 kNoDirection = -1;
constexpr s32 kKeyboardDevice = 0;
constexpr s32 kGamepadDevice = 2;
constexpr s32 kInvalidDevice = -1;
// Axis directions up to right, then the whole stick.
constexpr s32 kAllDirections = BindingWords::kAllDirections;

GameApp* RemappingApp()
{
    return dynamic_cast<GameApp*>(LWApp::Get());
}

AppInputLayer* InputLayer()
{
    return AppLayers::Get().input;
}

// The active device's type, or -1 when no device is active or its record is gone.
s32 ActiveDeviceType()
{
    const AppInputLayer* input = InputLayer();
    return input != nullptr ? input->GetDeviceType(input->GetActiveDevice()) : kInvalidDevice;
}

const char* TextArg(lua_State* state, int index)
{
    return lua_type(state, index) == LUA_TSTRING ? lua_tostring(state, index) : nullptr;
}

bool ParseStick(const char* name, s32& stick)
{
    return Input::ParseStickInput(name, stick) && stick >= 0 && u32(stick) < BindingWords::kStickCount;
}

bool ParseButton(const char* name, s32& button)
{
    return Input::ParseButtonInput(name, button) && button >= 0 && u32(button) < BindingWords::kButtonCount;
}

bool ParseAnalog(const char* name, s32& analog)
{
    return Input::ParseAnalogInput(name, analog) && analog == 0;
}

bool ParseDirection(const char* name, s32& direction)
{
    return Input::ParseAxisDirection(name, direction) && direction >= 0 && direction <= kAllDirections;
}

const char* EnumeratorName(const std::type_info* enumeration, s32 value)
{
    return enumeration != nullptr ? Enum::GetName(*enumeration, value) : nullptr;
}

// One line of the list: its sort key and the index of its text.
struct RemappableLine
{
    s32 order;
    u32 text;
    u64 unused;
};

// GetRemappableInputs(): "enumerator,text" for each distinct input of the data's lists, by key.
int GetRemappableInputs(lua_State* state)
{
    const AppInputLayer* input = InputLayer();
    if (input == nullptr)
        return 0;
    const ScriptServices& services = GetScriptServices();
    const std::type_info* enumerations[] = {services.buttonInputs, services.analogInputs, services.stickInputs};
    Array<String> texts;
    Array<RemappableLine> lines;
    for (u32 kind = 0; kind < AppInputLayer::kRemappableKinds; ++kind)
    {
        Array<AppInputLayer::RemappableInput> entries;
        input->GetRemappableInputs(AppInputLayer::RemappableKind(kind), entries);
        for (u32 i = 0; i < entries.Count(); ++i)
        {
            bool seen = false;
            for (u32 j = 0; j < i && !seen; ++j)
                seen = entries[j].input == entries[i].input;
            if (seen)
                continue;
            const char* name = EnumeratorName(enumerations[kind], entries[i].input);
            const LineCode line(entries[i].lineCode);
            const char* text = entries[i].lineCode >= 0 ? LineCode::GetText(line) : "";
            lines.Add(RemappableLine{entries[i].order, texts.Count(), 0});
            texts.Add(String::FromFormat("%s,%s", name != nullptr ? name : "", text != nullptr ? text : ""));
        }
    }
    SortKeyedRecords(lines.Data(), lines.Count());
    if (!lua_checkstack(state, int(lines.Count())))
        return 0;
    for (const RemappableLine& line : lines)
        lua_pushstring(state, texts[line.text].CStr());
    return int(lines.Count());
}

// InitRemapping(): the active device's bindings become the working copy; switching devices by a
// key press stops until QuitRemapping.
int InitRemapping(lua_State* state)
{
    GameApp* app = RemappingApp();
    const AppInputLayer* input = InputLayer();
    if (lua_gettop(state) != 0 || app == nullptr || input == nullptr)
        return 0;
    ControlRemapping& remapping = app->GetRemapping();
    remapping.switchingAllowed = false;
    remapping.configuration = input->GetActiveDevice();
    if (remapping.configuration != -1)
        input->ReadBindings(remapping.configuration, remapping.working);
    return 0;
}

// QuitRemapping(save = true): with save the working copy becomes the profile's bindings of the
// remapped device's kind (keyboards and pads only).
int QuitRemapping(lua_State* state)
{
    GameApp* app = RemappingApp();
    if (lua_gettop(state) > 1 || app == nullptr)
        return 0;
    const bool save = lua_gettop(state) == 0 || lua_isnil(state, 1) || lua_toboolean(state, 1) != 0;
    ControlRemapping& remapping = app->GetRemapping();
    remapping.switchingAllowed = true;
    AppGameLayer* game = AppLayers::Get().game;
    const AppInputLayer* input = InputLayer();
    if (!save || game == nullptr || input == nullptr || remapping.configuration == -1)
        return 0;
    const s32 kind = input->GetDeviceType(remapping.configuration);
    if (kind == kKeyboardDevice || kind == kGamepadDevice)
        (void)game->StoreProfileBindings(kind == kKeyboardDevice, remapping.working);
    remapping.configuration = -1;
    return 0;
}

int IsStickInput(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    s32 stick = -1;
    lua_pushboolean(state, ParseStick(TextArg(state, 1), stick) ? 1 : 0);
    return 1;
}

int GetAssignedVGDeviceType(lua_State* state)
{
    if (lua_gettop(state) != 0)
        return 0;
    const char* name = EnumeratorName(GetScriptServices().deviceTypes, ActiveDeviceType());
    if (name != nullptr)
        lua_pushstring(state, name);
    else
        lua_pushnil(state);
    return 1;
}

// StartRemappingInput(input, direction = "kAXIS_DIR_Invalid"): the next input of the active
// device's type is bound to the button, the analog input or the stick's direction.
int StartRemappingInput(lua_State* state)
{
    const int count = lua_gettop(state);
    GameApp* app = RemappingApp();
    const s32 deviceType = ActiveDeviceType();
    if (count < 1 || count > 2 || app == nullptr || deviceType == kInvalidDevice)
        return 0;
    const char* name = TextArg(state, 1);
    const char* directionName = count == 2 && !lua_isnil(state, 2) ? TextArg(state, 2) : "kAXIS_DIR_Invalid";
    s32 button = -1;
    s32 analog = -1;
    s32 stick = -1;
    s32 direction = kNoDirection;
    if (!ParseButton(name, button) && !ParseAnalog(name, analog) &&
        !(ParseStick(name, stick) && ParseDirection(directionName, direction)))
        return 0;
    if (stick < 0)
        direction = kNoDirection;
    const AppFlashLayer* flash = AppLayers::Get().flash;
    app->GetRemapping().StartCapture(deviceType, button, analog, stick, direction,
                                     flash != nullptr ? flash->GetCurrentMovieName() : nullptr);
    return 0;
}

// RemapInput(input, physical input, direction = "kAXIS_DIR_INVALID"): binds at once, when the
// physical input may drive that kind of input, and publishes the whole working copy.
int RemapInput(lua_State* state)
{
    const int count = lua_gettop(state);
    GameApp* app = RemappingApp();
    AppInputLayer* input = InputLayer();
    if (count < 2 || count > 3 || app == nullptr || input == nullptr)
        return 0;
    const char* name = TextArg(state, 1);
    s32 physical = 0;
    if (!Input::ParsePhysicalInput(TextArg(state, 2), physical))
        return 0;
    BindingWords& working = app->GetRemapping().working;
    s32 value = -1;
    s32 direction = kNoDirection;
    bool written = false;
    if (ParseButton(name, value))
        written = input->IsBindingAllowed(physical, kNoDirection) && working.SetButton(value, physical);
    else if (ParseAnalog(name, value))
        written = input->IsBindingAllowed(physical, kNoDirection) && working.SetAnalog(value, physical);
    else if (ParseStick(name, value) && count == 3 && ParseDirection(TextArg(state, 3), direction))
        written = input->IsBindingAllowed(physical, direction) && working.SetStick(value, direction, physical);
    if (written)
        input->PublishBindings(working);
    return 0;
}

const ScriptFunctionEntry kRemapGameFunctions[] = {
    {"GetRemappableInputs", &GetRemappableInputs},
    {"InitRemapping", &InitRemapping},
    {"QuitRemapping", &QuitRemapping},
    {"IsStickInput", &IsStickInput},
    {"GetAssignedVGDeviceType", &GetAssignedVGDeviceType},
    {"StartRemappingInput", &StartRemappingInput},
    {"RemapInput", &RemapInput},
};
} // namespace

void GameApp::RegisterRemapScriptFunctions()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    AppendScriptFunctions(ScriptLibrary::Game, kRemapGameFunctions);
}
