/*
 * Checks how a locomotion component limits movement, scales its speed and picks what the body
 * turns toward, first through direct calls and then through Lua. A small probe class supplies the
 * top speed, and the fixture builds a world with one entity that carries it. Focus requests go
 * into numbered slots, SelectFocus chooses one slot per channel, and TurnTowardFocus then takes a
 * limited step toward the chosen one, so a test that turns the body first sets a focus and selects
 * it. The script fixture adds a Lua state on top and tears it down before the world.
 */
#include "core/EntityHandleTable.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/sim/SimScriptFixture.h"
#include "tests/sim/SimTestClasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
// The least concrete locomotion: a top speed of 4 units a second.
class CoLocomotionProbe final : public CoLocomotion
{
    QUILL_RTTI(CoLocomotionProbe)
public:
    // The argument limits turning in degrees per second: the turning test gets 6 degrees out of a
    // step of 1/30 second, which is 180 / 30.
    CoLocomotionProbe() : CoLocomotion(180.0f) {}
    // The adjustable scaler multiplies the top speed; with a scaler of 0.5 and a scale of 1 the
    // result is 2.
    float GetMaxSpeed(float scale) const override { return 4.0f * m_speedScaler * scale; }
};
QUILL_RTTI_DEFINE(CoLocomotionProbe, CoLocomotion, MemoryTag::Object, RTTICreate<CoLocomotionProbe>, nullptr,
                  nullptr)

class CoLocomotionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SimTest::RegisterClasses();
        CoLocomotionProbe::StaticType();
        Entity::ForgetKnownClasses();
        // The handle table exists before any entity is made and is destroyed after the last one is
        // gone.
        EntityHandleTable::Create();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
        m_self = MakeMover(vec3());
        m_locomotion = new CoLocomotionProbe();
        m_self->AddComponent(m_locomotion);
    }
    void TearDown() override
    {
        delete m_world;
        // Deleting the world can leave components waiting for destruction; they are flushed while
        // the handle table still exists.
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    Entity* MakeMover(const vec3& position)
    {
        Entity* entity = Entity::Create(Name::Intern(""), m_world, nullptr);
        CoTransform* transform = new CoTransform();
        entity->AddComponent(transform);
        // The position is set after the transform has joined its entity.
        transform->SetWorldPosition(position);
        return entity;
    }

    SimWorld* m_world = nullptr;
    Entity* m_self = nullptr;
    CoLocomotionProbe* m_locomotion = nullptr;
};

TEST_F(CoLocomotionTest, MoveVectorIsLimitedToUnitLengthAndMovementScalesByTopSpeed)
{
    // The length is about 0.85, below one, so the vector must come back unchanged.
    m_locomotion->SetMoveVector(vec3(0.6f, 0.0f, 0.6f));
    EXPECT_EQ(m_locomotion->GetMoveVector(), vec3(0.6f, 0.0f, 0.6f));
    // The length is about 1.41, so both parts shrink to about 0.71; x equal to z shows that the
    // direction was kept.
    m_locomotion->SetMoveVector(vec3(1.0f, 0.0f, 1.0f));
    EXPECT_NEAR(m_locomotion->GetMoveVector().Length(), 1.0f, 1e-4f);
    EXPECT_NEAR(m_locomotion->GetMoveVector().x, m_locomotion->GetMoveVector().z, 1e-6f);

    m_locomotion->SetMovement(vec3(0.0f, 0.0f, 3.0f), 8.0f); // twice the top speed: not limited
    // The direction counts without its length: 8 / 4 gives 2, where a raw length of 3 would have
    // given 6.
    EXPECT_NEAR(m_locomotion->GetMoveVector().z, 2.0f, 1e-6f);
    EXPECT_EQ(m_self->GetCached(CachedComponent::Locomotion), m_locomotion);
}

TEST_F(CoLocomotionTest, SpeedScaleKeepsTheRequestAndClampsTheScaler)
{
    struct Step
    {
        float delta;
        float request;
        float scaler;
    };
    // The request starts at 1 and adds up every delta, while the scaler is the request held
    // between 0.25 and 1.25. The third step shows why both are kept: going from 2.0 down to 1.5
    // still leaves the scaler at 1.25, since the request has not come back into range.
    const Step steps[] = {{0.5f, 1.5f, 1.25f}, {0.5f, 2.0f, 1.25f}, {-0.5f, 1.5f, 1.25f},
                          {-1.0f, 0.5f, 0.5f}, {-0.5f, 0.0f, 0.25f}, {0.5f, 0.5f, 0.5f}};
    for (const Step& step : steps)
    {
        m_locomotion->AdjustSpeedScale(step.delta);
        EXPECT_FLOAT_EQ(m_locomotion->GetSpeedScaleRequest(), step.request);
        EXPECT_FLOAT_EQ(m_locomotion->GetSpeedScaler(), step.scaler);
    }
    EXPECT_FLOAT_EQ(m_locomotion->GetMaxSpeed(1.0f), 2.0f);
}

