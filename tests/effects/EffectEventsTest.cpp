/*
 * Drives effect events through the live effect manager and checks what they leave behind: nested
 * effects, camera shakes, modifier sets in the scene and world time scales. Each test builds an
 * effect from text or from event objects, spawns it, and then steps the manager by fixed times,
 * reading the event instance between the steps. PostEventTest and TimeEventTest add the scene
 * graph or the simulation manager that their events write to. Their tear-down clears the playing
 * effects before it frees that object, so no instance is released after the thing it wrote to is
 * gone.
 */
#include "effects/EffectEvent.h"
#include "effects/PostEvent.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCameraController.h"
#include "reflection/AttributeModifier.h"
#include "reflection/TextOutputDataStream.h"
#include "render/SceneGraph.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimulationManager.h"
#include "tests/effects/EffectWorldFixture.h"

#include <memory>

namespace
{
class EffectEventsTest : public EffectWorldFixture
{
protected:
    // A nested-effect event over the rows.
    static EffectEvent* Nesting(std::initializer_list<u32> rows, bool chooseOne = false, float durationScale = 1.0f)
    {
        // The handles are built from bare row numbers, so a list may also name a row with no
        // effect behind it, as the nesting test does with row 9.
        auto* event = new EffectEvent();
        for (u32 row : rows)
            event->Effects.Add(RsRef<Effect>(RsHandle::FromRow(row)));
        event->ChooseOne = chooseOne;
        event->DurationScale = durationScale;
        return event;
    }
};

TEST_F(EffectEventsTest, EventInstancesFindTheirTimelineEntry)
{
    // The second event starts at 2, yet its instance is already there after the spawn: the whole
    // timeline gets its instances at once, in timeline order, and they wait for the clock.
    const RsHandle effect = AddEffect(
        1, "Effect { SortedTimeline = [ HoldEvent { Duration = 1; }, HoldEvent { StartTime = 2; Duration = 3; } ]; }");
    const EffectHandle handle = Spawn(effect);
    EffectInstance* instance = InstanceOf(handle);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(instance->events.Count(), 2u);
    for (u32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(instance->events[i]->effect, effect);
        // Compared by pointer with the effect in the fixture's table, so the instance has to lead
        // back to that very event and not to an equal one.
        EXPECT_EQ(instance->events[i]->GetEvent(), m_effects[1]->events[i]);
    }
}

// An event instance holds its target's handle while it lives: a target deleted while its effect
// plays keeps its slot off the free list, so the next entity does not take it and come to be the
// event's target; the release gives the slot back. A target already gone at the spawn is none.
TEST_F(EffectEventsTest, AnEventHoldsItsTargetsHandleWhileItLives)
{
    // Duration -1 keeps the event playing until StopEffect below, however many updates come before
    // it.
    const RsHandle effect = AddEffect(1, "Effect { SortedTimeline = [ HoldEvent { Duration = -1; } ]; }");
    EntityHandleTable& table = *EntityHandleTable::Get();
    Entity* target = MakeEntity(vec3{0.0f, 0.0f, 0.0f});
    // Copied now because the entity pointer must not be used after the flush; the number is what
    // the event and the table are compared with.
    const s32 index = target->GetHandle();
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.target = index;
    EffectManager& manager = *EffectManager::Get();
    const EffectHandle handle = manager.SpawnEffect(spawn);
    ASSERT_NE(EventOf<HoldEventInstance>(handle), nullptr);
    EXPECT_EQ(EventOf<HoldEventInstance>(handle)->target, index);

    target->Destroy();
    Flush();
    // The index no longer leads to an entity, while its slot is still taken by the event's use of
    // it.
    EXPECT_EQ(table.GetEntity(index), nullptr);
    Entity* next = MakeEntity(vec3{0.0f, 0.0f, 0.0f});
    EXPECT_NE(next->GetHandle(), index) << "a new entity took the handle the playing event names";

    manager.StopEffect(handle, false);
    manager.Update(0.1f);
    EXPECT_EQ(table.At(index).useCount.load(), 0u) << "the release gives the handle back";

    // The spawn still carries the old index, which names nobody now, so the instance has to record
    // -1 and not the dead number.
    const EffectHandle late = manager.SpawnEffect(spawn);
    ASSERT_NE(EventOf<HoldEventInstance>(late), nullptr);
    EXPECT_EQ(EventOf<HoldEventInstance>(late)->target, -1);
    manager.StopEffect(late, false);
}

TEST_F(EffectEventsTest, NestedEffectsStartFollowAndEndWithTheirEvent)
{
    AddEffect(2, "Effect { DurationScale = 3; SortedTimeline = [ HoldEvent { Duration = 0.5; } ]; }");
    AddEffect(3, "Effect { SortedTimeline = [ HoldEvent { Duration = 3; } ]; }");
    auto* nesting = Nesting({2, 3, 9}, false, 2.0f); // row 9 is not loaded
    nesting->Position = vec3{0.0f, 1.0f, 0.0f};
    const RsHandle parent = AddEffectOf(1, {nesting});
    const EffectHandle handle = Spawn(parent, vec3{5.0f, 0.0f, 0.0f}, 1.5f);
    auto* event = EventOf<EffectEventInstance>(handle);
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(event->children.Count(), 3u);
    // A row that is not loaded leaves an empty handle in its place, so the children still match
    // the order of the rows until an update prunes the list.
    EXPECT_TRUE(event->children[2].IsEmpty());
    for (u32 i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EffectInstance* child = InstanceOf(event->children[i]);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->state, EffectInstanceBase::kRunning); // started with the event
        EXPECT_EQ(child->position, (vec3{5.0f, 1.0f, 0.0f}));  // at the event's offset
    }
    // The scales multiply: the nested effect's own 3, the event's 2 and the spawn's 1.5 give 9.
    // Row 3 sets no scale of its own, so its child gets 2 * 1.5 = 3.
    EXPECT_FLOAT_EQ(InstanceOf(event->children[0])->durationScale, 3.0f * 2.0f * 1.5f);
    EXPECT_FLOAT_EQ(InstanceOf(event->children[1])->durationScale, 2.0f * 1.5f);

