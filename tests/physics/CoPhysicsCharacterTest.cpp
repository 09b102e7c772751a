/*
 * Drives capsule characters over static boxes in a small physics world and checks where they end
 * up, which movement state they are in and what their collision words let them meet. A shared
 * fixture builds the ground and the characters, and its step function runs pending changes, the
 * physics step, the moves and the state updates in that fixed order; most checks read positions or
 * states after a number of such steps. State messages are counted through a global hook into one
 * list, which must be emptied before each test. The remaining tests skip the stepping and look at
 * tile suspension, the root motion arithmetic, attributes and their text form, and the Lua
 * functions.
 */
#include "physics/CoPhysicsCharacter.h"
#include "physics/CoPhysicsRigidBody.h"
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/EntityHandleTable.h"
#include "physics/PhysicsSystems.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/SimScript.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"
#include "tests/physics/PhysicsTestScene.h"

#include <gtest/gtest.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// One entry per PhysicsStateChanged message since the fixture's SetUp. It sits outside the fixture
// because the hook is a plain function that is handed no test object.
std::vector<std::string> s_entries;

// Installed as the global message hook, so it is called with messages of other types too and must
// filter by type; without that the exact counts in the landing test would depend on unrelated
// traffic.
void CountStateMessages(Message* message, RTTIObject&)
{
    if (message->GetType() == PhysicsStateChanged::StaticType())
        s_entries.push_back("changed");
}

// One joint 1.0 above the feet, turned by the test.
class TestJoints final : public IJointPoseSource
{
public:
    // "Head" is joint 3 and every other name gives 255, the index the phantom test later expects
    // on the phantom whose joint does not exist.
    u16 FindJoint(const Name& joint) const override { return joint == Name::Intern("Head") ? 3 : 255; }
    bool GetJointModelPose(u16 joint, vec3& position, quat& rotation) const override
    {
        // For any other joint the outputs are left as the caller had them, so only the false
        // result tells that there is no pose.
        if (joint != 3)
            return false;
        position = headPosition;
        rotation = quat();
        return true;
    }
    // Relative to the character, not to the world: with the feet at x 1 and y 0, the default puts
    // the head at x 1 and y 1. Tests change it between steps to move the joint.
    vec3 headPosition{0.0f, 1.0f, 0.0f};
};

// Owns the static boxes it adds and keeps plain pointers to the characters, which belong to their
// entities. Step() only drives characters listed in m_characters, so one that a test builds by
// hand is not moved.
class CoPhysicsCharacterTest : public SimPhysicsTest
{
protected:
    void SetUp() override
    {
        // The list outlives a test, so entries of the test before would spoil the exact counts of
        // one and two in the landing test.
        s_entries.clear();
        SimPhysicsTest::SetUp();
        Message::SetGlobalHook(&CountStateMessages);
    }
    void TearDown() override
    {
        // The hook stays on while the world goes down; what it still records lands in the static
        // list, which the next SetUp empties.
        SimPhysicsTest::TearDown();
        Message::SetGlobalHook(nullptr);
    }
    void BeforeWorldDeleted() override
    {
        // Bullet bodies do not own their shapes, so both are deleted here. Each body leaves the
        // world first, while m_physics is still there, and its shape is fetched before the body
        // that points to it is gone.
        for (LWRigidBody* body : m_statics)
        {
            m_physics->RemoveCollisionObject(body);
            delete body->getCollisionShape();
            delete body;
        }
    }

    // Takes half extents: a centre at y -0.5 with a half height of 0.5 puts the top face at y 0,
    // the ground level most tests use.
    void AddStatic(const vec3& centre, const vec3& half)
    {
        btBoxShape* shape = new btBoxShape(ToBt(half));
        // A mass of zero is what makes a Bullet body static. There is no motion state, so the
        // start transform given here is the only source of its position.
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
        info.m_startWorldTransform.setOrigin(ToBt(centre));
        LWRigidBody* body = new LWRigidBody(info);
        m_physics->AddRigidBody(body, kLAYER_Fixed);
        m_statics.push_back(body);
    }

