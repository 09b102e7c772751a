/*
 * Checks height-field tiles from raw samples up to ray casts. A tile stores side x side samples
 * but has one more post each way, and the extra column, row and corner come from linked neighbours
 * or, without a link, from its own block. The tests read posts and cells directly, then put tiles
 * into a physics scene and compare ray hits with the heights the shape computes. The last test
 * covers loading from a file image and the sample buffer that several fields can share.
 */
#include "physics/Heightfield.h"
#include "physics/HeightfieldShape.h"
#include "physics/HitCollectors.h"
#include "tests/physics/PhysicsTestScene.h"

#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A 4 x 4 block with sample i at index i.
std::vector<u16> Block(u16 base)
{
    // Steps of 100 let a value tell its index: Block(1000)[8] is 1800, the first sample of row 2.
    std::vector<u16> samples(16);
    for (u16 i = 0; i < 16; ++i)
        samples[i] = u16(base + i * 100);
    return samples;
}

TEST(HeightfieldTest, EdgePostsRepeatTheOwnBlockUntilLinked)
{
    std::vector<u16> own = Block(1000);
    std::vector<u16> east = Block(9000);
    // Five posts a side stand over the 4 x 4 block. A height scale of 65535 over the range 0 to
    // 65535 makes a height equal its raw sample.
    btStitchedHeightfieldShape shape(5, 5, own.data(), 65535.0f, 0.0f, 65535.0f);
    btStitchedHeightfieldShape neighbour(5, 5, east.data(), 65535.0f, 0.0f, 65535.0f);
    EXPECT_EQ(shape.GetBlockWidth(), 4);
    EXPECT_EQ(shape.GetBlockLength(), 4);
    // Column 4 lies past the block, so the post falls back to column 0 of the same row, index 2 *
    // 4 = 8. After the link the same index is read from the east block.
    EXPECT_EQ(shape.GetRawSample(4, 2), s32(own[8]));
    shape.SetEastNeighbor(&neighbour, false);
    EXPECT_EQ(shape.GetRawSample(4, 2), s32(east[8]));
    EXPECT_FLOAT_EQ(shape.getRawHeightFieldValue(4, 2), float(east[8]));

    // Linking again recomputes nothing; a locked link changes nothing; unlinking keeps the offsets.
    east[8] = 123;
    shape.SetEastNeighbor(&neighbour, false);
    // The 9800 was taken when the link was made, so the 123 written to the neighbour afterwards
    // does not show.
    EXPECT_EQ(shape.GetRawSample(4, 2), 9800);
    shape.SetEastNeighbor(nullptr, false);
    EXPECT_EQ(shape.GetRawSample(4, 2), 9800);
    // The link has just been removed, so a new one could pick up the 123. The unchanged 9800 shows
    // that the lock held.
    shape.SetStitchState(shape.GetStitchState() | btStitchedHeightfieldShape::kEastLocked);
    shape.SetEastNeighbor(&neighbour, false);
    EXPECT_EQ(shape.GetRawSample(4, 2), 9800);

    shape.SetSouthNeighbor(&neighbour, false);
    // Past the last row the post comes from the neighbour's first row, here index 3, and the
    // corner post from its first sample.
    EXPECT_EQ(shape.GetRawSample(3, 4), s32(east[3]));
    shape.SetSouthEastNeighbor(&neighbour, false);
    EXPECT_EQ(shape.GetRawSample(4, 4), s32(east[0]));
    // Samples above 32767 stay positive.
    own[5] = 60000;
    // Read as a signed 16-bit number, 60000 would be -5536. The change shows without linking
    // again, as the tile's own samples are read in place.
    EXPECT_EQ(shape.GetRawSample(1, 1), 60000);
}