    EffectManager& manager = *EffectManager::Get();
    EffectManager::MoveInstance(quat{0.0f, 0.0f, 0.0f, 1.0f}, vec3{7.0f, 0.0f, 0.0f}, *InstanceOf(handle));
    manager.Update(0.25f); // the moved update prunes the empty handle and moves the children
    EXPECT_EQ(event->children.Count(), 2u);
    // The children keep the event's offset while they follow: x goes from 5 to 7 and y stays at 1.
    for (const EffectHandle& child : event->children)
        EXPECT_EQ(InstanceOf(child)->position, (vec3{7.0f, 1.0f, 0.0f}));

    // By now 0.75 seconds have passed and the hold of 0.5 is over, although its effect has a
    // duration scale of 9: a hold event's Duration is not multiplied by the scale. The same goes
    // for the 3 second child, which is gone within the 4.25 seconds of the whole test.
    manager.Update(0.5f); // the first child ends; its handle goes at the event's next update
    manager.Update(0.5f);
    EXPECT_EQ(event->children.Count(), 1u);
    // One child still plays, so the event has to go on and keep its effect findable.
    EXPECT_FALSE(InstanceOf(handle) == nullptr);
    for (int i = 0; i < 6; ++i)
        manager.Update(0.5f);
    EXPECT_EQ(manager.GetLiveCount(), 0u); // the last child ended, then the event and its effect
}