    // The position is that of the feet, not of the capsule's centre. Capsule, layer and position
    // are set before AddComponent, which enters the first movement state and builds the
    // controller; the test that counts messages relies on that first entry having happened on
    // return.
    CoPhysicsCharacter* MakeCharacter(const vec3& feet, u32 layer = kLAYER_Character)
    {
        Entity* entity = Entity::Create(Name::Intern("Walker"), m_world, nullptr);
        m_entities.push_back(entity);
        CoPhysicsCharacter* character = new CoPhysicsCharacter();
        character->SetCapsule(0.3f, 1.5f);
        character->SetCollisionLayer(layer);
        character->SetWorldPosition(feet);
        entity->AddComponent(character);
        m_characters.push_back(character);
        return character;
    }

    // One fixed step as the world runs it for the characters.
    void Step(const vec3& rootStep = vec3())
    {
        // Layer, team and similar changes made since the last step are applied to all characters
        // before the physics step, so that step already works with them.
        const float dt = m_world->GetPeriod();
        for (CoPhysicsCharacter* character : m_characters)
            character->ApplyPendingChanges();
        m_physics->StepSimulation(dt, 1, 0.033333335f);
        for (CoPhysicsCharacter* character : m_characters)
        {
            // rootStep is the distance for this one step, not a speed, which is why callers
            // multiply by the period: 2.0f * GetPeriod() is 2 units a second. It is handed over
            // before MoveCharacter so that it counts in the same step. The first character takes
            // it even when it is not in m_walkers, and one that is both still gets it once.
            if (rootStep.LengthSquared() > 0.0f && (character == m_characters[0] || IsWalker(character)))
                character->MoveBy(rootStep, quat(), 1);
            character->MoveCharacter(dt);
        }
        // A second loop, so that every character has made its move before any of them ticks. The
        // state machine runs last and therefore sees the ground contact of this very step, which
        // the ledge test depends on.
        for (CoPhysicsCharacter* character : m_characters)
        {
            character->Tick(dt);
            character->GetStateMachine()->Update(dt);
        }
    }

    bool IsWalker(const CoPhysicsCharacter* character) const
    {
        for (const CoPhysicsCharacter* walker : m_walkers)
            if (walker == character)
                return true;
        return false;
    }

    // Compares the exact type, so a state derived from the given one would not match.
    bool InState(CoPhysicsCharacter* character, const RTTIType* type)
    {
        return character->GetStateMachine()->GetCurrentState()->GetType() == type;
    }

    std::vector<LWRigidBody*> m_statics;
    // Clearing it takes characters out of the stepping without destroying them; their entities
    // stay in m_entities.
    std::vector<CoPhysicsCharacter*> m_characters;
    std::vector<CoPhysicsCharacter*> m_walkers; // moved by the root step as well as the first character
};

TEST_F(CoPhysicsCharacterTest, WalkingCharacterPushesADynamicBox)
{
    AddStatic(vec3(0.0f, -0.5f, 0.0f), vec3(20.0f, 0.5f, 20.0f));
    Entity* boxEntity = Entity::Create(Name::Intern("Crate"), m_world, nullptr);
    m_entities.push_back(boxEntity);
    BoxBody* box = new BoxBody();
    box->SetWorldPosition(vec3(1.2f, 0.5f, 0.0f));
    boxEntity->AddComponent(box);
    MakeCharacter(vec3(0.0f, 0.05f, 0.0f));
    for (u32 i = 0; i < 20; ++i)
    {
        // The box is not in m_characters, so Step() leaves out its component calls. They are made
        // around it by hand, in the order the characters get theirs.
        box->ApplyPendingChanges();
        Step();
        box->Tick(m_world->GetPeriod());
    }
    // Read after twenty settling steps, so that any shift while box and character come to rest
    // does not count as a push.
    const float start = box->GetWorldPosition().x;
    for (u32 i = 0; i < 30; ++i)
    {
        box->ApplyPendingChanges();
        Step(vec3(2.0f * m_world->GetPeriod(), 0.0f, 0.0f));
        box->Tick(m_world->GetPeriod());
    }
    EXPECT_GT(box->GetWorldPosition().x, start + 0.2f);
}

