/*
 * Turns the identifiers of system messages into line codes and texts, using one table resource
 * that is loaded on first use. Register makes the type and the identifier names known. Get then
 * finds the resource, keeps one acquisition of it and remembers the pointer, and GetLineCode and
 * GetText index the table through Get. Forget gives the acquisition back, after which the next Get
 * loads the table again. The remembered pointer is atomic so that readers skip the lock once it is
 * set, while a mutex covers loading and forgetting.
 */
#include "ui/localization/SystemLineCodes.h"

#include "core/Enum.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "ui/UiResources.h"
#include "ui/localization/LocalizationResources.h"

#include <atomic>
#include <mutex>

namespace
{
// Pairs an enumerator's spelling with its number, so that Register can add them all in one loop.
struct SystemLineCodeName
{
    // Points at a string literal, which lives as long as the program and is never freed.
    const char* name;
    s32 value;
};

// The values come from the enumerators themselves, so renumbering the enumeration needs no edit
// here. A new or renamed enumerator does: reflection knows only the names in this list. Register
// walks the list by its own length, so no separate count has to be kept.
const SystemLineCodeName kSystemLineCodeNames[] = {
    {"kLC_Title", kLC_Title},
    {"kLC_SaveSubtitle", kLC_SaveSubtitle},
    {"kLC_SaveDetail", kLC_SaveDetail},
    {"kLC_InviteView", kLC_InviteView},
    {"kLC_InviteSend", kLC_InviteSend},
    {"kLC_InviteTitle", kLC_InviteTitle},
    {"kLC_InvitePrivate", kLC_InvitePrivate},
    {"kLC_InviteParty", kLC_InviteParty},
    {"kLC_TitleController", kLC_TitleController},
    {"kLC_TitleSignOut", kLC_TitleSignOut},
    {"kLC_TitleSignIn", kLC_TitleSignIn},
    {"kLC_TitleDisconnect", kLC_TitleDisconnect},
    {"kLC_TitleWarning", kLC_TitleWarning},
    {"kLC_TitleError", kLC_TitleError},
    {"kLC_TitleConfirm", kLC_TitleConfirm},
    {"kLC_ControllerReconnect", kLC_ControllerReconnect},
    {"kLC_SignedOutProfile", kLC_SignedOutProfile},
    {"kLC_SignedOutXbox", kLC_SignedOutXbox},
    {"kLC_SignedOutPS3", kLC_SignedOutPS3},
    {"kLC_SignedOutPC", kLC_SignedOutPC},
    {"kLC_SignedIn", kLC_SignedIn},
    {"kLC_ProfileRestart", kLC_ProfileRestart},
    {"kLC_LinkDisconnectXbox", kLC_LinkDisconnectXbox},
    {"kLC_LinkDisconnectPS3", kLC_LinkDisconnectPS3},
    {"kLC_LinkDisconnectPC", kLC_LinkDisconnectPC},
    {"kLC_WarningOverwriteSave", kLC_WarningOverwriteSave},
    {"kLC_WarningNoSaveDeviceSelected", kLC_WarningNoSaveDeviceSelected},
    {"kLC_WarningSaveDeviceRemoved", kLC_WarningSaveDeviceRemoved},
    {"kLC_WarningTotalPeerDisconnect", kLC_WarningTotalPeerDisconnect},
    {"kLC_WarningIdleProfile", kLC_WarningIdleProfile},
    {"kLC_WarningBackToMenuLoseProgress", kLC_WarningBackToMenuLoseProgress},
    {"kLC_ErrorInternal", kLC_ErrorInternal},
    {"kLC_ErrorNetwork", kLC_ErrorNetwork},
    {"kLC_ErrorSignInXbox", kLC_ErrorSignInXbox},
    {"kLC_ErrorSignInPS3", kLC_ErrorSignInPS3},
    {"kLC_ErrorSignInPC", kLC_ErrorSignInPC},
    {"kLC_ErrorPermissionsXbox", kLC_ErrorPermissionsXbox},
    {"kLC_ErrorPermissionsPS3", kLC_ErrorPermissionsPS3},
    {"kLC_ErrorPermissionsPC", kLC_ErrorPermissionsPC},
    {"kLC_ErrorDisconnectXbox", kLC_ErrorDisconnectXbox},
    {"kLC_ErrorDisconnectPS3", kLC_ErrorDisconnectPS3},
    {"kLC_ErrorDisconnectPC", kLC_ErrorDisconnectPC},
    {"kLC_ErrorRemoteGame", kLC_ErrorRemoteGame},
    {"kLC_ErrorUnavailable", kLC_ErrorUnavailable},
    {"kLC_ErrorConnectHostLocal", kLC_ErrorConnectHostLocal},
    {"kLC_ErrorConnectHostRemote", kLC_ErrorConnectHostRemote},
    {"kLC_ErrorConnectPeerLocal", kLC_ErrorConnectPeerLocal},
    {"kLC_ErrorConnectPeerRemote", kLC_ErrorConnectPeerRemote},
    {"kLC_ErrorMigrateLocalStrict", kLC_ErrorMigrateLocalStrict},
    {"kLC_ErrorMigrateRemoteStrict", kLC_ErrorMigrateRemoteStrict},
    {"kLC_ErrorLocalStrict", kLC_ErrorLocalStrict},
    {"kLC_ErrorRemoveStrict", kLC_ErrorRemoveStrict},
    {"kLC_ErrorLatency", kLC_ErrorLatency},
    {"kLC_ErrorStarted", kLC_ErrorStarted},
    {"kLC_ErrorGameFull", kLC_ErrorGameFull},
    {"kLC_ErrorNetworkFull", kLC_ErrorNetworkFull},
    {"kLC_ErrorMigrationXbox", kLC_ErrorMigrationXbox},
    {"kLC_ErrorMigrationPS3", kLC_ErrorMigrationPS3},
    {"kLC_ErrorMigrationPC", kLC_ErrorMigrationPC},
    {"kLC_ErrorArbitration", kLC_ErrorArbitration},
    {"kLC_ErrorKicked", kLC_ErrorKicked},
    {"kLC_ErrorNetworkDropped", kLC_ErrorNetworkDropped},
    {"kLC_ErrorClosing", kLC_ErrorClosing},
    {"kLC_ErrorUnknown", kLC_ErrorUnknown},
    {"kLC_ErrorSaveDataRead", kLC_ErrorSaveDataRead},
    {"kLC_ErrorSaveDataCorrupt", kLC_ErrorSaveDataCorrupt},
    {"kLC_ErrorSaveDataOwner", kLC_ErrorSaveDataOwner},
    {"kLC_ErrorSaveDeviceNotFound", kLC_ErrorSaveDeviceNotFound},
    {"kLC_ErrorSaveDataNotFound", kLC_ErrorSaveDataNotFound},
    {"kLC_ErrorSaveDataAccess", kLC_ErrorSaveDataAccess},
    {"kLC_ErrorSaveDeviceRemoved", kLC_ErrorSaveDeviceRemoved},
    {"kLC_ErrorSaveNoFreeSpace", kLC_ErrorSaveNoFreeSpace},
    {"kLC_ErrorSaveNoFreeSpacePS", kLC_ErrorSaveNoFreeSpacePS},
    {"kLC_ErrorSaveCorruptDelete", kLC_ErrorSaveCorruptDelete},
    {"kLC_ErrorSaveIncompatible", kLC_ErrorSaveIncompatible},
    {"kLC_ErrorSaveNotRead", kLC_ErrorSaveNotRead},
    {"kLC_ErrorSaveDataOwnerWrite", kLC_ErrorSaveDataOwnerWrite},
    {"kLC_NamelessPlayer", kLC_NamelessPlayer},
    {"kLC_NamelessAI", kLC_NamelessAI},
    {"kLC_WaitNotice", kLC_WaitNotice},
    {"kLC_DisconnectedNotice", kLC_DisconnectedNotice},
    {"kLC_QuitNotice", kLC_QuitNotice},
    {"kLC_SaveNotice", kLC_SaveNotice},
    {"kLC_AutoSaveNotice", kLC_AutoSaveNotice},
    {"kLC_InstallingTrophies", kLC_InstallingTrophies},
    {"kLC_PromptSaveDataOwnerWrite", kLC_PromptSaveDataOwnerWrite},
    {"kLC_PromptSaveCorruptDelete", kLC_PromptSaveCorruptDelete},
    {"kLC_UI_360_ResumeGame", kLC_UI_360_ResumeGame},
    {"kLC_UI_360_HelpAndOptions", kLC_UI_360_HelpAndOptions},
    {"kLC_UI_360_Achievements", kLC_UI_360_Achievements},
    {"kLC_UI_360_MainMenu", kLC_UI_360_MainMenu},
    {"kLC_UI_PS3_ResumeGame", kLC_UI_PS3_ResumeGame},
    {"kLC_UI_PS3_HelpAndOptions", kLC_UI_PS3_HelpAndOptions},
    {"kLC_UI_PS3_MainMenu", kLC_UI_PS3_MainMenu},
    {"kLC_UI_HowToPlay", kLC_UI_HowToPlay},
    {"kLC_UI_Controls", kLC_UI_Controls},
    {"kLC_UI_Settings", kLC_UI_Settings},
    {"kLC_UI_Audio", kLC_UI_Audio},
    {"kLC_UI_Controller", kLC_UI_Controller},
    {"kLC_UI_Visuals", kLC_UI_Visuals},
    {"kLC_UI_Back", kLC_UI_Back},
    {"kLC_UI_OK", kLC_UI_OK},
    {"kLC_UI_Cancel", kLC_UI_Cancel},
    {"kLC_UI_Controls_LB", kLC_UI_Controls_LB},
    {"kLC_UI_Controls_RB", kLC_UI_Controls_RB},
    {"kLC_UI_Controls_LT", kLC_UI_Controls_LT},
    {"kLC_UI_Controls_RT", kLC_UI_Controls_RT},
    {"kLC_UI_Controls_X", kLC_UI_Controls_X},
    {"kLC_UI_Controls_Y", kLC_UI_Controls_Y},
    {"kLC_UI_Controls_A", kLC_UI_Controls_A},
    {"kLC_UI_Controls_B", kLC_UI_Controls_B},
    {"kLC_UI_Controls_START", kLC_UI_Controls_START},
    {"kLC_UI_Controls_BACK", kLC_UI_Controls_BACK},
    {"kLC_UI_Controls_LS", kLC_UI_Controls_LS},
    {"kLC_UI_Controls_RS", kLC_UI_Controls_RS},
    {"kLC_UI_Controls_DPAD_NORTH", kLC_UI_Controls_DPAD_NORTH},
    {"kLC_UI_Controls_DPAD_SOUTH", kLC_UI_Controls_DPAD_SOUTH},
    {"kLC_UI_Controls_DPAD_EAST", kLC_UI_Controls_DPAD_EAST},
    {"kLC_UI_Controls_DPAD_WEST", kLC_UI_Controls_DPAD_WEST},
    {"kLC_UI_Settings_Audio_Music", kLC_UI_Settings_Audio_Music},
    {"kLC_UI_Settings_Audio_SFX", kLC_UI_Settings_Audio_SFX},
    {"kLC_UI_Settings_Horizontal_Sensitivity", kLC_UI_Settings_Horizontal_Sensitivity},
    {"kLC_UI_Settings_Vertical_Sensitivity", kLC_UI_Settings_Vertical_Sensitivity},
    {"kLC_UI_Settings_Invert_Camera_Vertical", kLC_UI_Settings_Invert_Camera_Vertical},
    {"kLC_UI_Settings_Invert_Camera_Horizontal", kLC_UI_Settings_Invert_Camera_Horizontal},
    {"kLC_UI_Settings_Brightness", kLC_UI_Settings_Brightness},
    {"kLC_UI_Credits", kLC_UI_Credits},
};

// The descriptor below holds a pointer to this manager, so it needs static storage too.
RsObjectManager<SystemLineCodes> s_systemCodesManager(MemoryTag::Localization);
// The flag word is 0 here, where the string table type has 0x100, so this type does not ask to be
// unloaded once nothing holds it.
RsTypeDescriptor s_systemCodesType = {"SystemLineCodes",
                                      "SysCd",
                                      "IDs for linecodes used to display system messages",
                                      u32(sizeof(SystemLineCodes)),
                                      0,
                                      0,
                                      0,
                                      0,
                                      &s_systemCodesManager};

// Held through the whole load, so that two first callers cannot both acquire the table. Forget
// releases just once, and a second acquisition would stay behind.
std::mutex s_systemCodesLock;
// The handle that Get acquired, kept because Forget has to release that same one. It is kNone
// while no table is remembered, and is used only under the lock.
u32 s_systemCodesHandle = RsHandle::kNone;
// Null until a load succeeds. It is written only under the lock but may be read without it.
std::atomic<const SystemLineCodes*> s_systemCodes{nullptr};
} // namespace

