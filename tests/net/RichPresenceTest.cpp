#include "net/platform/RichPresence.h"

#include "net/platform/NetProfile.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"
#include "tests/platform/service/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// What the game answers presence: the level's name and whether a battle runs.
std::string s_level;
bool s_battling = false;

// The texts of the test's lines, by code.
std::map<s32, std::string> s_texts;
const char* TestText(s32 code)
{
    const auto found = s_texts.find(code);
    return found != s_texts.end() ? found->second.c_str() : "<unknown linecode>";
}

LineCode Line(const char* name, const char* text)
{
    const LineCode code = LineCode::FromName(name);
    s_texts[code.GetCode()] = text;
    return code;
}

RPLocationData Location(const char* world, LineCode line, s32 context, CombatState override = kCOMBATSTATE_None)
{
    RPLocationData location;
    location.Worlds.Add(String(world));
    location.RPLineCode = line;
    location.RPContextID = context;
    location.RPStateOverride = override;
    return location;
}

RPActionData Action(LineCode line, s32 context)
{
    RPActionData action;
    action.RPLineCodes.Add(line);
    action.RPContextIDs.Add(context);
    return action;
}

class RichPresenceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        LineCode::SetTextSource(&TestText);
        s_level = "Ruins";
        s_battling = false;
        RichPresence::GameHooks hooks;
        hooks.levelName = [] { return s_level.c_str(); };
        hooks.battleRunning = [] { return s_battling; };
        RichPresence::SetGameHooks(hooks);

        m_data.RichPresenceLinecode = Line("LC_RP_SENTENCE", "$A in $L, $L again");
        m_data.ActionVariableName.Assign("$A");
        m_data.LocationVariableName.Assign("$L");
        m_data.Locations.Add(Location("Ruins", Line("LC_RP_RUINS", "the Ruins"), 3));
        m_data.Locations.Add(Location("Ruins", Line("LC_RP_OTHER", "somewhere else"), 9)); // never taken
        m_data.Locations.Add(Location("Arena", Line("LC_RP_ARENA", "the Arena"), 4, kCOMBATSTATE_Battling));
        m_data.PlayerStates.FindOrInsert(kCOMBATSTATE_Exploring, Action(Line("LC_RP_EXPLORING", "Exploring"), 1));
        m_data.PlayerStates.FindOrInsert(kCOMBATSTATE_Battling, Action(Line("LC_RP_BATTLING", "Battling"), 2));
        m_state.data = &m_data;
    }
    void TearDown() override
    {
        RichPresence::SetGameHooks(RichPresence::GameHooks());
        LineCode::SetTextSource(nullptr);
        delete m_profile;
        NetShutdown();
    }

    void StartService(bool presence)
    {
        PlatformServiceSettings settings;
        settings.rendezvousFolder = m_folder.Path();
        settings.userId = 76561000000007101ull;
        settings.richPresence = presence;
        NetSetPlatformServiceSettings(settings);
        NetSetPlatformServiceEnabled(true);
        ASSERT_EQ(NetStartup(), 0);
        m_profile = new NetProfile(0);
        PlatformService::ClearCallLog();
    }

    // The presence calls since the last look.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls;
        for (const std::string& line : PlatformService::GetCallLog())
            if (line.rfind("SetRichPresence", 0) == 0)
                calls.push_back(line);
        PlatformService::ClearCallLog();
        return calls;
    }

    void Update(float elapsed) { RichPresence::Update(m_state, m_profile, true, elapsed); }

    TempFolder m_folder;
    NetProfile* m_profile = nullptr;
    RichPresenceData m_data;
    RichPresenceState m_state;
};

// The first update runs at once and tells the location, the action and the sentence (each placeholder replaced
// wherever it stands); later ones come every 6 s of frame time and only when something changed.
TEST_F(RichPresenceTest, TheFirstUpdateRunsAtOnceAndLaterOnesEverySixSeconds)
{
    StartService(true);
    Update(0.0f);
    const std::vector<std::string> first = {
        "SetRichPresence Presence_Location \"the Ruins\"", "SetRichPresenceContext 0 3",
        "SetRichPresence Presence_Action \"Exploring\"",   "SetRichPresenceContext 1 1",
        "SetRichPresenceText \"Exploring in the Ruins, the Ruins again\""};
    EXPECT_EQ(TakeCalls(), first);

    s_battling = true;
    Update(5.9f);
    EXPECT_TRUE(TakeCalls().empty());
    Update(0.2f);
    const std::vector<std::string> battle = {"SetRichPresence Presence_Action \"Battling\"",
                                             "SetRichPresenceContext 1 2",
                                             "SetRichPresenceText \"Battling in the Ruins, the Ruins again\""};
    EXPECT_EQ(TakeCalls(), battle);
    Update(6.0f); // nothing changed
    EXPECT_TRUE(TakeCalls().empty());
}

