/*
 * Answers questions about one local user by asking the platform service at the time of the call,
 * with a fallback answer when the needed interface is null. Update compares the device and
 * logged-on states with those it saw last and tells the owner of a change. Setting an achievement
 * or a statistic raises one shared flag, which the next Update turns into a single store call. The
 * device query is one static pointer shared by all profiles; the other state belongs to the single
 * profile.
 */
#include "net/platform/NetProfile.h"

#include "input/Input.h"
#include "net/platform/NetProfileCallbacks.h"
#include "net/transport/NetStartup.h"
#include "net/transport/NetValueTypes.h"
#include "platform/service/PlatformService.h"

#include <cstdio>
#include <limits>

namespace
{
// One local user on this platform; its index names its input slot.
constexpr u32 kLocalUserCount = 4;

// Indexes 0 to 3 reach the input layer; 4 and above count as not connected without asking it.
bool InputUserConnected(u32 userIndex)
{
    if (userIndex >= kLocalUserCount)
        return false;
    return Input::Get().IsSlotConnected(s32(userIndex));
}

NetProfile::UserConnectedQuery s_userConnected = &InputUserConnected;
} // namespace

// The profile's platform side: the statistics notification registered while it lives, the pending store and the
// last seen logged-on state.
class NetProfilePlatform
{
public:
    explicit NetProfilePlatform(NetProfileCallbacks* owner)
        : m_statsReceived(this, &NetProfilePlatform::OnStatsReceived), m_owner(owner)
    {
    }

    // Only this game's statistics concern the profile; they need nothing further here.
    void OnStatsReceived(const UserStatsReceived& data)
    {
        PlatformUtils* utils = PlatformService::Utils();
        // The game id is 64 bits wide, so comparing the low half alone is not enough. With app id
        // 10, the id 0x10000000A has a low half of 10 but a high half of 1, and is ignored.
        if (utils == nullptr || u32(data.gameId) != utils->GetAppID() || (data.gameId >> 32) != 0)
            return;
        ++m_statsReceivedCount;
    }

    PlatformCallback<NetProfilePlatform, UserStatsReceived> m_statsReceived;
    u32 m_statsReceivedCount = 0;
    bool m_storePending = false;
    bool m_loggedOn = false;
    NetProfileCallbacks* m_owner;
};

// The platform object is made first, so its statistics callback is in place before
// RequestCurrentStats asks for the data. Without a platform user the GUID keeps the value 0.
NetProfile::NetProfile(u32 userIndex, NetProfileCallbacks* owner, bool, const char*, const char*)
    : m_platform(new NetProfilePlatform(owner)), m_userIndex(userIndex), m_owner(owner),
      m_playerGUID(new NetPlayerGUID(0))
{
    PlatformUser* user = PlatformService::User();
    if (user != nullptr && user->BLoggedOn())
        if (PlatformUserStats* stats = PlatformService::UserStats())
            stats->RequestCurrentStats();
    if (user != nullptr)
        m_playerGUID->Set(user->GetUserID());
    // The starting point for Update's comparison: a user who is already logged on here is not
    // reported as a change on the first frame.
    m_platform->m_loggedOn = IsHostTypeAvailable(2);
}

NetProfile::~NetProfile()
{
    delete m_playerGUID;
    delete m_platform;
}

void NetProfile::SetUserConnectedQuery(UserConnectedQuery query)
{
    s_userConnected = query != nullptr ? query : &InputUserConnected;
}

void NetProfile::Update(float)
{
    UpdateDeviceState(false);
    if (m_platform->m_storePending)
    {
        if (PlatformUserStats* stats = PlatformService::UserStats())
            stats->StoreStats();
        // One store covers everything set since the last Update. The flag is lowered even when the
        // statistics interface is null.
        m_platform->m_storePending = false;
    }
    const bool loggedOn = IsHostTypeAvailable(2);
    if (loggedOn != m_platform->m_loggedOn)
    {
        if (m_owner != nullptr)
            m_owner->OnSignInChanged(false, false, true);
        m_platform->m_loggedOn = loggedOn;
    }
}

void NetProfile::UpdateDeviceState(bool silent)
{
    const u8 present = s_userConnected(m_userIndex) ? 1 : 0;
    // The stored state starts at 0, so a connected device makes the first call report it as
    // regained. A silent call before that records the device without telling the owner.
    if (present == m_devicePresent)
        return;
    // Recorded before the owner is told, so IsDevicePresent gives the new answer inside the
    // callback, and a silent change is not reported later.
    m_devicePresent = present;
    if (silent || m_owner == nullptr)
        return;
    if (present)
        m_owner->OnInputDevicesRegained();
    else
        m_owner->OnInputDevicesLost();
}