// Three walkers side by side, each walking into a character that stands in its way: a plain one
// is pushed ahead, an immovable one and a large one (met by a large walker) are not. (The ghosts
// must not keep the static flag a new collision object starts with, or nothing is ever pushed.)
TEST_F(CoPhysicsCharacterTest, WalkersPushOnlyCharactersThatMayBeMoved)
{
    struct PushCase
    {
        // The layer goes to both the walker and the character in its way, so the last case is
        // large against large; immovable applies to the standing one only.
        const char* name;
        u32 layer;
        bool immovable;
        bool pushed;
    };
    const PushCase cases[] = {
        {"character", kLAYER_Character, false, true},
        {"immovable character", kLAYER_Character, true, false},
        {"large character", kLAYER_LargeCharacter, false, false},
    };
    AddStatic(vec3(0.0f, -0.5f, 0.0f), vec3(20.0f, 0.5f, 20.0f));
    std::vector<CoPhysicsCharacter*> standing;
    for (u32 i = 0; i < 3; ++i)
    {
        // Gives lanes at z -4, 0 and 4. With a capsule radius of 0.3 the pairs are far too distant
        // to disturb one another.
        const float z = float(i) * 4.0f - 4.0f;
        m_walkers.push_back(MakeCharacter(vec3(0.0f, 0.05f, z), cases[i].layer));
        m_walkers.back()->SetPushStrength(5.0f);
        // One unit ahead of the walker: two radii of 0.3 leave a gap of 0.4 to cross before they
        // touch.
        standing.push_back(MakeCharacter(vec3(1.0f, 0.05f, z), cases[i].layer));
        standing.back()->SetImmovable(cases[i].immovable);
    }
    for (u32 i = 0; i < 10; ++i)
        Step();
    std::vector<float> start;
    for (CoPhysicsCharacter* other : standing)
        start.push_back(other->GetWorldPosition().x);
    for (u32 i = 0; i < 40; ++i)
        Step(vec3(1.5f * m_world->GetPeriod(), 0.0f, 0.0f));
    for (u32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(cases[i].name);
        const float moved = standing[i]->GetWorldPosition().x - start[i];
        // Unpushed, the standing character only gives way by its own recovery from the walker's
        // sphere, which the sweeps let in by their allowed penetration each step (a held-back
        // walker keeps the part of its walk it achieved, so it leans on a little harder).
        if (cases[i].pushed)
            EXPECT_GT(moved, 1.0f);
        else
            EXPECT_LT(std::fabs(moved), 0.12f) << moved;
    }
}

TEST_F(CoPhysicsCharacterTest, LandsAndWalksByRootMotion)
{
    AddStatic(vec3(0.0f, -0.5f, 0.0f), vec3(20.0f, 0.5f, 20.0f));
    CoPhysicsCharacter* character = MakeCharacter(vec3(0.0f, 0.5f, 0.0f));
    // No step has run yet, so this state and its single message come from adding the component
    // alone.
    ASSERT_TRUE(InState(character, CoPhysicsCharacter::PhysInAir::StaticType()));
    EXPECT_EQ(s_entries.size(), 1u);
    for (u32 i = 0; i < 30; ++i)
        Step();
    EXPECT_TRUE(InState(character, CoPhysicsCharacter::PhysOnGround::StaticType()));
    // Exactly two also rules out a detour through PhysFalling on this half unit drop, which would
    // have sent a third message, and a state entered again on each of the remaining steps.
    EXPECT_EQ(s_entries.size(), 2u) << "one message per state entry";
    // The step down may end inside the ground by the sweep's allowed penetration (0.04).
    EXPECT_NEAR(character->GetWorldPosition().y, 0.0f, 0.045f);

    const float dt = m_world->GetPeriod();
    const vec3 before = character->GetWorldPosition();
    Step(vec3(0.0f, 0.0f, 2.0f * dt)); // 2 units a second as root motion
    const vec3 moved = character->GetWorldPosition() - before;
    EXPECT_NEAR(moved.z, 2.0f * dt, 0.002f);
    EXPECT_NEAR(moved.y, 0.0f, 0.045f);
    // The check below is on the squared level speed: less than 1 unit a second may remain, where
    // the full root motion of 2 would give 4.
    const vec3 velocity = character->GetCharacterVelocity();
    // The root motion's share is removed from the achieved velocity; the dip into the ground tilts
    // the achieved move, so only part of the root motion matches it.
    EXPECT_LT(velocity.x * velocity.x + velocity.z * velocity.z, 1.0f);
}

