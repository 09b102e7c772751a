/*
 * Tests a door's states, its collision bodies and the things that move it: messages, a trigger
 * volume, script functions and a costume power. Doors are built from prototypes parsed out of the
 * text below, and a global message hook writes what the doors announce into a shared log that each
 * check empties. Moving a door starts a transition at once, and a world tick then ends it, so the
 * tests look at the state both before and after a tick. A derived fixture adds a floor, real
 * character physics and a walker, to show that the bodies block or let pass what the states say.
 */
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/world/CoDoor.h"
#include "game/world/WorldObjectsRegistration.h"
#include "physics/CoPhysicsCharacter.h"
#include "physics/CoPhysicsRigidBody.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsSystems.h"
#include "physics/PhysicsWorld.h"
#include "render/CoRenderMesh.h"
#include "sim/SimScript.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/world/RobotWearer.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>

namespace
{
// The prototypes differ in what the tests need. BodiedDoor asks for kLAYER_Dressing on both
// bodies, so that a test can show the door choosing its own layers. PlainDoor has a mesh that can
// be hidden. PassDoor and OpenPassDoor have just the closed body, so nothing else can stop the
// walker. RobotDoor names a costume and no collision.
const char* const kDoorPrototypes = R"(
Prototype BodiedDoor : BaseEntity { Add CoTransform {}; Add CoDoor { OpenCollision = "Anims/OpenBody";
    ClosedCollision = "Anims/ClosedBody"; ActiveCollisionLayer = kLAYER_Dressing; InactiveCollisionLayer = kLAYER_Dressing;
    StartOpen = true; }; };
Prototype PlainDoor : BaseEntity { Add CoTransform {}; Add CoRenderMesh {}; Add CoDoor { OpenCollision = "Anims/OpenBody";
    ClosedCollision = "Anims/ClosedBody"; }; };
Prototype RobotDoor : BaseEntity { Add CoTransform {}; Add CoDoor { OpenOnCostumePower = "Costume_Robot"; }; };
Prototype PassDoor : BaseEntity { Add CoTransform {}; Add CoDoor { ClosedCollision = "Anims/ClosedBody"; }; };
Prototype OpenPassDoor : BaseEntity { Add CoTransform {}; Add CoDoor { ClosedCollision = "Anims/ClosedBody";
    StartOpen = true; }; };
)";

// The door messages each entity received, as "Opened", "Closed", "Locked", "Unlocked".
std::string s_doorLog;
// As the global hook it is handed messages of other types too, and passes them over. The receiver
// is not looked at, so with two doors in a test their entries would share one log in order of
// arrival. Requests such as OpenDoorMessage leave no entry; the log holds what the door reports.
void RecordDoorMessages(Message* message, RTTIObject&)
{
    const RTTIType* type = message->GetType();
    if (type == DoorOpenedMessage::StaticType())
        s_doorLog += "Opened;";
    else if (type == DoorClosedMessage::StaticType())
        s_doorLog += "Closed;";
    else if (type == DoorLockedMessage::StaticType())
        s_doorLog += static_cast<DoorLockedMessage*>(message)->Locked ? "Locked;" : "Unlocked;";
}