TEST_F(EffectEventsTest, ChooseOnePicksItsOnlyEffectAndAnEmptyListEndsAtOnce)
{
    AddEffect(2, "Effect { SortedTimeline = [ HoldEvent { Duration = 10; } ]; }");
    struct Case
    {
        // The list only refers to its numbers. They live as long as the cases array because the
        // braces there initialise the member in place; a list copied out of a shorter-lived one
        // would dangle.
        std::initializer_list<u32> rows;
        u32 children;
    };
    const Case cases[] = {{{2}, 1u}, {{}, 0u}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.children);
        // With one row there is one possible choice, so the outcome is the same in each round.
        const RsHandle parent = AddEffectOf(1, {Nesting(c.rows, true)});
        for (int round = 0; round < 3; ++round)
        {
            const EffectHandle handle = Spawn(parent);
            auto* event = EventOf<EffectEventInstance>(handle);
            ASSERT_NE(event, nullptr);
            ASSERT_EQ(event->children.Count(), c.children);
            // The empty list has no first child to look at.
            if (c.children == 1)
            {
                EXPECT_EQ(InstanceOf(event->children[0])->effect, RsHandle::FromRow(2));
            }
            EffectManager::Get()->Update(0.1f);
            EXPECT_EQ(InstanceOf(handle) == nullptr, c.children == 0); // nothing to watch: finished
            // The child of 10 seconds would otherwise still play in the next round.
            EffectManager::Get()->ClearAll();
        }
    }
}

TEST_F(EffectEventsTest, StoppingAndFinishingReachTheChildren)
{
    AddEffect(2, "Effect { SortedTimeline = [ HoldEvent { Duration = -1; } ]; }");
    const EffectHandle handle = Spawn(AddEffectOf(1, {Nesting({2})}));
    auto* event = EventOf<EffectEventInstance>(handle);
    EffectInstance* child = InstanceOf(event->children[0]);
    EffectManager::Get()->Update(0.1f); // the first update is a moved one
    // Stopped on the instance and not through the manager, whose StopEffect makes the handle stale
    // at once; the handle is needed again for Finish.
    InstanceOf(handle)->Stop();
    EXPECT_EQ(child->state, EffectInstanceBase::kStopped);
    // The child pointer must not be used from here on, since this update may release the instance.
    // The checks below look at the event only.
    EffectManager::Get()->Update(0.1f); // the child ends
    EffectManager::Get()->Update(0.1f);
    EXPECT_EQ(event->state, kEventStopped); // only a moved update prunes a stopped event
    EXPECT_EQ(event->children.Count(), 1u);
    // Finishing reaches an event that is already stopped and lets it go, with the ended child's
    // handle still in its list.
    InstanceOf(handle)->Finish();
    for (int i = 0; i < 3; ++i)
        EffectManager::Get()->Update(0.1f);
    EXPECT_EQ(EffectManager::Get()->GetLiveCount(), 0u);
}

// A camera controller whose shakes are switched on.
class ShakingController final : public CoCameraController
{
public:
    bool IsCameraShakeEnabled() const override { return true; }
};

