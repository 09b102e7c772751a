/*
 * Tests the core of the effect layer with a logging event: timelines read and sorted, events
 * started and finished, handles reused, meshes counted, parents followed and events filtered.
 * ProbeEvent creates instances that write what they see to the running test's ProbeLog, which they
 * reach through a file-wide pointer. The fixture points this and the other shared pointers at its
 * own members, sets the resolver and the factory, and only then creates the manager. Tear-down
 * destroys the manager first, so no instance is left when the effects are deleted. The last test
 * stands alone and checks how the resource types are registered.
 */
#include "effects/EffectInstance.h"
#include "effects/particles/ParticleSystemData.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsHandleWord.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "sim/CoTransform.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// What the probe events saw, in order.
struct ProbeLog
{
    std::vector<std::string> lines;
    int updates = 0;
    // A moved update counts in both numbers: the base class's UpdateMoved goes on to Update, which
    // is also where lastPosition is taken.
    int movedUpdates = 0;
    vec3 lastPosition{};
};
// The probe instances use this without a null test, so it has to point at a log before any effect
// is spawned.
ProbeLog* s_probeLog = nullptr;
} // namespace

// An event kind for the tests: runs for Duration seconds after its start and logs what it sees.
class ProbeEvent final : public fx::Event
{
    QUILL_RTTI(ProbeEvent)
public:
    s32 Tag = 0;
    float Duration = 0.0f;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list)
    {
        // These names are what the text form uses for the two members. StartTime and Enabled,
        // which the tests also write, come from the base event.
        list.Add(new ReferenceAttribute<s32>("Tag", false, QUILL_MEMBER_POSITION(ProbeEvent, Tag)));
        list.Add(new ReferenceAttribute<float>("Duration", false, QUILL_MEMBER_POSITION(ProbeEvent, Duration)));
    }
};
QUILL_RTTI_DEFINE(ProbeEvent, fx::Event, MemoryTag::Effect, RTTICreate<ProbeEvent>, &ProbeEvent::DeclareAttributes,
                  nullptr)

namespace
{
class ProbeEventInstance final : public EventInstance
{
public:
    ProbeEventInstance(const ProbeEvent& event, const EffectTransform& parent, s32 target_, EffectInstance& owner_,
                       s32 index)
        : EventInstance(parent, target_, owner_, index, 0), m_tag(event.Tag), m_duration(event.Duration)
    {
    }
    void Start() override
    {
        Log("start");
        m_state = kEventRunning;
    }
    // Leaves no line in the log, unlike Finish, and goes straight to finished without a stopped
    // state between. A test sees a stop through the live count or a stale handle.
    void Stop() override { m_state = kEventFinished; }
    void Finish() override
    {
        Log("finish");
        m_state = kEventFinished;
    }
    // Keeps the new placement for the next Update, which copies its position into the log.
    void SetTransform(const EffectTransform& moved) override { transform = moved; }
    s32 Update(float dt) override
    {
        ++s_probeLog->updates;
        s_probeLog->lastPosition = transform.position;
        // Updates also arrive while the event waits, so the age counts only once it runs and
        // Duration is measured from the start, not from the spawn. The end is inclusive: a
        // duration of 0.5 is over in an update of 0.5.
        if (m_state == kEventRunning)
        {
            m_age += dt;
            if (m_age >= m_duration)
                m_state = kEventFinished;
        }
        // Logged after the state change, so the update in which an event ends still leaves its
        // line.
        Log("update");
        return m_state;
    }
    s32 UpdateMoved(float dt, const EffectTransform& moved) override
    {
        ++s_probeLog->movedUpdates;
        return EventInstance::UpdateMoved(dt, moved);
    }

private:
    void Log(const char* what) { s_probeLog->lines.push_back(std::to_string(m_tag) + " " + what); }

    s32 m_tag;
    float m_duration;
    float m_age = 0.0f;
    s32 m_state = kEventWaiting;
};
} // namespace

