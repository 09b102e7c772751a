/*
 * Tests how a create command obtains its actor, places it and lets it go. By name and preview
 * state the command takes over a bound actor, finds one or creates one from a prototype; deleting
 * the command destroys what it created unless the actor is kept or the instance loops. Prototypes
 * are parsed from text once per suite, while helpers and services are installed anew for each
 * test. A derived fixture plays the cutscene in a second world with physics, to check where kept
 * actors come to stand.
 */
#include "anim/component/CoSkeleton.h"
#include "anim/pose/Skeleton.h"
#include "cutscene/CutsceneServices.h"
#include "cutscene/commands/CcCreateEntity.h"
#include "physics/BulletMath.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/WorldType.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"
#include "tests/anim/AnimTestClips.h"
#include "tests/cutscene/CutsceneWorldFixture.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
// Records team changes and answers respawn requests. Unless its entity is the pending one, a
// request gives the same entity back, so actors without a respawn pass through unchanged.
class TeamServices final : public CutsceneServices
{
public:
    Entity* teamed = nullptr;
    // Starts at a value the tests do not assign, so a call that was not made cannot look like team
    // 3.
    s32 team = -100;
    void SetTeam(Entity* entity, s32 value) override
    {
        teamed = entity;
        team = value;
    }
    // A respawn of `pending` is waiting; carried out, `respawned` stands for it.
    Entity* pending = nullptr;
    Entity* respawned = nullptr;
    // Counts the calls that hand back the same entity too, so a test can tell whether a lookup
    // asked at all.
    s32 respawnsAsked = 0;
    Entity* CompletePendingRespawn(Entity* entity) override
    {
        ++respawnsAsked;
        return entity == pending ? respawned : entity;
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
        (void)CoSkeleton::StaticType();
        // The texts name component classes, so this has to follow the StaticType calls that enter
        // those classes in the type table. Each parse adds its prototype to s_defined, which
        // TearDownTestSuite needs for the cleanup.
        for (const char* text : {"Prototype Guard : BaseEntity { Add CoTransform; Add CoRenderMesh; };",
                                 "Prototype Walker : BaseEntity { Add CoTransform; Add CoSkeleton; };",
                                 "Prototype Companion : BaseEntity { Add CoTransform; Add CoSkeleton; };"})
            ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(text)), s_defined, text, false, "guard.proto"));
    }
    static void TearDownTestSuite()
    {
        // The derived fixture inherits these suite functions, so they run once for each of the two
        // suites. The prototypes must be unregistered and the list emptied, or the second run
        // would meet the names again and release stale pointers.
        for (RTTIPrototype* prototype : s_defined)
        {
            RTTIPrototype::Unregister(prototype);
            prototype->Release();
        }
        s_defined.Free();
    }
    void SetUp() override
    {
        CutsceneWorldTest::SetUp();
        m_cutscene.domain = reinterpret_cast<Domain*>(&m_domainToken);
        // Forcing the top level of detail depends on this; one test switches it off to see that
        // the forcing stops.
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

    CcCreateEntity* Command(const char* name, const char* prototype = "Guard")
    {
        auto* command = new CcCreateEntity();
        command->ActorName = Name::Intern(name);
        command->PrototypeName = RTTIPrototype::FindByName(prototype);
        // The command owns a reference to its prototype and gives it up when deleted, so one is
        // added here. An unknown name gives null, which is left in the command as it is.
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
    // Destroy marks the entity and leaves it readable for now, so the flag can still be asked
    // after the command has gone.
    static bool Gone(Entity* entity) { return entity->IsDestroyPending(); }

    // The parsed prototypes' references, held for the whole run.
    static inline Array<RTTIPrototype*> s_defined{MemoryTag::Prototype};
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
    // The command's Position is not set, so the place comes from the locator and the heading of 90
    // from Orientation.
    EXPECT_EQ(guard->GetTransform()->GetWorldPosition(), vec3(10.0f, 0.0f, 4.0f));
    EXPECT_NEAR(quat::ToEuler(guard->GetTransform()->GetWorldRotation()).y, 90.0f, 1e-3f);
    EXPECT_FALSE(create->IsDone());
    delete create;
    EXPECT_TRUE(Gone(guard));
    // Besides being destroyed, the actor has to leave the cutscene's bindings, or a later lookup
    // would return an entity that is on its way out.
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
        // Clears the bindings of the row before; otherwise a row that has to create its actor
        // could find the earlier one.
        m_cutscene.ClearActors();
        m_helpers.preview = c.preview;
        Entity* before = c.existing ? Existing(c.name) : nullptr;
        CcCreateEntity* create = Command(c.name);
        create->Position = vec3(1.0f, 0.0f, 2.0f);
        Started(create);
        Entity* actor = create->GetActor();
        ASSERT_NE(actor, nullptr);
        // Identity decides the case: the actor is the entity bound beforehand exactly when the row
        // creates none. A row without such an entity compares with null and so expects a new one.
        EXPECT_EQ(actor == before, !c.createsOne);
        EXPECT_EQ(actor->GetTransform()->GetWorldPosition(), vec3(1.0f, 0.0f, 2.0f));
        if (c.name[0] == '^')
        {
            EXPECT_EQ(m_cutscene.FindActor(Name::Intern("$Guard")), actor);
            // A second command of this name gets the same actor instead of making another. It is
            // deleted before the first, so in the found row the last check covers both deletions:
            // neither may destroy an actor it did not create.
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
    // The actor outlives its command here because of the setting, and below because of the loop
    // restart, where the looping command has no such setting.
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
    // Keeps the guard and its mesh alive past the command, so the count can be read afterwards and
    // is seen to go from 1 back to 0 on an actor that lives on.
    create->KeepAliveAfterCutscene = true;
    Started(create);
    Entity* guard = create->GetActor();
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(m_services.teamed, guard);
    EXPECT_EQ(m_services.team, 3);
    CoRenderMesh* mesh = guard->GetComponent<CoRenderMesh>();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->highDetailCount, 1u);
    delete create;
    EXPECT_EQ(mesh->highDetailCount, 0u);

    // Cleared so that a null at the end proves that no team was set for the second actor.
    m_services.teamed = nullptr;
    m_cutscene.inCutsceneMode = false; // no forcing outside cutscene mode; no team without the switch
    CcCreateEntity* plain = Started(Command("Other"));
    EXPECT_EQ(plain->GetActor()->GetComponent<CoRenderMesh>()->highDetailCount, 0u);
    EXPECT_EQ(m_services.teamed, nullptr);
    delete plain;
}

// Forcing the top level of detail has a free-standing actor's pose evaluated from then on even
// where the last animation pass culled it; an actor attached to another skeleton is left to follow
// that one.
TEST_F(ActorCreationTest, TheTopLevelOfDetailHasAFreeStandingActorsPoseEvaluated)
{
    Rig rig;
    ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(rig, false));
    const auto withSkeleton = [&](const char* role, Entity* parent)
    {
        Entity* entity = MakeEntity(role, true);
        entity->AddComponent(new CoRenderMesh());
        auto* skeleton = new CoSkeleton();
        // The two kinds of skeleton differ here: a rider takes its skeleton from the parent and
        // gets no rig of its own, while a free-standing one is given the rig.
        if (parent)
            skeleton->AttachToSkeleton(parent);
        else
            skeleton->SetRig(&rig);
        entity->AddComponent(skeleton);
        return skeleton;
    };
    CoSkeleton* solo = withSkeleton("Solo", nullptr);
    CoSkeleton* rider = withSkeleton("Rider", solo->GetOwner());
    ASSERT_NE(solo->GetSkeleton(), nullptr);
    ASSERT_NE(rider->GetSkeleton(), nullptr);
    CcCreateEntity* create = Command("Guard");
    for (CoSkeleton* skeleton : {solo, rider})
    {
        // Puts both skeletons in the same culled state, so the difference checked afterwards comes
        // from the forcing alone. The command is not started; its method is called directly for
        // each owner.
        skeleton->GetSkeleton()->BeginFrame(true); // culled in the last pass
        create->ForceTopLevelOfDetail(skeleton->GetOwner());
    }
    EXPECT_FALSE(solo->GetSkeleton()->SkipsEvaluation());
    EXPECT_TRUE(rider->GetSkeleton()->SkipsEvaluation());
    delete create;
}

