/*
 * Checks the ways game code plays cutscenes: an action that plays a registered one, a command that
 * plays a vignette from inside another cutscene, and the rules for messages, skipping and the
 * global manager around them. The action's suite shares one resource system, where cutscenes are
 * rows without files, while each test gets its own world, entity handle table and game manager. An
 * action starts its cutscene in OnActivated and then reports from Tick, but only the manager's
 * Update moves the cutscene on. Tests therefore measure progress in updates and read hiding and
 * showing from a shared log.
 */
#include "cutscene/PlayCutsceneAction.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/commands/CcMediaCommands.h"

#include "core/EntityHandleTable.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneRegistration.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/GameMessages.h"
#include "reflection/WorldType.h"
#include "render/CoRenderMesh.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/cutscene/CutsceneProbe.h"
#include "tests/resources/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kActionStep = 1.0f / 60.0f;

TEST(GameMessagesTest, ABattleResultIsNamedByItsOutcomeAndCarriesItsReward)
{
    // A plain TEST has no fixture that would register the types, so it is done here.
    Cutscene_RegisterTypes();
    BattleResultMessage won(true, 120);
    BattleResultMessage lost(false, 0);
    EXPECT_STREQ(won.GetName().Text(), "Won");
    EXPECT_STREQ(lost.GetName().Text(), "Lost");
    EXPECT_EQ(won.XP, 120);
    RTTIObject* made = BattleResultMessage::StaticType()->CreateInstance();
    ASSERT_NE(made, nullptr);
    auto* fromFactory = static_cast<BattleResultMessage*>(made);
    // An object made by the factory starts as a lost battle without reward, and its name follows
    // from that flag instead of being empty.
    EXPECT_FALSE(fromFactory->Won);
    EXPECT_EQ(fromFactory->XP, 0);
    EXPECT_STREQ(fromFactory->GetName().Text(), "Lost");
    // The attributes are the reflected surface the battle layer's scripts see.
    BattleResultMessage copy;
    ASSERT_TRUE(RTTIObject::CopyAttributes(won, copy));
    EXPECT_TRUE(copy.Won);
    EXPECT_EQ(copy.XP, 120);
    delete made;

    CelebrationDoneMessage done;
    EXPECT_TRUE(done.GetName().IsEmpty());
    // Until a celebrant is given, the handle has the index -1.
    EXPECT_EQ(done.celebrant.Index(), -1);
}

// Two prototypes, one deriving from the other, as the named types of prototype-made entities.
struct PrototypeTypes
{
    // Declared before redLantern, which takes its address as base type, so that it is constructed
    // first. Both have the size of Entity because they only put another name on plain entities.
    RTTIType lantern{MemoryTag::Entity, Name::Intern("Lantern"), Entity::StaticType(), nullptr, nullptr, nullptr,
                     nullptr, nullptr, u32(sizeof(Entity))};
    RTTIType redLantern{MemoryTag::Entity, Name::Intern("RedLantern"), &lantern, nullptr, nullptr, nullptr, nullptr,
                        nullptr, u32(sizeof(Entity))};
};

class PlayCutsceneActionTest : public ::testing::Test
{
protected:
    // One resource system for the suite: registered cutscenes are rows without files.
    static void SetUpTestSuite()
    {
        s_data = new TempFolder();
        Cutscene_RegisterTypes();
        File::SetRoot(File::kDataRoot, s_data->Path().c_str());
        Rs_RegisterBuiltinTypes();
        // Settings are put back to their defaults before the start, so that values left by another
        // suite have no effect.
        Rs_GetSettings() = Rs_Settings{};
        Rs_Init();
    }
    static void TearDownTestSuite()
    {
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
        delete s_data;
        s_data = nullptr;
    }
    static inline TempFolder* s_data = nullptr;

    void SetUp() override
    {
        (void)CcProbe::StaticType();
        CutsceneServices::Set(&services);
        CutsceneTimeline::SetPreloadSleep([](u32) {});
        // The log outlives a test, and tests here count its lines, so each starts with an empty
        // one.
        CutsceneProbeLog::Lines().clear();
        EntityHandleTable::Create();
        RegisterWorldTypeEnum();
        world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        world->Initialize();
        simulation.AddWorld(world);
        HrCutsceneManager::Create();
    }
    void TearDown() override
    {
        // The manager is destroyed first, while the world and the cutscene rows it may still be
        // playing from exist. The rows are released only when nothing can play them any more.
        HrCutsceneManager::DestroyGame();
        // The world was added to this simulation and is not deleted by the fixture itself; the
        // shutdown comes before the handle table is destroyed.
        simulation.Shutdown();
        EntityHandleTable::Destroy();
        for (u32 row : rows)
            Rs_InstanceMgr::Get()->Release(row, Rs_DescriptorRegistry::FindByName("Cutscene"));
        CutsceneServices::Set(nullptr);
        CutsceneTimeline::SetPreloadSleep(nullptr);
    }

