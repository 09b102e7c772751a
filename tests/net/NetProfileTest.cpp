/*
 * Exercises the per-user platform profile, first without the platform service and then with it,
 * and the game profile that sits on top of it. The fixture replaces the device query with a fake
 * driven by one flag, and starts the service only for tests that ask for it. Effects are observed
 * in two ways: notifications are recorded as text lines by an owner object, and requests to the
 * platform are counted in the service's call log. Changes made from outside are noticed when the
 * profile is updated, so tests change a state, call Update, then look.
 */
#include "net/platform/NetProfile.h"

#include "net/game/GameProfile.h"

#include "net/platform/NetProfileCallbacks.h"
#include "net/transport/NetStartup.h"
#include "net/transport/NetValueTypes.h"
#include "platform/service/PlatformService.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr u64 kUserId = 76561000000007001ull;

// Records each notification as a line.
struct RecordingOwner final : NetProfileCallbacks
{
    void OnSignInChanged(bool ignored, bool signedOut, bool flag) override
    {
        // Each bool prints as 0 or 1, so a call with false, false, true is recorded as "signin
        // 001".
        calls.push_back("signin " + std::to_string(ignored) + std::to_string(signedOut) + std::to_string(flag));
    }
    void OnInputDevicesLost() override { calls.push_back("lost"); }
    void OnInputDevicesRegained() override { calls.push_back("restored"); }

    std::vector<std::string> calls;
};

// Lives at file scope because the query is installed as a plain function pointer, which cannot
// carry state. SetUp clears it for each test.
bool s_connected = false;
// Only user 0 can ever have a device; any other index reads as disconnected whatever the flag
// says.
bool FakeConnected(u32 userIndex) { return userIndex == 0 && s_connected; }

// Counts lines equal to the whole text, arguments included: "SetAchievement 12" does not match a
// bare "SetAchievement".
size_t CountCalls(const std::string& line)
{
    const std::vector<std::string> log = PlatformService::GetCallLog();
    return size_t(std::count(log.begin(), log.end(), line));
}

class NetProfileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_connected = false;
        NetProfile::SetUserConnectedQuery(&FakeConnected);
    }
    void TearDown() override
    {
        // The query, the accessor and the logged-on state are shared by the whole process, so they
        // are put back here even when a test stops early at a failed ASSERT.
        NetProfile::SetUserConnectedQuery(nullptr);
        PlatformService::SetAccessorNull(PlatformService::Accessor::UserStats, false);
        PlatformService::SetLoggedOn(true);
        if (m_started)
            NetShutdown();
    }

    // A failed ASSERT here returns from this helper only, and the calling test runs on. m_started
    // is set after startup succeeds, so TearDown never shuts down a network that did not start.
    void StartService()
    {
        PlatformServiceSettings settings;
        settings.rendezvousFolder = m_folder.Path();
        settings.userId = kUserId;
        NetSetPlatformServiceSettings(settings);
        NetSetPlatformServiceEnabled(true);
        ASSERT_EQ(NetStartup(), 0);
        m_started = true;
        // Drops what startup itself logged, so that the counts in the tests begin at zero.
        PlatformService::ClearCallLog();
    }

    TempFolder m_folder;
    bool m_started = false;
};

TEST_F(NetProfileTest, WithoutThePlatformOnlyLocalHostTypesAndTheLoginName)
{
    NetProfile profile(0);
    // Types 0 and 1 are available, 2 to 7 are not.
    for (u32 type = 0; type < 8; ++type)
        EXPECT_EQ(profile.IsHostTypeAvailable(type), type <= 1) << type;

    WString persona;
    profile.GetPersonaName(persona);
    WString login;
    // The login name may be unobtainable on the machine; the comparison is then skipped.
    if (NetGetLoginUserName(login))
    {
        EXPECT_TRUE(persona == login);
    }

    // Starts non-empty to prove that the call clears its output instead of leaving it alone.
    String folder("stale");
    profile.GetUserFolderName(folder);
    EXPECT_STREQ(folder.CStr(), "");
    EXPECT_EQ(profile.GetIdentity(), 0u);
    EXPECT_TRUE(profile.GetPlayerGUID().IsEmpty());
    EXPECT_FALSE(profile.SetAchievement(Name::Intern("FirstBlood")));
    EXPECT_FALSE(profile.SetAchievementById(3));
    EXPECT_FALSE(profile.GetAchievement(Name::Intern("FirstBlood")));
    EXPECT_FALSE(profile.GetAchievementById(3));
    EXPECT_FALSE(profile.SetStat(Name::Intern("Bashes"), 1));
    EXPECT_FALSE(profile.IsStorePending());
}

TEST_F(NetProfileTest, IdentityFolderAndThisGamesStatistics)
{
    StartService();
    NetProfile profile(0);
    EXPECT_EQ(profile.GetPlayerGUID().Get(), kUserId);
    String folder;
    profile.GetUserFolderName(folder);
    EXPECT_EQ(std::string(folder.CStr()), std::to_string(kUserId) + "/");
    EXPECT_TRUE(profile.IsHostTypeAvailable(2));
    EXPECT_EQ(CountCalls("RequestCurrentStats"), 1u);

    // The answer to the statistics request is delivered by the callbacks, so the received count is
    // checked only after they run.
    PlatformService::RunCallbacks();
    EXPECT_EQ(profile.GetStatsReceivedCount(), 1u);
}

