/*
 * Plays one scripted line through real voice components while the registered game service decides
 * who is heard, what may be spoken and which HUD bubble shows it. The playback fixture sets up the
 * sound kit, makes a rules session current and then registers the service; the bubble fixture adds
 * HUD hooks on top. Tests choose the local player through slot 0 of the rules, call Say and check
 * what is playing or shown. Lines are stopped before a test ends or another speaker starts.
 */
#include "audio/CoVoice.h"
#include "cutscene/CutsceneHelpers.h"
#include "game/characters/CharacterVoiceGame.h"
#include "game/hud/QuillHUD.h"
#include "game/rules/QuillRules.h"
#include "net/game/GameSession.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/audio/VoiceFixture.h"
#include "world/DomainManager.h"

#include <gtest/gtest.h>

namespace
{
const s32 kZeroPair[2] = {0, 0};
constexpr float kVoiceFrame = 0.05f;

class PlaybackSession final : public GameSession
{
public:
    RTTIObject* CreateRules() override { return new QuillRules(); }
};

// Voices over the sound kit, answered by the game's voice services and the game's rules instead
// of the fixture's recording stand-in.
class CharacterVoicePlaybackTest : public VoiceFixture::VoiceScope
{
public:
    // The base class sets up its own voice services, so the game's service is registered last to
    // take their place.
    void SetUp() override
    {
        VoiceScope::SetUp();
        // The fields are the line's code, its text, the speaker's name and the sound. Tests find
        // them again as "Hey!" and "Villager" in the bubble and "Shout" in the list of playing
        // sounds.
        AddLines({{"DLG_SHOUT", "Hey!", "Villager", "Shout"}});
        QuillRules::RegisterTypes();
        m_session.CreateRulesObject();
        GameSession::SetCurrent(&m_session);
        ASSERT_NE(GameRules::GetCurrent(), nullptr);
        CharacterVoiceGame::Register();
    }
    void TearDown() override
    {
        CutsceneHelpers::SetCutscenePlaying(false);
        GameSession::SetCurrent(nullptr);
        m_session.DestroyRules();
        (void)DomainManager::FlushDeletedDomains();
        VoiceScope::TearDown(); // restores the default voice services
    }
    // Speaks the same line whoever the voice belongs to, so results differ only by speaker,
    // priority and game state.
    bool Say(CoVoice* voice, s32 priority)
    {
        const vec2 zero;
        return voice->SayLine(L("DLG_SHOUT"), priority, 0, Name(), kZeroPair, nullptr, false, &zero);
    }

    PlaybackSession m_session;
};
} // namespace

TEST_F(CharacterVoicePlaybackTest, TheRulesLocalPlayerIsHeardAndOthersAreNot)
{
    Entity* player = MakeSpeaker("Player");
    Entity* villager = MakeSpeaker("Villager");
    CoVoice* playerVoice = AddVoice(player);
    CoVoice* villagerVoice = AddVoice(villager);
    GameRules::GetCurrent()->SetPlayerEntity(0, player);

    // Speaking succeeds even though nothing is heard: the line is accepted, and the silence shows
    // only in the list of playing sounds after one step.
    ASSERT_TRUE(Say(villagerVoice, kSLP_ScriptDefault));
    Run(kVoiceFrame, 1);
    EXPECT_TRUE(Playing().empty());
    villagerVoice->StopSpeaking(true);

    ASSERT_TRUE(Say(playerVoice, kSLP_ScriptDefault));
    Run(kVoiceFrame, 1);
    EXPECT_EQ(Playing(), (std::vector<std::string>{"Shout"}));
    playerVoice->StopSpeaking(true);
}