SystemLineCodes::SystemLineCodes() = default;

void SystemLineCodes::DeclareAttributes(AttributeArray& list)
{
    // The identifiers are the indices of this array. The type id links them to the names added in
    // Register, and kLC_Count must match the number of elements in IDMapping.
    list.Add(new ArrayAttribute<LineCode>("IDMapping", false, QUILL_MEMBER_POSITION(SystemLineCodes, IDMapping),
                                          kLC_Count, &typeid(SystemLineCodeIDs)));
}
QUILL_RTTI_DEFINE(SystemLineCodes, RTTIObject, MemoryTag::Localization, RTTICreate<SystemLineCodes>,
                  &SystemLineCodes::DeclareAttributes, nullptr)

void SystemLineCodes::Register()
{
    static std::atomic<bool> s_registered{false};
    // A later call returns here, so the names are added to the enumeration a single time.
    if (s_registered.exchange(true))
        return;
    // The names go in before the type is registered, so they are in place by the time a table can
    // be read through that registration.
    for (const SystemLineCodeName& entry : kSystemLineCodeNames)
        Enum::AddValue(typeid(SystemLineCodeIDs), entry.name, entry.value);
    (void)StaticType();
    UiResources::RegisterType(s_systemCodesType, &SystemLineCodes::GetAttributes, &RsWriteObject<SystemLineCodes>,
                              &RsReadObject<SystemLineCodes>);
}

