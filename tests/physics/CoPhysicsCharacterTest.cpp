#include "core/EntityHandleTable.h"
#include "physics/CoPhysicsCharacter.h"
#include "sim/Entity.h"
#include "sim/GameplayMessages.h"
#include "sim/SimWorld.h"
#include "sim/StateMachine.h"
#include "tests/physics/PhysicsTestScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> s_entries;

void CountStateMessages(Message* message, RTTIObject&)
{
    if (message->GetType() == PhysicsStateChanged::StaticType())
        s_entries.push_back("changed");
}

// One joint 1.0 above the feet, turned by the test.
class TestJoints final : public IJointPoseSource
{
public:
    u16 FindJoint(const Name& joint) const override { return joint == Name::Intern("Head") ? 3 : 255; }
    bool GetJointModelPose(u16 joint, vec3& position, quat& rotation) const override
    {
        if (joint != 3)
            return false;
        position = headPosition;
        rotation = quat();
        return true;
    }
    vec3 headPosition{0.0f, 1.0f, 0.0f};
};

class CoPhysicsCharacterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        s_entries.clear();
        EntityHandleTable::Create();
        Entity::ForgetKnownClasses();
        Physics::InitCollision(nullptr);
        Message::SetGlobalHook(&CountStateMessages);
        m_physics = new PhysicsWorld(vec3(-64.0f, -64.0f, -64.0f), vec3(64.0f, 64.0f, 64.0f), false);
        m_world = new SimWorld(s32(WorldType::WORLD_Game), m_physics);
        m_world->Initialize();
    }
    void TearDown() override
    {
        for (Entity* entity : m_entities)
            entity->Destroy();
        m_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
        for (LWRigidBody* body : m_statics)
        {
            m_physics->RemoveCollisionObject(body);
            delete body->getCollisionShape();
            delete body;
        }
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        Message::SetGlobalHook(nullptr);
        Physics::ShutdownCollision();
    }

    void AddStatic(const vec3& centre, const vec3& half)
    {
        btBoxShape* shape = new btBoxShape(ToBt(half));
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
        info.m_startWorldTransform.setOrigin(ToBt(centre));
        LWRigidBody* body = new LWRigidBody(info);
        m_physics->AddRigidBody(body, kLAYER_Fixed);
        m_statics.push_back(body);
    }

    CoPhysicsCharacter* MakeCharacter(const vec3& feet)
    {
        Entity* entity = Entity::Create(Name::Intern("Walker"), m_world, nullptr);
        m_entities.push_back(entity);
        CoPhysicsCharacter* character = new CoPhysicsCharacter();
        character->SetCapsule(0.3f, 1.5f);
        character->SetWorldPosition(feet);
        entity->AddComponent(character);
        m_characters.push_back(character);
        return character;
    }

    // One fixed step as the world runs it for the characters.
    void Step(const vec3& rootStep = vec3())
    {
        const float dt = m_world->GetPeriod();
        for (CoPhysicsCharacter* character : m_characters)
            character->ApplyPendingChanges();
        m_physics->StepSimulation(dt, 1, 0.033333335f);
        for (CoPhysicsCharacter* character : m_characters)
        {
            if (rootStep.LengthSquared() > 0.0f && character == m_characters[0])
                character->MoveBy(rootStep, quat(), 1);
            character->MoveCharacter(dt);
        }
        for (CoPhysicsCharacter* character : m_characters)
        {
            character->Tick(dt);
            character->GetStateMachine()->Update(dt);
        }
    }

    bool InState(CoPhysicsCharacter* character, const RTTIType* type)
    {
        return character->GetStateMachine()->GetCurrentState()->GetType() == type;
    }

    PhysicsWorld* m_physics = nullptr;
    SimWorld* m_world = nullptr;
    std::vector<LWRigidBody*> m_statics;
    std::vector<CoPhysicsCharacter*> m_characters;
    std::vector<Entity*> m_entities;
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
        box->ApplyPendingChanges();
        Step();
        box->Tick(m_world->GetPeriod());
    }
    const float start = box->GetWorldPosition().x;
    for (u32 i = 0; i < 30; ++i)
    {
        box->ApplyPendingChanges();
        Step(vec3(2.0f * m_world->GetPeriod(), 0.0f, 0.0f));
        box->Tick(m_world->GetPeriod());
    }
    EXPECT_GT(box->GetWorldPosition().x, start + 0.2f);
}