// Back on the same level after a battle only the action is worked out again; a location that overrides the
// combat state gives its action text whatever the player does.
TEST_F(RichPresenceTest, OnlyWhatChangedIsWorkedOutAndALocationMayOverrideTheState)
{
    StartService(true);
    Update(0.0f);
    s_battling = true;
    Update(6.0f);
    s_battling = false;
    (void)TakeCalls();
    Update(6.0f);
    const std::vector<std::string> back = {"SetRichPresence Presence_Action \"Exploring\"",
                                           "SetRichPresenceContext 1 1",
                                           "SetRichPresenceText \"Exploring in the Ruins, the Ruins again\""};
    EXPECT_EQ(TakeCalls(), back);

    s_level = "Arena";
    Update(6.0f);
    const std::vector<std::string> arena = {
        "SetRichPresence Presence_Location \"the Arena\"", "SetRichPresenceContext 0 4",
        "SetRichPresence Presence_Action \"Battling\"",    "SetRichPresenceContext 1 2",
        "SetRichPresenceText \"Battling in the Arena, the Arena again\""};
    EXPECT_EQ(TakeCalls(), arena);

    s_level = "Unlisted"; // keeps the location and its override
    Update(6.0f);
    const std::vector<std::string> unlisted = {"SetRichPresence Presence_Action \"Battling\"",
                                               "SetRichPresenceContext 1 2",
                                               "SetRichPresenceText \"Battling in the Arena, the Arena again\""};
    EXPECT_EQ(TakeCalls(), unlisted);
}

// The sentence's edge cases: no sentence line, an empty placeholder name, empty alternatives, a missing context,
// and a sentence cut to its buffer.
TEST_F(RichPresenceTest, SentenceAndActionEdges)
{
    StartService(true);
    struct Case
    {
        const char* name;
        void (*change)(RichPresenceData& data);
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"no sentence line", [](RichPresenceData& data) { data.RichPresenceLinecode = LineCode(); },
         {"SetRichPresenceText \"<unknown linecode>\""}},
        {"no location placeholder", [](RichPresenceData& data) { data.LocationVariableName.Assign(""); },
         {"SetRichPresenceText \"Exploring in $L, $L again\""}},
        {"no alternatives",
         [](RichPresenceData& data) { data.PlayerStates.Find(kCOMBATSTATE_Exploring)->RPLineCodes.Resize(0); },
         {"SetRichPresenceText \" in the Ruins, the Ruins again\""}}, // no action text yet
        {"no context", [](RichPresenceData& data) { data.PlayerStates.Find(kCOMBATSTATE_Exploring)->RPContextIDs.Resize(0); },
         {"SetRichPresenceContext 1 0", "SetRichPresenceText \"Exploring in the Ruins, the Ruins again\""}},
        {"a long location",
         [](RichPresenceData& data) { data.Locations[0].RPLineCode = Line("LC_RP_LONG", std::string(80, 'x').c_str()); },
         {"SetRichPresenceText \"Exploring in " + std::string(50, 'x') + "\""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RichPresenceData data;
        data.RichPresenceLinecode = m_data.RichPresenceLinecode;
        data.ActionVariableName = m_data.ActionVariableName;
        data.LocationVariableName = m_data.LocationVariableName;
        data.Locations = m_data.Locations;
        data.PlayerStates.FindOrInsert(kCOMBATSTATE_Exploring, *m_data.PlayerStates.Find(kCOMBATSTATE_Exploring));
        c.change(data);
        RichPresenceState state;
        state.data = &data;
        RichPresence::Update(state, m_profile, true, 0.0f);
        std::vector<std::string> calls = TakeCalls();
        // The location's and the action's own lines are the first test's; the tail is what differs.
        calls.erase(calls.begin(), calls.end() - std::ptrdiff_t(std::min(calls.size(), c.calls.size())));
        EXPECT_EQ(calls, c.calls);
    }
}

// Without the service's presence nothing is sent, and the platform is asked again at each update.
TEST_F(RichPresenceTest, WithoutThePlatformsPresenceNothingIsSent)
{
    StartService(false);
    for (int i = 0; i < 3; ++i)
    {
        Update(6.0f);
        EXPECT_FALSE(RichPresence::IsInitialised());
    }
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(m_state.timer, RichPresence::kUpdateInterval);

    // Without a profile only the timer restarts.
    RichPresenceState state;
    RichPresence::Update(state, nullptr, true, 0.0f);
    EXPECT_EQ(state.timer, RichPresence::kUpdateInterval);
}
} // namespace