// The cutscene plays in a second world whose physics has a platform at x 20 with its top at 1, and
// at x 30 a dressing box with its top at 2, which characters stand on but static queries pass.
class ActorSnapTest : public ActorCreationTest
{
protected:
    void SetUp() override
    {
        ActorCreationTest::SetUp();
        Physics::InitCollision(nullptr);
        auto* physics = new PhysicsWorld(vec3(-64.0f, -64.0f, -64.0f), vec3(64.0f, 64.0f, 64.0f), false);
        // Bullet takes half extents, so the box measures 8 x 1 x 8. Centred at height 0.5 its top
        // is at 1, and at 1.5 it is at 2. The boxes span x 16 to 24 and 26 to 34, which leaves x
        // 40 free of both.
        m_shape = std::make_unique<btBoxShape>(btVector3(4.0f, 0.5f, 4.0f));
        // Mass 0 makes a static body in Bullet. With no motion state, the body takes its place
        // from m_startWorldTransform, so that is set before each body is built, and the same info
        // serves for both.
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, m_shape.get(), btVector3(0.0f, 0.0f, 0.0f));
        info.m_startWorldTransform.setOrigin(btVector3(20.0f, 0.5f, 0.0f));
        m_platform = std::make_unique<LWRigidBody>(info);
        physics->AddRigidBody(m_platform.get(), kLAYER_Fixed);
        info.m_startWorldTransform.setOrigin(btVector3(30.0f, 1.5f, 0.0f));
        m_dressing = std::make_unique<LWRigidBody>(info);
        physics->AddRigidBody(m_dressing.get(), kLAYER_Dressing);
        m_physics = physics;
        m_physicalWorld = new SimWorld(s32(WorldType::WORLD_Cindermill), physics); // owns the physics
        m_physicalWorld->Initialize();
        m_simulation->AddWorld(m_physicalWorld);
        // Sends the command's creations into the physical world. The index is read after the world
        // has joined the simulation.
        m_cutscene.worldIndex = m_physicalWorld->GetIndex();
    }
    void TearDown() override
    {
        // The fixture owns the bodies, not the physics world, so they are taken out while
        // m_physics is still valid. The base teardown follows, then the bodies go before the shape
        // they point to, and collision is shut down last.
        m_physics->RemoveCollisionObject(m_platform.get());
        m_physics->RemoveCollisionObject(m_dressing.get());
        ActorCreationTest::TearDown();
        m_platform.reset();
        m_dressing.reset();
        m_shape.reset();
        Physics::ShutdownCollision();
    }
    // A kept actor of the prototype at (x, 3, 0) when its command goes: its height then.
    float HeightAfterKeeping(const char* prototype, float x, bool snap, bool* anchored)
    {
        // The prototype's name serves as the actor's name as well.
        CcCreateEntity* create = Command(prototype, prototype);
        create->KeepAliveAfterCutscene = true;
        create->SnapToGround = snap;
        create->Position = vec3(x, 3.0f, 0.0f);
        Started(create);
        Entity* actor = create->GetActor();
        EXPECT_NE(actor, nullptr);
        if (!actor)
        {
            delete create;
            // Lies outside the expected heights of 0 to 3, so a failed creation cannot pass for a
            // result.
            return -100.0f;
        }
        EXPECT_EQ(actor->GetWorld(), m_physicalWorld);
        CoSkeleton* skeleton = actor->GetComponent<CoSkeleton>();
        EXPECT_TRUE(skeleton && skeleton->IsRelativeRootMotion()); // anchored while the command lasts
        // The anchor is read on both sides of this line: on while the command lives, off once it
        // has gone. The actor can still be asked afterwards because it is kept.
        delete create;
        *anchored = skeleton && skeleton->IsRelativeRootMotion();
        return actor->GetTransform()->GetWorldPosition().y;
    }

    // Declared before the bodies, since members are destroyed in reverse order and the shape must
    // outlast the bodies that use it.
    std::unique_ptr<btBoxShape> m_shape;
    std::unique_ptr<LWRigidBody> m_platform;
    std::unique_ptr<LWRigidBody> m_dressing;
    PhysicsWorld* m_physics = nullptr;
    SimWorld* m_physicalWorld = nullptr;
};

