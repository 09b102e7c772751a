#include "audio/CoVoice.h"
#include "cutscene/CutsceneHelpers.h"
#include "game/characters/CharacterVoiceGame.h"
#include "game/rules/QuillRules.h"
#include "net/game/GameSession.h"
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
    void SetUp() override
    {
        VoiceScope::SetUp();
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
    EXPECT_FALSE(Say(voice, kSLP_ScriptDefault));
    EXPECT_TRUE(Say(voice, kSLP_Cutscene));
    voice->StopSpeaking(true);
}