TEST_F(EffectEventsTest, CameraShakeStartsOnTheActiveCamerasWithScaledDurationsAndEndsAtOnce)
{
    // The camera and its controller have to be there before the spawn, because the shake is handed
    // out when the event starts and not in a later update.
    Entity* camera = MakeRenderCamera(vec3{0.0f, 0.0f, 0.0f});
    auto* controller = new ShakingController();
    camera->AddComponent(controller);
    // The offset of 50 tells the two possible positions apart. Spawned at z = 10 the effect is 10
    // from the camera, inside the range of 20; with the offset it would be about 51 away and no
    // shake would start.
    const char* text = "Effect { SortedTimeline = [ CameraShakeEvent { Position = <0, 50, 0>; CameraShake = "
                       "CameraShakeData { Strength = 2; Duration = 0.5; InnerOuterRange = <5, 20>; "
                       "ControllerRumble = RumbleData { Duration = 0.25; }; }; } ]; }";
    const RsHandle effect = AddEffect(1, text);
    auto* shake = DynamicCast<CameraShakeEvent>(m_effects[1]->events[0]);
    ASSERT_NE(shake, nullptr);
    // The second number of InnerOuterRange in the text ends up in RangeMax.
    EXPECT_EQ(shake->CameraShake.RangeMax, 20.0f);
    TextOutputDataStream out;
    DataStream::WriteObject(out, *shake);
    EXPECT_NE(std::string(out.Finish().CStr()).find("CameraShakeData"), std::string::npos);

    const EffectHandle handle = Spawn(effect, vec3{0.0f, 0.0f, 10.0f}, 2.0f);
    auto* event = EventOf<CameraShakeEventInstance>(handle);
    ASSERT_NE(event, nullptr);
    // The event is over as soon as it has started; from then on the shake belongs to the
    // controller.
    EXPECT_EQ(event->state, kEventFinished);
    // The spawn's scale of 2 reaches both durations: 0.5 becomes 1 and the rumble's 0.25 becomes
    // 0.5.
    EXPECT_FLOAT_EQ(event->shake.Duration, 1.0f);
    EXPECT_FLOAT_EQ(event->shake.ControllerRumble.Duration, 0.5f);
    EXPECT_EQ(event->transform.position, (vec3{0.0f, 0.0f, 10.0f})); // the event's offset is not applied
    EXPECT_EQ(controller->GetShakeCount(), 1u);
    Spawn(effect, vec3{0.0f, 0.0f, 25.0f}); // beyond the range
    // Still the one shake from the first spawn: at 25 the camera is past the outer range of 20,
    // and nothing has advanced the controller.
    EXPECT_EQ(controller->GetShakeCount(), 1u);
    EffectManager::Get()->Update(0.1f);
    EXPECT_EQ(EffectManager::Get()->GetLiveCount(), 0u);
}

class PostEventTest : public EffectEventsTest
{
protected:
    void SetUp() override
    {
        EffectEventsTest::SetUp();
        // The text in AddPost names the modifier type and the attribute to change, so the enums
        // and the type are registered before any test reads it.
        AttributeModifier::RegisterEnums();
        (void)FloatAttributeModifier::StaticType();
        m_scene = std::make_unique<SceneGraph>();
    }
    void TearDown() override
    {
        EffectManager::Get()->ClearAll();
        m_scene.reset();
        EffectEventsTest::TearDown();
    }
    // An effect of one post event with one exposure modifier and the given settings.
    RsHandle AddPost(const char* settings)
    {
        // The settings are pasted into the PostEvent block as they are, so each one has to end
        // with its own semicolon.
        return AddEffect(1, std::string("Effect { SortedTimeline = [ PostEvent { PostModifiers = [ "
                                        "FloatAttributeModifier { AttributeName = Exposure; Value = 1; } ]; ") +
                                settings + " } ]; }");
    }
    float Weight(const EffectHandle& handle)
    {
        // Answers -1 when the scene has no such set, which keeps it apart from a set that is there
        // with weight 0. The handle must still name a live effect, as the event instance is read
        // without a test.
        const ModifierSetHandle object = EventOf<PostEventInstance>(handle)->object;
        return m_scene->HasModifierSet(object) ? m_scene->GetModifierSetWeight(object) : -1.0f;
    }

    std::unique_ptr<SceneGraph> m_scene;
};