TEST_F(ActorSnapTest, KeptActorsDropTheirAnchorAndStandOnTheGroundWhenAskedOrWhenCompanions)
{
    struct Case
    {
        const char* prototype;
        float x;
        bool snap;
        float height;
    };
    // Each actor starts at height 3, so a result of 3 means that no snap took place. At x 30 the
    // snap must use the characters' ground, because a static query would pass the dressing and
    // miss its top at 2. The companion lands on the platform with the switch off.
    const Case cases[] = {
        {"Walker", 20.0f, false, 3.0f}, // stays where the cutscene left it
        {"Walker", 20.0f, true, 1.0f},  // on the platform
        {"Walker", 30.0f, true, 2.0f},  // the characters' ground takes the dressing
        {"Walker", 40.0f, true, 0.0f},  // off the platform: the ground ray's floor
        {"Companion", 20.0f, false, 1.0f}, // snapped anyway
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.prototype) + (c.snap ? " snapped" : "") + " at " + std::to_string(c.x));
        // Starts as true so that the early return for a missing actor, which does not write it,
        // fails the check below.
        bool anchored = true;
        EXPECT_FLOAT_EQ(HeightAfterKeeping(c.prototype, c.x, c.snap, &anchored), c.height);
        EXPECT_FALSE(anchored);
        // The kept actor remains bound to its name, and the next row may use the same one and
        // needs an actor of its own.
        m_cutscene.ClearActors();
    }
}