    // A registered cutscene of probes that ends after `updates` updates of its one command.
    RsRef<Cutscene> Registered(s32 updates)
    {
        auto* cutscene = new Cutscene();
        cutscene->Timeline =
            static_cast<CutsceneTimeline*>(RTTICreate<CutsceneTimeline>(*CutsceneTimeline::StaticType()));
        // An update count of 2 ends the cutscene after two updates, while -1 keeps the probe
        // running until the cutscene is stopped.
        CcProbe* probe = MakeProbe("a", 0.0f, 0x3000, updates);
        probe->LogPreload = false;
        cutscene->Timeline->Commands.Add(probe);
        const RsRef<Cutscene> handle = Cutscene::RegisterAsResource(cutscene);
        EXPECT_TRUE(handle.IsValid());
        // Noted so that TearDown can release each row registered by this test.
        rows.push_back(handle.GetRow());
        return handle;
    }
    Entity* Rendered(const char* name, const RTTIType& prototype)
    {
        Entity* entity = Entity::Create(Name::Intern(name), world, nullptr);
        entity->AddComponent(new CoRenderMesh);
        // The type is passed by address, so it has to live as long as the entity does. That is why
        // tests keep their PrototypeTypes static.
        entity->SetTypeOverride(&prototype);
        return entity;
    }
    static PlayCutsceneAction* Make(RsRef<Cutscene> cutscene, const Array<PlayCutsceneAction::Binding>& bindings,
                                    const quat& rotation = quat())
    {
        // Every action made here has its origin at (1, 2, 3); only the rotation varies.
        return new PlayCutsceneAction(bindings, cutscene, 1.0f, 2.0f, 3.0f, rotation.x, rotation.y, rotation.z,
                                      rotation.w);
    }

    RecordingServices services;
    SimulationManager simulation;
    SimWorld* world = nullptr;
    std::vector<u32> rows;
};

TEST_F(PlayCutsceneActionTest, PlaysInCutsceneModeAtItsOriginAndSucceedsWhenTheCutsceneEnds)
{
    static PrototypeTypes types; // entities keep their types until the world goes
    Entity* plain = Rendered("Plain", types.lantern);
    Entity* red = Rendered("Red", types.redLantern);
    Entity* unrendered = Entity::Create(Name::Intern("Bare"), world, nullptr);
    unrendered->SetTypeOverride(&types.redLantern);
    // "light" is bound twice: RedLantern alone would lead to the red entity, but the later Lantern
    // binding leads to the plain one. Red is a Lantern too, through its base type, yet the
    // expected match is plain, which was made first. The unknown prototype and the empty name must
    // not keep the cutscene from starting.
    Array<PlayCutsceneAction::Binding> bindings;
    bindings.Add({Name::Intern("light"), Name::Intern("RedLantern"), false});
    bindings.Add({Name::Intern("any"), Name::Intern("Lantern"), false});
    bindings.Add({Name::Intern("light"), Name::Intern("Lantern"), false}); // the later binding wins
    bindings.Add({Name::Intern("ghost"), Name::Intern("NoSuchPrototype"), false});
    bindings.Add({Name::Intern("skipped"), Name(), false});
    // The rotation is (0, sin 45°, 0, cos 45°), a turn of 90 degrees about Y, which takes (0, 0,
    // 1) to (1, 0, 0).
    PlayCutsceneAction* action = Make(Registered(2), bindings, quat(0.0f, 0.70710677f, 0.0f, 0.70710677f));

    action->OnActivated();
    CutsceneRef* ref = action->GetCurrentCutscene();
    ASSERT_NE(ref, nullptr);
    Cutscene& instance = *ref->instance;
    EXPECT_TRUE(instance.CutsceneMode);
    EXPECT_TRUE(CutsceneManager::Get()->IsPlaying(ref));
    {
        CutsceneHelpers::Scope scope(&instance);
        EXPECT_EQ(instance.FindActor(Name::Intern("light")), plain);
        EXPECT_EQ(instance.FindActor(Name::Intern("any")), plain);
        EXPECT_EQ(instance.FindActor(Name::Intern("ghost")), nullptr);
    }
    EXPECT_NE(red, plain);
    // The origin matrix keeps its translation in row 3.
    const vec3 translation = instance.GetOrigin().Row(3);
    EXPECT_EQ(translation.x, 1.0f);
    EXPECT_EQ(translation.y, 2.0f);
    EXPECT_EQ(translation.z, 3.0f);
    const vec3 turned = mat4::TransformVector(vec3(0.0f, 0.0f, 1.0f), instance.GetOrigin());
    EXPECT_NEAR(turned.x, 1.0f, 1e-5f); // a quarter turn about Y
    EXPECT_NEAR(turned.z, 0.0f, 1e-5f);

    // Five is only an upper limit: the loop ends as soon as the action has no cutscene. One that
    // never ended would fail the check below instead of hanging the test.
    for (int i = 0; i < 5 && action->GetCurrentCutscene(); ++i)
    {
        EXPECT_EQ(action->Tick(kActionStep), kActionInProgress);
        CutsceneManager::Get()->Update(kActionStep);
    }
    EXPECT_EQ(action->GetCurrentCutscene(), nullptr);
    // Success comes only on a Tick after the cutscene has gone; every Tick in the loop was still
    // in progress.
    EXPECT_EQ(action->Tick(kActionStep), kActionSucceeded);
    EXPECT_EQ(CutsceneManager::Get()->GetEntryCount(), 0u);
    delete action;
}

