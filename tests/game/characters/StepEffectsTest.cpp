// The character locomotion's step effects and sounds: the material a step lands on, the entry of
// its StepEffects table that the step plays at the foot, and the cue of its StepSounds table that
// the sound kit starts there.
#include "audio/SoundCueTable.h"
#include "core/EntityHandleTable.h"
#include "effects/EffectTables.h"
#include "game/characters/CharacterRegistration.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "physics/CoPhysicsCharacter.h"
#include "physics/PhysicsWorld.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"
#include "sim/SimRegistration.h"
#include "sim/SimWorld.h"
#include "tests/audio/AudioFixture.h"
#include "world/EffectManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The test reads what was asked for from the recorded spawn, so the instance handed back to the
// manager does no work of its own.
class StepPuffInstance final : public EffectInstanceBase
{
public:
    void Start() override {}
    void Stop() override {}
    void Finish() override {}
    void Release() override {}
    bool Update(float) override { return true; }
};

// The factory's create callback captures nothing, so it reaches the record through this variable
// at namespace scope. SetUp empties it, and the test empties it again before each step it counts.
std::vector<EffectSpawn> s_stepSpawns;

class StepEffectsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The types are registered before any row, entity or component of theirs is made. Both
        // fixtures in this file do this in one process, so the calls have to stand being repeated.
        SimRegistration::Register();
        CharacterRegistration::Register();
        EffectTable::RegisterTypes();
        EntityHandleTable::Create();
        Physics::InitCollision(nullptr);
        EffectManager::Create();
        EffectInstanceFactory factory;
        factory.create = [](const EffectSpawn& spawn) -> EffectInstanceBase*
        {
            s_stepSpawns.push_back(spawn);
            return new StepPuffInstance();
        };
        EffectManager::SetFactory(factory);
        s_stepSpawns.clear();

        // Grass and dirt puffs only, as the table's own row.
        m_table.MaterialMap[kPMT_Grass] = kGrassPuff;
        // Dirt is also what a material without an entry falls back to, which the snow case relies
        // on.
        m_table.MaterialMap[kPMT_Dirt] = kDirtPuff;
        // The row is filled by hand instead of being loaded: its instance is the address of
        // m_table, a member of the fixture. Changing m_table therefore changes what the row's
        // users read, and the table's memory belongs to the fixture, not to the row.
        const u32 row = m_rows.AddRows(1, &Rs_BuiltinType(RsBuiltinType::EffectTable), 0);
        Rs_Row* r = m_rows.GetRow(row);
        r->instance = uptr(&m_table);
        r->references = 1; // the fixture's, so no release unloads it
        // Or-ed in, so that bits already present in info stay.
        r->info |= Rs_Row::kInUse;

        // No tile manager: the world answers dirt everywhere.
        m_physics = new PhysicsWorld(vec3(-64.0f, -64.0f, -64.0f), vec3(64.0f, 64.0f, 64.0f), false);
        m_world = new SimWorld(s32(WorldType::WORLD_Game), m_physics);
        m_world->Initialize();
        m_walker = Entity::Create(Name::Intern("Walker"), m_world, nullptr);
        // The body and the legs are handed to the walker and are not deleted here. The fixture
        // keeps the two pointers to set the material and to call the step, and does not use them
        // once the walker is destroyed.
        m_body = new CoPhysicsCharacter();
        m_body->SetCapsule(0.3f, 1.5f);
        m_walker->AddComponent(m_body);
        m_legs = new CoLocomotionCharacter();
        m_legs->StepEffects = RsRef<EffectTable>(RsHandle::FromRow(row));
        m_walker->AddComponent(m_legs);
    }
    void TearDown() override
    {
        // The walker goes first, and both pending queues are flushed while the world still exists.
        // The second component flush, after the world is deleted, takes whatever that deletion has
        // queued.
        m_walker->Destroy();
        m_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
        delete m_world;
        Component::FlushPendingDestroys();
        EffectManager::Destroy();
        // Puts an empty factory back, so that the recording callback does not stay installed for a
        // later test.
        EffectManager::SetFactory(EffectInstanceFactory{});
        // Collision is shut down only after the world is deleted, because the world takes its
        // physics world with it. SetUp brings them up in the opposite order.
        Physics::ShutdownCollision();
        EntityHandleTable::Destroy();
    }

    // Rows 11 and 12 serve as labels: the test compares row numbers and reads no effect behind
    // them. SetUp fills a single row, the table's.
    static inline const RsRef<Effect> kGrassPuff{RsHandle::FromRow(11)};
    static inline const RsRef<Effect> kDirtPuff{RsHandle::FromRow(12)};

    Rs_InstanceMgr m_rows;
    EffectTable m_table;
    PhysicsWorld* m_physics = nullptr; // the world owns it
    SimWorld* m_world = nullptr;
    Entity* m_walker = nullptr;
    CoPhysicsCharacter* m_body = nullptr;
    CoLocomotionCharacter* m_legs = nullptr;
};

