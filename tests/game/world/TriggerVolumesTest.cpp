/*
 * Covers trigger volumes from their shapes up to the scripts and notifications built on them. An
 * active trigger compares positions with its shape in its Tick, keeps the list of who is inside,
 * and passes only the differences, entered and left, to its listeners. Tests therefore move
 * entities first, tick the trigger next and read the recorded events last. No positions are tested
 * in a world's first two steps, so most of these tests run PassStartSteps before they tick. The
 * script functions are asked directly, without a tick.
 */
#include "game/world/TriggerVolumes.h"
#include "game/world/TriggerVolumeNotification.h"
#include "game/world/WorldObjectsRegistration.h"
#include "reflection/TypedAttribute.h"
#include "sim/SimScript.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/world/RecordingVolumeListener.h"
#include "tests/physics/PhysicsTestScene.h"
#include "world/Domain.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Provides a player named Hero and an active trigger named Gate with a recording listener. Events
// read "+Hero" for entering and "-Hero" for leaving.
class TriggerVolumesTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        WorldObjectsRegistration::Register();
        Sim_RegisterScriptFunctions(); // entity names in script arguments
        GetScriptTable(ScriptLibrary::Game).Register(m_lua);
        lua_settop(m_lua, 0);
        // Defines an entity type that carries a CoPlayerTrigger, for the boxes that the script
        // test creates.
        static const char* const kVolumes = "Prototype TriggerVolume : BaseEntity { Add CoPlayerTrigger {}; };";
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kVolumes)), m_defined, kVolumes, false, "volumes.proto"));
        m_player->SetName(Name::Intern("Hero"));
        m_trigger = MakeTrigger("Gate");
        // The box reaches 2 units each way from the origin, so tests use the origin as a place
        // inside and (10, 0, 0) as one outside.
        m_trigger->SetBox(Box3(vec3(-2.0f, -2.0f, -2.0f), vec3(2.0f, 2.0f, 2.0f)));
        m_trigger->AddListener(&m_listener);
    }

    // The new trigger has no shape set and so gets the default box when it is attached. It is
    // switched on here, because a trigger that is off reports nobody.
    CoPlayerTrigger* MakeTrigger(const char* name)
    {
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        entity->SetName(Name::Intern(name));
        auto* trigger = new CoPlayerTrigger();
        entity->AddComponent(trigger);
        trigger->SetActive(true);
        return trigger;
    }

    // The entity is built like a player but does not count as one until the rules are given it
    // with SetPlayerEntity. The crate below relies on that to be a plain watched entity.
    Entity* MakeMover(const char* name, const vec3& at)
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName("TestPlayer"),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, at, quat(), 1.0f);
        entity->SetName(Name::Intern(name));
        return entity;
    }

    // Moving an entity reports nothing by itself; the trigger notices at its next tick. The
    // rotation is reset as well.
    static void Place(Entity* entity, const vec3& at) { entity->GetTransform()->SetWorldTransform(at, quat()); }

    // Into the world's third step, the first in which the trigger tests positions.
    void PassStartSteps()
    {
        // The loop goes by the world's counter, so it does nothing when the world is already far
        // enough.
        while (s_world->GetTickCounter() < 3)
            s_world->Tick();
    }

    CoPlayerTrigger* m_trigger = nullptr;
    RecordingVolumeListener m_listener;
};

// A listener that removes another listener of the same volume when it is called.
class RemovingListener final : public ITriggerVolumeListener
{
public:
    void OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>&, const Array<OverlapHit>&) override
    {
        // The call is logged before the victim is removed, so the log shows who was called even
        // when the list changes during the round.
        calls.push_back(name);
        if (victim != nullptr)
            volume->RemoveListener(victim);
    }
    std::string name;
    ITriggerVolumeListener* victim = nullptr;
    // A reference to one log shared by several listeners, which keeps the order of calls between
    // them. It must outlive the listener.
    std::vector<std::string>& calls;
    explicit RemovingListener(std::vector<std::string>& log) : calls(log) {}
};

