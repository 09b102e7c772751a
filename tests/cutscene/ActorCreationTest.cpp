#include "cutscene/CutsceneServices.h"
#include "cutscene/commands/CcCreateEntity.h"
#include "reflection/RTTIPrototype.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "tests/cutscene/CutsceneWorldFixture.h"

#include <cstring>
#include <string>

namespace
{
class TeamServices final : public CutsceneServices
{
public:
    Entity* teamed = nullptr;
    s32 team = -100;
    void SetTeam(Entity* entity, s32 value) override
    {
        teamed = entity;
        team = value;
    }
};

// A current cutscene in world 0 with the prototype "Guard" (a transform and a render mesh) and
// a locator "LanternB".
class ActorCreationTest : public CutsceneWorldTest
{
protected:
    static void SetUpTestSuite()
    {
        RegisterEntityPrototypes();
        Prototype::RegisterBaseEntity();
        (void)CoTransform::StaticType(); // classes enter the type table when first asked for
        (void)CoRenderMesh::StaticType();
        Array<RTTIPrototype*> defined(MemoryTag::Prototype);
        const char* text = "Prototype Guard : BaseEntity { Add CoTransform; Add CoRenderMesh; };";
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(text)), defined, text, false, "guard.proto"));
    }
    void SetUp() override
    {
        CutsceneWorldTest::SetUp();
        m_cutscene.domain = reinterpret_cast<Domain*>(&m_domainToken);
        m_cutscene.inCutsceneMode = true;
        CutsceneHelpers::Set(&m_helpers);
        CutsceneServices::Set(&m_services);
        m_lantern = MakeEntity("LanternB", false);
        m_lantern->GetTransform()->SetWorldPosition(vec3(10.0f, 0.0f, 4.0f));
    }
    void TearDown() override
    {
        CutsceneServices::Set(nullptr);
        CutsceneHelpers::Set(nullptr);
        CutsceneWorldTest::TearDown();
    }

    CcCreateEntity* Command(const char* name)
    {
        auto* command = new CcCreateEntity();
        command->ActorName = Name::Intern(name);
        command->PrototypeName = RTTIPrototype::FindByName("Guard");
        if (command->PrototypeName)
            command->PrototypeName->AddRef();
        return command;
    }
    static CcCreateEntity* Started(CcCreateEntity* command)
    {
        command->Start();
        command->SetStarted(true);
        return command;
    }
    Entity* Existing(const char* role) { return MakeEntity(role, true); }
    static bool Gone(Entity* entity) { return entity->IsDestroyPending(); }

    int m_domainToken = 0;
    CutsceneHelpers m_helpers;
    TeamServices m_services;
    Entity* m_lantern = nullptr;
};

TEST_F(ActorCreationTest, ACreatedActorStandsAtItsLocatorTurnedByTheOrientationAndGoesWithTheCommand)
{
    CcCreateEntity* create = Command("Guard");
    create->Locator = Name::Intern("LanternB");
    create->Orientation = vec3(0.0f, 90.0f, 0.0f);
    Started(create);
    Entity* guard = m_cutscene.FindActor(Name::Intern("Guard"));
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->GetTransform()->GetWorldPosition(), vec3(10.0f, 0.0f, 4.0f));
    EXPECT_NEAR(quat::ToEuler(guard->GetTransform()->GetWorldRotation()).y, 90.0f, 1e-3f);
    EXPECT_FALSE(create->IsDone());
    delete create;
    EXPECT_TRUE(Gone(guard));
    EXPECT_EQ(m_cutscene.FindActor(Name::Intern("Guard")), nullptr);
}