// Each case sets the body's material, asks the legs what they would step on, then takes one step
// and looks at the recorded spawns. For snow the legs answer snow, the table has no such entry,
// and the one spawn carries row 12, the dirt puff.
TEST_F(StepEffectsTest, AStepPlaysTheTableEntryOfTheMaterialUnderItAtTheFoot)
{
    struct StepCase
    {
        u32 bodyMaterial;
        bool playEffect;
        // What GetStepMaterial reports, before the table's fallback. It is kept apart from the
        // effect because snow stays snow even though the dirt puff plays.
        u32 expectedMaterial;
        RsRef<Effect> expectedEffect; // empty: nothing plays
    };
    const StepCase cases[] = {
        {kPMT_Grass, true, kPMT_Grass, kGrassPuff},
        {kPMT_Snow, true, kPMT_Snow, kDirtPuff}, // no snow entry: dirt
        {kPMT_None, true, kPMT_None, RsRef<Effect>()},
        // kPMT_Num defers to the ground; the airborne character has none, so the world answers.
        {kPMT_Num, true, kPMT_Dirt, kDirtPuff},
        {kPMT_Grass, false, kPMT_Grass, RsRef<Effect>()},
    };
    // Off the origin by about 2.24 units, so a puff placed at (0, 0, 0) would fail the distance
    // check below.
    const vec3 foot(1.0f, 0.0f, -2.0f);
    for (const StepCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "material " << c.bodyMaterial << ", effect " << c.playEffect);
        s_stepSpawns.clear();
        m_body->SetMaterial(c.bodyMaterial);
        EXPECT_EQ(m_legs->GetStepMaterial(foot), c.expectedMaterial);
        // The last flag asks for a sound as well, but this fixture gives the legs no StepSounds
        // table, so the effect is all there is to observe.
        m_legs->OnFootstep(foot, c.playEffect, true);
        // Two different reasons end here: a material that has no effect although the flag is on
        // (kPMT_None), and a material that has one while the flag is off (grass).
        if (!c.expectedEffect.IsValid())
        {
            EXPECT_TRUE(s_stepSpawns.empty());
            continue;
        }
        // Fatal, because the lines below index the first spawn.
        ASSERT_EQ(s_stepSpawns.size(), 1u);
        EXPECT_EQ(s_stepSpawns[0].effect.GetRow(), c.expectedEffect.GetRow());
        EXPECT_LT(vec3::Distance(s_stepSpawns[0].position, foot), 1e-6f);
        EXPECT_EQ(s_stepSpawns[0].target, m_walker->GetHandle());
        EXPECT_EQ(s_stepSpawns[0].parent, nullptr); // the puff stays where the foot was
    }

    // Without a table nothing plays.
    m_legs->StepEffects = RsRef<EffectTable>();
    // Grass with the same flags played a puff above, so only the missing table can explain an
    // empty record.
    m_body->SetMaterial(kPMT_Grass);
    s_stepSpawns.clear();
    m_legs->OnFootstep(foot, true, true);
    EXPECT_TRUE(s_stepSpawns.empty());
}
// The walker over the sound kit stand-in: steps start the cue of their ground's material ("Chirp"
// on grass, "Song" on dirt, the default "Click" elsewhere), and nothing without the sound flag.
class StepSoundsTest : public AudioFixture::Scope
{
protected:
    void SetUp() override
    {
        SimRegistration::Register();
        CharacterRegistration::Register();
        SoundCueTable::RegisterResourceType();
        EntityHandleTable::Create();
        Physics::InitCollision(nullptr);
        AudioSettings settings;
        settings.soundMemoryMB = 1;
        StartAudio(settings, {&AudioFixture::Standard()});
        ASSERT_TRUE(Audio::IsUp());

        // The fallback here is a field of its own, unlike the effects, where the dirt entry stands
        // in for a missing one.
        m_table.DefaultCue = SoundCue(Name::Intern("Click"));
        m_table.MaterialMap[kPMT_Grass] = SoundCue(Name::Intern("Chirp"));
        m_table.MaterialMap[kPMT_Dirt] = SoundCue(Name::Intern("Song"));
        // Set up like the effect table's row, with the instance pointing at the fixture's m_table.
        // The test uses this at its end, when it changes the default cue in place.
        const u32 row = m_rows.AddRows(1, &Rs_BuiltinType(RsBuiltinType::SoundCueTable), 0);
        Rs_Row* r = m_rows.GetRow(row);
        r->instance = uptr(&m_table);
        r->references = 1;
        r->info |= Rs_Row::kInUse;

        m_world = new SimWorld(s32(WorldType::WORLD_Game),
                               new PhysicsWorld(vec3(-64.0f, -64.0f, -64.0f), vec3(64.0f, 64.0f, 64.0f), false));
        m_world->Initialize();
        m_walker = Entity::Create(Name::Intern("Walker"), m_world, nullptr);
        m_body = new CoPhysicsCharacter();
        m_body->SetCapsule(0.3f, 1.5f);
        m_walker->AddComponent(m_body);
        m_legs = new CoLocomotionCharacter();
        m_legs->StepSounds = RsRef<SoundCueTable>(RsHandle::FromRow(row));
        m_walker->AddComponent(m_legs);
    }
    void TearDown() override
    {
        m_walker->Destroy();
        m_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
        delete m_world;
        Component::FlushPendingDestroys();
        Physics::ShutdownCollision();
        EntityHandleTable::Destroy();
        // The base fixture is torn down last, since audio was started before the world and its
        // components were made.
        Scope::TearDown();
    }