EventInstance* ProbeEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                          const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    (void)scale;
    (void)worldIndex;
    // The probe counts as a time event: a spawn whose mask lacks that bit gets no instance of it.
    if ((kindMask & kEventTime) == 0)
        return nullptr;
    // The spawn's scale is not passed on, so a probe runs for its plain Duration whatever the
    // effect's duration scale is.
    return new ProbeEventInstance(*this, parent, target, owner, eventIndex);
}

namespace
{
std::map<u32, Effect*>* s_effectTable = nullptr;
std::vector<std::string>* s_meshLog = nullptr;

const Effect* ResolveTableEffect(RsHandle handle)
{
    // A row without an effect answers null, which is how the tests stand for an effect that is not
    // loaded.
    auto found = s_effectTable->find(handle.GetRow());
    return found == s_effectTable->end() ? nullptr : found->second;
}

bool s_optionsPresent = false;
EffectOptions s_options;
bool ReadTestOptions(EffectOptions& out)
{
    // Filled in even when the answer is false, so a caller that ignored the answer would use these
    // values and fail the last filter case.
    out = s_options;
    return s_optionsPresent;
}

class EffectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before each test, so registering the types has to bear being repeated.
        Effect::RegisterTypes();
        (void)ProbeEvent::StaticType();
        s_probeLog = &m_log;
        s_effectTable = &m_effects;
        s_meshLog = &m_meshes;
        Effect::SetResolver(&ResolveTableEffect);
        // The two mesh callbacks capture nothing, so they reach the current test through
        // s_meshLog, which is set above. The factory is complete before the manager is created.
        EffectInstanceFactory factory = EffectLayerFactory();
        factory.acquireMeshes = [](RsHandle effect)
        { s_meshLog->push_back("take " + std::to_string(effect.GetRow())); };
        factory.releaseMeshes = [](RsHandle effect)
        { s_meshLog->push_back("drop " + std::to_string(effect.GetRow())); };
        EffectManager::SetFactory(factory);
        EffectManager::Create();
    }
    void TearDown() override
    {
        EffectManager::Destroy();
        for (auto& entry : m_effects)
            delete entry.second;
        // The resolver reads the table through a pointer into this fixture, so it must not stay
        // installed once the fixture is gone.
        Effect::SetResolver(nullptr);
        SetEffectOptionsSource(nullptr);
    }

    // Gives null when the text does not read as an object, after the failure has been recorded.
    // The caller has to delete the effect or put it into m_effects, which tear-down empties.
    static Effect* ReadEffect(const std::string& text)
    {
        TextInputDataStream in(text.c_str(), int(text.size()));
        RTTIObject* read = nullptr;
        const bool ok = RTTIObject::CreateFromStream(in, read, Effect::StaticType());
        EXPECT_TRUE(ok) << text;
        EXPECT_FALSE(in.HasErrors()) << text;
        return ok ? DynamicCast<Effect>(read) : nullptr;
    }

    // An effect of probe events (start time, duration) at the given row.
    RsHandle AddEffect(u32 row, std::initializer_list<std::pair<float, float>> events)
    {
        Effect* effect = new Effect();
        Array<fx::Event*> timeline(MemoryTag::Effect);
        s32 tag = 0;
        for (const auto& [start, duration] : events)
        {
            ProbeEvent* event = new ProbeEvent();
            event->StartTime = start;
            event->Duration = duration;
            // Tags number the events in the order of the arguments, so a log line of \"1 start\"
            // means the second pair.
            event->Tag = tag++;
            timeline.Add(event);
        }
        effect->SetTimeline(timeline);
        // From here the map keeps the effect until tear-down deletes it, so give each effect in a
        // test a row of its own.
        m_effects[row] = effect;
        return RsHandle::FromRow(row);
    }

    EffectHandle Spawn(RsHandle effect, bool start = true)
    {
        EffectSpawn spawn;
        spawn.effect = effect;
        spawn.start = start;
        return EffectManager::Get()->SpawnEffect(spawn);
    }

    std::vector<std::string> Take()
    {
        // The swap leaves the log empty, so each call answers only what happened since the last
        // one.
        std::vector<std::string> lines;
        lines.swap(m_log.lines);
        return lines;
    }

    ProbeLog m_log;
    std::map<u32, Effect*> m_effects;
    std::vector<std::string> m_meshes;
};