TEST_F(TriggerVolumesTest, ShapesTestPointsInTheVolumesFrame)
{
    // Attached with no shape: the box of half extents 1 with identity axes.
    CoPlayerTrigger* plain = MakeTrigger("Plain");
    EXPECT_EQ(plain->GetShapeKind(), CoTriggerVolume::kShapeBox);
    EXPECT_EQ(plain->GetHalfExtents(), vec3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(plain->GetBoxCentre(), vec3());
    EXPECT_EQ(plain->GetOrientedBox().frame, mat4::Identity());

    // "AABB" becomes an oriented box and still reads the zero box.
    const TypedAttribute<Box3>* aabb = FindTypedAttribute<Box3>(CoPlayerTrigger::StaticType(), "AABB");
    ASSERT_NE(aabb, nullptr);
    // The corners (0, 0, 0) and (2, 4, 6) give the centre (1, 2, 3) and half extents that happen
    // to have the same numbers.
    aabb->SetValue(plain, Box3(vec3(0.0f, 0.0f, 0.0f), vec3(2.0f, 4.0f, 6.0f)));
    EXPECT_EQ(plain->GetBoxCentre(), vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(plain->GetHalfExtents(), vec3(1.0f, 2.0f, 3.0f));
    const Box3 read = aabb->GetValue(plain);
    EXPECT_EQ(read.min, vec3());
    EXPECT_EQ(read.max, vec3());
    // The radius is half the diagonal, the root of 1 + 4 + 9, about 3.74. The centre's distance
    // from the entity is not added.
    EXPECT_FLOAT_EQ(plain->GetBoundingRadius(), std::sqrt(14.0f));
    const TypedAttribute<vec3>* position = FindTypedAttribute<vec3>(CoPlayerTrigger::StaticType(), "Position");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->GetValue(plain), vec3(1.0f, 2.0f, 3.0f));

    // The volume's entity turned 90 degrees about the vertical.
    Entity* owner = plain->GetOwner();
    // A quarter turn maps the entity's own Z onto the world's X axis, so a long box shows whether
    // points are tested in the entity's frame or in the world's.
    owner->GetTransform()->SetWorldTransform(vec3(), quat(0.0f, 0.70710677f, 0.0f, 0.70710677f));
    const vec3 ownZ = quat::Rotate(owner->GetTransform()->GetWorldRotation(), vec3(0.0f, 0.0f, 4.0f));
    OrientedBox3 tall;
    tall.halfExtents = vec3(1.0f, 1.0f, 5.0f);
    plain->SetOrientedBox(tall);
    struct Case
    {
        const char* what;
        vec3 point;
        bool inside;
    };
    // The box is 5 long each way on its own Z and 1 on the other axes. A point 4 along the own Z
    // is inside, while 4 along the world's Z is 4 along the box's X and outside. A point exactly
    // on a face counts as inside.
    const Case boxCases[] = {
        {"4 along the entity's own Z", ownZ, true},
        {"4 along the world's Z", vec3(0.0f, 0.0f, 4.0f), false},
        {"on a face", quat::Rotate(owner->GetTransform()->GetWorldRotation(), vec3(1.0f, 0.0f, 0.0f)), true},
    };
    for (const Case& c : boxCases)
        EXPECT_EQ(plain->ContainsPoint(c.point), c.inside) << c.what;

    // Unlike the box, the sphere does not turn with its entity: its centre stays at (0, 0, 3). The
    // turned centre lies 3 along the X axis, about 4.24 away and beyond the radius of 1, while a
    // distance of exactly 1 is still inside.
    plain->SetSphere(Sphere{vec3(0.0f, 0.0f, 3.0f), 1.0f});
    const Case sphereCases[] = {
        {"the unturned centre", vec3(0.0f, 0.0f, 3.0f), true},
        {"the turned centre", quat::Rotate(owner->GetTransform()->GetWorldRotation(), vec3(0.0f, 0.0f, 3.0f)), false},
        {"on the surface", vec3(0.0f, 1.0f, 3.0f), true},
    };
    for (const Case& c : sphereCases)
        EXPECT_EQ(plain->ContainsPoint(c.point), c.inside) << c.what;
    // Centre minus radius on each axis: 0 - 1, 0 - 1 and 3 - 1.
    EXPECT_EQ(plain->GetLocalBounds().min, vec3(-1.0f, -1.0f, 2.0f));
}

TEST_F(TriggerVolumesTest, ListenersAreCalledOnlyWhileRegistered)
{
    std::vector<std::string> calls;
    RemovingListener first(calls);
    RemovingListener second(calls);
    RemovingListener third(calls);
    first.name = "first";
    second.name = "second";
    third.name = "third";
    // The first listener removes the second in the middle of a round. The second must not be
    // called any more, and the third must not be skipped because the list has become shorter.
    first.victim = &second;
    m_trigger->RemoveListener(&m_listener);
    m_trigger->AddListener(&first);
    m_trigger->AddListener(&second);
    m_trigger->AddListener(&third);
    Array<OverlapHit> entered;
    // AddDefault answers the index of the new element, which MakeHit then fills in for the player.
    CoPlayerTrigger::MakeHit(m_player, entered[entered.AddDefault()]);
    m_trigger->NotifyListeners(entered, Array<OverlapHit>());
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
    EXPECT_FALSE(m_trigger->HasListener(&second));
    EXPECT_TRUE(m_trigger->HasListener(&third));

    calls.clear();
    m_trigger->NotifyListeners(Array<OverlapHit>(), Array<OverlapHit>());
    EXPECT_TRUE(calls.empty()) << "two empty lists call nobody";
    m_trigger->RemoveListener(&second); // not registered: left alone
    EXPECT_TRUE(m_trigger->HasListener(&first));
}

TEST_F(TriggerVolumesTest, DistanceWithoutAShapeAndActiveSetToItsValue)
{
    // This trigger is never attached to an entity, so it does not get the default box and has no
    // shape at all. The distance is then a fixed marker value and the radius 0.
    CoPlayerTrigger bare;
    EXPECT_EQ(bare.SignedDistance(vec3()), CoTriggerVolume::kNoShapeDistance);
    EXPECT_EQ(bare.GetBoundingRadius(), 0.0f);

    PassStartSteps();
    Place(m_player, vec3());
    m_trigger->Tick(kStep);
    ASSERT_TRUE(m_trigger->IsOccupied());
    // Only a real change from on to off empties the list of occupants; setting the present value
    // again changes nothing.
    m_trigger->SetActive(true); // its value already: the occupants stay
    EXPECT_TRUE(m_trigger->IsOccupied());
}

TEST_F(TriggerVolumesTest, PlayersAreReportedOnEntryAndLeaving)
{
    Place(m_player, vec3());
    for (int step = 0; step < 2; ++step)
    {
        s_world->Tick();
        m_trigger->Tick(kStep);
    }
    EXPECT_TRUE(m_listener.events.empty()) << "no test in a world's first two steps";
    s_world->Tick();
    // Only the first of these five ticks finds a difference between the old and the new occupants,
    // so there is one event and not five.
    for (int i = 0; i < 5; ++i)
        m_trigger->Tick(kStep);
    EXPECT_EQ(m_listener.events, std::vector<std::string>{"+Hero"}) << "reported once while it stands inside";

    // Off and on again: entered again, never left.
    m_trigger->SetActive(false);
    // Switching off forgets the occupants without telling the listeners. The player is new to the
    // trigger after that and enters a second time, with no "-Hero" in between.
    m_trigger->SetActive(true);
    m_trigger->Tick(kStep);
    EXPECT_EQ(m_listener.events, (std::vector<std::string>{"+Hero", "+Hero"}));

    // A completed postrequisite mission: everyone inside has left at the next update.
    m_trigger->GetMissionPostreqs().Add(Name::Intern("Rescue"));
    m_rules->SetMissionComplete(Name::Intern("Rescue"), false);
    // The player has not moved. The finished mission alone makes the trigger treat the place as
    // empty, and this time the leaving is reported.
    m_trigger->Tick(kStep);
    EXPECT_EQ(m_listener.events.back(), "-Hero");
    EXPECT_FALSE(m_trigger->IsOccupied());
}

TEST_F(TriggerVolumesTest, LocalOnlyTriggersIgnoreRemotePlayersAndWatchedEntitiesGoWhenGone)
{
    Entity* remote = MakeMover("Remote", vec3());
    m_rules->SetPlayerEntity(1, remote);
    // Only the remote player stands inside, so any event here can come only from that player.
    Place(m_player, vec3(10.0f, 0.0f, 0.0f));
    const TypedAttribute<bool>* localOnly = FindTypedAttribute<bool>(CoPlayerTrigger::StaticType(), "LocalPlayerOnly");
    ASSERT_NE(localOnly, nullptr);
    localOnly->SetValue(m_trigger, true);
    PassStartSteps();
    m_trigger->Tick(kStep);
    EXPECT_TRUE(m_listener.events.empty()) << "player 1 is not the local player";
    // Nobody moves between the two ticks, so the new event is due to the attribute alone.
    localOnly->SetValue(m_trigger, false);
    m_trigger->Tick(kStep);
    EXPECT_EQ(m_listener.events, std::vector<std::string>{"+Remote"});

    m_trigger->AddWatchedEntity(m_player);
    EXPECT_EQ(m_trigger->GetWatchedCount(), 0u) << "players are tested anyway";
    Entity* crate = MakeMover("Crate", vec3(1.0f, 0.0f, 0.0f));
    m_trigger->AddWatchedEntity(crate);
    // Adding the same entity again is ignored; otherwise it would be tested twice in each tick.
    m_trigger->AddWatchedEntity(crate);
    EXPECT_EQ(m_trigger->GetWatchedCount(), 1u);
    m_trigger->Tick(kStep);
    EXPECT_EQ(m_listener.events.back(), "+Crate");
    crate->Destroy();
    // The entity has to be really gone, not just marked, before the trigger ticks. The trigger
    // then drops it from the watched list and reports it as left, although its name can no longer
    // be read.
    s_world->FlushPendingDestroys();
    m_trigger->Tick(kStep);
    EXPECT_EQ(m_trigger->GetWatchedCount(), 0u);
    EXPECT_EQ(m_listener.events.back(), "-?") << "a gone entity leaves without a name";
}

TEST_F(TriggerVolumesTest, ScriptsMakeABoxTriggerAndAskWhoIsInside)
{
    // Made without a domain, the box joins the game mission's.
    Domain mission(Name::Intern("Mission"));
    // The known domain is a pointer to a local variable, so it is cleared again at the end of the
    // test.
    DomainManager::SetKnownDomain(kKD_GameMission, &mission);
    Place(m_player, vec3(0.5f, 1.5f, 2.5f));
    // The braces collect the results of a call in a table, so its length tells how many there
    // were: two for a new box, with its name second, and none for a call that is refused. The
    // first three numbers are full sizes, so 2, 4, 6 reaches 1, 2 and 3 from the centre and holds
    // the hero at (0.5, 1.5, 2.5).
    Run("made = { game.CreateAxisAlignedTriggerBox(2, 4, 6, nil) }\n"
        "boxName = made[2]\n"
        "named = { game.CreateAxisAlignedTriggerBox(2, 2, 2, nil, 'Far', 50, 0, 0) }\n"
        "inBox = game.IsEntityInTrigger('Hero', boxName)\n"
        "inFar = game.IsEntityInTrigger('Hero', 'Far')\n"
        "noTrigger = { game.IsEntityInTrigger('Hero', 'Hero') }\n"
        "insideBox = game.IsEntityInsideTV('Hero', boxName)\n"
        "insideFar = game.IsEntityInsideTV('Hero', 'Far')\n"
        "noVolume = { game.IsEntityInsideTV('Hero', nil) }\n"
        "tooFew = { game.CreateAxisAlignedTriggerBox(2, 4, 6) }");
    lua_getglobal(m_lua, "boxName");
    // The text belongs to Lua while the value is on the stack, so the lookup is done before the
    // stack is cleared.
    Entity* box = DynamicCast<Entity>(Lua::FindEntityByName(lua_tostring(m_lua, -1)));
    lua_settop(m_lua, 0);
    ASSERT_NE(box, nullptr);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // name begins with the prefix.
    EXPECT_EQ(std::string(box->GetName().Text()).rfind("TriggerVolume", 0), 0u);
    CoPlayerTrigger* trigger = box->GetComponent<CoPlayerTrigger>();
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->GetHalfExtents(), vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(trigger->GetBoxCentre(), vec3());
    Run("assert(#made == 2 and named[2] == 'Far' and inBox == true and inFar == false)\n"
        "assert(#noTrigger == 0 and #tooFew == 0)\n"
        "assert(insideBox == true and insideFar == false and #noVolume == 0)");
    EXPECT_EQ(box->GetDomain(), &mission);
    box->Destroy();
    s_world->FlushPendingDestroys();
    DomainManager::SetKnownDomain(kKD_GameMission, nullptr);
}
TEST_F(TriggerVolumesTest, NotificationsFireForTheWatchedEntityOrForEveryEntry)
{
    Run("fired = 0 function count() fired = fired + 1 end");
    Entity* other = MakeMover("Other", vec3(10.0f, 0.0f, 0.0f));
    m_rules->SetPlayerEntity(1, other);
    Place(m_player, vec3(10.0f, 0.0f, 0.0f));
    PassStartSteps();
    struct Case
    {
        const char* what;
        Entity* watched;
        bool persistent;
        int fired;
    };
    const Case cases[] = {
        {"watching the hero, the other enters alone first", m_player, true, 1},
        {"any entity, persistent", nullptr, true, 2},
        {"any entity, once", nullptr, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Place(m_player, vec3(10.0f, 0.0f, 0.0f));
        Place(other, vec3(10.0f, 0.0f, 0.0f));
        // Both entities are outside before the notification is added, so the trigger starts empty
        // and earlier leavings are not counted.
        m_trigger->Tick(kStep);
        Run("fired = 0");
        // The manager lives for one case. A notification that went on listening from the case
        // before would raise this case's count.
        GameNotificationManager manager;
        auto* notification = new TriggerVolumeNotification(m_trigger, c.watched, true, true);
        lua_getglobal(m_lua, "count");
        notification->SetCallbackFromScript(m_lua, -1);
        lua_settop(m_lua, 0);
        notification->SetPersistent(c.persistent);
        manager.AddNotification(notification);
        EXPECT_TRUE(m_trigger->HasListener(notification));
        if (c.watched != nullptr)
        {
            // The other player enters alone and must not call the script. In the tick after it
            // only the hero is new, which makes the expected count 1.
            Place(other, vec3());
            m_trigger->Tick(kStep);
        }
        Place(m_player, vec3());
        Place(other, vec3());
        m_trigger->Tick(kStep);
        lua_getglobal(m_lua, "fired");
        // Without a watched entity both players enter in the same tick, and each entry counts: 2
        // for a persistent notification, but 1 for one that is spent after its first call.
        EXPECT_EQ(int(lua_tonumber(m_lua, -1)), c.fired);
        lua_settop(m_lua, 0);
        EXPECT_EQ(m_trigger->HasListener(notification), c.persistent) << "a spent notification stops listening";
    }
    EXPECT_EQ(m_trigger->GetWatchedCount(), 0u) << "a player is never added to the watched list";
}
} // namespace
