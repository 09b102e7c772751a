#include "input/InputIds.h"

#include "core/Enum.h"

#include <lua.h>

#include <cstring>
#include <iterator>
#include <typeinfo>

namespace
{
struct IdName
{
    s32 value;
    const char* name;
};

const IdName kPhysicalInputNames[] = {
    {0, "kINPUT_None"},
    {1, "kINPUT_KeyEscape"},
    {2, "kINPUT_Key1"},
    {3, "kINPUT_Key2"},
    {4, "kINPUT_Key3"},
    {5, "kINPUT_Key4"},
    {6, "kINPUT_Key5"},
    {7, "kINPUT_Key6"},
    {8, "kINPUT_Key7"},
    {9, "kINPUT_Key8"},
    {10, "kINPUT_Key9"},
    {11, "kINPUT_Key0"},
    {12, "kINPUT_KeyMinus"},
    {13, "kINPUT_KeyEquals"},
    {14, "kINPUT_KeyBack"},
    {15, "kINPUT_KeyTab"},
    {16, "kINPUT_KeyQ"},
    {17, "kINPUT_KeyW"},
    {18, "kINPUT_KeyE"},
    {19, "kINPUT_KeyR"},
    {20, "kINPUT_KeyT"},
    {21, "kINPUT_KeyY"},
    {22, "kINPUT_KeyU"},
    {23, "kINPUT_KeyI"},
    {24, "kINPUT_KeyO"},
    {25, "kINPUT_KeyP"},
    {26, "kINPUT_KeyLBracket"},
    {27, "kINPUT_KeyRBracket"},
    {28, "kINPUT_KeyReturn"},
    {29, "kINPUT_KeyLControl"},
    {30, "kINPUT_KeyA"},
    {31, "kINPUT_KeyS"},
    {32, "kINPUT_KeyD"},
    {33, "kINPUT_KeyF"},
    {34, "kINPUT_KeyG"},
    {35, "kINPUT_KeyH"},
    {36, "kINPUT_KeyJ"},
    {37, "kINPUT_KeyK"},
    {38, "kINPUT_KeyL"},
    {39, "kINPUT_KeySemicolon"},
    {40, "kINPUT_KeyApostrophe"},
    {41, "kINPUT_KeyGrave"},
    {42, "kINPUT_KeyLShift"},
    {43, "kINPUT_KeyBackslash"},
    {44, "kINPUT_KeyZ"},
    {45, "kINPUT_KeyX"},
    {46, "kINPUT_KeyC"},
    {47, "kINPUT_KeyV"},
    {48, "kINPUT_KeyB"},
    {49, "kINPUT_KeyN"},
    {50, "kINPUT_KeyM"},
    {51, "kINPUT_KeyComma"},
    {52, "kINPUT_KeyPeriod"},
    {53, "kINPUT_KeySlash"},
    {54, "kINPUT_KeyRShift"},
    {55, "kINPUT_KeyMultiply"},
    {56, "kINPUT_KeyLMenu"},
    {57, "kINPUT_KeySpace"},
    {58, "kINPUT_KeyCapital"},
    {59, "kINPUT_KeyF1"},
    {60, "kINPUT_KeyF2"},
    {61, "kINPUT_KeyF3"},
    {62, "kINPUT_KeyF4"},
    {63, "kINPUT_KeyF5"},
    {64, "kINPUT_KeyF6"},
    {65, "kINPUT_KeyF7"},
    {66, "kINPUT_KeyF8"},
    {67, "kINPUT_KeyF9"},
    {68, "kINPUT_KeyF10"},
    {69, "kINPUT_KeyNumLock"},
    {70, "kINPUT_KeyScroll"},
    {71, "kINPUT_KeyNumpad7"},
    {72, "kINPUT_KeyNumpad8"},
    {73, "kINPUT_KeyNumpad9"},
    {74, "kINPUT_KeySubtract"},
    {75, "kINPUT_KeyNumpad4"},
    {76, "kINPUT_KeyNumpad5"},
    {77, "kINPUT_KeyNumpad6"},
    {78, "kINPUT_KeyAdd"},
    {79, "kINPUT_KeyNumpad1"},
    {80, "kINPUT_KeyNumpad2"},
    {81, "kINPUT_KeyNumpad3"},
    {82, "kINPUT_KeyNumpad0"},
    {83, "kINPUT_KeyDecimal"},
    {86, "kINPUT_KeyOEM_102"},
    {87, "kINPUT_KeyF11"},
    {88, "kINPUT_KeyF12"},
    {100, "kINPUT_KeyF13"},
    {101, "kINPUT_KeyF14"},
    {102, "kINPUT_KeyF15"},
    {112, "kINPUT_KeyKana"},
    {115, "kINPUT_KeyABNT_C1"},
    {121, "kINPUT_KeyConvert"},
    {123, "kINPUT_KeyNoConvert"},
    {125, "kINPUT_KeyYen"},
    {126, "kINPUT_KeyABNT_C2"},
    {141, "kINPUT_KeyNumpadEquals"},
    {144, "kINPUT_KeyPrevTrack"},
    {145, "kINPUT_KeyAt"},
    {146, "kINPUT_KeyColon"},
    {147, "kINPUT_KeyUnderline"},
    {148, "kINPUT_KeyKanji"},
    {149, "kINPUT_KeyStop"},
    {150, "kINPUT_KeyAx"},
    {151, "kINPUT_KeyUnlabeled"},
    {153, "kINPUT_KeyNextTrack"},
    {156, "kINPUT_KeyNumpadEnter"},
    {157, "kINPUT_KeyRControl"},
    {160, "kINPUT_KeyMute"},
    {161, "kINPUT_KeyCalculator"},
    {162, "kINPUT_KeyPlayPause"},
    {164, "kINPUT_KeyMediaStop"},
    {174, "kINPUT_KeyVolumeDown"},
    {176, "kINPUT_KeyVolumeUp"},
    {178, "kINPUT_KeyWebHome"},
    {179, "kINPUT_KeyNumpadComma"},
    {181, "kINPUT_KeyDivide"},
    {183, "kINPUT_KeySysRQ"},
    {184, "kINPUT_KeyRMenu"},
    {197, "kINPUT_KeyPause"},
    {199, "kINPUT_KeyHome"},
    {200, "kINPUT_KeyUp"},
    {201, "kINPUT_KeyPrior"},
    {203, "kINPUT_KeyLeft"},
    {205, "kINPUT_KeyRight"},
    {207, "kINPUT_KeyEnd"},
    {208, "kINPUT_KeyDown"},
    {209, "kINPUT_KeyNext"},
    {210, "kINPUT_KeyInsert"},
    {211, "kINPUT_KeyDelete"},
    {219, "kINPUT_KeyLWin"},
    {220, "kINPUT_KeyRWin"},
    {221, "kINPUT_KeyApps"},
    {222, "kINPUT_KeyPower"},
    {223, "kINPUT_KeySleep"},
    {227, "kINPUT_KeyWake"},
    {229, "kINPUT_KeyWebsearch"},
    {230, "kINPUT_KeyWebFavorites"},
    {231, "kINPUT_KeyWebRefresh"},
    {232, "kINPUT_KeyWebStop"},
    {233, "kINPUT_KeyWebForward"},
    {234, "kINPUT_KeyWebBack"},
    {235, "kINPUT_KeyMyComputer"},
    {236, "kINPUT_KeyMail"},
    {237, "kINPUT_KeyMediaSelect"},
    {238, "kINPUT_MouseMove"},
    {239, "kINPUT_MouseHoriz"},
    {240, "kINPUT_MouseVert"},
    {241, "kINPUT_MouseButton0"},
    {242, "kINPUT_MouseButton1"},
    {243, "kINPUT_MouseButton2"},
    {244, "kINPUT_MouseButton3"},
    {245, "kINPUT_MouseButton4"},
    {246, "kINPUT_MouseWheelUp"},
    {247, "kINPUT_MouseWheelDown"},
    {248, "kINPUT_FingerMove"},
    {249, "kINPUT_Finger0"},
    {250, "kINPUT_Finger1"},
    {251, "kINPUT_Finger2"},
    {252, "kINPUT_Finger3"},
    {253, "kINPUT_Finger4"},
    {254, "kINPUT_Finger5"},
    {255, "kINPUT_Finger6"},
    {256, "kINPUT_Finger7"},
    {257, "kINPUT_Finger8"},
    {258, "kINPUT_Finger9"},
    {259, "kINPUT_GamepadLeftStick"},
    {260, "kINPUT_GamepadRightStick"},
    {261, "kINPUT_GamepadSlider"},
    {262, "kINPUT_GamepadLeftStickX"},
    {263, "kINPUT_GamepadLeftStickY"},
    {264, "kINPUT_GamepadLeftStickZ"},
    {265, "kINPUT_GamepadRightStickX"},
    {266, "kINPUT_GamepadRightStickY"},
    {267, "kINPUT_GamepadRightStickZ"},
    {268, "kINPUT_GamepadSlider0"},
    {269, "kINPUT_GamepadSlider1"},
    {270, "kINPUT_GamepadButton1"},
    {271, "kINPUT_GamepadButton2"},
    {272, "kINPUT_GamepadButton3"},
    {273, "kINPUT_GamepadButton4"},
    {274, "kINPUT_GamepadButton5"},
    {275, "kINPUT_GamepadButton6"},
    {276, "kINPUT_GamepadButton7"},
    {277, "kINPUT_GamepadButton8"},
    {278, "kINPUT_GamepadButton9"},
    {279, "kINPUT_GamepadButton10"},
    {280, "kINPUT_GamepadButton11"},
    {281, "kINPUT_GamepadButton12"},
    {282, "kINPUT_GamepadButton13"},
    {283, "kINPUT_GamepadButton14"},
    {284, "kINPUT_GamepadButton15"},
    {285, "kINPUT_GamepadButton16"},
    {286, "kINPUT_GamepadButton17"},
    {287, "kINPUT_GamepadButton18"},
    {288, "kINPUT_GamepadButton19"},
    {289, "kINPUT_GamepadButton20"},
    {290, "kINPUT_GamepadButton21"},
    {291, "kINPUT_GamepadButton22"},
    {292, "kINPUT_GamepadButton23"},
    {293, "kINPUT_GamepadButton24"},
    {294, "kINPUT_GamepadButton25"},
    {295, "kINPUT_GamepadButton26"},
    {296, "kINPUT_GamepadButton27"},
    {297, "kINPUT_GamepadButton28"},
    {298, "kINPUT_GamepadButton29"},
    {299, "kINPUT_GamepadButton30"},
    {300, "kINPUT_GamepadButton31"},
    {301, "kINPUT_GamepadButton32"},
    {302, "kINPUT_DPadUp"},
    {303, "kINPUT_DPadUpRight"},
    {304, "kINPUT_DPadRight"},
    {305, "kINPUT_DPadDownRight"},
    {306, "kINPUT_DPadDown"},
    {307, "kINPUT_DPadDownLeft"},
    {308, "kINPUT_DPadLeft"},
    {309, "kINPUT_DPadUpLeft"},
};

const IdName kDeviceTypeNames[] = {
    {0, "kDEVICE_Keyboard"},        {1, "kDEVICE_Mouse"},           {2, "kDEVICE_Gamepad"},
    {3, "kDEVICE_XInputKeyboard"},  {4, "kDEVICE_XInputGamepad"},   {5, "kDEVICE_DXKeyboard"},
    {6, "kDEVICE_DXMouse"},         {7, "kDEVICE_DXGamepad"},       {8, "kDEVICE_SDLKeyboard"},
    {9, "kDEVICE_SDLMouse"},        {10, "kDEVICE_SDLGamepad"},     {11, "kDEVICE_PS3Gamepad"},
    {12, "kDEVICE_PS3Keyboard"},    {13, "kDEVICE_XbdmMouse"},      {14, "kDEVICE_WiiUVPAD"},
    {15, "kDEVICE_WiiUWPAD"},       {16, "kDEVICE_SynergyMouse"},   {17, "kDEVICE_SynergyKeyboard"},
    {23, "kDEVICE_Num"},            {-1, "kDEVICE_Invalid"},
};

// The toggles are registered before the page buttons; only the values count.
const IdName kButtonInputNames[] = {
    {0, "kBI_UI_A"}, {1, "kBI_UI_B"}, {2, "kBI_UI_X"}, {3, "kBI_UI_Y"}, {4, "kBI_UI_Start"}, {5, "kBI_UI_Back"},
    {6, "kBI_UI_DPadUp"}, {7, "kBI_UI_DPadDown"}, {8, "kBI_UI_DPadLeft"}, {9, "kBI_UI_DPadRight"},
    {10, "kBI_UI_TriggerLeft"}, {11, "kBI_UI_TriggerRight"}, {12, "kBI_UI_ShoulderLeft"},
    {13, "kBI_UI_ShoulderRight"}, {14, "kBI_Accept"}, {15, "kBI_Cancel"}, {16, "kBI_Use"}, {17, "kBI_Pause"},
    {18, "kBI_Journal"}, {19, "kBI_Status"}, {20, "kBI_Map"}, {21, "kBI_Quests"}, {22, "kBI_Costumes"},
    {23, "kBI_CreepyTreats"}, {24, "kBI_Interact"}, {25, "kBI_PailBash"}, {26, "kBI_CostumePower"},
    {27, "kBI_ChangeCostume"}, {28, "kBI_Boost"}, {29, "kBI_TeamMemberAction1"}, {30, "kBI_TeamMemberAction2"},
    {31, "kBI_TeamMemberAction3"}, {32, "kBI_UI_ItemSlot1"}, {33, "kBI_UI_ItemSlot2"}, {34, "kBI_UI_ItemSlot3"},
    {35, "kBI_UI_ItemSlot4"}, {36, "kBI_UI_ItemSlot5"}, {37, "kBI_UI_ItemSlot6"}, {38, "kBI_UI_ItemSlot7"},
    {39, "kBI_UI_ItemSlot8"}, {40, "kBI_UI_ItemSlot9"}, {41, "kBI_UI_ItemSlot10"}, {42, "kBI_UI_ItemSlot11"},
    {43, "kBI_UI_ItemSlot12"}, {44, "kBI_UI_ItemSlot13"}, {45, "kBI_UI_ItemSlot14"}, {48, "kBI_ToggleUp"},
    {49, "kBI_ToggleDown"}, {50, "kBI_ToggleLeft"}, {51, "kBI_ToggleRight"}, {46, "kBI_NextPage"},
    {47, "kBI_PrevPage"},
};

const IdName kStickInputNames[] = {{0, "kSI_UI_Left"}, {1, "kSI_UI_Right"}, {2, "kSI_Move"}, {3, "kSI_Look"}};
const IdName kAnalogInputNames[] = {{0, "kAI_Dummy"}};
const IdName kAxisDirectionNames[] = {
    {0, "kAXIS_DIR_Up"}, {1, "kAXIS_DIR_Down"}, {2, "kAXIS_DIR_Left"}, {3, "kAXIS_DIR_Right"}, {4, "kAXIS_DIR_Num"},
};
const IdName kButtonIdNames[] = {
    {0, "BUTTON_StickLeft"},   {1, "BUTTON_StickRight"},     {2, "BUTTON_A"},          {3, "BUTTON_B"},
    {4, "BUTTON_X"},           {5, "BUTTON_Y"},              {6, "BUTTON_ShoulderLeft"}, {7, "BUTTON_ShoulderRight"},
    {8, "BUTTON_Start"},       {9, "BUTTON_Back"},           {10, "BUTTON_TriggerLeft"}, {11, "BUTTON_TriggerRight"},
    {12, "BUTTON_DPadUp"},     {13, "BUTTON_DPadRight"},     {14, "BUTTON_DPadDown"},  {15, "BUTTON_DPadLeft"},
    {-1, "BUTTON_Invalid"},
};
const IdName kStickIdNames[] = {{0, "STICK_Left"}, {1, "STICK_Right"}, {-1, "STICK_Invalid"}};
const IdName kStickAxisIdNames[] = {{0, "STICKAXIS_X"}, {1, "STICKAXIS_Y"}};

const IdName kVirtualKeyNames[] = {
    {1, "LeftMouseButton"},
    {2, "RightMouseButton"},
    {3, "ControlBreakProcessing"},
    {4, "MiddleMouseButton"},
    {5, "X1MouseButton"},
    {6, "X2MouseButton"},
    {8, "Back"},
    {9, "Tab"},
    {12, "Clear"},
    {13, "Return"},
    {16, "Shift"},
    {17, "Control"},
    {18, "Alt"},
    {19, "Pause"},
    {20, "Capital"},
    {21, "IMEKanaMode"},
    {23, "IMEJunjaMode"},
    {24, "IMEFinalMode"},
    {25, "IMEKanjiMode"},
    {27, "Escape"},
    {28, "IMEConvert"},
    {29, "IMENonconvert"},
    {30, "IMEAccept"},
    {31, "IMEModeChange"},
    {32, "Space"},
    {33, "Prior"},
    {34, "Next"},
    {35, "End"},
    {36, "Home"},
    {37, "Left"},
    {38, "Up"},
    {39, "Right"},
    {40, "Down"},
    {41, "Select"},
    {42, "Print"},
    {43, "Execute"},
    {44, "PrintScreen"},
    {45, "Insert"},
    {46, "Delete"},
    {47, "Help"},
    {48, "0"},
    {49, "1"},
    {50, "2"},
    {51, "3"},
    {52, "4"},
    {53, "5"},
    {54, "6"},
    {55, "7"},
    {56, "8"},
    {57, "9"},
    {65, "A"},
    {66, "B"},
    {67, "C"},
    {68, "D"},
    {69, "E"},
    {70, "F"},
    {71, "G"},
    {72, "H"},
    {73, "I"},
    {74, "J"},
    {75, "K"},
    {76, "L"},
    {77, "M"},
    {78, "N"},
    {79, "O"},
    {80, "P"},
    {81, "Q"},
    {82, "R"},
    {83, "S"},
    {84, "T"},
    {85, "U"},
    {86, "V"},
    {87, "W"},
    {88, "X"},
    {89, "Y"},
    {90, "Z"},
    {91, "LWin"},
    {92, "RWin"},
    {93, "Applications"},
    {95, "Sleep"},
    {96, "Numpad0"},
    {97, "Numpad1"},
    {98, "Numpad2"},
    {99, "Numpad3"},
    {100, "Numpad4"},
    {101, "Numpad5"},
    {102, "Numpad6"},
    {103, "Numpad7"},
    {104, "Numpad8"},
    {105, "Numpad9"},
    {106, "Multiply"},
    {107, "Add"},
    {108, "Separator"},
    {109, "Subtract"},
    {110, "Decimal"},
    {111, "Divide"},
    {112, "F1"},
    {113, "F2"},
    {114, "F3"},
    {115, "F4"},
    {116, "F5"},
    {117, "F6"},
    {118, "F7"},
    {119, "F8"},
    {120, "F9"},
    {121, "F10"},
    {122, "F11"},
    {123, "F12"},
    {124, "F13"},
    {125, "F14"},
    {126, "F15"},
    {127, "F16"},
    {128, "F17"},
    {129, "F18"},
    {130, "F19"},
    {131, "F20"},
    {132, "F21"},
    {133, "F22"},
    {134, "F23"},
    {135, "F24"},
    {144, "NumLock"},
    {145, "ScrollLock"},
    {146, "Equals"},
    {160, "LShift"},
    {161, "RShift"},
    {162, "LControl"},
    {163, "RControl"},
    {164, "LAlt"},
    {165, "RAlt"},
    {166, "BrowserBack"},
    {167, "BrowserForward"},
    {168, "BrowserRefresh"},
    {169, "BrowserStop"},
    {170, "BrowserSearch"},
    {171, "BrowserFavorites"},
    {172, "BrowserHome"},
    {173, "VolumeMute"},
    {174, "VolumeDown"},
    {175, "VolumeUp"},
    {176, "MediaNextTrack"},
    {177, "MediaPrevTrack"},
    {178, "MediaStop"},
    {179, "MediaPlayPause"},
    {180, "LaunchMail"},
    {181, "LaunchMedia"},
    {182, "LaunchApp1"},
    {183, "LaunchApp2"},
    {187, "Plus"},
    {188, "Comma"},
    {189, "Minus"},
    {190, "Period"},
    {229, "IMEProcess"},
    {246, "Attn"},
    {247, "CrSel"},
    {248, "ExSel"},
    {249, "EraseEOF"},
    {250, "Play"},
    {251, "Zoom"},
    {253, "PA1"},
    {254, "Clear"},
};

const IdName kCharacterNames[] = {
    {' ', "Space"}, {'!', "ExclamationPoint"}, {'"', "Quote"}, {'#', "Pound"}, {'$', "Dollar"}, {'%', "Percent"},
    {'&', "Ampersand"}, {'\'', "Apostrophe"}, {'(', "LeftParenthesis"}, {')', "RightParenthesis"},
    {'*', "Asterisk"}, {'+', "Plus"}, {',', "Comma"}, {'-', "Minus"}, {'.', "Period"}, {'/', "Slash"},
    {':', "Colon"}, {';', "Semicolon"}, {'<', "LessThan"}, {'=', "Equals"}, {'>', "GreaterThan"},
    {'?', "QuestionMark"}, {'@', "At"}, {'[', "LBracket"}, {'\\', "Backslash"}, {']', "RBracket"},
    {'^', "Caret"}, {'_', "Underscore"}, {'`', "Grave"}, {'{', "LeftBrace"}, {'|', "Pipe"}, {'}', "RightBrace"},
    {167, "Section"}, {176, "Degree"}, {178, "Squared"}, {191, "InvertedQuestionMark"}, {223, "SharpS"},
    {224, "AGrave"}, {225, "AAcute"}, {226, "ACircumflex"}, {227, "ATilde"}, {228, "ADiaeresis"},
    {229, "ARing"}, {230, "AE"}, {231, "CCedilla"}, {232, "EGrave"}, {233, "EAcute"}, {234, "ECircumflex"},
    {235, "EDiaeresis"}, {236, "IGrave"}, {237, "IAcute"}, {238, "ICircumflex"}, {239, "IDiaeresis"},
    {240, "Eth"}, {241, "NTilde"}, {242, "OGrave"}, {243, "OAcute"}, {244, "OCircumflex"}, {245, "OTilde"},
    {246, "ODiaeresis"}, {248, "Minuscule"}, {249, "UGrave"}, {250, "UAcute"}, {251, "UCircumflex"},
    {252, "UDiaeresis"}, {253, "YAcute"}, {254, "Thorn"}, {255, "YDiaeresis"},
};

template <std::size_t N>
void AddTable(const std::type_info& type, const IdName (&table)[N])
{
    for (const IdName& row : table)
        Enum::AddValue(type, row.name, row.value);
}

template <std::size_t N>
const char* FindName(const IdName (&table)[N], s32 value)
{
    for (const IdName& row : table)
        if (row.value == value)
            return row.name;
    return nullptr;
}
} // namespace