using Lines = std::vector<std::string>;

TEST_F(EffectTest, TimelineIsFilteredAndSortedWhenRead)
{
    Effect* effect = ReadEffect("Effect { SortBias = 2; Timeline = [ ProbeEvent { StartTime = 1; Tag = 1; }, "
                                "ProbeEvent { StartTime = 5; Tag = 9; Enabled = false; }, "
                                "ProbeEvent { StartTime = 1; Tag = 2; }, ProbeEvent { StartTime = 0; Tag = 3; } ]; }");
    ASSERT_NE(effect, nullptr);
    // Four events are written and three arrive: the one with Tag 9 is disabled and is dropped
    // while reading.
    ASSERT_EQ(effect->events.Count(), 3u);
    std::vector<s32> tags;
    for (fx::Event* event : effect->events)
        tags.push_back(static_cast<ProbeEvent*>(event)->Tag);
    EXPECT_EQ(tags, (std::vector<s32>{3, 2, 1})); // the two events at 1 exchanged by the sort
    EXPECT_EQ(effect->SortBias, 2.0f);

    TextOutputDataStream out;
    DataStream::WriteObject(out, *effect);
    const std::string text = out.Finish().CStr();
    EXPECT_EQ(text.find("Timeline ="), std::string::npos) << text;
    EXPECT_NE(text.find("SortedTimeline"), std::string::npos) << text;
    EXPECT_EQ(text.find("Enabled"), std::string::npos) << text;
    // The written form is read back to check that it is complete. The events at time 1 must keep
    // the order 2, 1 and not be exchanged a second time.
    Effect* back = ReadEffect(text);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->events.Count(), 3u);
    EXPECT_EQ(static_cast<ProbeEvent*>(back->events[1])->Tag, 2);
    // These two were never put into the fixture's table, so the test deletes them itself.
    delete back;
    delete effect;
}

TEST_F(EffectTest, StoredTimelineKeepsOnlyReadableEnabledEventsInOrder)
{
    // The written form reads its events back directly: entries that read as no object, disabled
    // events and an unsorted list must not reach the players.
    Effect* effect = ReadEffect("Effect { SortedTimeline = [ ProbeEvent { StartTime = 2; Tag = 1; }, "
                                "NoSuchEvent { StartTime = 1; }, ProbeEvent { StartTime = 3; Tag = 9; Enabled = false; }, "
                                "ProbeEvent { StartTime = 0; Tag = 2; } ]; }");
    ASSERT_NE(effect, nullptr);
    std::vector<s32> tags;
    // A null entry left in the list would show up as -1 here.
    for (fx::Event* event : effect->events)
        tags.push_back(event ? static_cast<ProbeEvent*>(event)->Tag : -1);
    EXPECT_EQ(tags, (std::vector<s32>{2, 1}));
    // Handed to the fixture's table, both to be found by the spawn and to be deleted at tear-down.
    m_effects[1] = effect;
    const EffectHandle handle = Spawn(RsHandle::FromRow(1));
    EXPECT_FALSE(handle.IsEmpty());
    // Only the event at 0 starts with the spawn; the one at 2 waits. A list left unsorted would
    // have put the later event first.
    EXPECT_EQ(Take(), (Lines{"2 start"}));
}