TEST_F(CharacterVoicePlaybackTest, DuringTheCutsceneOnlyCutsceneLinesAreSpoken)
{
    Entity* player = MakeSpeaker("Player");
    CoVoice* voice = AddVoice(player);
    GameRules::GetCurrent()->SetPlayerEntity(0, player);
    CutsceneHelpers::SetCutscenePlaying(true);
    // The same voice and line are refused and then accepted, so priority alone decides while the
    // cutscene flag is set.
    EXPECT_FALSE(Say(voice, kSLP_ScriptDefault));
    EXPECT_TRUE(Say(voice, kSLP_Cutscene));
    voice->StopSpeaking(true);
}

namespace
{
// The HUD hook is a lambda that captures nothing, so the test hands it the current HUD through
// this pointer.
QuillHUD* s_bubbleHud = nullptr;

// The local player's HUD shows the bubbles: the exploration one, or the battle one for a speaker in
// the battle world.
class CharacterVoiceBubbleTest : public CharacterVoicePlaybackTest
{
public:
    void SetUp() override
    {
        CharacterVoicePlaybackTest::SetUp();
        m_hooks.localPlayerHud = []() { return s_bubbleHud; };
        m_hooks.isGameRunning = []() { return true; };
        // The hooks are passed by address from a fixture member, so TearDown clears them before
        // the fixture goes away.
        QuillHUD::SetHooks(&m_hooks);
    }
    void TearDown() override
    {
        QuillHUD::SetHooks(nullptr);
        s_bubbleHud = nullptr;
        CharacterVoicePlaybackTest::TearDown();
    }
    QuillHUD::Hooks m_hooks;
};
} // namespace

TEST_F(CharacterVoiceBubbleTest, ALineShowsItsTextAndSpeakerInTheLocalPlayersBubbleUntilTheSpeakerStops)
{
    Entity* player = MakeSpeaker("Player");
    GameRules::GetCurrent()->SetPlayerEntity(0, player);
    QuillHUD hud(player);
    SimWorld battleWorld(QuillHUD::kBattleWorld, nullptr);
    battleWorld.Initialize();
    Entity* fighter = Entity::Create(Name::Intern("Fighter"), &battleWorld, nullptr);
    struct Case
    {
        Entity* speaker;
        bool battle;
    };
    // The same steps run for a speaker in the fixture's world and for one in the battle world; the
    // flag picks the bubble expected to show, and the other must stay inactive.
    const Case cases[] = {{MakeSpeaker("Villager"), false}, {fighter, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.battle);
        CoVoice* voice = AddVoice(c.speaker);
        s_bubbleHud = &hud;
        ASSERT_TRUE(Say(voice, kSLP_Cutscene)); // priority 7 shows at once
        // A reference, so the later checks see the bubble's current state after the speaker stops.
        const QuillHUD::TalkBubble& bubble = hud.GetBubble(c.battle);
        EXPECT_EQ(bubble.active, 1);
        EXPECT_STREQ(bubble.text.CStr(), "Hey!");
        // The name comes from the line and not from the entity: the fighter's bubble also says
        // "Villager".
        EXPECT_STREQ(bubble.speakerName.CStr(), "Villager");
        EXPECT_EQ(hud.GetBubble(!c.battle).active, 0);
        EXPECT_EQ(VoiceGame::Get().GetTalkBubbleEntity(), c.speaker);
        voice->StopSpeaking(true);
        EXPECT_EQ(bubble.active, 0);
        EXPECT_EQ(VoiceGame::Get().GetTalkBubbleEntity(), nullptr);

        s_bubbleHud = nullptr; // a player without a HUD has no display
        EXPECT_FALSE(VoiceGame::Get().HasTalkBubbleDisplay());
        // Speech does not depend on a display: the line is still accepted, and the bubble stays as
        // it was.
        ASSERT_TRUE(Say(voice, kSLP_Cutscene));
        voice->StopSpeaking(true);
        EXPECT_EQ(bubble.active, 0);
        c.speaker->RemoveComponent(voice);
    }
    // The fighter is destroyed and the pending component destroys are flushed before the local
    // battle world and HUD go out of scope.
    fighter->Destroy();
    Component::FlushPendingDestroys();
}