// Returns the one remembered table, or null when the resource cannot be acquired. A failure is not
// remembered: each later call takes the lock and tries again, so a table that becomes available
// afterwards is still found.
const SystemLineCodes* SystemLineCodes::Get()
{
    // Pairs with the release store below: a thread that sees the pointer also sees everything
    // written before it was published. Once the table is known, calls end here without locking.
    if (const SystemLineCodes* known = s_systemCodes.load(std::memory_order_acquire))
        return known;
    std::lock_guard guard(s_systemCodesLock);
    // Another thread may have finished the load while this one waited, so the pointer is read
    // again. Relaxed order is enough, since the mutex already orders this read after that thread's
    // store.
    if (const SystemLineCodes* known = s_systemCodes.load(std::memory_order_relaxed))
        return known;
    const u32 handle = UiResources::Lookup("StringTable/System", ClassName());
    // The cast has no run-time check and relies on the class name given to Acquire. The handle is
    // not tested either; success is judged by the returned pointer alone.
    auto* table = static_cast<const SystemLineCodes*>(UiResources::Acquire(handle, ClassName()));
    if (table != nullptr)
    {
        s_systemCodesHandle = handle; // the acquisition is kept while the table is remembered
        // Stored only for a table that was acquired, so a pointer other than null always goes with
        // an acquisition that Forget has to release.
        s_systemCodes.store(table, std::memory_order_release);
    }
    return table;
}

