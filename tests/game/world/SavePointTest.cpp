#include "audio/CoVoice.h"
#include "game/profile/ProfileSaves.h"
#include "game/rules/QuillProgressFunctions.h"
#include "game/world/CoSavePoint.h"
#include "game/world/WorldObjectsRegistration.h"
#include "reflection/RsRef.h"
#include "tests/game/battle/BattleFixture.h"
#include "ui/UiResources.h"

namespace
{
// No user-interface resource to look up: the autosave's slot text would otherwise mount a loose
// file by name with no resource system to free it.
const UiResources::Hooks kNoUiLookups{[](const char*, const char*) { return RsHandle::kNone; }, nullptr, nullptr,
                                      nullptr};

class SavePointTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        UiResources::SetHooks(&kNoUiLookups);
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName("FakeHero"),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
        ASSERT_NE(entity, nullptr);
        m_savePoint = new CoSavePoint();
        entity->AddComponent(m_savePoint);
    }
    void TearDown() override
    {
        ProfileSaves::SetActive(nullptr);
        BattleFixture::TearDown();
        UiResources::SetHooks(nullptr);
    }

    // One whole conversation with the save point.
    void Talk()
    {
        m_savePoint->SetInteractor(m_player);
        ASSERT_EQ(m_savePoint->GetInteractor(), m_player);
        m_savePoint->EndInteraction();
        EXPECT_EQ(m_savePoint->GetInteractor(), nullptr);
    }
    s32 Recorded() const
    {
        s32 count = 0;
        for (const Name& name : m_rules->GetQuestAccomplishments())
            count += name == Name::Intern("FakeHero") ? 1 : 0;
        return count;
    }

    CoSavePoint* m_savePoint = nullptr;
};

TEST_F(SavePointTest, ChangesTheTalkingDefaults)
{
    EXPECT_EQ(m_savePoint->GetHUDAnimationName(), Name::Intern("Save"));
    EXPECT_TRUE(m_savePoint->GetCameraFraming());
    EXPECT_TRUE(m_savePoint->Speaker1SetName.IsEmpty());
    EXPECT_EQ(m_savePoint->GetRecordName(), Name::Intern("FakeHero"));
}

TEST_F(SavePointTest, EachConversationRecordsItsPrototypeOnceAndAsksForTheAutosave)
{
    ProfileSaves saves;
    ProfileSaves::SetActive(&saves);
    Talk();
    EXPECT_EQ(Recorded(), 1);
    EXPECT_FALSE(m_rules->GetCheckpointText().IsEmpty()); // the autosave took its checkpoint
    EXPECT_TRUE(CoVoice::GetAmbientBubbles());            // the talking end ran too
    m_rules->SetCheckpointText(String());
    Talk();
    EXPECT_EQ(Recorded(), 1);
    EXPECT_FALSE(m_rules->GetCheckpointText().IsEmpty());
}

// Switched off by the game library, the autosave the conversation asks for writes nothing (not
// even the checkpoint it would write) until it is switched on again.
TEST_F(SavePointTest, TheAutosaveSwitchedOffWritesNothingUntilSwitchedOn)
{
    ProfileSaves saves;
    ProfileSaves::SetActive(&saves);
    QuillProgressFunctions::Register();
    GetScriptTable(ScriptLibrary::Game).Register(m_lua);
    lua_settop(m_lua, 0);
    const struct
    {
        const char* chunk;
        bool written;
    } cases[] = {
        {"game.SetAutoSaveEnabled(false)", false},
        {"game.SetAutoSaveEnabled(true, 1)", false}, // a wrong count changes nothing
        {"game.SetAutoSaveEnabled(true)", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        m_rules->SetCheckpointText(String());
        Run(c.chunk);
        Talk();
        EXPECT_EQ(m_rules->GetCheckpointText().IsEmpty(), !c.written);
    }
}

TEST_F(SavePointTest, WithoutRulesItRecordsNothingAndWithoutAProfileItRecordsButWritesNothing)
{
    GameSession::SetCurrent(nullptr); // the rules live on, but no session reaches them
    Talk();
    GameSession::SetCurrent(&m_session);
    EXPECT_EQ(Recorded(), 0);

    Talk(); // no profile: the rules do not save
    EXPECT_EQ(Recorded(), 1);
    EXPECT_TRUE(m_rules->GetCheckpointText().IsEmpty());
}
} // namespace