// Base fixture for the door tests. The registrations come before the base set-up on purpose, since
// a world decides which tick lists it keeps when it is made.
class DoorTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        // Before the worlds are made, so that they keep a tick list of trigger volumes.
        WorldObjectsRegistration::Register();
        (void)CoRenderMesh::StaticType();
        Sim_RegisterScriptFunctions(); // entity names in script arguments
        BattleFixture::SetUp();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kDoorPrototypes)), m_defined, kDoorPrototypes, false,
                                             "doors.proto"));
        // The log is a global that outlives a test, so it is emptied before the hook can add to
        // it.
        s_doorLog.clear();
        Message::SetGlobalHook(&RecordDoorMessages);
    }
    void TearDown() override
    {
        // Unhooked first, so that messages sent during the tear-down do not reach the log.
        Message::SetGlobalHook(nullptr);
        BattleFixture::TearDown();
    }

    // Makes the door at the origin. When no entity is made the test is marked as failed but goes
    // on, because a fatal assertion cannot be used in a function that returns a value; the caller
    // then gets null.
    CoDoor* MakeDoor(const char* prototype)
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, vec3(), quat(), 1.0f);
        EXPECT_NE(entity, nullptr);
        return entity != nullptr ? entity->GetComponent<CoDoor>() : nullptr;
    }
    // One world step, then both destroy queues, so that what the step destroyed is gone when the
    // test looks.
    void Tick()
    {
        s_world->TickComponents(kStep);
        s_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
    }
    static u32 Layer(Entity* collision)
    {
        const CoPhysicsRigidBody* body = collision != nullptr ? collision->GetComponent<CoPhysicsRigidBody>() : nullptr;
        // ~0u stands for a missing entity or a missing body, so a comparison with an expected
        // layer fails instead of crashing.
        return body != nullptr ? body->GetCollisionLayer() : ~0u;
    }
    // Delivery is immediate: the tests check the new state on the next line, with no tick between.
    static void Send(CoDoor* door, Message* message) { Message::Deliver(message, *door->GetOwner()); }
    std::string TakeLog()
    {
        std::string log;
        // The swap empties the shared log, so each call returns what came in since the one before.
        log.swap(s_doorLog);
        return log;
    }
    // The volume of a player trigger around the origin.
    CoPlayerTrigger* MakeVolume()
    {
        Entity* entity = Entity::Create(Name::Intern(""), s_world, nullptr);
        CoPlayerTrigger* volume = new CoPlayerTrigger();
        entity->AddComponent(volume);
        // Spans x -2 to 2, so the tests put the player at 0 for inside and at 10 for outside.
        volume->SetBox(Box3(vec3(-2.0f, -2.0f, -2.0f), vec3(2.0f, 2.0f, 2.0f)));
        return volume;
    }
    void PlacePlayer(CoPlayerTrigger* volume, float x)
    {
        m_player->GetTransform()->SetWorldTransform(vec3(x, 0.0f, 0.0f), quat());
        // Entering and leaving are noticed here, not when the transform changes.
        volume->UpdateContents();
    }
    bool CallBool(const char* chunk)
    {
        EXPECT_EQ(luaL_dostring(m_lua, chunk), 0) << lua_tostring(m_lua, -1);
        // Reads the chunk's last result, so the chunk must return one. After a Lua error the top
        // is the message string, which counts as true, so the value means something only if the
        // expectation above held. Clearing the stack then keeps later checks of its size exact.
        const bool value = lua_toboolean(m_lua, -1) != 0;
        lua_settop(m_lua, 0);
        return value;
    }
};

// The fixture's level hooks with the physics the program runs in each step: pending changes go into
// Bullet before the step and characters move after it.
class WalkingSystems final : public ISimSystems
{
public:
    // Passes the level hooks on to the given systems and sends the three physics hooks to
    // PhysicsSystems. The systems are held by reference and not owned, so they must outlive this
    // object, as the fixture's inherited m_systems does.
    explicit WalkingSystems(ISimSystems& level) : m_level(level) {}
    void ApplyPendingPhysics(Component* physics) override { PhysicsSystems::ApplyPendingPhysics(physics); }
    bool IsPhysicsCharacter(const Component* physics) override { return PhysicsSystems::IsPhysicsCharacter(physics); }
    void PreUpdateCharacter(Component* character, float dt) override
    {
        PhysicsSystems::PreUpdateCharacter(character, dt);
    }
    void InitPhysics() override { m_level.InitPhysics(); }
    void ShutdownPhysics() override { m_level.ShutdownPhysics(); }
    bool InitDomains() override { return m_level.InitDomains(); }
    void ShutdownDomains() override { m_level.ShutdownDomains(); }
    void KillFixedDomainEntities() override { m_level.KillFixedDomainEntities(); }
    void DeleteQueuedDomains() override { m_level.DeleteQueuedDomains(); }

private:
    ISimSystems& m_level;
};