TEST_F(EffectTest, EventsStartWhenTheClockReachesThemAndFinishedLeadersAreSkipped)
{
    const RsHandle effect = AddEffect(1, {{0.0f, 0.5f}, {1.0f, 5.0f}, {2.0f, 5.0f}});
    const EffectHandle handle = Spawn(effect);
    ASSERT_FALSE(handle.IsEmpty());
    // An event due at time 0 starts within the spawn, before any update.
    EXPECT_EQ(Take(), (Lines{"0 start"}));
    EffectManager& manager = *EffectManager::Get();
    manager.Update(0.5f); // time 0.5: the first finishes, nothing else is due
    EXPECT_EQ(Take(), (Lines{"0 update", "1 update", "2 update"}));
    manager.Update(0.5f); // time 1.0: the finished first is not visited; the second starts
    // A waiting event is updated too, and its update comes before its start. The step that starts
    // an event is therefore not counted in its duration.
    EXPECT_EQ(Take(), (Lines{"1 update", "1 start", "2 update"}));
    manager.Update(0.5f); // time 1.5: the third is still waiting
    EXPECT_EQ(Take(), (Lines{"1 update", "2 update"}));
    manager.Update(0.5f); // time 2.0
    EXPECT_EQ(Take(), (Lines{"1 update", "2 update", "2 start"}));
}

TEST_F(EffectTest, HandlesGoStaleAtStopAndFinishAndReusedSlotsNameTheNewInstance)
{
    const RsHandle effect = AddEffect(1, {{0.0f, 1.0f}});
    EffectManager& manager = *EffectManager::Get();

    const EffectHandle graceful = Spawn(effect);
    EffectInstanceBase* playing = manager.GetInstance(graceful);
    ASSERT_NE(playing, nullptr);
    manager.StopEffect(graceful, true);
    EXPECT_EQ(manager.GetInstance(graceful), nullptr); // stale at once
    EXPECT_EQ(manager.GetLiveCount(), 1u);             // still plays until it finishes
    manager.Update(0.1f);
    EXPECT_EQ(manager.GetLiveCount(), 0u);

    const EffectHandle reused = Spawn(effect);
    // The slot is used again under a new serial, and the serial is what keeps the old handle from
    // reaching the new instance.
    EXPECT_EQ(reused.index, graceful.index);
    EXPECT_NE(reused.serial, graceful.serial);
    EXPECT_EQ(manager.GetInstance(graceful), nullptr);
    EXPECT_NE(manager.GetInstance(reused), nullptr);

    manager.Update(1.0f); // finishes on its own
    EXPECT_EQ(manager.GetInstance(reused), nullptr);
    EXPECT_EQ(manager.GetLiveCount(), 0u);

    const EffectHandle immediate = Spawn(effect);
    manager.StopEffect(immediate, false);
    EXPECT_EQ(manager.GetInstance(immediate), nullptr);
    manager.StopEffect(immediate, false); // a stale handle does nothing
    manager.Update(0.1f);
    EXPECT_EQ(manager.GetLiveCount(), 0u);
    // No handle slot is left taken after the three ways to end: a graceful stop, running out and
    // an immediate stop.
    EXPECT_EQ(manager.GetHandleCount(), 0u);

    // A spawn that cannot play gives an empty handle, so callers can tell it from an effect that
    // started.
    EXPECT_TRUE(Spawn(RsHandle::FromRow(7)).IsEmpty()); // not loaded
    EXPECT_TRUE(Spawn(AddEffect(2, {})).IsEmpty());     // no events
}