TEST_F(PlayCutsceneActionTest, DeactivatedEarlyItLeavesTheCutscenePlayingAndHearsNoMore)
{
    PlayCutsceneAction* action = Make(Registered(-1), {});
    action->OnActivated();
    CutsceneRef* ref = action->GetCurrentCutscene();
    ASSERT_NE(ref, nullptr);
    // Deactivating makes the action forget its cutscene without stopping it. The ref was copied
    // beforehand, as the action can no longer give it.
    action->OnDeactivated();
    EXPECT_EQ(action->GetCurrentCutscene(), nullptr);
    CutsceneManager::Get()->Update(kActionStep);
    EXPECT_TRUE(CutsceneManager::Get()->IsPlaying(ref));
    delete action; // gone before the cutscene ends: the manager must not call it
    CutsceneManager::Get()->StopCutscene(ref, true);
    CutsceneManager::Get()->Update(kActionStep);
    EXPECT_EQ(CutsceneManager::Get()->GetEntryCount(), 0u);
}

TEST_F(PlayCutsceneActionTest, WithoutACutsceneItSucceedsAtOnce)
{
    // An empty reference is not an error: the action plays nothing, adds no entry to the manager
    // and succeeds on its first Tick, so whatever runs it is not held up.
    PlayCutsceneAction* action = Make(RsRef<Cutscene>(), {});
    action->OnActivated();
    EXPECT_EQ(action->GetCurrentCutscene(), nullptr);
    EXPECT_EQ(action->Tick(kActionStep), kActionSucceeded);
    EXPECT_EQ(CutsceneManager::Get()->GetEntryCount(), 0u);
    delete action;
    // The factory's action has no cutscene either, and leaves cutscene mode to the data.
    RTTIObject* made = PlayCutsceneAction::StaticType()->CreateInstance();
    ASSERT_NE(made, nullptr);
    static_cast<PlayCutsceneAction*>(made)->OnActivated();
    EXPECT_EQ(static_cast<PlayCutsceneAction*>(made)->Tick(kActionStep), kActionSucceeded);
    delete made;
}

TEST_F(PlayCutsceneActionTest, TheOriginRotationIsStoredAsItsEulerRoundTrip)
{
    const RsRef<Cutscene> cutscene = Registered(-1);
    // These are 1, 2, 3 and 4 divided by the square root of 30, a unit quaternion with four
    // different parts, so that swapped components would show.
    const quat q(0.18257418f, 0.36514837f, 0.54772256f, 0.73029674f);
    // Negating all four parts describes the same rotation, though the two quaternions compare as
    // different.
    const quat flipped(-q.x, -q.y, -q.z, -q.w);
    PlayCutsceneAction* first = Make(cutscene, {}, q);
    // Both actions use the same row, so one registered cutscene is played twice at the same time,
    // each with an instance of its own.
    PlayCutsceneAction* second = Make(cutscene, {}, flipped);
    first->OnActivated();
    second->OnActivated();
    // The way through matrix and Euler angles gives q and its negative the same result, which is
    // why one expected value serves both actions.
    const quat expected = Euler::ToQuat(Euler::FromMatrix(quat::ToMatrix(q)));
    EXPECT_EQ(first->GetCurrentCutscene()->instance->GetOriginRotation(), expected);
    EXPECT_EQ(second->GetCurrentCutscene()->instance->GetOriginRotation(), expected);
    EXPECT_EQ(first->GetCurrentCutscene()->instance->GetOrigin().Row(3).y, 2.0f);
    delete first;
    delete second;
}