TEST(HeightfieldTest, SampledShapeAnswersCellsHeightsAndSlopes)
{
    std::vector<u16> flat(16, 32768);
    LWSampledHeightFieldShape* shape = new LWSampledHeightFieldShape(5, 5, nullptr, 10.0f, 0.0f, 10.0f);
    Heightfield field;
    // The field only borrows the vector's storage, so the vector must outlive the shape's use of
    // it. The shape starts without samples and needs the field before any query.
    field.samples = flat.data();
    field.side = 4;
    shape->SetHeightfield(&field);
    int column = -1;
    int row = -1;
    float fx = -1.0f;
    float fz = -1.0f;
    // The outputs are filled in although the result is false, both here and for the point outside.
    // The posts run from -2 to 2, so the origin lies two cells in on each axis.
    EXPECT_FALSE(shape->GetCell(btTransform::getIdentity(), btVector3(0.0f, 0.0f, 0.0f), column, row, fx, fz));
    EXPECT_EQ(column, 2);
    EXPECT_EQ(row, 2);
    EXPECT_FALSE(shape->GetCell(btTransform::getIdentity(), btVector3(-50.0f, 0.0f, 50.0f), column, row, fx, fz));
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 3) << "outside the tile clamps to the edge cell";
    // The point is past the far edge in z, so the fraction stops at 1, on the last row of posts.
    EXPECT_FLOAT_EQ(fz, 1.0f);
    EXPECT_FLOAT_EQ(shape->GetCellSlopeCosine(1, 1), 1.0f);
    EXPECT_NEAR(shape->GetCellAverageHeight(1, 1), 32768.0f * 10.0f / 65535.0f, 1e-4f);

    flat[4 * 0 + 1] = 0; // h10 of cell (0, 0)
    btVector3 normal;
    // fx + fz exactly 1 takes the first triangle: h00 + fx (h10 - h00) + fz (h01 - h00).
    const float h00 = shape->getRawHeightFieldValue(0, 0);
    const float h10 = shape->getRawHeightFieldValue(1, 0);
    // The h01 term drops out because that post still equals h00. With h00 near 5 and h10 at 0, the
    // height is about 2.5.
    EXPECT_FLOAT_EQ(shape->GetHeightAndNormal(0, 0, 0.5f, 0.5f, normal), h00 + 0.5f * (h10 - h00));
    EXPECT_LT(shape->GetCellSlopeCosine(0, 0), 1.0f);
    delete shape;
}

TEST(HeightfieldTest, LinkedTilesShowNoSeamToRaysOrARestingSphere)
{
    PhysicsScene scene;
    // Two tiles along x with different slopes that meet at the seam once linked.
    std::vector<u16> west(16);
    std::vector<u16> east(16);
    for (u32 z = 0; z < 4; ++z)
        for (u32 x = 0; x < 4; ++x)
        {
            // Along x the west tile climbs 2000 a post and ends at 16000 in row 0. The east tile
            // starts at 18000, so the linked last column continues the west slope before the rise
            // changes to 300.
            west[z * 4 + x] = u16(10000 + x * 2000 + z * 500);
            east[z * 4 + x] = u16(18000 + x * 300 + z * 500);
        }
    btStitchedHeightfieldShape westShape(5, 5, west.data(), 8.0f, 0.0f, 8.0f);
    btStitchedHeightfieldShape eastShape(5, 5, east.data(), 8.0f, 0.0f, 8.0f);
    // Only the west tile needs the link, because the seam column is its last and the east tile's
    // own first.
    westShape.SetEastNeighbor(&eastShape, false);
    LWCollisionObject westTile;
    LWCollisionObject eastTile;
    westTile.setCollisionShape(&westShape);
    eastTile.setCollisionShape(&eastShape);
    // Vertex y = height - 4 (the centre of the 0 .. 8 range); x spans -2 .. 2 about each origin.
    westTile.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, 4.0f, 0.0f)));
    eastTile.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(4.0f, 4.0f, 0.0f)));
    scene.world->AddCollisionObject(&westTile, kLAYER_Fixed);
    scene.world->AddCollisionObject(&eastTile, kLAYER_Fixed);

    u32 misses = 0;
    for (u32 i = 0; i <= 40; ++i)
        for (u32 k = 0; k <= 6; ++k)
        {
            // The rays go down at 41 places from x 1 to 3, in steps of 0.05 with one exactly on
            // the seam at 2, along seven lines in z.
            const vec3 top(1.0f + 2.0f * float(i) / 40.0f, 20.0f, -1.5f + 0.5f * float(k));
            PhysicsHitResult hit;
            misses += scene.world->RayCast(top, top - vec3(0.0f, 40.0f, 0.0f), hit, kQUERY_Static) ? 0 : 1;
        }
    EXPECT_EQ(misses, 0u);

    // The seam post's height is the east tile's first column.
    PhysicsHitResult seam;
    ASSERT_TRUE(scene.world->RayCast(vec3(2.0f, 20.0f, 0.0f), vec3(2.0f, -20.0f, 0.0f), seam, kQUERY_Static));
    // At z 0 the post is in row 2, sample 18000 + 2 * 500 = 19000, which gives a height of 19000 *
    // 8 / 65535, about 2.319.
    EXPECT_NEAR(seam.position.y, float(east[2 * 4]) * 8.0f / 65535.0f, 1e-3f);

    btSphereShape ball(0.3f);
    btVector3 inertia;
    ball.calculateLocalInertia(1.0f, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &ball, inertia);
    info.m_startWorldTransform.setOrigin(btVector3(2.0f, seam.position.y + 1.0f, 0.0f));
    LWRigidBody sphere(info);
    // Keeps the ball simulated for the whole run instead of letting Bullet put it to sleep.
    sphere.setActivationState(DISABLE_DEACTIVATION);
    scene.world->AddRigidBody(&sphere, kLAYER_Dressing);
    scene.Step(45);
    // A resting centre would be about 0.3 above the surface. The bound is loose because the ground
    // drops to the west and the ball may roll that way.
    EXPECT_GT(sphere.getWorldTransform().getOrigin().y(), seam.position.y - 0.5f) << "the sphere fell through";
    // The bodies are declared after the scene and so destroyed before it; they have to leave its
    // world first.
    scene.world->RemoveCollisionObject(&sphere);
    scene.world->RemoveCollisionObject(&westTile);
    scene.world->RemoveCollisionObject(&eastTile);
}