TEST_F(EffectTest, SpawnWithDefaultsStartsAtThePlacementWithEveryKind)
{
    const RsHandle effect = AddEffect(4, {{0.0f, 1.0f}});
    const EffectTransform placement{vec3{1.0f, 2.0f, 3.0f}, quat::FromAxisAngle(vec3{0.0f, 1.0f, 0.0f}, 30.0f)};
    EffectHandle out;
    const EffectHandle answer = Effect::SpawnWithDefaults(effect, placement, 0, nullptr, -1, out);
    // The handle comes back twice, as the answer and through the last argument, and both have to
    // name the same instance.
    EXPECT_EQ(answer.index, out.index);
    auto* instance = static_cast<EffectInstance*>(EffectManager::Get()->GetInstance(out));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->state, EffectInstanceBase::kRunning);
    EXPECT_EQ(instance->position, placement.position);
    // With all the bits set no kind is left out, and the probe, which needs the time bit, starts.
    EXPECT_EQ(instance->kindMask, ~0u);
    EXPECT_EQ(instance->scale, 1.0f);
    EXPECT_EQ(instance->durationScale, 1.0f);
    EXPECT_EQ(Take(), (Lines{"0 start"}));

    EffectManager::Destroy();
    EXPECT_TRUE(Effect::SpawnWithDefaults(effect, placement, 0, nullptr, -1, out).IsEmpty());
    // The argument still held the handle from the first spawn; without a manager it has to be
    // emptied and not left as it was.
    EXPECT_TRUE(out.IsEmpty());
    EffectManager::Create(); // for the fixture's tear-down
}

TEST_F(EffectTest, MeshesAreTakenAtTheFirstSpawnAndDroppedWithTheLastInstance)
{
    const RsHandle effect = AddEffect(3, {{0.0f, 10.0f}});
    EffectManager& manager = *EffectManager::Get();
    const EffectHandle a = Spawn(effect);
    const EffectHandle b = Spawn(effect);
    // Two instances share one take: the meshes are counted per effect, not per instance.
    EXPECT_EQ(m_meshes, (Lines{"take 3"}));
    EXPECT_EQ(manager.GetUseCount(effect), 2);
    manager.StopEffect(a, false);
    // One user is left, so the meshes have to stay.
    EXPECT_EQ(m_meshes, (Lines{"take 3"}));
    manager.StopEffect(b, true);
    // The graceful stop of the last user ends in this update, and the drop comes with its release.
    manager.Update(0.1f);
    EXPECT_EQ(m_meshes, (Lines{"take 3", "drop 3"}));
    EXPECT_EQ(manager.GetUseCount(effect), 0);
    Spawn(effect);
    manager.ClearAll();
    // After a drop the next spawn takes the meshes again, and ClearAll drops them just as a normal
    // end does.
    EXPECT_EQ(m_meshes, (Lines{"take 3", "drop 3", "take 3", "drop 3"}));
}

TEST_F(EffectTest, AttachedEffectFollowsOnlyWhenTheChangeStampChanges)
{
    const RsHandle effect = AddEffect(1, {{0.0f, 100.0f}});
    CoTransform parent;
    parent.SetLocalPosition({1.0f, 2.0f, 3.0f});
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.parent = &parent;
    EffectManager& manager = *EffectManager::Get();
    const EffectHandle handle = manager.SpawnEffect(spawn);
    ASSERT_FALSE(handle.IsEmpty());
    manager.Update(0.1f);
    // The first update after a spawn is a moved one, even though the parent has not moved since.
    EXPECT_EQ(m_log.movedUpdates, 1);
    // The spawn's own position was left at its default, so this place can only come from the
    // parent.
    EXPECT_EQ(m_log.lastPosition, (vec3{1.0f, 2.0f, 3.0f}));
    manager.Update(0.1f);
    manager.Update(0.1f);
    EXPECT_EQ(m_log.movedUpdates, 1); // unchanged stamp: plain updates
    parent.SetLocalPosition({4.0f, 2.0f, 3.0f});
    manager.Update(0.1f);
    EXPECT_EQ(m_log.movedUpdates, 2);
    EXPECT_EQ(m_log.lastPosition, (vec3{4.0f, 2.0f, 3.0f}));
    manager.Update(0.1f);
    EXPECT_EQ(m_log.movedUpdates, 2);

    // A free instance moved through the manager follows its own stamp the same way: its first
    // update and the one after a move are the moved ones.
    const EffectHandle free = Spawn(effect);
    manager.Update(0.1f);
    // The attached effect is still playing, but its stamp has not changed, so the step from 2 to 3
    // comes from the free instance alone.
    EXPECT_EQ(m_log.movedUpdates, 3);
    manager.Update(0.1f);
    EXPECT_EQ(m_log.movedUpdates, 3);
    EffectManager::MoveInstance(quat{0.0f, 0.0f, 0.0f, 1.0f}, vec3{9.0f, 0.0f, 0.0f}, *manager.GetInstance(free));
    manager.Update(0.1f);
    EXPECT_EQ(m_log.movedUpdates, 4);
    EXPECT_EQ(m_log.lastPosition, (vec3{9.0f, 0.0f, 0.0f}));
}