// An actor whose respawn is pending answers as the respawned entity; an unbound role asks nothing.
TEST_F(ActorCreationTest, FindingAnActorCarriesOutItsPendingRespawn)
{
    Entity* fallen = Existing("Hero");
    Entity* steady = Existing("Guard");
    m_services.pending = fallen;
    m_services.respawned = MakeEntity("HeroAgain", false);
    // Both ways of looking up an actor, through the cutscene and through the helpers, have to
    // return the respawned entity and not the fallen one that is bound to the role.
    EXPECT_EQ(m_cutscene.FindActor(Name::Intern("Hero")), m_services.respawned);
    EXPECT_EQ(CutsceneHelpers::FindActor(Name::Intern("Hero")), m_services.respawned);
    EXPECT_EQ(m_cutscene.FindActor(Name::Intern("Guard")), steady);
    const s32 asked = m_services.respawnsAsked;
    EXPECT_EQ(m_cutscene.FindActor(Name::Intern("Nobody")), nullptr);
    EXPECT_EQ(m_services.respawnsAsked, asked);
}

TEST_F(ActorCreationTest, AClonedCommandHoldsItsOwnPrototypeReference)
{
    CcCreateEntity* original = Command("Guard");
    RTTIPrototype* prototype = original->PrototypeName;
    // Taken after Command has added its reference, so it includes the original's share. If it is
    // 3, the clone makes it 4 and deleting both commands leaves 2; a clone that copied the bare
    // pointer would release one too many.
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
    // An active command goes on being updated, so Update has to cope with having no actor.
    create->Update(0.1f);
    delete create;
}
} // namespace