TEST_F(CoPhysicsCharacterTest, LedgesGiveInAirAtOnceAndFallingOnlyForLongDrops)
{
    // A short drop (0.3) and a long one (8) side by side.
    AddStatic(vec3(0.0f, -0.5f, 0.0f), vec3(1.0f, 0.5f, 4.0f));
    // The first box ends at x 1 with its top at y 0. This one starts there with its top at -0.8 +
    // 0.5 = -0.3 and covers z -4 to 0; the next has its top at -8 and covers z 2 to 6. The walker
    // at z -2 can thus only meet the short drop.
    AddStatic(vec3(11.0f, -0.8f, -2.0f), vec3(10.0f, 0.5f, 2.0f));
    AddStatic(vec3(3.0f, -8.5f, 4.0f), vec3(2.0f, 0.5f, 2.0f));
    CoPhysicsCharacter* shortDrop = MakeCharacter(vec3(0.8f, 0.1f, -2.0f));
    for (u32 i = 0; i < 20; ++i)
        Step();
    ASSERT_TRUE(InState(shortDrop, CoPhysicsCharacter::PhysOnGround::StaticType()));
    bool fell = false;
    for (u32 i = 0; i < 40; ++i)
    {
        // Taken before the step, so that the loop catches the one step in which the ground is lost
        // and can ask for the new state right after it.
        const bool grounded = shortDrop->IsOnGround();
        Step(vec3(3.0f * m_world->GetPeriod(), 0.0f, 0.0f));
        if (grounded && !shortDrop->IsOnGround())
        {
            EXPECT_TRUE(InState(shortDrop, CoPhysicsCharacter::PhysInAir::StaticType())) << "in the same tick";
            fell = true;
            // No root motion is given from here on, so what follows is the drop alone.
            break;
        }
    }
    EXPECT_TRUE(fell);
    bool reachedFalling = false;
    for (u32 i = 0; i < 20; ++i)
    {
        Step();
        // Collected over all steps, since the falling state may come and go before the loop ends
        // and a look afterwards would miss it.
        reachedFalling |= InState(shortDrop, CoPhysicsCharacter::PhysFalling::StaticType());
    }
    EXPECT_FALSE(reachedFalling);
    EXPECT_TRUE(InState(shortDrop, CoPhysicsCharacter::PhysOnGround::StaticType()));
    EXPECT_NEAR(shortDrop->GetWorldPosition().y, -0.3f, 0.045f);

    // The short drop's character is finished with and is no longer stepped; the next one falls 9
    // units, from y 1 to the box top at -8.
    m_characters.clear();
    CoPhysicsCharacter* longDrop = MakeCharacter(vec3(3.0f, 1.0f, 4.0f));
    reachedFalling = false;
    for (u32 i = 0; i < 90; ++i)
    {
        Step();
        reachedFalling |= InState(longDrop, CoPhysicsCharacter::PhysFalling::StaticType());
    }
    EXPECT_TRUE(reachedFalling);
    EXPECT_TRUE(InState(longDrop, CoPhysicsCharacter::PhysOnGround::StaticType())) << "it lands";
    EXPECT_NEAR(longDrop->GetWorldPosition().y, -8.0f, 0.045f);
}

TEST_F(CoPhysicsCharacterTest, PhantomsFollowTheirJointAndMissTheirOwnGhost)
{
    AddStatic(vec3(0.0f, -0.5f, 0.0f), vec3(20.0f, 0.5f, 20.0f));
    CoPhysicsCharacter* character = MakeCharacter(vec3(1.0f, 0.0f, 2.0f));
    TestJoints joints;
    character->SetJointSource(&joints);
    CoPhysicsCharacter::ExtraPhantom head;
    head.attachJoint = Name::Intern("Head");
    head.capsule.radius = 0.2f;
    head.capsule.b = vec3(0.0f, 0.4f, 0.0f);
    CoPhysicsCharacter::ExtraPhantom lost;
    // A joint TestJoints does not know: its index stays 255 and the phantom is expected at the
    // character's own position.
    lost.attachJoint = Name::Intern("Tail");
    lost.capsule.radius = 0.1f;
    character->GetExtraPhantoms().Add(head);
    character->GetExtraPhantoms().Add(lost);
    character->BuildExtraPhantoms();
    for (u32 i = 0; i < 5; ++i)
        Step();
    const Array<CoPhysicsCharacter::ExtraPhantom>& phantoms = character->GetExtraPhantoms();
    const vec3 feet = character->GetWorldPosition();
    EXPECT_NEAR(phantoms[0].ghost->getWorldTransform().getOrigin().y(), feet.y + 1.0f, 1e-4f);
    EXPECT_NEAR(phantoms[0].ghost->getWorldTransform().getOrigin().x(), 1.0f, 1e-4f);
    EXPECT_EQ(phantoms[1].jointIndex, 255);
    EXPECT_NEAR(phantoms[1].ghost->getWorldTransform().getOrigin().y(), feet.y, 1e-4f) << "no joint: the origin";
    // The head moves half a unit sideways, and a single step must carry the phantom along: 1.0 for
    // the character plus 0.5 for the joint gives the 1.5 below.
    joints.headPosition = vec3(0.5f, 1.2f, 0.0f);
    Step();
    EXPECT_NEAR(phantoms[0].ghost->getWorldTransform().getOrigin().x(), 1.5f, 1e-4f);

    // The filters are read from the broadphase proxies, so the check covers what was actually
    // registered with Bullet and not just what the component holds.
    const btBroadphaseProxy* phantom = phantoms[0].ghost->getBroadphaseHandle();
    const btBroadphaseProxy* own = character->GetBody().ghost->getBroadphaseHandle();
    ASSERT_NE(phantom, nullptr);
    EXPECT_FALSE(Physics::ShouldCollide(
        CollisionWord::FromFilter(phantom->m_collisionFilterGroup, phantom->m_collisionFilterMask),
        CollisionWord::FromFilter(own->m_collisionFilterGroup, own->m_collisionFilterMask), *Physics::GetMaskTable()));
}