void RegisterInputEnums()
{
    AddTable(typeid(PhysicalInputIds), kPhysicalInputNames);
    AddTable(typeid(InputDeviceTypes), kDeviceTypeNames);
    AddTable(typeid(ButtonInputs), kButtonInputNames);
    AddTable(typeid(StickInputs), kStickInputNames);
    AddTable(typeid(AnalogInputs), kAnalogInputNames);
    AddTable(typeid(AxisDirections), kAxisDirectionNames);
    AddTable(typeid(ButtonID), kButtonIdNames);
    AddTable(typeid(StickID), kStickIdNames);
    AddTable(typeid(StickAxisID), kStickAxisIdNames);
}

void RegisterInputScriptGlobals(lua_State* state)
{
    // The generic enumeration constants published every enumerator as a number; the touch ids
    // (no device of this system produces touch input) and the invalid button and stick are
    // taken back out.
    for (const IdName& row : kPhysicalInputNames)
    {
        if (row.value >= kINPUT_FingerMove && row.value <= kINPUT_Finger9)
            lua_pushnil(state);
        else
            lua_pushlightuserdata(state, reinterpret_cast<void*>(sptr(row.value)));
        lua_setglobal(state, row.name);
    }
    auto publishNumbers = [state](const IdName* rows, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
        {
            if (rows[i].value >= 0)
                lua_pushnumber(state, lua_Number(rows[i].value));
            else
                lua_pushnil(state);
            lua_setglobal(state, rows[i].name);
        }
    };
    publishNumbers(kButtonIdNames, std::size(kButtonIdNames));
    publishNumbers(kStickIdNames, std::size(kStickIdNames));
    publishNumbers(kStickAxisIdNames, std::size(kStickAxisIdNames));
}

const char* GetVirtualKeyName(u32 virtualKey)
{
    return FindName(kVirtualKeyNames, s32(virtualKey));
}

const char* GetKeyCharacterName(u32 character)
{
    return FindName(kCharacterNames, s32(character));
}
