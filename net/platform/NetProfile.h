#pragma once

#include "core/Name.h"
#include "core/String.h"
#include "core/Types.h"
#include "core/WString.h"

class NetPlayerGUID;
class NetProfileCallbacks;
class NetProfilePlatform;

// The platform view of one local player: which host types it may use, its name, identity and user folder, and
// its achievements. Without the platform service it may use local and LAN sessions only, is named by the login
// name and has no identity. Achievements set during a frame are stored to the platform once, at the start of the
// next Update. Party, statistics and system screens have fixed answers on this platform, and so has rich
// presence unless the service offers it. Main thread only.
class NetProfile
{
public:
    // The owner (borrowed, may be null) receives the notifications. The flag and the two texts are kept by other
    // platforms' profiles; this one ignores them.
    explicit NetProfile(u32 userIndex, NetProfileCallbacks* owner = nullptr, bool flag = false,
                        const char* text1 = nullptr, const char* text2 = nullptr);
    virtual ~NetProfile();
    NetProfile(const NetProfile&) = delete;
    NetProfile& operator=(const NetProfile&) = delete;

    // Once a frame: the device state, the pending achievement store and the logged-on state.
    void Update(float dt);
    // Records whether the user's input device is connected; unless silent, tells the owner of a change.
    void UpdateDeviceState(bool silent);

    bool IsHostTypeAvailable(u32 hostType, u32 unused = 0) const;
    // This machine's user is signed in locally, unless the platform service runs and has no user.
    bool IsSignedInLocally() const;
    // The platform's persona name, else the login name; the text is left untouched when neither exists.
    void GetPersonaName(WString& out) const;
    // The platform identity in decimal followed by "/", or the empty text without the platform's user.
    void GetUserFolderName(String& out) const;
    // The platform user's identity now, 0 without the platform service.
    u64 GetIdentity() const;
    // The identity when the profile was made.
    const NetPlayerGUID& GetPlayerGUID() const { return *m_playerGUID; }

    bool GetAchievement(const Name& achievement) const;
    bool SetAchievement(const Name& achievement);
    // The platform's name of a mapped achievement is its id in decimal: both ask the platform under that name,
    // so an achievement set by its id is seen as set by its id.
    bool GetAchievementById(s32 id) const;
    bool SetAchievementById(s32 id);
    // Grows the platform statistic by the amount (the caller passes the change, not the total); stored with the
    // achievements at the next Update. False without the platform's statistics, and for an amount below 1.
    bool SetStat(const Name& statistic, int amount);
    bool IsStorePending() const;
    // Statistics notifications of this game that reached the profile (others are ignored).
    u32 GetStatsReceivedCount() const;

    bool IsUserIndex(u32 userIndex) const { return userIndex == m_userIndex; }
    void SetUserIndex(u32 userIndex) { m_userIndex = userIndex; }
    u32 GetUserIndex() const { return m_userIndex; }
    bool IsDevicePresent() const { return m_devicePresent != 0; }

    // The fixed answers of this platform.
    void OnOverlayOpened(int) {}
    // Rich presence reaches the platform only when its service offers it: then the presence data is taken and
    // each call is passed on. Otherwise they keep this platform's answer, false, and nothing is sent.
    bool InitRichPresence(const void* presenceData);
    bool SetPresenceText(const String& text);
    bool SetPresenceContext(int kind, int value);
    bool SetPresenceString(const Name& key, const char* text);
    void SetPresenceState(int) {}
    bool InviteParty() { return false; }
    int GetPartySize() const { return 0; }
    void ShowHelp() {}
    bool ShowParty() { return false; }
    bool ShowPlayerCard(const NetPlayerGUID&) { return false; }
    bool RefreshSettings() { return false; }
    bool IsPlayPermitted(int) const { return true; }
    void ViewInvites() {}
    bool IsUserAccepted(u32) const { return true; }
    // The guest query: saves run only while it answers false.
    bool AlwaysFalse() const { return false; }
    void SetAloneInSession(bool) {}
    static bool IsUserAllowed(const void*) { return true; }
    static bool IsSystemUIShowing() { return false; }
    static void ShowSignInUI(int, u32) {}
    static bool IsUserSignedIn(u32, int) { return true; }

    // Whether an input device of the local user is connected. The default asks the input layer for the slot of
    // the user's index; tests install their own (null restores the default).
    using UserConnectedQuery = bool (*)(u32 userIndex);
    static void SetUserConnectedQuery(UserConnectedQuery query);

private:
    NetProfilePlatform* m_platform;
    u8 m_devicePresent = 0;
    u32 m_userIndex;
    NetProfileCallbacks* m_owner;
    NetPlayerGUID* m_playerGUID;
};