TEST_F(CoPhysicsCharacterTest, ASuspendedCharacterIsFiledAgainWithItsNewPhantoms)
{
    TestTileManager* tiles = new TestTileManager();
    // Set before the component is added, because it is AddComponent that finds the position out of
    // bounds and suspends the entity.
    m_physics->SetTileManager(tiles);
    Entity* entity = Entity::Create(Name::Intern("Far"), m_world, nullptr);
    m_entities.push_back(entity);
    entity->SetPersistent(true);
    CoPhysicsCharacter* character = new CoPhysicsCharacter();
    character->SetCapsule(0.3f, 1.5f);
    character->SetWorldPosition(vec3(62.0f, 0.0f, 0.0f)); // outside the tile manager's bounds
    entity->AddComponent(character);
    ASSERT_EQ(tiles->suspendedEntities.size(), 1u);
    ASSERT_TRUE(entity->IsSimulationSuspended());

    TestJoints joints;
    character->SetJointSource(&joints);
    CoPhysicsCharacter::ExtraPhantom head;
    head.attachJoint = Name::Intern("Head");
    head.capsule.radius = 0.2f;
    character->GetExtraPhantoms().Add(head);
    // Building phantoms for an entity that is already suspended takes it out and files it again:
    // one resume, then a second suspension, with the character's own ghost the last object filed.
    character->BuildExtraPhantoms();
    ASSERT_EQ(tiles->resumedEntities.size(), 1u);
    EXPECT_EQ(tiles->resumedEntities[0], entity);
    ASSERT_EQ(tiles->suspendedEntities.size(), 2u);
    EXPECT_EQ(tiles->suspendedEntities[1], entity);
    EXPECT_EQ(tiles->suspendedObjects.back(), character->GetBody().ghost);
    EXPECT_EQ(character->GetExtraPhantoms()[0].ghost->getBroadphaseHandle(), nullptr) << "not put in the world";
}