TEST_F(PostEventTest, AnUnlimitedPostStaysUntilFinishedThenFadesOut)
{
    const EffectHandle handle = Spawn(AddPost("Duration = -1; FadeOutTime = 2;"), vec3{0.0f, 0.0f, 0.0f}, 4.0f);
    auto* event = EventOf<PostEventInstance>(handle);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->state, kEventRunning);
    // The spawn's scale of 4 would turn -1 into -4; the value that means unlimited has to come
    // through unchanged.
    EXPECT_EQ(event->duration, -1.0f); // not scaled
    EffectManager& manager = *EffectManager::Get();
    for (int i = 0; i < 100; ++i)
        manager.Update(0.5f);
    EXPECT_FLOAT_EQ(Weight(handle), 1.0f);
    InstanceOf(handle)->Finish();
    manager.Update(0.5f);
    EXPECT_FLOAT_EQ(Weight(handle), 1.0f); // the fade-out starts at full weight
    // Each update applies the time counted before it and then adds its own step. After Finish the
    // three updates see 0, 0.5 and 1.0 of the 2 seconds, which gives 1, 0.75 and 0.5; the long
    // step shows only in the update after it.
    manager.Update(0.5f);
    EXPECT_FLOAT_EQ(Weight(handle), 0.75f);
    manager.Update(1.0f);
    EXPECT_FLOAT_EQ(Weight(handle), 0.5f);
    manager.Update(1.0f);
    manager.Update(1.0f);
    EXPECT_EQ(m_scene->ModifierSetCount(), 0u);
    EXPECT_TRUE(InstanceOf(handle) == nullptr);
}

TEST_F(PostEventTest, DistanceRangeDecidesTheStartAndTheWeight)
{
    struct Case
    {
        const char* settings;
        float cameraZ;
        float weight; // -1: did not start
    };
    // At 30 in the range <10, 50> the weight is (50 - 30) / (50 - 10) = 0.5, and closer than 10 it
    // stays at 1. A limited post at exactly 50 does not start, while an unlimited one starts even
    // beyond the range and holds a set of weight 0.
    const Case cases[] = {
        {"Duration = 10; Distance = <0, 50>;", 80.0f, 1.0f}, // minimum 0: never tested
        {"Duration = 10; Distance = <10, 50>;", 50.0f, -1.0f},
        {"Duration = 10; Distance = <10, 50>;", 30.0f, 0.5f},
        {"Duration = 10; Distance = <10, 50>;", 5.0f, 1.0f},
        {"Duration = -1; Distance = <10, 50>;", 60.0f, 0.0f}, // unlimited: started, weighted to nothing
    };
    Entity* camera = MakeRenderCamera(vec3{0.0f, 0.0f, 0.0f});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.settings + std::to_string(c.cameraZ));
        // Moved before the spawn because the distance is first tested when the event starts.
        camera->GetTransform()->SetWorldPosition(vec3{0.0f, 0.0f, c.cameraZ});
        const EffectHandle handle = Spawn(AddPost(c.settings));
        auto* event = EventOf<PostEventInstance>(handle);
        // Even a post that did not start has an instance here; it can be released only by the
        // update below.
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->state, c.weight < 0.0f ? kEventFinished : kEventRunning);
        EffectManager::Get()->Update(0.1f);
        // A post that ended at its start may be gone after the update, and Weight would have no
        // instance to read.
        if (c.weight >= 0.0f)
        {
            EXPECT_NEAR(Weight(handle), c.weight, 1e-4f);
        }
        EffectManager::Get()->ClearAll();
    }
    EXPECT_EQ(m_scene->ModifierSetCount(), 0u);
}

TEST_F(PostEventTest, APostWithoutModifiersEndsAtItsStart)
{
    const EffectHandle handle =
        Spawn(AddEffect(1, "Effect { SortedTimeline = [ PostEvent { Duration = 5; } ]; }"));
    // Over at once despite its 5 seconds, as it has nothing to apply.
    EXPECT_EQ(EventOf<PostEventInstance>(handle)->state, kEventFinished);
}