TEST_F(CoLocomotionTest, FocusKindsFollowTheTargetAndSlotsAreReused)
{
    Entity* other = MakeMover(vec3(10.0f, 0.0f, 0.0f));
    struct Case
    {
        Entity* target;
        s32 kind;
        vec3 vector;
    };
    // The offset is passed in every case, but only an entity focus stores it; the other kinds keep
    // a zero vector.
    const vec3 offset(0.0f, 1.0f, 2.0f);
    const Case cases[] = {{nullptr, CoLocomotion::kFocusForward, vec3()},
                          {m_self, CoLocomotion::kFocusMovement, vec3()},
                          {other, CoLocomotion::kFocusEntity, offset}};
    for (const Case& c : cases)
    {
        // A handle of -1 asks for a new slot, and SetFocus writes the slot's index back into it.
        s32 handle = -1;
        m_locomotion->SetFocus(handle, c.target, CoLocomotion::kFocusChannelBody, 3, offset);
        const CoLocomotion::FocusEntry& entry = m_locomotion->GetFocusEntries()[u32(handle)];
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.vector, c.vector);
        EXPECT_EQ(entry.active, 1);
        EXPECT_EQ(entry.target.Index(), c.target != nullptr ? c.target->GetHandle() : -1);
    }
    EXPECT_EQ(m_locomotion->GetFocusEntries().Count(), 3u);
    m_locomotion->ReleaseFocus(1);
    m_locomotion->ReleaseFocus(99); // outside the list: nothing
    s32 handle = -1;
    m_locomotion->SetFocus(handle, other, CoLocomotion::kFocusChannelLook, 1, vec3());
    // The freed slot 1 is taken again before the list grows to a fourth entry.
    EXPECT_EQ(handle, 1);
    // A handle kept from another locomotion (one that was replaced) names no entry here: it is
    // given a slot as a new one is.
    for (s32 stale : {40, -7})
    {
        handle = stale;
        m_locomotion->SetFocus(handle, nullptr, CoLocomotion::kFocusChannelBody, 1, vec3());
        // The first pass appends slot 3. The second gets the same number because the release at
        // the end of the loop freed it.
        EXPECT_EQ(handle, 3);
        // The handle is valid by now, so the direction goes into the same slot instead of a new
        // one.
        m_locomotion->SetFocusDirection(handle, vec3(1.0f, 0.0f, 0.0f), 1);
        EXPECT_EQ(handle, 3);
        m_locomotion->ReleaseFocus(3);
    }
    EXPECT_EQ(m_locomotion->GetFocusEntries().Count(), 4u);
}

TEST_F(CoLocomotionTest, HighestPriorityWinsPerChannelAndTiesGoToTheLowerIndex)
{
    // Entries a and b tie on the body channel with priority 2, and a wins by its lower index.
    // Entry c has priority -1, which equals the starting value to beat, so the head channel stays
    // without a selection.
    s32 a = -1, b = -1, c = -1;
    m_locomotion->SetFocus(a, nullptr, CoLocomotion::kFocusChannelBody | CoLocomotion::kFocusChannelLook, 2, vec3());
    m_locomotion->SetFocus(b, m_self, CoLocomotion::kFocusChannelBody, 2, vec3());
    m_locomotion->SetFocus(c, nullptr, CoLocomotion::kFocusChannelHead, -1, vec3()); // never above -1
    m_locomotion->SelectFocus();
    EXPECT_EQ(m_locomotion->GetFocusSelection(CoLocomotion::kFocusChannelBody), a);
    EXPECT_EQ(m_locomotion->GetFocusSelection(CoLocomotion::kFocusChannelLook), a);
    EXPECT_EQ(m_locomotion->GetFocusSelection(CoLocomotion::kFocusChannelHead), -1);
    // Passing the old handle updates that entry in place; with 3 against 2 it now takes the body
    // channel.
    m_locomotion->SetFocus(b, m_self, CoLocomotion::kFocusChannelBody, 3, vec3());
    m_locomotion->SelectFocus();
    EXPECT_EQ(m_locomotion->GetFocusSelection(CoLocomotion::kFocusChannelBody), b);
}

