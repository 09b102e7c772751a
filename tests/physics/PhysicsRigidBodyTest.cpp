/*
 * Saves a rigid body to its binary entry, loads it again and checks which entries and parameters
 * are refused. CrateParams gives known values and SavedCrate turns them into bytes with a box
 * shape, which the tests load whole, with swapped words, damaged or cut short. The offsets into
 * the blob are plain numbers here, with the shape index at 8 and 36 bytes of parameters from 16,
 * so a change of layout must be followed in these tests. Bodies that come from Load or Create go
 * back through Release.
 */
#include "physics/PhysicsRigidBody.h"

#include "physics/CollisionShape.h"
#include "physics/ShapeBundle.h"
#include "resources/RsManager.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// The entry's blob follows the three header words.
constexpr u32 kBlobAt = 12;

// Valid values throughout, including a centre of mass below the origin, which must pass even
// though it is negative.
RigidBodyParams CrateParams()
{
    RigidBodyParams params;
    params.fMass = 50.0f;
    params.fFriction = 0.6f;
    params.fRestitution = 0.1f;
    params.vInertiaTensor[0] = params.vInertiaTensor[1] = params.vInertiaTensor[2] = 8.0f;
    params.vCenterOfMass[1] = -0.25f;
    return params;
}

Array<u8> SavedCrate(const RigidBodyParams& params)
{
    ShapeBundle::RegisterShapeTypes();
    PhysicsRigidBody body;
    body.m_pBtShape = CollisionShape::New<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
    body.m_params = params;
    Array<u8> entry;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can't be used in a function that
    // returns a value.
    EXPECT_TRUE(PhysicsRigidBody::Save(body, entry));
    return entry;
}

TEST(PhysicsRigidBodyTest, LoadsAsA56ByteEntryWithItsParamsAndShape)
{
    const RigidBodyParams params = CrateParams();
    const Array<u8> entry = SavedCrate(params);
    ASSERT_GT(entry.Count(), kBlobAt + 56);
    for (bool swapped : {false, true})
    {
        SCOPED_TRACE(swapped ? "the other byte order" : "this byte order");
        Array<u8> bytes = entry;
        // Reverses the nine parameter words in place, for example bytes 20 to 23 of the blob when
        // i is 1. The rest of the entry stays as saved, and in the unswapped round the loop
        // doesn't run at all.
        for (u32 i = 0; swapped && i < 9; ++i)
            std::reverse(bytes.Data() + kBlobAt + 16 + i * 4, bytes.Data() + kBlobAt + 20 + i * 4);
        PhysicsRigidBody* body = PhysicsRigidBody::Load("crate.RgBdy", bytes.Data(), bytes.Count(), swapped);
        ASSERT_NE(body, nullptr);
        EXPECT_NE(body->block, nullptr);
        // Compares the 36 bytes bit for bit, so the parameters must lie at offset 16 of the loaded
        // object just as they do in the blob.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const u8*>(body) + 16, &params, 36), 0);
        ASSERT_NE(body->m_pBtShape, nullptr);
        ASSERT_EQ(body->m_pBtShape->getShapeType(), BOX_SHAPE_PROXYTYPE);
        EXPECT_FLOAT_EQ(static_cast<btBoxShape*>(body->m_pBtShape)->getHalfExtentsWithMargin().x(), 0.5f);
        // A loaded body reports more than its own 56 bytes, while the built one in the next test
        // reports exactly 56.
        EXPECT_GT(PhysicsRigidBody::GetManager()->GetInstanceSize(PhysicsRigidBody::GetDescriptor(), body), 56u);
        PhysicsRigidBody::Release(body);
    }
}

TEST(PhysicsRigidBodyTest, ABuiltEntryIs56BytesAndDeletesItsShapesOnce)
{
    RsManager* manager = PhysicsRigidBody::GetManager();
    auto* body = static_cast<PhysicsRigidBody*>(manager->Create(PhysicsRigidBody::GetDescriptor()));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(manager->GetInstanceSize(PhysicsRigidBody::GetDescriptor(), body), 56u);
    // Two children sharing one box: a second delete of it would show under the sanitizer.
    auto* compound = CollisionShape::New<btCompoundShape>();
    btCollisionShape* box = CollisionShape::New<btBoxShape>(btVector3(1.0f, 1.0f, 1.0f));
    compound->addChildShape(btTransform::getIdentity(), box);
    compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(2.0f, 0.0f, 0.0f)), box);
    body->m_pBtShape = compound;
    PhysicsRigidBody::Release(body);
}

TEST(PhysicsRigidBodyTest, DamagedEntriesAndBadParamsAreRefused)
{
    const Array<u8> good = SavedCrate(CrateParams());
    struct Case
    {
        const char* name;
        u32 at;      // the blob byte changed, or ~0u to cut the entry instead
        u32 value;   // the word written there
        u32 length;  // bytes kept when cut
    };
    // The table holds raw words, so the floats are copied to their bit patterns here and written
    // over the blob unchanged.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float negative = -1.0f;
    u32 nanBits = 0;
    u32 negativeBits = 0;
    std::memcpy(&nanBits, &nan, 4);
    std::memcpy(&negativeBits, &negative, 4);
    const Case cases[] = {
        {"a shape index past the pointer table", 8, 99, 0},
        {"a mass that is not a number", 16, nanBits, 0},
        {"a negative friction", 20, negativeBits, 0},
        {"a negative inertia", 28, negativeBits, 0},
        {"a block shorter than its entry", ~0u, 0, kBlobAt + 40},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so one case's damage doesn't reach the next.
        Array<u8> bytes = good;
        if (c.at != ~0u)
            std::memcpy(bytes.Data() + kBlobAt + c.at, &c.value, 4);
        // The cut case passes 12 + 40 = 52 bytes, less than the header and the 56-byte body need;
        // only the length given to Load shrinks, not the array.
        const u32 size = c.at == ~0u ? c.length : bytes.Count();
        EXPECT_EQ(PhysicsRigidBody::Load("bad.RgBdy", bytes.Data(), size), nullptr);
    }
    // A negative centre of mass is a place, not an amount.
    RigidBodyParams below = CrateParams();
    below.vCenterOfMass[1] = -3.0f;
    EXPECT_TRUE(below.IsValid());
    RigidBodyParams heavy = CrateParams();
    heavy.fMass = std::numeric_limits<float>::infinity();
    PhysicsRigidBody body;
    body.m_params = heavy;
    Array<u8> entry;
    // Saving checks the parameters too, so an infinite mass is refused before an entry is made.
    EXPECT_FALSE(PhysicsRigidBody::Save(body, entry));
}
} // namespace