TEST_F(ActorCreationTest, TheActorNameSaysWhetherToTakeOverFindOrCreate)
{
    struct Case
    {
        const char* name;
        bool preview;
        bool existing; // "$Guard" and "^Guard" are bound beforehand
        bool createsOne;
    };
    const Case cases[] = {
        {"$Guard", false, true, false}, // taken over and moved
        {"$Guard", true, false, true},  // a preview creates it
        {"^Guard", false, false, true}, // created and bound as $Guard
        {"^Guard", false, true, false}, // found
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.preview ? " preview" : "") + (c.existing ? " existing" : ""));
        m_cutscene.ClearActors();
        m_helpers.preview = c.preview;
        Entity* before = c.existing ? Existing(c.name) : nullptr;
        CcCreateEntity* create = Command(c.name);
        create->Position = vec3(1.0f, 0.0f, 2.0f);
        Started(create);
        Entity* actor = create->GetActor();
        ASSERT_NE(actor, nullptr);
        EXPECT_EQ(actor == before, !c.createsOne);
        EXPECT_EQ(actor->GetTransform()->GetWorldPosition(), vec3(1.0f, 0.0f, 2.0f));
        if (c.name[0] == '^')
        {
            EXPECT_EQ(m_cutscene.FindActor(Name::Intern("$Guard")), actor);
            CcCreateEntity* again = Started(Command(c.name));
            EXPECT_EQ(again->GetActor(), actor);
            delete again;
        }
        delete create;
        EXPECT_EQ(Gone(actor), c.createsOne);
    }
    m_helpers.preview = false;
}

TEST_F(ActorCreationTest, KeptAndLoopingActorsOutliveTheCommand)
{
    CcCreateEntity* kept = Command("Keeper");
    kept->KeepAliveAfterCutscene = true;
    Started(kept);
    Entity* keeper = kept->GetActor();
    ASSERT_NE(keeper, nullptr);
    delete kept;
    EXPECT_FALSE(Gone(keeper));

    m_helpers.loopRestart = true; // the instance restarts: no recreation
    CcCreateEntity* looping = Started(Command("Looper"));
    Entity* looper = looping->GetActor();
    delete looping;
    EXPECT_FALSE(Gone(looper));
    m_helpers.loopRestart = false;
}

TEST_F(ActorCreationTest, TheTeamOverrideAndTheTopLevelOfDetailGoWithTheCommand)
{
    m_cutscene.teamTypeOverride = 3;
    CcCreateEntity* create = Command("Guard");
    create->UseTeamTypeOverride = true;
    create->KeepAliveAfterCutscene = true;
    Started(create);
    Entity* guard = create->GetActor();
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(m_services.teamed, guard);
    EXPECT_EQ(m_services.team, 3);
    CoRenderMesh* mesh = guard->GetComponent<CoRenderMesh>();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->forcedTopLodCount, 1u);
    delete create;
    EXPECT_EQ(mesh->forcedTopLodCount, 0u);

    m_services.teamed = nullptr;
    m_cutscene.inCutsceneMode = false; // no forcing outside cutscene mode; no team without the switch
    CcCreateEntity* plain = Started(Command("Other"));
    EXPECT_EQ(plain->GetActor()->GetComponent<CoRenderMesh>()->forcedTopLodCount, 0u);
    EXPECT_EQ(m_services.teamed, nullptr);
    delete plain;
}

TEST_F(ActorCreationTest, AClonedCommandHoldsItsOwnPrototypeReference)
{
    CcCreateEntity* original = Command("Guard");
    RTTIPrototype* prototype = original->PrototypeName;
    const u32 references = prototype->GetRefCount();
    CutsceneCommand* copy = original->Clone();
    EXPECT_EQ(prototype->GetRefCount(), references + 1);
    delete copy;
    delete original;
    EXPECT_EQ(prototype->GetRefCount(), references - 1);
}

TEST_F(ActorCreationTest, AMissingPrototypeCreatesNothingAndStaysActive)
{
    auto* create = new CcCreateEntity();
    create->ActorName = Name::Intern("Nobody");
    Started(create);
    EXPECT_EQ(create->GetActor(), nullptr);
    EXPECT_FALSE(create->IsDone());
    create->Update(0.1f);
    delete create;
}
} // namespace