TEST_F(PlayCutsceneActionTest, RenderedNonActorsOfTheListedPrototypesAreHiddenForCutsceneMode)
{
    static PrototypeTypes types;
    // Made before the bystander of the same prototype; the binding for "hero" is expected to find
    // this one.
    Entity* actor = Rendered("Actor", types.redLantern);
    Entity* bystander = Rendered("Bystander", types.redLantern); // listed through its base prototype
    // Has the plain Entity type, which is not below Lantern, so it must stay visible. A hide count
    // of 1 covers this as well as the actor.
    Entity* other = Rendered("Other", *Entity::StaticType());
    Array<PlayCutsceneAction::Binding> bindings;
    bindings.Add({Name::Intern("hero"), Name::Intern("RedLantern"), false});
    PlayCutsceneAction* action = Make(Registered(1), bindings);
    action->OnActivated();
    Cutscene& instance = *action->GetCurrentCutscene()->instance;
    // Added to the playing instance after activation. This is still in time, because the hiding
    // happens in the manager's first update.
    instance.nonActorTypes.Add(Name::Intern("Lantern"));
    CutsceneProbeLog::Lines().clear();
    EXPECT_EQ(instance.FindActor(Name::Intern("hero")), actor);
    const auto count = [](const char* line)
    { return std::count(CutsceneProbeLog::Lines().begin(), CutsceneProbeLog::Lines().end(), line); };
    CutsceneManager::Get()->Update(kActionStep); // cutscene mode hides the bystander; the actor reappears
    EXPECT_EQ(count("hide"), 1);
    EXPECT_EQ(count("unhide"), 1);
    CutsceneManager::Get()->Update(kActionStep); // the probe is done
    CutsceneManager::Get()->Update(kActionStep); // the end shows the bystander again
    // The counts are running totals: one hide and one unhide come from the first update, and the
    // end adds only the bystander's unhide, making 2.
    EXPECT_EQ(count("hide"), 1);
    EXPECT_EQ(count("unhide"), 2);
    EXPECT_EQ(CutsceneManager::Get()->GetEntryCount(), 0u);
    EXPECT_NE(bystander, other);
    delete action;
}

TEST_F(PlayCutsceneActionTest, TheGamesManagerAndHelpersAreTheEnginesGlobalsUntilDestroyed)
{
    EXPECT_EQ(CutsceneManager::Get(), HrCutsceneManager::GetGame());
    ASSERT_NE(HrCutsceneHelpers::GetGame(), nullptr);
    EXPECT_EQ(CutsceneHelpers::Get(), HrCutsceneHelpers::GetGame());
    EXPECT_FALSE(CutsceneHelpers::IsCutscenePlaying());
    // TearDown calls this again, so a call without a manager has to be tolerated.
    HrCutsceneManager::DestroyGame();
    EXPECT_EQ(CutsceneManager::Get(), nullptr);
    EXPECT_EQ(CutsceneHelpers::Get(), nullptr);
    EXPECT_EQ(HrCutsceneHelpers::GetGame(), nullptr);
    EXPECT_EQ(HrCutsceneManager::GetGame(), nullptr);
}
} // namespace