TEST_F(CoLocomotionTest, TurnStepsAreLimitedAndAGoneTargetFacesForward)
{
    // An unrotated body faces +Z here, so this target is half a turn away. Either way round is
    // equally short, which is why the checks compare absolute angles.
    Entity* behind = MakeMover(vec3(0.0f, 0.0f, -5.0f));
    s32 handle = -1;
    m_locomotion->SetFocus(handle, behind, CoLocomotion::kFocusChannelBody, 1, vec3());
    m_locomotion->SelectFocus();
    quat rotation;
    float angle = 0.0f;
    ASSERT_TRUE(m_locomotion->TurnTowardFocus(angle, 1.0f / 30.0f, rotation));
    EXPECT_NEAR(std::fabs(angle), 6.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(quat::ToEuler(rotation).y), 6.0f, 1e-3f);

    // Facing the movement direction along +X turns toward it; a small remainder is taken whole.
    m_locomotion->SetFocus(handle, m_self, CoLocomotion::kFocusChannelBody, 1, vec3());
    m_locomotion->SetMoveVector(vec3(1.0f, 0.0f, 0.0f));
    // The body needs 90 degrees to face +X and already has 88. The missing 2 are below the limit
    // of 6, so the step does not overshoot.
    quat nearly = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 88.0f);
    ASSERT_TRUE(m_locomotion->TurnTowardFocus(angle, 1.0f / 30.0f, nearly));
    EXPECT_NEAR(angle, 2.0f, 1e-3f);

    // The target is destroyed: the entry faces the body's forward direction, so nothing turns.
    m_locomotion->SetFocus(handle, behind, CoLocomotion::kFocusChannelBody, 1, vec3());
    behind->Destroy();
    m_world->FlushPendingDestroys();
    quat still;
    EXPECT_FALSE(m_locomotion->TurnTowardFocus(angle, 1.0f / 30.0f, still));
    // The angle still held 2 from the step before, so this also shows that it is written when
    // nothing turns.
    EXPECT_EQ(angle, 0.0f);
}

// The four "game" functions through a Lua state.
class LocomotionScriptTest : public CoLocomotionTest
{
protected:
    void SetUp() override
    {
        CoLocomotionTest::SetUp();
        m_script.Open();
        m_script.SetGlobal("self", m_self);
        // This entity has a transform but no locomotion, for the calls that must cope with a
        // missing component.
        m_script.SetGlobal("bare", MakeMover(vec3()));
    }
    void TearDown() override
    {
        // The Lua globals refer to entities of the world, so the script closes before the base
        // class deletes it.
        m_script.Close();
        CoLocomotionTest::TearDown();
    }
    std::string Run(const char* chunk) { return m_script.Run(chunk); }
    SimScriptState m_script;
};

TEST_F(LocomotionScriptTest, GameFunctionsCheckTheirArgumentCountAndComponent)
{
    struct Case
    {
        const char* chunk;
        const char* result;
    };
    // The rows share one component and run in order, so later results build on earlier ones. Slots
    // 0 and 1 are handed out first, and slot 0 is released and taken again. The speed request then
    // goes from 1 to 1.5, which shows as 1.25, and after the ignored 0/0 a delta of -1 brings it
    // to 0.5. A call with a wrong argument count changes nothing.
    const Case cases[] = {
        {"return select('#', game.SetFocus(self))", "0"},
        {"return select('#', game.SetFocus(bare, nil))", "0"},
        {"return game.SetFocus(self, nil)", "0"},
        {"return game.SetFocus(self, self)", "1"},
        {"game.ReleaseFocus(self, 0) return game.SetFocus(self, nil)", "0"},
        {"game.ReleaseFocus(self, -1) game.ReleaseFocus(self, 40) return 'ok'", "ok"},
        {"return select('#', game.GetLocomotionSpeedScaler())", "0"},
        {"return game.GetLocomotionSpeedScaler(bare)", "0"},
        {"game.AdjustLocomotionSpeedScaler(self, 0.5, 1) return game.GetLocomotionSpeedScaler(self)", "1"},
        {"game.AdjustLocomotionSpeedScaler(self, 0.5) return game.GetLocomotionSpeedScaler(self)", "1.25"},
        {"game.AdjustLocomotionSpeedScaler(bare, 0.5) return 'ok'", "ok"},
        // A delta that is no number leaves the request as it was instead of wedging it.
        {"game.AdjustLocomotionSpeedScaler(self, 0/0) game.AdjustLocomotionSpeedScaler(self, -1)"
         " return game.GetLocomotionSpeedScaler(self)",
         "0.5"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        EXPECT_EQ(Run(c.chunk), c.result);
    }
    // Slot 0 was last filled by the fifth row. A focus set from a script gets priority 9 and the
    // body channel, and a nil target means facing forward.
    const CoLocomotion::FocusEntry& entry = m_locomotion->GetFocusEntries()[0];
    EXPECT_EQ(entry.priority, 9);
    EXPECT_EQ(entry.channels, CoLocomotion::kFocusChannelBody);
    EXPECT_EQ(entry.kind, CoLocomotion::kFocusForward);
}
} // namespace