// A spawn offset is where the instance follows its parent, in the parent's frame: it holds from the
// first update on and turns with the parent.
TEST_F(EffectTest, AnAttachedEffectKeepsItsOffsetInTheParentsFrame)
{
    const RsHandle effect = AddEffect(1, {{0.0f, 100.0f}});
    CoTransform parent;
    parent.SetLocalTransform({1.0f, 2.0f, 3.0f}, quat::FromAxisAngle(vec3{0.0f, 1.0f, 0.0f}, 90.0f));
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.parent = &parent;
    // Differs on purpose from where the instance has to follow: the parent's quarter turn swings
    // the offset's 2 units from the x axis to the z axis. An instance that stayed at its spawn
    // position would be 2 units off in z.
    spawn.position = vec3{1.0f, 3.5f, 3.0f};
    spawn.offset = vec3{2.0f, 1.5f, 0.0f};
    EffectManager& manager = *EffectManager::Get();
    const EffectHandle handle = manager.SpawnEffect(spawn);
    ASSERT_FALSE(handle.IsEmpty());
    // The first pass checks the turn of 90 degrees and then sets 180, so the second one sees
    // whether the offset turns along. At 180 the 2 units point the other way along x, from 1 to
    // -1.
    for (int turn = 0; turn < 2; ++turn)
    {
        manager.Update(0.1f);
        const vec3 expected = parent.GetWorldPosition() + quat::Rotate(parent.GetWorldRotation(), spawn.offset);
        const vec3 at = manager.GetInstance(handle)->position;
        EXPECT_NEAR(at.x, expected.x, 1e-5f) << turn;
        // A turn about the y axis leaves the height alone: 2 from the parent and 1.5 from the
        // offset.
        EXPECT_NEAR(at.y, 3.5f, 1e-5f) << turn;
        EXPECT_NEAR(at.z, expected.z, 1e-5f) << turn;
        parent.SetLocalRotation(quat::FromAxisAngle(vec3{0.0f, 1.0f, 0.0f}, 180.0f));
    }
    manager.StopEffect(handle, false);
    manager.Update(0.1f);
    // The released instance leaves its own transform waiting to be destroyed; flushing it here
    // keeps it out of later tests.
    Component::FlushPendingDestroys();
}

// The instance follows through a transform of its own: an entity whose transform goes while its
// effect still plays leaves the effect where it last was (a read of the freed transform would stop
// the run under AddressSanitizer), and a detach or the release gives the own transform back.
TEST_F(EffectTest, AnEffectOutlivesTheTransformItFollowed)
{
    const RsHandle effect = AddEffect(1, {{0.0f, 100.0f}});
    // On the heap so that it can be deleted while the effect plays.
    CoTransform* parent = new CoTransform();
    parent->SetLocalPosition({1.0f, 2.0f, 3.0f});
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.parent = parent;
    EffectManager& manager = *EffectManager::Get();
    const EffectHandle handle = manager.SpawnEffect(spawn);
    ASSERT_FALSE(handle.IsEmpty());
    manager.Update(0.1f);
    EXPECT_EQ(m_log.lastPosition, (vec3{1.0f, 2.0f, 3.0f}));
    // Taken as a base because earlier tests may have left components waiting. The parent is
    // deleted directly and does not pass through this list, so the one added at the end belongs to
    // the instance.
    const u32 pendingBefore = Component::PendingDestroyCount();

    delete parent; // its entity went
    manager.Update(0.1f);
    manager.Update(0.1f);
    ASSERT_NE(manager.GetInstance(handle), nullptr);
    EXPECT_EQ(manager.GetInstance(handle)->position, (vec3{1.0f, 2.0f, 3.0f}));

    manager.StopEffect(handle, false);
    manager.Update(0.1f);
    EXPECT_EQ(Component::PendingDestroyCount(), pendingBefore + 1) << "the own transform goes with the instance";
    Component::FlushPendingDestroys();
}