// A floor and a character that walks along x through a door at the origin, whose closed body is
// the default 2 x 2 x 2 box.
class DoorWalkTest : public DoorTest
{
protected:
    void SetUp() override
    {
        (void)CoPhysicsCharacter::StaticType(); // known before the worlds file their tick lists
        DoorTest::SetUp();
        SimHooks::SetSystems(&m_walking);
        // Bullet takes half extents, so the floor is 40 x 1 x 40, and with its centre at y = -0.5
        // its top lies at y = 0. The mass of 0 passed below makes it a static body.
        btBoxShape* shape = new btBoxShape(btVector3(20.0f, 0.5f, 20.0f));
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
        info.m_startWorldTransform.setOrigin(btVector3(0.0f, -0.5f, 0.0f));
        m_floor = new LWRigidBody(info);
        Physics()->AddRigidBody(m_floor, kLAYER_Fixed);
    }
    void TearDown() override
    {
        // The floor leaves the physics world while that world still exists. Bullet bodies do not
        // own their shape, so the shape is deleted separately, and before the body it is reached
        // through. The fixture's own systems are put back before the base tear-down runs.
        Physics()->RemoveCollisionObject(m_floor);
        delete m_floor->getCollisionShape();
        delete m_floor;
        SimHooks::SetSystems(&m_systems);
        DoorTest::TearDown();
    }

    static PhysicsWorld* Physics() { return static_cast<PhysicsWorld*>(s_world->GetPhysicsWorld()); }
    CoPhysicsCharacter* MakeWalker()
    {
        Entity* entity = Entity::Create(Name::Intern("Walker"), s_world, nullptr);
        CoPhysicsCharacter* walker = new CoPhysicsCharacter();
        walker->SetCapsule(0.3f, 1.5f);
        walker->SetCollisionLayer(kLAYER_Character);
        // Starts just above the floor and 2 units short of the door's near face at x = -1.
        walker->SetWorldPosition(vec3(-3.0f, 0.05f, 0.0f));
        entity->AddComponent(walker);
        for (int i = 0; i < 10; ++i) // lands
            Tick();
        return walker;
    }
    // Three seconds at 2 units a second along x, as root motion.
    void Walk(CoPhysicsCharacter* walker, float speed = 2.0f)
    {
        // 90 steps cover 6 units at the default speed: unhindered, a walker from x = -3 ends near
        // x = 3. A negative speed walks back towards -x.
        for (int i = 0; i < 90; ++i)
        {
            // The motion is handed over before each tick, which carries it out; a single larger
            // move would not test walking step by step.
            walker->MoveBy(vec3(speed * kStep, 0.0f, 0.0f), quat(), 1);
            Tick();
        }
    }

    WalkingSystems m_walking{m_systems};
    LWRigidBody* m_floor = nullptr;
};

TEST_F(DoorWalkTest, TheClosedDoorStopsAWalkingCharacterAndTheOpenOneLetsItPass)
{
    CoDoor* door = MakeDoor("PassDoor");
    ASSERT_TRUE(door->IsIn(CoDoor::Closed::StaticType()));
    CoPhysicsCharacter* walker = MakeWalker();
    Walk(walker);
    // The box's near face is at x = -1 and the walker has some width, so its centre must rest
    // short of that. The second bound rules out a walker that never left x = -3.
    EXPECT_LT(walker->GetWorldPosition().x, -1.0f);
    EXPECT_GT(walker->GetWorldPosition().x, -2.0f); // it walked up to the door

    Send(door, new OpenDoorMessage());
    Tick();
    ASSERT_TRUE(door->IsIn(CoDoor::Opened::StaticType()));
    Walk(walker);
    // The far face is at x = 1, so a position beyond 1.5 means the walker is through and not stuck
    // inside the body.
    EXPECT_GT(walker->GetWorldPosition().x, 1.5f);
}

TEST_F(DoorWalkTest, ADoorThatStartsOpenLetsTheWalkerPassAndStopsItOnceClosed)
{
    CoDoor* door = MakeDoor("OpenPassDoor");
    ASSERT_TRUE(door->IsIn(CoDoor::Opened::StaticType()));
    CoPhysicsCharacter* walker = MakeWalker();
    Walk(walker);
    EXPECT_GT(walker->GetWorldPosition().x, 1.5f);

    Send(door, new CloseDoorMessage());
    Tick();
    ASSERT_TRUE(door->IsIn(CoDoor::Closed::StaticType()));
    Walk(walker, -2.0f); // back the way it came
    // From near x = 3 an unhindered walk back would end near -3; the closed body has to hold the
    // walker at its face at x = 1.
    EXPECT_GT(walker->GetWorldPosition().x, 1.0f);
}

