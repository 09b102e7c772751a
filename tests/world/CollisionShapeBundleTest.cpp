#include "world/CollisionShapeBundle.h"

#include "physics/CollisionFilter.h"
#include "physics/CollisionShape.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "physics/ShapeBundle.h"
#include "resources/Rs_Mount.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
class CollisionShapeBundleTest : public testing::Test
{
protected:
    static void SetUpTestSuite() { ShapeBundle::RegisterShapeTypes(); }
};

// Three chunks: two share one box, the third holds a compound whose two children are that box's
// twin sphere, shared too; a sphere as the terrain shape.
void FillBundle(CollisionShapeBundle& bundle)
{
    ASSERT_TRUE(bundle.AllocateChunks(3));
    btBoxShape* box = CollisionShape::New<btBoxShape>(btVector3(1.0f, 2.0f, 3.0f));
    btSphereShape* ball = CollisionShape::New<btSphereShape>(0.5f);
    btCompoundShape* compound = CollisionShape::New<btCompoundShape>();
    btTransform left = btTransform::getIdentity();
    left.setOrigin(btVector3(-1.0f, 0.0f, 0.0f));
    btTransform right = btTransform::getIdentity();
    right.setOrigin(btVector3(1.0f, 0.0f, 0.0f));
    compound->addChildShape(left, ball);
    compound->addChildShape(right, ball);
    btCollisionShape* shapes[3] = {box, box, compound};
    for (u32 i = 0; i < 3; ++i)
    {
        CollisionShapeBundle::Chunk& chunk = bundle.chunks[i];
        chunk.transform.setIdentity();
        chunk.transform.getBasis().setEulerZYX(0.0f, 0.5f * float(i), 0.0f);
        chunk.transform.setOrigin(btVector3(float(i) * 4.0f, 1.0f, -2.0f));
        chunk.objectId = s32(100 + i);
        chunk.friction = 0.25f * float(i + 1);
        chunk.restitution = 0.125f * float(i);
        chunk.collisionLayer = (3u << 16) | (5u + i);
        chunk.collisionShape = shapes[i];
    }
    bundle.terrainShape = CollisionShape::New<btSphereShape>(7.0f);
}

TEST_F(CollisionShapeBundleTest, RoundTripKeepsChunksAndSharedShapes)
{
    // The bundle built in memory deletes the shared box, the shared sphere, the compound and the
    // terrain shape once each (the address sanitizer holds it to that).
    CollisionShapeBundle built;
    FillBundle(built);
    Array<u8> entry(MemoryTag::Container);
    ASSERT_TRUE(CollisionShapeBundle::Save(built, entry));

    CollisionShapeBundle* loaded = CollisionShapeBundle::Load("round.StObj", entry.Data(), entry.Count());
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->chunkCount, 3u);
    for (u32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const CollisionShapeBundle::Chunk& a = built.chunks[i];
        const CollisionShapeBundle::Chunk& b = loaded->chunks[i];
        EXPECT_EQ(b.objectId, a.objectId);
        EXPECT_EQ(b.friction, a.friction);
        EXPECT_EQ(b.restitution, a.restitution);
        EXPECT_EQ(b.collisionLayer, a.collisionLayer);
        EXPECT_TRUE(b.transform == a.transform);
        ASSERT_NE(b.collisionShape, nullptr);
        EXPECT_EQ(b.collisionShape->getShapeType(), a.collisionShape->getShapeType());
    }
    EXPECT_EQ(loaded->chunks[0].collisionShape, loaded->chunks[1].collisionShape);
    const auto* compound = static_cast<const btCompoundShape*>(loaded->chunks[2].collisionShape);
    ASSERT_EQ(compound->getNumChildShapes(), 2);
    EXPECT_EQ(compound->getChildShape(0), compound->getChildShape(1));
    ASSERT_NE(loaded->terrainShape, nullptr);
    EXPECT_EQ(static_cast<const btSphereShape*>(loaded->terrainShape)->getRadius(), 7.0f);

    // Saving what was loaded gives the same bytes.
    Array<u8> again(MemoryTag::Container);
    ASSERT_TRUE(CollisionShapeBundle::Save(*loaded, again));
    ASSERT_EQ(again.Count(), entry.Count());
    EXPECT_EQ(std::memcmp(again.Data(), entry.Data(), entry.Count()), 0);
    CollisionShapeBundle::Release(loaded);
}