// One event's flags and level, the player's options and the expected answer. Where options is
// false the source reports none, and gore and maxLevel must have no effect.
struct FilterCase
{
    bool goreOnly, noGoreOnly;
    EffectLevel minLevel;
    bool options, gore;
    s32 maxLevel;
    bool filtered;
};

TEST_F(EffectTest, GoreAndEffectLevelFilter)
{
    // An event marked both ways is filtered with gore on and with gore off. A level is filtered
    // only above the maximum, so kEL_High passes when the maximum is kEL_High. The last case
    // breaks each rule and still passes, because no options are present.
    const FilterCase cases[] = {
        {false, false, kEL_Low, true, false, kEL_Low, false},  {true, false, kEL_Low, true, false, kEL_High, true},
        {true, false, kEL_Low, true, true, kEL_High, false},   {false, true, kEL_Low, true, true, kEL_High, true},
        {false, true, kEL_Low, true, false, kEL_High, false},  {true, true, kEL_Low, true, true, kEL_High, true},
        {true, true, kEL_Low, true, false, kEL_High, true},    {false, false, kEL_High, true, true, kEL_Low, true},
        {false, false, kEL_High, true, true, kEL_High, false}, {true, true, kEL_High, false, false, kEL_Low, false},
    };
    SetEffectOptionsSource(&ReadTestOptions);
    for (const FilterCase& c : cases)
    {
        ProbeEvent event;
        event.GoreOnly = c.goreOnly;
        event.NoGoreOnly = c.noGoreOnly;
        event.MinEffectLevel = c.minLevel;
        s_optionsPresent = c.options;
        s_options = EffectOptions{c.gore, c.maxLevel};
        EXPECT_EQ(IsEventFiltered(event), c.filtered)
            << c.goreOnly << c.noGoreOnly << c.minLevel << c.options << c.gore << c.maxLevel;
    }
}
} // namespace

namespace
{
// Effects and particle settings are referenced from text (a volume's looping effect, an effect's
// particle system): their handle types find the registered resource types, and those types are in
// the graphics category, which the resource system's shut-down and the graphics unload free.
TEST(EffectTypesTest, HandlesReadFromTextFindTheirTypesInTheGraphicsCategory)
{
    // This test has no fixture, so it registers both types itself and does not depend on the tests
    // before it.
    Effect::RegisterTypes();
    ParticleSystemData::RegisterTypes();
    const RsTypeDescriptor* effect = Rs_DescriptorRegistry::FindByName("Effect");
    const RsTypeDescriptor* particles = Rs_DescriptorRegistry::FindByName("ParticleSystemData");
    ASSERT_NE(effect, nullptr);
    ASSERT_NE(particles, nullptr);
    // The lookup by the C++ handle type has to give the same descriptor object as the lookup by
    // name; a second descriptor with equal contents would not do.
    EXPECT_EQ(RsHandleWord::FindType(typeid(RsRef<Effect>)), effect);
    EXPECT_EQ(RsHandleWord::FindType(typeid(RsRef<ParticleSystemData>)), particles);
    // The whole mask is compared, not one bit, so a type that was also in another category would
    // fail.
    EXPECT_EQ(effect->categoryMask, 1u);
    EXPECT_EQ(particles->categoryMask, 1u);
}
} // namespace