// Two achievements in a frame give one store on the next update; a mapped id is named by its decimal text, and is
// seen as set under it.
TEST_F(NetProfileTest, AchievementsOfAFrameAreStoredOnce)
{
    StartService();
    NetProfile profile(0);
    EXPECT_TRUE(profile.SetAchievement(Name::Intern("FirstBlood")));
    EXPECT_TRUE(profile.SetAchievementById(12));
    EXPECT_TRUE(profile.IsStorePending());
    EXPECT_EQ(CountCalls("SetAchievement 12"), 1u);
    EXPECT_TRUE(profile.GetAchievement(Name::Intern("12")));
    EXPECT_TRUE(profile.GetAchievementById(12));
    EXPECT_FALSE(profile.GetAchievementById(13));
    EXPECT_EQ(CountCalls("StoreStats"), 0u);

    // The first update sends the store and clears the pending mark; the second finds nothing
    // pending, so the count stays at one.
    profile.Update(0.016f);
    profile.Update(0.016f);
    EXPECT_EQ(CountCalls("StoreStats"), 1u);
    EXPECT_FALSE(profile.IsStorePending());

    // With no statistics interface the call must fail without leaving a store pending.
    PlatformService::SetAccessorNull(PlatformService::Accessor::UserStats, true);
    EXPECT_FALSE(profile.SetAchievement(Name::Intern("Second")));
    EXPECT_FALSE(profile.IsStorePending());
}

// The session's profile advances its platform profile every frame, so achievements reach the platform.
TEST_F(NetProfileTest, TheSessionProfileStoresAchievementsOnItsUpdate)
{
    StartService();
    GameProfile profile(0);
    ASSERT_TRUE(profile.GetNetProfile()->SetAchievement(Name::Intern("FirstBlood")));
    profile.Update(0.016f);
    EXPECT_EQ(CountCalls("StoreStats"), 1u);
    EXPECT_FALSE(profile.GetNetProfile()->IsStorePending());
}

TEST_F(NetProfileTest, LosingTheLoggedOnStateNotifiesOnce)
{
    StartService();
    // Declared before the profile that is given its address, so it is destroyed after it.
    RecordingOwner owner;
    NetProfile profile(0, &owner);
    profile.Update(0.016f);
    EXPECT_TRUE(owner.calls.empty());

    PlatformService::SetLoggedOn(false);
    // The change alone notifies nobody; the next update detects it.
    EXPECT_TRUE(owner.calls.empty());
    profile.Update(0.016f);
    profile.Update(0.016f);
    // Two updates ran while logged off, yet there is one line: the change is reported, not the
    // state.
    ASSERT_EQ(owner.calls, std::vector<std::string>{"signin 001"});

    PlatformService::SetLoggedOn(true);
    profile.Update(0.016f);
    // Logging on again is a change too and adds the second line.
    EXPECT_EQ(owner.calls.size(), 2u);
}

TEST_F(NetProfileTest, DeviceLossAndReturnAreReportedUnlessSilent)
{
    RecordingOwner owner;
    NetProfile profile(0, &owner);
    // The first update already reports "restored", so a new profile counts its device as absent
    // until an update finds it.
    s_connected = true;
    profile.Update(0.016f);
    s_connected = false;
    profile.Update(0.016f);
    s_connected = true;
    profile.Update(0.016f);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"restored", "lost", "restored"}));

    s_connected = false;
    // The silent call records the loss without telling the owner. The update after it sees no
    // difference, so the count stays at three.
    profile.UpdateDeviceState(true);
    EXPECT_FALSE(profile.IsDevicePresent());
    profile.Update(0.016f);
    EXPECT_EQ(owner.calls.size(), 3u);

    // User 5 stays without a device although the flag is set, because the fake query answers for
    // user 0 alone.
    NetProfile other(5, &owner);
    s_connected = true;
    other.Update(0.016f);
    EXPECT_FALSE(other.IsDevicePresent());
}
// The session's profile passes a lost device and its own query on to the session manager; local sign-in holds
// without the platform service and needs its user while it runs.
TEST_F(NetProfileTest, TheSessionProfilePassesDevicesAndQueriesOnAndKnowsTheLocalSignIn)
{
    struct Owner final : GameProfileCallbacks
    {
        void OnControllerLost() override { ++lost; }
        s32 QueryProfile() override { return 42; }
        int lost = 0;
    } owner;
    GameProfile profile(0, &owner);
    EXPECT_TRUE(profile.IsSignedInLocally());
    profile.OnInputDevicesLost();
    profile.OnInputDevicesRegained();
    // Only the loss reaches this owner; the regained call leaves the count at one.
    EXPECT_EQ(owner.lost, 1);
    EXPECT_EQ(profile.ForwardQuery(), 42);
    profile.OnIdleTimeout(true); // no game runs: nothing to tell

    StartService();
    EXPECT_TRUE(profile.IsSignedInLocally());
    PlatformService::SetAccessorNull(PlatformService::Accessor::User, true);
    EXPECT_FALSE(profile.IsSignedInLocally());
    // Restored here because TearDown resets the UserStats accessor but not this one.
    PlatformService::SetAccessorNull(PlatformService::Accessor::User, false);
}
} // namespace