TEST_F(CollisionShapeBundleTest, EmptyBundleLoadsAndAddsNothing)
{
    CollisionShapeBundle empty;
    Array<u8> entry(MemoryTag::Container);
    ASSERT_TRUE(CollisionShapeBundle::Save(empty, entry));
    CollisionShapeBundle* loaded = CollisionShapeBundle::Load("empty.StObj", entry.Data(), entry.Count());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->chunkCount, 0u);
    EXPECT_EQ(loaded->terrainShape, nullptr);
    PhysicsWorld world(vec3(-50.0f, -50.0f, -50.0f), vec3(50.0f, 50.0f, 50.0f), false);
    Array<btCollisionObject*> objects(MemoryTag::Container);
    EXPECT_EQ(loaded->CreateStaticCollision(&world, btTransform::getIdentity(), objects), 0u);
    EXPECT_EQ(objects.Count(), 0u);
    CollisionShapeBundle::Release(loaded);
}

TEST_F(CollisionShapeBundleTest, StaticCollisionPlacesChunksWithTheirFilters)
{
    CollisionShapeBundle bundle;
    FillBundle(bundle);
    PhysicsWorld world(vec3(-50.0f, -50.0f, -50.0f), vec3(50.0f, 50.0f, 50.0f), false);
    btTransform place = btTransform::getIdentity();
    place.getBasis().setEulerZYX(0.0f, 1.0f, 0.0f);
    place.setOrigin(btVector3(10.0f, 0.0f, 5.0f));
    Array<btCollisionObject*> objects(MemoryTag::Container);
    ASSERT_EQ(bundle.CreateStaticCollision(&world, place, objects), 3u);
    ASSERT_EQ(objects.Count(), 3u);
    for (u32 i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        btCollisionObject* object = objects[i];
        const btTransform expected = place * bundle.chunks[i].transform;
        EXPECT_TRUE((object->getWorldTransform().getOrigin() - expected.getOrigin()).fuzzyZero());
        EXPECT_EQ(object->getCollisionShape(), bundle.chunks[i].collisionShape);
        EXPECT_TRUE(object->isStaticObject());
        EXPECT_TRUE(Physics::HasExtraFlag(object, PhysicsFlags::kAllowOutsideBroadphase));
        EXPECT_EQ(object->getActivationState(), DISABLE_SIMULATION);
        EXPECT_EQ(Physics::GetObjectId(object), s32(100 + i));
        EXPECT_EQ(object->getFriction(), bundle.chunks[i].friction);
        ASSERT_NE(object->getBroadphaseHandle(), nullptr);
        EXPECT_EQ(object->getBroadphaseHandle()->m_collisionFilterGroup, 3);
        EXPECT_EQ(object->getBroadphaseHandle()->m_collisionFilterMask, s32(5 + i));
    }
    CollisionShapeBundle::DestroyStaticCollision(&world, objects);
    EXPECT_EQ(objects.Count(), 0u);
}

// A stored height field carries no samples (its owner attaches them); placed as a chunk, nothing
// would: the chunk is left out instead of leaving a ray to read samples that are not there.
TEST_F(CollisionShapeBundleTest, AChunkHeightFieldWithoutSamplesIsNotPlaced)
{
    std::vector<float> heights(16 * 16, 0.5f);
    CollisionShapeBundle built;
    ASSERT_TRUE(built.AllocateChunks(2));
    built.chunks[0].collisionShape =
        CollisionShape::New<btHeightfieldTerrainShape>(16, 16, heights.data(), 0.0f, 1.0f, 1, false);
    built.chunks[1].collisionShape = CollisionShape::New<btBoxShape>(btVector3(1.0f, 1.0f, 1.0f));
    built.chunks[1].transform.setOrigin(btVector3(20.0f, 0.0f, 0.0f));
    for (u32 i = 0; i < 2; ++i)
        built.chunks[i].collisionLayer = CollisionWord::Make(kLAYER_Fixed);
    Array<u8> entry(MemoryTag::Container);
    ASSERT_TRUE(CollisionShapeBundle::Save(built, entry));
    CollisionShapeBundle* loaded = CollisionShapeBundle::Load("field.StObj", entry.Data(), entry.Count());
    ASSERT_NE(loaded, nullptr);
    Physics::InitCollision(nullptr);
    auto world = std::make_unique<PhysicsWorld>(vec3(-50.0f, -50.0f, -50.0f), vec3(50.0f, 50.0f, 50.0f), false);
    Array<btCollisionObject*> objects(MemoryTag::Container);
    EXPECT_EQ(loaded->CreateStaticCollision(world.get(), btTransform::getIdentity(), objects), 1u);
    PhysicsHitResult hit;
    EXPECT_FALSE(world->RayCast(vec3(1.0f, 10.0f, 1.0f), vec3(1.0f, -10.0f, 1.0f), hit, u32(kQUERY_Static)));
    EXPECT_TRUE(world->RayCast(vec3(20.0f, 10.0f, 0.0f), vec3(20.0f, -10.0f, 0.0f), hit, u32(kQUERY_Static)));
    CollisionShapeBundle::DestroyStaticCollision(world.get(), objects);
    world.reset();
    Physics::ShutdownCollision();
    CollisionShapeBundle::Release(loaded);
}

