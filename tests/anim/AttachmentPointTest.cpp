/*
 * Checks how a character's attachment points are stored, chosen, occupied and followed. A table
 * holds one flat list of points and named groups of indices into it; a skeleton is asked for a
 * point of a group and answers with a reference whose index is the place in that list, or -1 for
 * none. The reference then attaches an entity to the point. The world is never ticked, so a test
 * that moves a joint calls the skeleton's update itself before it looks at positions.
 */
#include "anim/component/AttachmentPointTable.h"
#include "anim/component/CoSkeleton.h"
#include "anim/pose/Skeleton.h"
#include "core/EntityHandleTable.h"
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "resources/RsObjectManager.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "tests/anim/AnimTestClips.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// An empty joint name makes a point on the entity itself; otherwise the position and angles are an
// offset from the named joint.
AttachmentPoint MakePoint(const char* joint, vec3 position, Euler angles)
{
    AttachmentPoint point;
    point.first = Name::Intern(joint);
    point.second = position;
    point.third = angles;
    return point;
}

// Compared per axis with a small tolerance, since positions pass through a chain of float
// transforms.
void ExpectNear(const vec3& a, const vec3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// The five-joint rig (model positions: Spine (0,1,0), Head (0,2,0), Arm (0.5,1,0), Hand (0.5,1.5,0))
// with a table: "Hats" holds a Head point, a Spine point and a Hand point; "Belt" a point on the
// entity itself.
class AttachmentPointTest : public testing::Test
{
protected:
    // The component types are registered before the first entity is made. The order in which
    // points are added fixes their indices, 0 to 3, which the groups and the expected values in
    // the tests refer to.
    void SetUp() override
    {
        EntityHandleTable::Create();
        CoSkeleton::StaticType();
        CoTransform::StaticType();
        AttachmentPointTable::StaticType();
        Entity::ForgetKnownClasses();
        ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(m_rig));
        m_table.AttachmentPoints.Add(MakePoint("Head", vec3(0.0f, 0.2f, 0.0f), Euler(0.0f, 0.0f, 0.0f)));
        m_table.AttachmentPoints.Add(MakePoint("Spine", vec3(0.0f, 0.0f, 0.3f), Euler(0.0f, 90.0f, 0.0f)));
        m_table.AttachmentPoints.Add(MakePoint("Hand", vec3(0.0f, 0.0f, 0.0f), Euler(0.0f, 0.0f, 0.0f)));
        m_table.AttachmentPoints.Add(MakePoint("", vec3(0.0f, 0.5f, 0.0f), Euler(0.0f, 90.0f, 0.0f)));
        Array<int> hats;
        for (int i : {0, 1, 2})
            hats.Add(i);
        // Hats is stored before Belt on purpose of no lookup: groups are found by name, and the
        // text test expects Belt first.
        m_table.IndexHashTable.Set(Name::Intern("Hats"), hats);
        Array<int> belt;
        belt.Add(3);
        m_table.IndexHashTable.Set(Name::Intern("Belt"), belt);
        m_world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
        m_world->Initialize();
    }
    // The world goes before the fixture's rig and table, to which its skeletons hold pointers, and
    // the entity table goes last.
    void TearDown() override
    {
        m_world->FlushPendingDestroys();
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    Entity* MakeEntity(const char* name, const vec3& at)
    {
        Entity* entity = Entity::Create(Name::Intern(name), m_world, nullptr);
        CoTransform* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetWorldTransform(at, quat());
        return entity;
    }
    // The table is passed by address, so a test that edits a point later changes what an existing
    // character offers.
    CoSkeleton* MakeCharacter(const vec3& at)
    {
        Entity* entity = MakeEntity("Wearer", at);
        CoSkeleton* skeleton = new CoSkeleton();
        skeleton->SetRig(&m_rig);
        skeleton->SetAttachmentTable(&m_table);
        entity->AddComponent(skeleton);
        return skeleton;
    }

    Rig m_rig;
    AttachmentPointTable m_table;
    SimWorld* m_world = nullptr;
};

TEST_F(AttachmentPointTest, TextRoundTripKeepsGroupsInTextOrderAndPointOrder)
{
    TextOutputDataStream out;
    RsWriteObject<AttachmentPointTable>(&m_table, out);
    const std::string text = out.Finish().CStr();
    const size_t belt = text.find("Belt");
    const size_t hats = text.find("Hats");
    ASSERT_NE(belt, std::string::npos);
    ASSERT_NE(hats, std::string::npos);
    // Hats was added first, so finding Belt ahead of it shows that the text does not follow the
    // order of insertion.
    EXPECT_LT(belt, hats) << text;

    TextInputDataStream in(text.c_str(), int(text.size()));
    void* object = nullptr;
    ASSERT_TRUE(RsReadObject<AttachmentPointTable>(&object, in)) << text;
    AttachmentPointTable* read = static_cast<AttachmentPointTable*>(object);
    // The counts must match before the loop indexes both lists.
    ASSERT_EQ(read->AttachmentPoints.Count(), m_table.AttachmentPoints.Count());
    for (u32 i = 0; i < read->AttachmentPoints.Count(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(read->AttachmentPoints[i] == m_table.AttachmentPoints[i]);
    }
    const Array<int>* group = read->FindGroup(Name::Intern("Hats"));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Count(), 3u);
    EXPECT_EQ((*group)[2], 2);
    EXPECT_EQ(read->FindGroup(Name::Intern("Gloves")), nullptr);
    // The reader built the object in memory from the engine's allocator, so it is destroyed and
    // freed in two steps instead of with delete.
    read->~AttachmentPointTable();
    Memory::Free(read);
}

TEST_F(AttachmentPointTest, AcquisitionSkipsOccupiedPointsAndFreesThoseOfDestroyedOccupants)
{
    CoSkeleton* skeleton = MakeCharacter(vec3(0.0f, 0.0f, 0.0f));
    const Name hats = Name::Intern("Hats");
    EXPECT_FALSE(skeleton->HasFreeAttachmentPoint(Name::Intern("Gloves")));
    // An unknown group gives the same answer as a full one: index -1.
    EXPECT_EQ(skeleton->AcquireAttachmentPoint(Name::Intern("Gloves"), nullptr, vec3()).index, -1);

    Entity* hat = MakeEntity("Hat", vec3());
    Entity* cap = MakeEntity("Cap", vec3());
    Entity* crown = MakeEntity("Crown", vec3());
    // A zero position means no preference. The wearer stands at the origin, where the Spine point
    // (0, 1, 0.3) is nearer than the Head point (0, 2.2, 0), yet the first free index wins. The
    // returned reference is dropped at once and the point stays taken, so occupancy does not end
    // with the reference.
    EXPECT_EQ(skeleton->AcquireAttachmentPoint(hats, hat, vec3()).index, 0);
    EXPECT_EQ(skeleton->AcquireAttachmentPoint(hats, cap, vec3()).index, 1);
    AttachmentPointRef third = skeleton->AcquireAttachmentPoint(hats, crown, vec3());
    EXPECT_EQ(third.index, 2);
    EXPECT_FALSE(skeleton->HasFreeAttachmentPoint(hats));
    EXPECT_EQ(skeleton->AcquireAttachmentPoint(hats, crown, vec3()).index, -1);

    // Destroy alone only marks the entity; the flush carries it out, and the point is asked for
    // after that.
    hat->Destroy();
    m_world->FlushPendingDestroys();
    EXPECT_TRUE(skeleton->HasFreeAttachmentPoint(hats));
    // The crown already holds point 2 and may take a second one.
    EXPECT_EQ(skeleton->AcquireAttachmentPoint(hats, crown, vec3()).index, 0);

    third.Release();
    EXPECT_EQ(third.index, -1);
    third.Release(); // already none: nothing happens
    EXPECT_TRUE(skeleton->HasFreeAttachmentPoint(hats));
    // Point 0 is held by the crown and point 1 by the cap, so the released point 2 is the only one
    // left.
    EXPECT_EQ(skeleton->AcquireAttachmentPoint(hats, crown, vec3()).index, 2);
}

TEST_F(AttachmentPointTest, NearPositionPicksTheClosestPointByWorldDistance)
{
    // The wearer stands at (10, 0, 0): world positions are Head point (10, 2.2, 0), Spine point
    // (10, 1, 0.3), Hand point (10.5, 1.5, 0).
    struct NearCase
    {
        vec3 near;
        s32 expected;
    };
    // The first position is 0.1 from the Hand point. The second is 0.8 from the Head point and
    // about 1.58 from Hand. The third is 0.7 from the Spine point, against about 1.22 for Hand and
    // 1.56 for Head.
    const NearCase cases[] = {
        {vec3(10.5f, 1.6f, 0.0f), 2},
        {vec3(10.0f, 3.0f, 0.0f), 0},
        {vec3(10.0f, 1.0f, 1.0f), 1},
    };
    for (const NearCase& c : cases)
    {
        // A new character for each case, so that no point taken in an earlier case can affect the
        // choice.
        CoSkeleton* skeleton = MakeCharacter(vec3(10.0f, 0.0f, 0.0f));
        SCOPED_TRACE(c.expected);
        AttachmentPointRef ref = skeleton->AcquireAttachmentPoint(Name::Intern("Hats"), nullptr, c.near);
        EXPECT_EQ(ref.index, c.expected);
    }
    // Two points at equal distance: the earlier one stays.
    m_table.AttachmentPoints[2] = MakePoint("Head", vec3(0.0f, 0.2f, 0.0f), Euler());
    CoSkeleton* skeleton = MakeCharacter(vec3(10.0f, 0.0f, 0.0f));
    // Points 0 and 2 now coincide, both 0.1 from the asked position, so a later point must be
    // strictly nearer to replace an earlier one.
    EXPECT_EQ(skeleton->AcquireAttachmentPoint(Name::Intern("Hats"), nullptr, vec3(10.0f, 2.2f, 0.1f)).index, 0);
}

TEST_F(AttachmentPointTest, AttachedEntitiesFollowTheJointOrTheEntityItself)
{
    CoSkeleton* skeleton = MakeCharacter(vec3(10.0f, 0.0f, 0.0f));
    Entity* glove = MakeEntity("Glove", vec3());
    // The position is exactly that of the Hand point, which selects index 2 although 0 and 1 are
    // free.
    AttachmentPointRef hand = skeleton->AcquireAttachmentPoint(Name::Intern("Hats"), glove, vec3(10.5f, 1.5f, 0.0f));
    ASSERT_EQ(hand.index, 2);
    ASSERT_TRUE(hand.AttachEntity(glove));
    // This update places the glove at the joint; the position is read only after it.
    skeleton->PostAnimationUpdate();
    ExpectNear(CoTransform::Find(glove)->GetWorldPosition(), vec3(10.5f, 1.5f, 0.0f));

    // The joint moves: the glove follows after the next update.
    JointTransform bent = skeleton->GetSkeleton()->GetPose()->UpdateLocalTransform(1);
    // Joint 1 is the Spine, which carries Arm and Hand. Raising it from 1 to 2 lifts the hand from
    // y = 1.5 to 2.5, though the hand's own local transform is untouched.
    bent.position = vec4(0.0f, 2.0f, 0.0f, 0.0f);
    skeleton->GetSkeleton()->GetPose()->SetLocalTransform(1, bent);
    skeleton->PostAnimationUpdate();
    ExpectNear(CoTransform::Find(glove)->GetWorldPosition(), vec3(10.5f, 2.5f, 0.0f));

    // A point without a joint hangs the entity from the wearer's transform with the point's offset.
    Entity* pouch = MakeEntity("Pouch", vec3());
    AttachmentPointRef belt = skeleton->AcquireAttachmentPoint(Name::Intern("Belt"), pouch, vec3());
    vec3 position;
    quat rotation;
    ASSERT_TRUE(belt.GetOffset(position, rotation));
    ExpectNear(position, vec3(0.0f, 0.5f, 0.0f));
    ASSERT_TRUE(belt.AttachEntity(pouch));
    CoTransform* pouchTransform = CoTransform::Find(pouch);
    // With no joint involved the pouch is a plain child of the wearer, so its position is right
    // without another update.
    EXPECT_EQ(pouchTransform->GetParent(), CoTransform::Find(skeleton->GetOwner()));
    ExpectNear(pouchTransform->GetWorldPosition(), vec3(10.0f, 0.5f, 0.0f));
    const quat turned = Euler::ToQuat(Euler(0.0f, 90.0f, 0.0f));
    // A quaternion and its negative are the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::abs(quat::Dot(pouchTransform->GetLocalTransform().rotation, turned)), 1.0f, 1e-5f);

    // A point whose joint the rig lacks leaves the entity unparented.
    m_table.AttachmentPoints[0] = MakePoint("Tail", vec3(), Euler());
    Entity* bow = MakeEntity("Bow", vec3());
    AttachmentPointRef tail = skeleton->AcquireAttachmentPoint(Name::Intern("Hats"), bow, vec3());
    // Taking the point succeeds even though the rig has no Tail; the missing joint shows only when
    // an entity is attached.
    ASSERT_EQ(tail.index, 0);
    EXPECT_FALSE(tail.AttachEntity(bow));
    EXPECT_EQ(CoTransform::Find(bow)->GetParent(), nullptr);
}
} // namespace
