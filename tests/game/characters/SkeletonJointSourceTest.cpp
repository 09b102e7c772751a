// A character's phantom capsules follow the joints of its own skeleton: the characters layer hands
// the physics character a joint source for the skeleton that joins its entity.
#include "anim/component/CoSkeleton.h"
#include "anim/data/Rig.h"
#include "physics/CoPhysicsCharacter.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsObjects.h"
#include "tests/anim/AnimTestRig.h"
#include "tests/game/characters/CharacterTestFixture.h"

#include <gtest/gtest.h>

namespace
{
class SkeletonJointSourceTest : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        Physics::InitCollision(nullptr);
        CoSkeleton::StaticType();
        CoPhysicsCharacter::StaticType();
        Entity::ForgetKnownClasses();
        ASSERT_TRUE(AnimTestRig::BuildWalkerRig(m_rig));
    }
    void TearDown() override
    {
        CharacterFixture::TearDown();
        Physics::ShutdownCollision();
    }

    // A character with a phantom on its head and one on a joint its rig lacks; the skeleton joins
    // before or after the physics.
    CoPhysicsCharacter* MakeCharacter(bool skeletonFirst)
    {
        Entity* entity = Place("Walker", vec3());
        auto* character = new CoPhysicsCharacter();
        for (const char* joint : {"Head", "Tail9"})
        {
            CoPhysicsCharacter::ExtraPhantom phantom;
            phantom.attachJoint = Name::Intern(joint);
            phantom.capsule.radius = 0.2f;
            phantom.capsule.b = vec3(0.0f, 0.3f, 0.0f);
            character->GetExtraPhantoms().Add(phantom);
        }
        m_skeleton = new CoSkeleton();
        m_skeleton->SetRig(&m_rig);
        if (skeletonFirst)
            entity->AddComponent(m_skeleton);
        entity->AddComponent(character);
        if (!skeletonFirst)
            entity->AddComponent(m_skeleton);
        return character;
    }

    static vec3 Origin(const CoPhysicsCharacter::ExtraPhantom& phantom)
    {
        const btVector3& at = phantom.ghost->getWorldTransform().getOrigin();
        return vec3(at.x(), at.y(), at.z());
    }

    Rig m_rig;
    CoSkeleton* m_skeleton = nullptr;
};

TEST_F(SkeletonJointSourceTest, PhantomsAreBuiltOnTheSkeletonsJointsWhicheverJoinsFirst)
{
    for (const bool skeletonFirst : {true, false})
    {
        SCOPED_TRACE(skeletonFirst ? "skeleton first" : "physics first");
        CoPhysicsCharacter* character = MakeCharacter(skeletonFirst);
        Array<CoPhysicsCharacter::ExtraPhantom>& phantoms = character->GetExtraPhantoms();
        ASSERT_NE(phantoms[0].ghost, nullptr);
        ASSERT_NE(phantoms[1].ghost, nullptr);
        EXPECT_EQ(phantoms[0].jointIndex, m_rig.FindJoint(Name::Intern("Head")));
        EXPECT_EQ(phantoms[1].jointIndex, 255);

        // Placed by the character: the head's model position (1.7 up the walker) moved with it.
        character->UpdateExtraPhantoms(quat(), vec3(2.0f, 0.0f, -1.0f));
        const vec3 head = m_rig.GetJointModelBindTransform(phantoms[0].jointIndex).position.xyz();
        EXPECT_NEAR(head.y, 1.7f, 1e-5f);
        EXPECT_NEAR(Origin(phantoms[0]).x, 2.0f + head.x, 1e-5f);
        EXPECT_NEAR(Origin(phantoms[0]).y, head.y, 1e-5f);
        EXPECT_NEAR(Origin(phantoms[0]).z, -1.0f + head.z, 1e-5f);
        EXPECT_NEAR(Origin(phantoms[1]).y, 0.0f, 1e-5f) << "no joint: the character's origin";

        // A skeleton taken away first leaves the phantoms at the origin rather than reading it.
        character->GetOwner()->DestroyComponent(m_skeleton);
        Component::FlushPendingDestroys();
        character->UpdateExtraPhantoms(quat(), vec3(2.0f, 0.0f, -1.0f));
        EXPECT_NEAR(Origin(phantoms[0]).y, 0.0f, 1e-5f);
        character->GetOwner()->Destroy();
        m_world->FlushPendingDestroys();
    }
}
} // namespace