class TimeEventTest : public EffectEventsTest
{
protected:
    void SetUp() override
    {
        EffectEventsTest::SetUp();
        m_simulation = std::make_unique<SimulationManager>();
        // Four worlds, because the tests read the scale of 0, 1 and 3 and check that 2 keeps its
        // own.
        for (s32 index = 0; index < 4; ++index)
            m_simulation->AddWorld(new SimWorld(index, nullptr));
    }
    void TearDown() override
    {
        EffectManager::Get()->ClearAll();
        m_simulation.reset();
        EffectEventsTest::TearDown();
    }
    // The time scale world `index` takes at its next tick.
    float TimeScale(u32 index)
    {
        // A new time parameter shows in the world's scale only once the settings are applied.
        // Reading therefore changes the world, as its next tick would.
        SimWorld* world = m_simulation->GetWorld(index);
        world->ApplyTimeSettings();
        return world->GetTimeScale();
    }

    std::unique_ptr<SimulationManager> m_simulation;
};

TEST_F(TimeEventTest, TheScaleHoldsForTheLastQuarterOfTheDurationAndIsRestored)
{
    const RsHandle effect = AddEffect(1, "Effect { SortedTimeline = [ TimeEvent { Duration = 4; TimeScale = 0.5; } ]; }");
    const EffectHandle handle = Spawn(effect);
    for (u32 index : {0u, 1u, 3u})
        EXPECT_FLOAT_EQ(TimeScale(index), 0.5f);
    EXPECT_FLOAT_EQ(TimeScale(2), 1.0f); // the debug world is left alone
    EffectManager& manager = *EffectManager::Get();
    // Each update tests the time counted so far and then adds its step, so the four updates see 3,
    // 3.5, 4 and 4.5. Only 4.5 is past the duration of 4, and the fourth one restores the scale.
    manager.Update(0.5f); // 3 of 4 seconds counted at the start
    manager.Update(0.5f);
    manager.Update(0.5f); // elapsed 4: not yet over
    EXPECT_FLOAT_EQ(TimeScale(0), 0.5f);
    manager.Update(0.5f);
    EXPECT_FLOAT_EQ(TimeScale(0), 1.0f);
    EXPECT_TRUE(InstanceOf(handle) == nullptr);

    // Stopping a running one restores at once; a finished one no longer touches the layer.
    const EffectHandle second = Spawn(effect);
    EXPECT_FLOAT_EQ(TimeScale(0), 0.5f);
    InstanceOf(second)->Stop();
    EXPECT_FLOAT_EQ(TimeScale(0), 1.0f);
    // 0.25 is neither the event's 0.5 nor the normal 1, so both a scale applied again and a second
    // restore would show in the last check.
    m_simulation->SetWorldTimeParameter(0, 0.25f); // another owner of the layer
    EventOf<TimeEventInstance>(second)->Stop();
    EffectManager::Get()->ClearAll();
    EXPECT_FLOAT_EQ(TimeScale(0), 0.25f);
}

TEST_F(TimeEventTest, FadesAndDistanceBlendTheScaleTowardOne)
{
    MakeRenderCamera(vec3{0.0f, 0.0f, 30.0f});
    const RsHandle far =
        AddEffect(1, "Effect { SortedTimeline = [ TimeEvent { Duration = 8; TimeScale = 0.5; Distance = <10, 20>; } ]; }");
    Spawn(far);
    EXPECT_FLOAT_EQ(TimeScale(0), 1.0f); // 30 away: never started
    const RsHandle near =
        AddEffect(2, "Effect { SortedTimeline = [ TimeEvent { Duration = 8; FadeOutTime = 4; TimeScale = 0.5; "
                     "Distance = <20, 40>; } ]; }");
    Spawn(near);
    // Half weight at 30 from the camera; the start counts 6 of the 8 seconds after applying the
    // scale, so the fade-out is half done at the next update.
    const float expected[] = {0.75f, 0.875f, 0.9375f, 1.0f, 1.0f};
    for (float scale : expected)
    {
        // Read before the update, so the first value is the one set by the spawn itself.
        EXPECT_NEAR(TimeScale(0), scale, 1e-4f);
        EffectManager::Get()->Update(1.0f);
    }
}
} // namespace