// Gives back the acquisition kept by Get. Without a loaded table, or on a second call, the
// exchange yields null and nothing is released. Callers must be done with pointers they got from
// Get, since this acquisition no longer holds the table.
void SystemLineCodes::Forget()
{
    std::lock_guard guard(s_systemCodesLock);
    // The pointer is cleared before the release, so that calls to Get arriving from then on wait
    // for the lock instead of receiving the old table.
    if (s_systemCodes.exchange(nullptr) != nullptr)
        UiResources::Release(s_systemCodesHandle, ClassName());
    // Reset only after the release, which still needs the handle.
    s_systemCodesHandle = RsHandle::kNone;
}

// A missing table and an identifier out of range both give a default LineCode, so the caller
// cannot tell the two apart.
LineCode SystemLineCodes::GetLineCode(s32 identifier)
{
    const SystemLineCodes* table = Get();
    // The unsigned comparison covers both ends of the range: -1 becomes 4294967295 and is refused
    // like kLC_Count itself, while 0 to kLC_Count - 1 pass. The table is tested first, so the
    // array is never indexed through null.
    if (table == nullptr || u32(identifier) >= u32(kLC_Count))
        return LineCode();
    return table->IDMapping[identifier];
}

// Makes the same checks as GetLineCode but answers a failure with a visible marker text instead of
// null, so ScriptGetSystemLineString can push the result without a test for these cases. The
// marker is a literal, and the caller must not free the result.
const char* SystemLineCodes::GetText(s32 identifier)
{
    const SystemLineCodes* table = Get();
    if (table == nullptr || u32(identifier) >= u32(kLC_Count))
        return "<missing system linecode>";
    return LineCode::GetText(table->IDMapping[identifier]);
}