TEST_F(DoorTest, AStartOpenDoorMakesItsBodiesAndSetsTheFixedLayersWhateverTheAttributesSay)
{
    CoDoor* door = MakeDoor("BodiedDoor");
    ASSERT_NE(door, nullptr);
    EXPECT_TRUE(door->IsIn(CoDoor::Opened::StaticType()));
    Entity* open = door->GetOpenCollisionEntity();
    Entity* closed = door->GetClosedCollisionEntity();
    ASSERT_NE(open, nullptr);
    ASSERT_NE(closed, nullptr);
    const std::string doorName = door->GetOwner()->GetName().Text();
    EXPECT_STREQ(open->GetPrototypeName().Text(), (doorName + "_OpenCollision").c_str());
    EXPECT_STREQ(closed->GetPrototypeName().Text(), (doorName + "_ClosedCollision").c_str());
    // The prototype asked for kLAYER_Dressing on both. An open door instead makes the open body
    // solid on the building layer and turns the closed one to ghost.
    EXPECT_EQ(Layer(open), u32(kLAYER_Building));
    EXPECT_EQ(Layer(closed), u32(kLAYER_Ghost));
}

TEST_F(DoorTest, MessagesMoveTheDoorThroughItsStatesAndTheCollisionFollowsItsTimes)
{
    CoDoor* door = MakeDoor("PlainDoor");
    ASSERT_TRUE(door->IsIn(CoDoor::Closed::StaticType()));
    EXPECT_EQ(Layer(door->GetClosedCollisionEntity()), u32(kLAYER_Building));
    door->SetLocked(true); // messages do not look at the lock
    EXPECT_EQ(TakeLog(), "Locked;");

    // A close request to a closed door changes nothing and is not announced: the log read after
    // the opening holds "Opened;" alone.
    Send(door, new CloseDoorMessage());
    EXPECT_TRUE(door->IsIn(CoDoor::Closed::StaticType()));
    Send(door, new OpenDoorMessage());
    ASSERT_TRUE(door->IsIn(CoDoor::Opening::StaticType()));
    Tick(); // no animation: the closed body goes ghost at time 0 and the think step ends the opening
    EXPECT_EQ(Layer(door->GetClosedCollisionEntity()), u32(kLAYER_Ghost));
    EXPECT_TRUE(door->IsIn(CoDoor::Opened::StaticType()));
    EXPECT_EQ(TakeLog(), "Opened;");
    const CoRenderMesh* mesh = door->GetOwner()->GetComponent<CoRenderMesh>();
    ASSERT_NE(mesh, nullptr);
    EXPECT_FALSE(mesh->GetActive()); // a door without animations hides its mesh while open
    // The mirror case: an open request to an open door does not restart the opening.
    Send(door, new OpenDoorMessage());
    EXPECT_TRUE(door->IsIn(CoDoor::Opened::StaticType()));

    Send(door, new CloseDoorMessage());
    ASSERT_TRUE(door->IsIn(CoDoor::Closing::StaticType()));
    EXPECT_EQ(Layer(door->GetOpenCollisionEntity()), u32(kLAYER_Building)); // 9999 s: solid until closed
    Tick();
    EXPECT_TRUE(door->IsIn(CoDoor::Closed::StaticType()));
    EXPECT_EQ(Layer(door->GetOpenCollisionEntity()), u32(kLAYER_Ghost));
    EXPECT_EQ(TakeLog(), "Closed;");
    EXPECT_TRUE(mesh->GetActive());

    door->SetLocked(false);
    Send(door, new LockDoorMessage()); // as made by class name: it locks
    EXPECT_TRUE(door->IsLocked());
}