bool NetProfile::IsHostTypeAvailable(u32 hostType, u32) const
{
    // Types 0 and 1 work without the platform; higher ones need a user who is logged on at this
    // moment.
    if (hostType <= 1)
        return true;
    PlatformUser* user = PlatformService::User();
    return user != nullptr && user->BLoggedOn();
}

bool NetProfile::IsSignedInLocally() const
{
    return !PlatformService::IsRunning() || PlatformService::User() != nullptr;
}

bool NetProfile::InitRichPresence(const void*)
{
    PlatformFriends* friends = PlatformService::Friends();
    return friends != nullptr && friends->HasRichPresence();
}

bool NetProfile::SetPresenceText(const String& text)
{
    PlatformFriends* friends = PlatformService::Friends();
    return friends != nullptr && friends->SetRichPresenceText(text.CStr());
}

bool NetProfile::SetPresenceContext(int kind, int value)
{
    PlatformFriends* friends = PlatformService::Friends();
    return friends != nullptr && friends->SetRichPresenceContext(kind, value);
}

bool NetProfile::SetPresenceString(const Name& key, const char* text)
{
    PlatformFriends* friends = PlatformService::Friends();
    return friends != nullptr && friends->SetRichPresence(key.Text(), text);
}

void NetProfile::GetPersonaName(WString& out) const
{
    if (PlatformFriends* friends = PlatformService::Friends())
    {
        // Once the friends interface exists, the login name is not tried: a persona name that
        // fails to convert resets the text instead of falling back.
        out.Assign(nullptr);
        if (!out.AssignUtf8(friends->GetPersonaName()))
            out.Assign(nullptr);
        return;
    }
    WString login;
    if (NetGetLoginUserName(login))
        out = login;
}

void NetProfile::GetUserFolderName(String& out) const
{
    PlatformUser* user = PlatformService::User();
    if (user == nullptr)
    {
        out.Assign("");
        return;
    }
    // The longest signed 64-bit number takes 20 characters with its sign; the slash and the
    // terminator make 22, so nothing is cut off.
    char text[32];
    std::snprintf(text, sizeof(text), "%lld%s", static_cast<long long>(user->GetUserID()), "/");
    out.Assign(text);
}

u64 NetProfile::GetIdentity() const
{
    PlatformUser* user = PlatformService::User();
    return user != nullptr ? user->GetUserID() : 0;
}

bool NetProfile::GetAchievement(const Name& achievement) const
{
    PlatformUserStats* stats = PlatformService::UserStats();
    if (stats == nullptr)
        return false;
    bool achieved = false;
    // The call must succeed and the flag must be set, so a name the platform does not answer for
    // reads as not achieved.
    return stats->GetAchievement(achievement.Text(), &achieved) && achieved;
}

bool NetProfile::SetAchievement(const Name& achievement)
{
    PlatformUserStats* stats = PlatformService::UserStats();
    if (stats == nullptr || !stats->SetAchievement(achievement.Text()))
        return false;
    m_platform->m_storePending = true;
    return true;
}

namespace
{
Name AchievementIdName(s32 id)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", id);
    return Name::Intern(text);
}
} // namespace

bool NetProfile::GetAchievementById(s32 id) const
{
    // Tested first so that no name is interned when there is nobody to ask.
    return PlatformService::UserStats() != nullptr && GetAchievement(AchievementIdName(id));
}

bool NetProfile::SetAchievementById(s32 id)
{
    return PlatformService::UserStats() != nullptr && SetAchievement(AchievementIdName(id));
}

bool NetProfile::SetStat(const Name& statistic, int amount)
{
    PlatformUserStats* stats = PlatformService::UserStats();
    int value = 0;
    // The order matters: the amount is known to be at least 1 before it is subtracted, and the sum
    // is formed only once it is known to fit. With an amount of 5, a value of 2147483642 still
    // grows to 2147483647, while 2147483643 is refused and nothing is set.
    if (stats == nullptr || amount < 1 || !stats->GetStat(statistic.Text(), &value) ||
        value > std::numeric_limits<int>::max() - amount || !stats->SetStat(statistic.Text(), value + amount))
        return false;
    m_platform->m_storePending = true;
    return true;
}

bool NetProfile::IsStorePending() const { return m_platform->m_storePending; }

u32 NetProfile::GetStatsReceivedCount() const { return m_platform->m_statsReceivedCount; }