TEST_F(CollisionShapeBundleTest, DamagedEntriesAreRefused)
{
    CollisionShapeBundle built;
    FillBundle(built);
    Array<u8> entry(MemoryTag::Container);
    ASSERT_TRUE(CollisionShapeBundle::Save(built, entry));
    // Every truncation is refused and frees what it read.
    for (u32 size = 0; size < entry.Count(); size += 7)
        EXPECT_EQ(CollisionShapeBundle::Load("cut.StObj", entry.Data(), size), nullptr) << size;
    // A root whose chunk count disagrees with the stored array.
    const u32 blobStart = 12;
    Array<u8> wrongCount(MemoryTag::Container);
    wrongCount.AppendRange(entry.Data(), entry.Count());
    wrongCount[blobStart + 24] = 9;
    EXPECT_EQ(CollisionShapeBundle::Load("count.StObj", wrongCount.Data(), wrongCount.Count()), nullptr);
    // A header whose blob is shorter than the root: its slots are not read past the blob.
    for (u32 blobSize : {0u, 16u})
    {
        Array<u8> shortRoot(MemoryTag::Container);
        shortRoot.AddZeroed(12 + 48);
        shortRoot[1] = u8(blobSize);
        EXPECT_EQ(CollisionShapeBundle::Load("short.StObj", shortRoot.Data(), shortRoot.Count()), nullptr) << blobSize;
    }
}

// A bundle saved for a big-endian build target carries every word in that target's order: the
// root's chunk count, the count before the chunk array and each chunk's fields. This platform's
// loader reads its own order only, so such an entry is refused rather than misread.
TEST_F(CollisionShapeBundleTest, BigEndianTargetsGetTheirWordsSwappedAndAreRefusedHere)
{
    CollisionShapeBundle built;
    FillBundle(built);
    const u32 savedTarget = Rs_GetSettings().targetPlatform;
    const struct
    {
        u32 target;
        bool swapped;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {6, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        Rs_GetSettings().targetPlatform = c.target;
        Array<u8> entry(MemoryTag::Container);
        const bool saved = CollisionShapeBundle::Save(built, entry);
        Rs_GetSettings().targetPlatform = savedTarget;
        ASSERT_TRUE(saved);
        ASSERT_GE(entry.Count(), 12u);
        const auto word = [&entry](u32 at) {
            u32 value = 0;
            std::memcpy(&value, entry.Data() + at, 4);
            return value;
        };
        const auto stored = [&c](u32 value) { return c.swapped ? __builtin_bswap32(value) : value; };
        // The header words are this platform's: the alignment and blob size, then the arrays' sizes.
        const u32 blobSize = word(0) >> 8;
        const u32 firstAt = 12 + blobSize;
        ASSERT_GE(entry.Count(), firstAt + 16 + 3 * 96);
        EXPECT_EQ(word(12 + 24), stored(3u));
        // The first array opens with the chunk count, then the 96-byte chunks from 16 on: the
        // object id at 64, the friction at 68, the collision word at 76.
        EXPECT_EQ(word(firstAt), stored(3u));
        for (u32 i = 0; i < 3; ++i)
        {
            const CollisionShapeBundle::Chunk& chunk = built.chunks[i];
            const u32 record = firstAt + 16 + i * 96;
            u32 friction = 0;
            std::memcpy(&friction, &chunk.friction, 4);
            EXPECT_EQ(word(record + 64), stored(u32(chunk.objectId))) << i;
            EXPECT_EQ(word(record + 68), stored(friction)) << i;
            EXPECT_EQ(word(record + 76), stored(chunk.collisionLayer)) << i;
        }
        CollisionShapeBundle* loaded = CollisionShapeBundle::Load("target.StObj", entry.Data(), entry.Count());
        EXPECT_EQ(loaded == nullptr, c.swapped);
        if (loaded != nullptr)
        {
            EXPECT_EQ(loaded->chunkCount, 3u);
            CollisionShapeBundle::Release(loaded);
        }
    }
}
} // namespace