namespace
{
// A vignette started from inside a cutscene at (10, 0, 5) whose role "hero" is bound.
class VignetteTest : public PlayCutsceneActionTest
{
protected:
    CcPlayVignette* Vignette(bool relative, bool stopAtEnd)
    {
        auto* command = new CcPlayVignette();
        // The probe's count of -1 means that the vignette never ends by itself, so any end a test
        // sees was caused by the command or by an explicit stop.
        command->Name_ = Registered(-1); // plays until stopped
        command->OriginPosition = vec3(1.0f, 2.0f, 3.0f);
        command->OriginOrientation = vec3(0.0f, 90.0f, 0.0f);
        command->OriginRelative = relative;
        command->StopOnCutsceneEnd = stopAtEnd;
        // The parent is current only while the command starts, which is when the vignette takes
        // its origin and actors from it. The scope has ended by the time a test deletes the
        // command.
        CutsceneHelpers::Scope scope(&parent);
        command->Start();
        command->SetStarted(true);
        return command;
    }
    void SetUp() override
    {
        PlayCutsceneActionTest::SetUp();
        parent.SetOriginPosition(vec3(10.0f, 0.0f, 5.0f));
        // Set so that a test can see the flag passed on to the vignette.
        parent.skippable = true;
        parent.worldIndex = 0;
        hero = Entity::Create(Name::Intern("hero"), world, nullptr);
        parent.BindActor(hero, Name::Intern("hero"));
    }
    // The manager never plays this cutscene; it only supplies the origin, the actors and the
    // skippable flag.
    Cutscene parent;
    Entity* hero = nullptr;
};

TEST_F(VignetteTest, AVignetteTakesItsOriginAndActorsAndEndsWithTheCutsceneWhenAsked)
{
    struct Case
    {
        bool relative;
        vec3 origin;
    };
    // Relative adds the parent's origin, (10, 0, 5) + (1, 2, 3) = (11, 2, 8); otherwise the
    // command's position is used as it stands.
    for (const Case& c : {Case{true, vec3(11.0f, 2.0f, 8.0f)}, Case{false, vec3(1.0f, 2.0f, 3.0f)}})
    {
        CcPlayVignette* command = Vignette(c.relative, true);
        CutsceneRef* vignette = command->ref;
        ASSERT_NE(vignette, nullptr);
        ASSERT_NE(vignette->instance, nullptr);
        EXPECT_TRUE(CutsceneManager::Get()->IsPlaying(vignette));
        EXPECT_NEAR(vec3::Distance(vignette->instance->GetOrigin().Row(3), c.origin), 0.0f, 1e-5f);
        // Subtracting the origin leaves only the turned X axis. A quarter turn about Y puts it on
        // the Z axis, and the absolute value below leaves the direction open.
        const vec3 turned = mat4::TransformPoint(vec3(1.0f, 0.0f, 0.0f), vignette->instance->GetOrigin()) - c.origin;
        EXPECT_NEAR(std::fabs(turned.z), 1.0f, 1e-5f) << "a quarter turn about y";
        EXPECT_EQ(vignette->instance->FindActor(Name::Intern("hero")), hero);
        EXPECT_TRUE(vignette->instance->skippable);
        delete command; // the parent's playing copy goes
        // After the deletion the ref is only passed to IsPlaying and no longer followed by the
        // test, since its cutscene has been stopped.
        EXPECT_FALSE(CutsceneManager::Get()->IsPlaying(vignette));
    }

    // Without StopOnCutsceneEnd the vignette plays on.
    CcPlayVignette* command = Vignette(false, false);
    // Has to be read before the delete, because afterwards the command can no longer give it.
    CutsceneRef* vignette = command->ref;
    delete command;
    EXPECT_TRUE(CutsceneManager::Get()->IsPlaying(vignette));
    // Nothing else would end this vignette, so the test stops it itself.
    CutsceneManager::Get()->StopCutscene(vignette, true);

    // A vignette without a cutscene starts nothing.
    CcPlayVignette empty;
    CutsceneHelpers::Scope scope(&parent);
    empty.Start();
    EXPECT_EQ(empty.ref, nullptr);
}

// Play-forever and Unskippable each make a cutscene unskippable, whatever it was before.
TEST(CutsceneSkippableTest, PlayForeverOrUnskippableClearTheFlag)
{
    struct Case
    {
        bool playForever;
        bool unskippable;
        bool before;
        bool expected;
    };
    // The third row starts false and ends true: the flag is worked out anew from the two settings,
    // not merely cleared by them.
    const Case cases[] = {
        {true, false, true, false},
        {false, true, true, false},
        {false, false, false, true},
        {true, true, false, false},
    };
    for (const Case& c : cases)
    {
        Cutscene cutscene;
        cutscene.playForever = c.playForever;
        cutscene.Unskippable = c.unskippable;
        cutscene.skippable = c.before;
        cutscene.UpdateSkippable();
        EXPECT_EQ(cutscene.skippable, c.expected) << c.playForever << c.unskippable;
    }
}

TEST_F(VignetteTest, AVideoKeepsTheSkipButtonUnreadUnlessItCancelsIntoASkip)
{
    struct Case
    {
        const char* file;
        bool skipOnCancel;
        s32 delay;
    };
    for (const Case& c : {Case{"Intro", false, 30}, Case{"Intro", true, 0}, Case{"", false, 0}})
    {
        // The skip delay is kept in the manager, so each case gets a new one. Otherwise the 30
        // from the first case could still be there when the second expects 0.
        HrCutsceneManager::DestroyGame();
        HrCutsceneManager::Create();
        CcPlayVideo video;
        video.VideoFile = Name::Intern(c.file);
        video.SkipCutscenesOnCancel = c.skipOnCancel;
        video.Start();
        EXPECT_EQ(CutsceneManager::Get()->GetSkipDelay(), c.delay) << '"' << c.file << "\" " << c.skipOnCancel;
    }
}
} // namespace