// A static function of three vectors, so no world or fixture is needed. In the first row the
// achieved move is about 0.71 long and the root motion of 1 along x also reaches about 0.71 along
// that diagonal, so nothing is kept.
TEST(CoPhysicsCharacterRootMotion, TheAnimationsShareIsTakenOutAlongWhatTheStepAchieved)
{
    struct Case
    {
        // Three inputs in the order RemoveRootMotion takes them, then the velocity expected to be
        // left.
        vec3 achieved, rootMotion, walk, kept;
    };
    const Case cases[] = {
        // Held back while walking across the root motion: the achieved direction carries it all.
        {{0.5f, 0.0f, 0.5f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
        // The whole move made: the root motion comes off whole.
        {{1.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        // Stopped by a wall: no more than was achieved comes off.
        {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        // A step on the ground holds the controller's fall: the level part is judged, the fall kept,
        // so the root motion leaves no level momentum that would carry the character on.
        {{0.0f, -1.6f, -2.5f}, {0.0f, 0.0f, -2.5f}, {0.0f, 0.0f, 0.0f}, {0.0f, -1.6f, 0.0f}},
        // Root motion against the walk: nothing comes off.
        {{0.0f, 0.0f, 1.5f}, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 3.0f}, {0.0f, 0.0f, 1.5f}},
    };
    for (const Case& c : cases)
    {
        const vec3 kept = CoPhysicsCharacter::RemoveRootMotion(c.achieved, c.rootMotion, c.walk);
        EXPECT_NEAR(kept.x, c.kept.x, 1e-5f);
        EXPECT_NEAR(kept.y, c.kept.y, 1e-5f);
        EXPECT_NEAR(kept.z, c.kept.z, 1e-5f) << "achieved " << c.achieved.x << "," << c.achieved.z;
    }
}

// Bullet filters a pair only when it makes it: a word change must drop the pairs of the old filter
// (or the character's recovery goes on pushing it out of a body it no longer collides with) and
// find at once those the new one allows, though nothing moved.
TEST_F(CoPhysicsCharacterTest, WordChangesDropThePairsTheNewFilterRefusesAndFindTheOnesItAllows)
{
    AddStatic(vec3(0.0f, -0.5f, 0.0f), vec3(20.0f, 0.5f, 20.0f));
    CoPhysicsCharacter* character = MakeCharacter(vec3(0.0f, 0.05f, 0.0f));
    Entity* wallEntity = Entity::Create(Name::Intern("Wall"), m_world, nullptr);
    m_entities.push_back(wallEntity);
    auto* wall = new CoPhysicsRigidBody(CollisionWord::Make(kLAYER_Building), RsRef<PhysicsRigidBody>());
    wall->SetWorldPosition(vec3(1.35f, 1.0f, 0.0f)); // the default box, 0.05 short of the capsule
    wallEntity->AddComponent(wall);
    for (u32 i = 0; i < 5; ++i)
        Step();
    const btPairCachingGhostObject* ghost = character->GetBody().ghost;
    // Looks through the ghost's overlap list afresh on each call. Bullet fills that list from
    // broadphase pairs, so the wall counts although it does not touch the capsule.
    const auto paired = [&]
    {
        for (int i = 0; i < ghost->getNumOverlappingObjects(); ++i)
            if (ghost->getOverlappingObject(i) == wall->GetBody())
                return true;
        return false;
    };
    ASSERT_TRUE(paired());

    struct Change
    {
        // Held by the common base so that the wall and the character go through the same two
        // calls.
        CoPhysics* component;
        u32 layer;
        bool paired;
    };
    // The rows build on one another: the wall must be back on its own layer before the character
    // changes, or the last row could not find the pair again.
    const Change changes[] = {{wall, kLAYER_Ghost, false},
                              {wall, kLAYER_Building, true},
                              {character, kLAYER_Ghost, false},
                              {character, kLAYER_Character, true}};
    for (const Change& change : changes)
    {
        SCOPED_TRACE(testing::Message() << (change.component == wall ? "wall" : "character") << " on layer "
                                        << change.layer);
        change.component->SetCollisionLayer(change.layer);
        // Applied by hand with no step afterwards, so the pair list has to be right through this
        // call alone.
        change.component->ApplyPendingChanges();
        EXPECT_EQ(paired(), change.paired);
    }
}

TEST_F(CoPhysicsCharacterTest, TeammateSettingSharesTheTeamGroup)
{
    CoPhysicsCharacter* a = MakeCharacter(vec3(0.0f, 0.0f, 0.0f));
    CoPhysicsCharacter* b = MakeCharacter(vec3(3.0f, 0.0f, 0.0f));
    a->SetCollisionTeam(1);
    b->SetCollisionTeam(1);
    a->SetTeammateCollisionDisabled(true);
    b->SetTeammateCollisionDisabled(true);
    EXPECT_EQ(CollisionWord::Group(a->GetCollisionWord()), 1u);
    // Reads the ten bits from bit 5 of the word upwards.
    EXPECT_EQ((a->GetCollisionWord() >> 5) & 0x3ff, 0x21u);
    EXPECT_FALSE(Physics::ShouldCollide(a->GetCollisionWord(), b->GetCollisionWord(), *Physics::GetMaskTable()));
    a->SetCollisionTeam(2);
    EXPECT_EQ(CollisionWord::Group(a->GetCollisionWord()), 2u);
    a->SetTeammateCollisionDisabled(false);
    // The whole word is compared, so nothing of the teammate setting may linger once it is off,
    // while the team changed in the meantime stays as the group.
    EXPECT_EQ(a->GetCollisionWord(), CollisionWord::Make(kLAYER_Character, 0, 2));

    // An impulse reaches the next movement step only, divided by the mass.
    a->ApplyImpulse(vec3(0.0f, 50.0f, 0.0f));
    a->ApplyPendingChanges();
    // Below the smallest mass accepted, so it reads back as 0.5.
    a->SetMass(0.1f);
    EXPECT_EQ(a->GetMass(), 0.5f);
}

// Finds an attribute of the character by its text name. The tests call through the result without
// a check, so the name and T must match an attribute the class has registered.
template <class T>
const TypedAttribute<T>* CharacterAttribute(const char* name)
{
    return FindTypedAttribute<T>(CoPhysicsCharacter::StaticType(), name);
}

// The clamps of the accessors, the movement style held until the controller exists, and a text
// round trip that carries the phantom list element by element.
TEST_F(CoPhysicsCharacterTest, AttributesClampAndSurviveTheirText)
{
    PhysicsSystems::RegisterTypes();
    Physics::RegisterCollisionEnums();
    Physics::RegisterMaterialEnums();
    Entity* entity = Entity::Create(Name::Intern("Walker"), m_world, nullptr);
    m_entities.push_back(entity);
    auto* source = new CoPhysicsCharacter();
    CharacterAttribute<float>("Strength")->SetValue(source, -3.0f);
    EXPECT_EQ(CharacterAttribute<float>("Strength")->GetValue(source), 0.0f);
    // ResistStrength has not been given a value yet and follows this 400. Setting it to -7 keeps
    // it following; only the 60 makes it a value of its own.
    CharacterAttribute<float>("Strength")->SetValue(source, 400.0f);
    EXPECT_EQ(CharacterAttribute<float>("ResistStrength")->GetValue(source), 400.0f) << "negative: use Strength";
    CharacterAttribute<float>("ResistStrength")->SetValue(source, -7.0f);
    EXPECT_EQ(CharacterAttribute<float>("ResistStrength")->GetValue(source), 400.0f);
    CharacterAttribute<float>("ResistStrength")->SetValue(source, 60.0f);
    CharacterAttribute<float>("Mass")->SetValue(source, 0.1f);
    EXPECT_EQ(source->GetMass(), 0.5f);
    CharacterAttribute<float>("MaxGroundSpeed")->SetValue(source, 7.0f);

    const auto* style = CharacterAttribute<CharacterMovementStyle>("MovementStyle");
    style->SetValue(source, kCMS_HighQuality);
    EXPECT_EQ(style->GetValue(source), kCMS_Standard) << "no controller yet";
    CoPhysicsCharacter::ExtraPhantom head;
    head.attachJoint = Name::Intern("Head");
    head.attachOffset = vec3(0.0f, 0.25f, 0.0f);
    head.capsule.radius = 0.2f;
    head.collisionLayer = kLAYER_ExtraCharacterPhantoms;
    source->GetExtraPhantoms().Add(head);
    // Builds the controller, and the style asked for earlier takes effect: HighQuality shows as a
    // horizontal margin of 0.5. With the controller there, the next change to SnapToGround shows
    // at once as 0.25.
    entity->AddComponent(source);
    ASSERT_NE(source->GetController(), nullptr);
    EXPECT_EQ(style->GetValue(source), kCMS_HighQuality);
    EXPECT_EQ(source->GetController()->ghost->horizontalMargin, 0.5f);
    style->SetValue(source, kCMS_SnapToGround);
    EXPECT_EQ(source->GetController()->ghost->horizontalMargin, 0.25f);

    TextOutputDataStream out;
    Attribute::WriteTyped(out, "CoPhysicsCharacter", source, CoPhysicsCharacter::StaticType()->GetAttributes());
    // Kept in a string of its own because the input stream below is given only a pointer and a
    // length.
    const std::string text = out.Finish().CStr();
    CoPhysicsCharacter copy;
    TextInputDataStream in(text.c_str(), int(text.size()));
    Attribute::ReadTyped(in, &copy, CoPhysicsCharacter::StaticType()->GetAttributes());
    EXPECT_FALSE(in.HasErrors()) << text;
    EXPECT_EQ(copy.GetMaxGroundSpeed(), 7.0f);
    // Together with the next check this shows both values were written: a lost ResistStrength
    // would read as the 400 of Strength.
    EXPECT_EQ(CharacterAttribute<float>("ResistStrength")->GetValue(&copy), 60.0f);
    EXPECT_EQ(CharacterAttribute<float>("Strength")->GetValue(&copy), 400.0f);
    ASSERT_EQ(copy.GetExtraPhantoms().Count(), 1u) << text;
    const CoPhysicsCharacter::ExtraPhantom& read = copy.GetExtraPhantoms()[0];
    EXPECT_EQ(read.attachJoint, Name::Intern("Head"));
    EXPECT_EQ(read.attachOffset, vec3(0.0f, 0.25f, 0.0f));
    // Compared exactly, so the text must carry enough digits to give back the same float.
    EXPECT_EQ(read.capsule.radius, 0.2f);
    EXPECT_EQ(read.collisionLayer, kLAYER_ExtraCharacterPhantoms);
    // The copy was never added to an entity, so only the phantom's settings came through the text
    // and it has no collision object.
    EXPECT_EQ(read.ghost, nullptr);
}

// "SetToPhysUnmoving" and "SetTeammateCollisionDisabled" take exactly two arguments; nil or an
// entity without a character does nothing.
TEST_F(CoPhysicsCharacterTest, ScriptFunctionsForceStatesAndTheTeammateSetting)
{
    Sim_RegisterScriptFunctions();
    PhysicsSystems::RegisterTypes();
    const LuaCFunction unmoving = FindGameScriptFunction("SetToPhysUnmoving");
    const LuaCFunction teammates = FindGameScriptFunction("SetTeammateCollisionDisabled");
    ASSERT_NE(unmoving, nullptr);
    ASSERT_NE(teammates, nullptr);

    AddStatic(vec3(0.0f, -0.5f, 0.0f), vec3(20.0f, 0.5f, 20.0f));
    CoPhysicsCharacter* character = MakeCharacter(vec3(0.0f, 0.0f, 0.0f));
    Entity* bare = Entity::Create(Name::Intern("Bare"), m_world, nullptr);
    m_entities.push_back(bare);
    Step();
    // Created after the last ASSERT in this test, so no early return can skip the lua_close at the
    // end.
    lua_State* state = luaL_newstate();
    // Calls a function with a clean stack holding the entity, or nil for null, and the flag only
    // if withFlag is set. The result is lua_pcall's status: 0 means no Lua error was raised, not
    // that the call had an effect, which is why states and words are checked separately.
    auto call = [&](LuaCFunction function, Entity* entity, int flag, bool withFlag)
    {
        lua_settop(state, 0);
        lua_pushcfunction(state, function);
        entity != nullptr ? Lua::PushObjectAddress(state, entity) : lua_pushnil(state);
        if (withFlag)
            lua_pushboolean(state, flag);
        return lua_pcall(state, withFlag ? 2 : 1, 0, 0);
    };
    EXPECT_EQ(call(unmoving, character->GetOwner(), 1, false), 0);
    EXPECT_FALSE(InState(character, CoPhysicsCharacter::PhysUnmoving::StaticType())) << "one argument";
    EXPECT_EQ(call(unmoving, nullptr, 1, true), 0);
    EXPECT_EQ(call(unmoving, bare, 1, true), 0);
    EXPECT_EQ(call(unmoving, character->GetOwner(), 1, true), 0);
    EXPECT_TRUE(InState(character, CoPhysicsCharacter::PhysUnmoving::StaticType()));
    // Letting go puts the character in the air state even though it stands at ground level; no
    // step runs in between, so the script call itself makes the change.
    EXPECT_EQ(call(unmoving, character->GetOwner(), 0, true), 0);
    EXPECT_TRUE(InState(character, CoPhysicsCharacter::PhysInAir::StaticType()));

    // With a team set, switching the setting on must keep group 1 in the word, and switching it
    // off must give back the plain word of layer and team.
    character->SetCollisionTeam(1);
    EXPECT_EQ(call(teammates, character->GetOwner(), 1, true), 0);
    EXPECT_TRUE(CharacterAttribute<bool>("TeammateCollisionDisabled")->GetValue(character));
    EXPECT_EQ(CollisionWord::Group(character->GetCollisionWord()), 1u);
    EXPECT_EQ(call(teammates, character->GetOwner(), 0, true), 0);
    EXPECT_EQ(character->GetCollisionWord(), CollisionWord::Make(kLAYER_Character, 0, 1));
    lua_close(state);
}
} // namespace
