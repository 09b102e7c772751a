#pragma once

#include "core/LineCode.h"
#include "reflection/RTTIObject.h"

// Fixed identifiers of the system messages; values without a name have no identifier.
enum SystemLineCodeIDs : s32
{
    kLC_Title = 0,
    kLC_SaveSubtitle = 1,
    kLC_SaveDetail = 2,
    kLC_InviteView = 4,
    kLC_InviteSend = 5,
    kLC_InviteTitle = 6,
    kLC_InvitePrivate = 7,
    kLC_InviteParty = 8,
    kLC_TitleController = 9,
    kLC_TitleSignOut = 10,
    kLC_TitleSignIn = 11,
    kLC_TitleDisconnect = 12,
    kLC_TitleWarning = 13,
    kLC_TitleError = 14,
    kLC_TitleConfirm = 15,
    kLC_ControllerReconnect = 16,
    kLC_SignedOutProfile = 17,
    kLC_SignedOutXbox = 18,
    kLC_SignedOutPS3 = 19,
    kLC_SignedOutPC = 20,
    kLC_SignedIn = 21,
    kLC_ProfileRestart = 22,
    kLC_LinkDisconnectXbox = 23,
    kLC_LinkDisconnectPS3 = 24,
    kLC_LinkDisconnectPC = 25,
    kLC_WarningOverwriteSave = 26,
    kLC_WarningNoSaveDeviceSelected = 27,
    kLC_WarningSaveDeviceRemoved = 28,
    kLC_WarningTotalPeerDisconnect = 29,
    kLC_WarningIdleProfile = 30,
    kLC_WarningBackToMenuLoseProgress = 31,
    kLC_ErrorInternal = 32,
    kLC_ErrorNetwork = 33,
    kLC_ErrorSignInXbox = 34,
    kLC_ErrorSignInPS3 = 35,
    kLC_ErrorSignInPC = 36,
    kLC_ErrorPermissionsXbox = 37,
    kLC_ErrorPermissionsPS3 = 38,
    kLC_ErrorPermissionsPC = 39,
    kLC_ErrorDisconnectXbox = 40,
    kLC_ErrorDisconnectPS3 = 41,
    kLC_ErrorDisconnectPC = 42,
    kLC_ErrorRemoteGame = 43,
    kLC_ErrorUnavailable = 44,
    kLC_ErrorConnectHostLocal = 45,
    kLC_ErrorConnectHostRemote = 46,
    kLC_ErrorConnectPeerLocal = 47,
    kLC_ErrorConnectPeerRemote = 48,
    kLC_ErrorMigrateLocalStrict = 49,
    kLC_ErrorMigrateRemoteStrict = 50,
    kLC_ErrorLocalStrict = 51,
    kLC_ErrorRemoveStrict = 52,
    kLC_ErrorLatency = 53,
    kLC_ErrorStarted = 54,
    kLC_ErrorGameFull = 55,
    kLC_ErrorNetworkFull = 56,
    kLC_ErrorMigrationXbox = 57,
    kLC_ErrorMigrationPS3 = 58,
    kLC_ErrorMigrationPC = 59,
    kLC_ErrorArbitration = 60,
    kLC_ErrorKicked = 61,
    kLC_ErrorNetworkDropped = 62,
    kLC_ErrorClosing = 63,
    kLC_ErrorUnknown = 65,
    kLC_ErrorSaveDataRead = 66,
    kLC_ErrorSaveDataCorrupt = 67,
    kLC_ErrorSaveDataOwner = 68,
    kLC_ErrorSaveDeviceNotFound = 69,
    kLC_ErrorSaveDataNotFound = 70,
    kLC_ErrorSaveDataAccess = 71,
    kLC_ErrorSaveDeviceRemoved = 72,
    kLC_ErrorSaveNoFreeSpace = 73,
    kLC_ErrorSaveNoFreeSpacePS = 74,
    kLC_ErrorSaveCorruptDelete = 75,
    kLC_ErrorSaveIncompatible = 76,
    kLC_ErrorSaveNotRead = 77,
    kLC_ErrorSaveDataOwnerWrite = 78,
    kLC_NamelessPlayer = 79,
    kLC_NamelessAI = 80,
    kLC_WaitNotice = 81,
    kLC_DisconnectedNotice = 82,
    kLC_QuitNotice = 83,
    kLC_SaveNotice = 84,
    kLC_AutoSaveNotice = 85,
    kLC_InstallingTrophies = 86,
    kLC_PromptSaveDataOwnerWrite = 87,
    kLC_PromptSaveCorruptDelete = 88,
    kLC_UI_360_ResumeGame = 89,
    kLC_UI_360_HelpAndOptions = 90,
    kLC_UI_360_Achievements = 91,
    kLC_UI_360_MainMenu = 92,
    kLC_UI_PS3_ResumeGame = 94,
    kLC_UI_PS3_HelpAndOptions = 95,
    kLC_UI_PS3_MainMenu = 96,
    kLC_UI_HowToPlay = 98,
    kLC_UI_Controls = 99,
    kLC_UI_Settings = 100,
    kLC_UI_Audio = 101,
    kLC_UI_Controller = 102,
    kLC_UI_Visuals = 103,
    kLC_UI_Back = 104,
    kLC_UI_OK = 105,
    kLC_UI_Cancel = 106,
    kLC_UI_Controls_LB = 107,
    kLC_UI_Controls_RB = 108,
    kLC_UI_Controls_LT = 109,
    kLC_UI_Controls_RT = 110,
    kLC_UI_Controls_X = 111,
    kLC_UI_Controls_Y = 112,
    kLC_UI_Controls_A = 113,
    kLC_UI_Controls_B = 114,
    kLC_UI_Controls_START = 115,
    kLC_UI_Controls_BACK = 116,
    kLC_UI_Controls_LS = 117,
    kLC_UI_Controls_RS = 118,
    kLC_UI_Controls_DPAD_NORTH = 119,
    kLC_UI_Controls_DPAD_SOUTH = 120,
    kLC_UI_Controls_DPAD_EAST = 121,
    kLC_UI_Controls_DPAD_WEST = 122,
    kLC_UI_Settings_Audio_Music = 123,
    kLC_UI_Settings_Audio_SFX = 124,
    kLC_UI_Settings_Horizontal_Sensitivity = 125,
    kLC_UI_Settings_Vertical_Sensitivity = 126,
    kLC_UI_Settings_Invert_Camera_Vertical = 127,
    kLC_UI_Settings_Invert_Camera_Horizontal = 128,
    kLC_UI_Settings_Brightness = 129,
    kLC_UI_Credits = 130,
    kLC_Count = 131,
};

// The line codes of the system messages ("SysCd"), read from "StringTable/System": entry i is
// the line of identifier i, -1 for none.
class SystemLineCodes final : public RTTIObject
{
    QUILL_RTTI(SystemLineCodes)
public:
    SystemLineCodes();

    LineCode IDMapping[kLC_Count];

    // The table, looked up and loaded on the first call that finds it and remembered; null while
    // it does not resolve (each call tries again).
    static const SystemLineCodes* Get();
    // "<missing system linecode>" without a table or outside 0..130; otherwise the mapped
    // line's text.
    static const char* GetText(s32 identifier);
    // The mapped line code, -1 without a table or outside 0..130.
    static LineCode GetLineCode(s32 identifier);

    // Registers the identifier names, the class and the resource type once.
    static void Register();
    // Forgets the remembered table (shut-down; tests), releasing it.
    static void Forget();

    static void DeclareAttributes(AttributeArray& list);
};