    Rs_InstanceMgr m_rows;
    SoundCueTable m_table;
    SimWorld* m_world = nullptr;
    Entity* m_walker = nullptr;
    CoPhysicsCharacter* m_body = nullptr;
    CoLocomotionCharacter* m_legs = nullptr;
};

// Starts are counted from the sound kit's recorded calls. That record keeps growing over the
// cases, so each case compares it with the count taken just before its own step.
TEST_F(StepSoundsTest, AStepStartsTheCueOfItsGroundsMaterial)
{
    struct SoundCase
    {
        u32 bodyMaterial;
        bool playSound;
        const char* started; // null: nothing starts
    };
    const SoundCase cases[] = {
        {kPMT_Grass, true, "Chirp"},
        {kPMT_Snow, true, "Click"}, // no snow entry: the default
        {kPMT_Num, true, "Song"},   // the ground's: the world answers dirt
        {kPMT_Grass, false, nullptr},
    };
    const vec3 foot(1.0f, 0.0f, -2.0f);
    for (const SoundCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "material " << c.bodyMaterial << ", sound " << c.playSound);
        const size_t before = CallsContaining("Event::start").size();
        m_body->SetMaterial(c.bodyMaterial);
        // The effect flag stays off: this fixture creates no EffectManager.
        m_legs->OnFootstep(foot, false, c.playSound);
        // 20 updates of 1/30 s are about 0.67 s.
        Run(1.0f / 30.0f, 20); // past the click's retrigger interval
        const std::vector<std::string> starts = CallsContaining("Event::start");
        if (c.started == nullptr)
        {
            EXPECT_EQ(starts.size(), before);
            continue;
        }
        ASSERT_EQ(starts.size(), before + 1);
        const std::string cue = std::string("/") + c.started;
        // Compares only the end of the recorded call. The slash is part of the comparison, so
        // "/Chirp" does not match a longer name that merely ends in "Chirp".
        EXPECT_EQ(starts.back().compare(starts.back().size() - cue.size(), cue.size(), cue), 0) << starts.back();
    }

    // An empty default leaves the other materials silent.
    m_table.DefaultCue = SoundCue();
    const size_t before = CallsContaining("Event::start").size();
    // Snow has no entry of its own, so it depends on the default that was just emptied. The legs
    // still refer to the same row and see the change without being given the table again.
    m_body->SetMaterial(kPMT_Snow);
    m_legs->OnFootstep(foot, false, true);
    Run(1.0f / 30.0f, 2);
    EXPECT_EQ(CallsContaining("Event::start").size(), before);
}
} // namespace