// A 4 x 4 tile at the origin whose last column, row and corner come from three neighbours, so
// every edge post differs from the tile's own first column and row.
struct StitchedTileFixture
{
    // The four bases are far enough apart that no two blocks share a value, so a post read from
    // the wrong tile gives a visibly wrong height. The blocks come before the shapes that take
    // their data pointers.
    std::vector<u16> own = Block(1000);
    std::vector<u16> east = Block(30000);
    std::vector<u16> south = Block(20000);
    std::vector<u16> southEast = Block(50000);
    LWSampledHeightFieldShape* shape = new LWSampledHeightFieldShape(5, 5, nullptr, 8.0f, 0.0f, 8.0f);
    btStitchedHeightfieldShape eastShape{5, 5, east.data(), 8.0f, 0.0f, 8.0f};
    btStitchedHeightfieldShape southShape{5, 5, south.data(), 8.0f, 0.0f, 8.0f};
    btStitchedHeightfieldShape southEastShape{5, 5, southEast.data(), 8.0f, 0.0f, 8.0f};
    Heightfield field;
    LWCollisionObject tile;

    StitchedTileFixture()
    {
        field.samples = own.data();
        field.side = 4;
        shape->SetHeightfield(&field);
        shape->SetEastNeighbor(&eastShape, false);
        shape->SetSouthNeighbor(&southShape, false);
        shape->SetSouthEastNeighbor(&southEastShape, false);
        tile.setCollisionShape(shape);
        // Vertex y is height - 4, so the surface sits at its sampled height in the world.
        tile.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, 4.0f, 0.0f)));
    }
    // The destructor body runs before the members are destroyed, so the shape goes while its
    // neighbours and samples still exist.
    ~StitchedTileFixture() { delete shape; }

    float SurfaceHeight(float x, float z) const
    {
        int column = 0;
        int row = 0;
        float fx = 0.0f;
        float fz = 0.0f;
        shape->GetCell(tile.getWorldTransform(), btVector3(x, 0.0f, z), column, row, fx, fz);
        // GetHeight takes the row first, while GetCell returns the column first. This height comes
        // straight from the samples, without the ray code it is compared with.
        return shape->GetHeight(row, column, fx, fz);
    }
};