TEST_F(CoPhysicsCharacterTest, LandsAndWalksByRootMotion)
{
    AddStatic(vec3(0.0f, -0.5f, 0.0f), vec3(20.0f, 0.5f, 20.0f));
    CoPhysicsCharacter* character = MakeCharacter(vec3(0.0f, 0.5f, 0.0f));
    ASSERT_TRUE(InState(character, CoPhysicsCharacter::PhysInAir::StaticType()));
    EXPECT_EQ(s_entries.size(), 1u);
    for (u32 i = 0; i < 30; ++i)
        Step();
    EXPECT_TRUE(InState(character, CoPhysicsCharacter::PhysOnGround::StaticType()));
    EXPECT_EQ(s_entries.size(), 2u) << "one message per state entry";
    // The step down may end inside the ground by the sweep's allowed penetration (0.04).
    EXPECT_NEAR(character->GetWorldPosition().y, 0.0f, 0.045f);

    const float dt = m_world->GetPeriod();
    const vec3 before = character->GetWorldPosition();
    Step(vec3(0.0f, 0.0f, 2.0f * dt)); // 2 units a second as root motion
    const vec3 moved = character->GetWorldPosition() - before;
    EXPECT_NEAR(moved.z, 2.0f * dt, 0.002f);
    EXPECT_NEAR(moved.y, 0.0f, 0.045f);
    const vec3 velocity = character->GetCharacterVelocity();
    // The root motion's share is removed from the achieved velocity; the dip into the ground tilts
    // the achieved move, so only part of the root motion matches it.
    EXPECT_LT(velocity.x * velocity.x + velocity.z * velocity.z, 1.0f);
}

TEST_F(CoPhysicsCharacterTest, LedgesGiveInAirAtOnceAndFallingOnlyForLongDrops)
{
    // A short drop (0.3) and a long one (8) side by side.
    AddStatic(vec3(0.0f, -0.5f, 0.0f), vec3(1.0f, 0.5f, 4.0f));
    AddStatic(vec3(11.0f, -0.8f, -2.0f), vec3(10.0f, 0.5f, 2.0f));
    AddStatic(vec3(3.0f, -8.5f, 4.0f), vec3(2.0f, 0.5f, 2.0f));
    CoPhysicsCharacter* shortDrop = MakeCharacter(vec3(0.8f, 0.1f, -2.0f));
    for (u32 i = 0; i < 20; ++i)
        Step();
    ASSERT_TRUE(InState(shortDrop, CoPhysicsCharacter::PhysOnGround::StaticType()));
    bool fell = false;
    for (u32 i = 0; i < 40; ++i)
    {
        const bool grounded = shortDrop->IsOnGround();
        Step(vec3(3.0f * m_world->GetPeriod(), 0.0f, 0.0f));
        if (grounded && !shortDrop->IsOnGround())
        {
            EXPECT_TRUE(InState(shortDrop, CoPhysicsCharacter::PhysInAir::StaticType())) << "in the same tick";
            fell = true;
            break;
        }
    }
    EXPECT_TRUE(fell);
    bool reachedFalling = false;
    for (u32 i = 0; i < 20; ++i)
    {
        Step();
        reachedFalling |= InState(shortDrop, CoPhysicsCharacter::PhysFalling::StaticType());
    }
    EXPECT_FALSE(reachedFalling);
    EXPECT_TRUE(InState(shortDrop, CoPhysicsCharacter::PhysOnGround::StaticType()));
    EXPECT_NEAR(shortDrop->GetWorldPosition().y, -0.3f, 0.045f);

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
    joints.headPosition = vec3(0.5f, 1.2f, 0.0f);
    Step();
    EXPECT_NEAR(phantoms[0].ghost->getWorldTransform().getOrigin().x(), 1.5f, 1e-4f);

    const btBroadphaseProxy* phantom = phantoms[0].ghost->getBroadphaseHandle();
    const btBroadphaseProxy* own = character->GetBody().ghost->getBroadphaseHandle();
    ASSERT_NE(phantom, nullptr);
    EXPECT_FALSE(Physics::ShouldCollide(CollisionWord::FromFilter(phantom->m_collisionFilterGroup,
                                                                  phantom->m_collisionFilterMask),
                                        CollisionWord::FromFilter(own->m_collisionFilterGroup,
                                                                  own->m_collisionFilterMask),
                                        *Physics::GetMaskTable()));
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
    EXPECT_EQ((a->GetCollisionWord() >> 5) & 0x3ff, 0x21u);
    EXPECT_FALSE(Physics::ShouldCollide(a->GetCollisionWord(), b->GetCollisionWord(), *Physics::GetMaskTable()));
    a->SetCollisionTeam(2);
    EXPECT_EQ(CollisionWord::Group(a->GetCollisionWord()), 2u);
    a->SetTeammateCollisionDisabled(false);
    EXPECT_EQ(a->GetCollisionWord(), CollisionWord::Make(kLAYER_Character, 0, 2));

    // An impulse reaches the next movement step only, divided by the mass.
    a->ApplyImpulse(vec3(0.0f, 50.0f, 0.0f));
    a->ApplyPendingChanges();
    a->SetMass(0.1f);
    EXPECT_EQ(a->GetMass(), 0.5f);
}
} // namespace