TEST_F(DoorTest, TheVolumeOpensAndClosesAnUnlockedDoorAndUnlockingWithSomeoneInsideOpensIt)
{
    CoDoor* door = MakeDoor("PlainDoor");
    CoPlayerTrigger* volume = MakeVolume();
    door->SetTriggerVolume(volume->GetOwner());
    // The player starts outside, so the later move to x = 0 counts as an entry.
    PlacePlayer(volume, 10.0f);

    door->SetLocked(true);
    PlacePlayer(volume, 0.0f);
    EXPECT_TRUE(door->IsIn(CoDoor::Closed::StaticType())); // locked: the volume is ignored
    // No volume update happens between the unlocking and the check: the door opens because it
    // knows that someone is already inside.
    door->SetLocked(false);
    EXPECT_TRUE(door->IsIn(CoDoor::Opening::StaticType()));
    Tick();
    EXPECT_TRUE(door->IsIn(CoDoor::Opened::StaticType()));
    PlacePlayer(volume, 10.0f);
    EXPECT_TRUE(door->IsIn(CoDoor::Closing::StaticType()));
    // Ends the closing, so that the last check can tell a door that stayed closed from one that is
    // still moving.
    Tick();

    door->SetTriggerVolume(nullptr); // detached: only messages, scripts and powers move it now
    EXPECT_EQ(door->GetTriggerVolume(), nullptr);
    PlacePlayer(volume, 0.0f);
    EXPECT_TRUE(door->IsIn(CoDoor::Closed::StaticType()));
}

TEST_F(DoorTest, ScriptFunctionsJumpOrMoveAndCheckTheirArguments)
{
    CoDoor* door = MakeDoor("PlainDoor");
    // The script functions find the door by its entity's name, so it gets a fixed one.
    door->GetOwner()->SetName(Name::Intern("CryptDoor"));
    EXPECT_TRUE(CallBool("return game.IsDoorClosed(\"CryptDoor\")"));
    // With true as second argument the door jumps straight to Opened, with no Opening state and no
    // tick.
    Run("game.OpenDoor(\"CryptDoor\", true)");
    EXPECT_TRUE(door->IsIn(CoDoor::Opened::StaticType()));
    EXPECT_EQ(TakeLog(), ""); // an instant switch sends nothing
    EXPECT_FALSE(CallBool("return game.IsDoorClosed(\"CryptDoor\")"));
    Run("game.CloseDoor(\"CryptDoor\", false, 3)"); // three arguments: nothing
    EXPECT_TRUE(door->IsIn(CoDoor::Opened::StaticType()));
    // Without the second argument the door moves instead of jumping, so it is found in Closing.
    Run("game.CloseDoor(\"CryptDoor\")");
    EXPECT_TRUE(door->IsIn(CoDoor::Closing::StaticType()));
    Run("game.LockDoor(\"CryptDoor\", true)");
    EXPECT_TRUE(door->IsLocked());
    // Run directly, since the number of results is what is checked. The count of 0 relies on the
    // stack having been empty before.
    ASSERT_EQ(luaL_dostring(m_lua, "return game.IsDoorClosed(\"NoSuchDoor\")"), 0);
    EXPECT_EQ(lua_gettop(m_lua), 0); // no entity: no answer
}

TEST_F(DoorTest, ACostumeDoorOpensWhilePowerIsOnAndClosesWhenItGoes)
{
    CoControllerQuillPlayer* controller = DressAsRobot(m_player);
    ASSERT_EQ(CoInventory::Find(m_player)->GetEquippedCostume(), Name::Intern("Costume_Robot"));

    CoDoor* door = MakeDoor("RobotDoor");
    // Wearing the costume is not enough: a tick without the power leaves the door closed.
    Tick();
    EXPECT_TRUE(door->IsIn(CoDoor::Closed::StaticType()));
    controller->ActivateCostumePower(Name::Intern("Costume_Robot"), 0.0f);
    Tick();
    // The door notices the power during a tick, and the check accepts either opening state; the
    // next tick must bring it to Opened.
    EXPECT_TRUE(door->IsOpenedOrOpening());
    Tick();
    EXPECT_TRUE(door->IsIn(CoDoor::Opened::StaticType()));
    controller->EndCostumePower();
    Tick();
    EXPECT_TRUE(door->IsClosedOrClosing());
}
} // namespace