TEST(HeightfieldTest, RaysMeetTheStitchedTrianglesUpToTheLastRowAndColumn)
{
    StitchedTileFixture fixture;
    PhysicsScene scene;
    scene.world->AddCollisionObject(&fixture.tile, kLAYER_Fixed);
    // Posts, cell centres and points just inside the tile's edges, the stitched last row and
    // column (x or z in 1 .. 2) included.
    const float coordinates[] = {-1.999f, -1.5f, -1.0f, -0.25f, 0.0f, 0.6f, 1.0f, 1.25f, 1.5f, 1.8f, 1.999f};
    for (float x : coordinates)
        for (float z : coordinates)
        {
            SCOPED_TRACE(testing::Message() << "x " << x << " z " << z);
            const float expected = fixture.SurfaceHeight(x, z);
            PhysicsHitResult hit;
            // Stops at a miss, as the position in hit would mean nothing for the next check.
            ASSERT_TRUE(scene.world->RayCast(vec3(x, 20.0f, z), vec3(x, -20.0f, z), hit, kQUERY_Static));
            EXPECT_NEAR(hit.position.y, expected, 1e-3f);
        }

    // A slanted ray across the tile, down into the stitched south-east cell.
    const vec3 from(-1.9f, 12.0f, -1.7f);
    const vec3 to(1.9f, 0.0f, 1.95f);
    PhysicsHitResult hit;
    ASSERT_TRUE(scene.world->RayCast(from, to, hit, kQUERY_Static));
    EXPECT_NEAR(hit.position.y, fixture.SurfaceHeight(hit.position.x, hit.position.z), 1e-3f);
    // The ray passes over every cell before the hit: sample the surface along it.
    for (float t = 0.0f; t < hit.fraction - 0.01f; t += 0.01f)
    {
        // Sampling ends 0.01 of the ray short of the hit, where ray and surface meet anyway. A
        // point below the surface earlier on means that the cast passed through a nearer triangle.
        const vec3 p = from + (to - from) * t;
        EXPECT_GT(p.y, fixture.SurfaceHeight(p.x, p.z) - 1e-3f) << "the ray crossed the surface at " << t;
    }
    scene.world->RemoveCollisionObject(&fixture.tile);
}

TEST(HeightfieldTest, ResourceFilesAreCheckedAndTheSharedBufferIsShared)
{
    std::vector<u16> samples = {1, 2, 3, 4};
    // The caller supplies the buffer, so its size is asked for before Write fills it.
    std::vector<u8> file(Heightfield::FileSize(2));
    Heightfield::Write(samples.data(), 2, file.data());
    Heightfield* loaded = Heightfield::Load("two.hf", file.data(), u32(file.size()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->side, 2);
    EXPECT_EQ(loaded->samples[3], 4);
    EXPECT_EQ(loaded->shared, 0);
    Heightfield::Free(loaded);

    // One byte less than the header and samples need is enough for the file to be refused.
    EXPECT_EQ(Heightfield::Load("short.hf", file.data(), u32(file.size() - 1)), nullptr);
    const u8 zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(Heightfield::Load("zero.hf", zero, 4), nullptr);
    const u8 huge[8] = {0x01, 0x10, 0, 0, 0, 0, 0, 0}; // 4097
    EXPECT_EQ(Heightfield::Load("huge.hf", huge, 8), nullptr);

    ASSERT_TRUE(Heightfield::AllocSharedSamples(256));
    // With no data, Load uses the shared buffer while there is one. Its size is 256 * 256 samples
    // of 2 bytes, the 131072 checked below.
    Heightfield* a = Heightfield::Load("a.hf", nullptr, 0);
    Heightfield* b = Heightfield::Load("b.hf", nullptr, 0);
    EXPECT_EQ(a->samples, b->samples);
    EXPECT_EQ(a->shared, 1);
    EXPECT_EQ(Heightfield::MemorySize(a), 131072u);
    Heightfield::Free(a);
    // Freeing one field must leave the buffer alone, because the other still points into it.
    // FreeSharedSamples is what gives it up.
    EXPECT_EQ(Heightfield::GetSharedSamples(), b->samples);
    Heightfield::Free(b);
    Heightfield::FreeSharedSamples();
    Heightfield* owned = Heightfield::Load("c.hf", nullptr, 0);
    // Once the shared buffer is gone, a load without data gives a field with its own block of side
    // 512.
    EXPECT_EQ(owned->side, 512);
    EXPECT_EQ(owned->shared, 0);
    Heightfield::Free(owned);
}
} // namespace
