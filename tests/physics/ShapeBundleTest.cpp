/*
 * Saves collision shapes into bundle entries, loads them back, and checks what happens when the
 * stored bytes are damaged or byte-swapped. SaveEntry and LoadEntry make the round trip, and
 * ExpectSameHits judges a loaded shape by casting the same rays at it and at its source. Height
 * fields are stored without their samples, so these are attached between loading and casting.
 * Loaded roots go back through Release and built shapes through CollisionShape, while sample
 * arrays and mesh sources belong to the tests and have to outlive the shapes that point at them.
 */
#include "core/BundlePointers.h"
#include "core/Memory.h"
#include "physics/BulletCollisionShape.h"
#include "physics/CollisionShape.h"
#include "physics/Heightfield.h"
#include "physics/HeightfieldShape.h"
#include "physics/HitCollectors.h"
#include "physics/ShapeBundle.h"
#include "physics/TriangleMesh.h"
#include "reflection/BinaryOutputStream.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
constexpr int kSide = 8; // samples per height-field side

struct BundleFixture : ::testing::Test
{
    static void SetUpTestSuite() { ShapeBundle::RegisterShapeTypes(); }

    // A square block of samples: a slope with a bump, all unsigned (the top values exceed 0x7fff).
    static std::vector<u16> Samples(int side)
    {
        // For a side of 8 the highest sample is at x = z = 7: 28000 + 21000 + 2 * 2500 = 54000,
        // which fits a u16. From a side of 11 on, the slope alone reaches 40000 + 30000 and would
        // wrap.
        std::vector<u16> samples(size_t(side * side));
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                samples[size_t(z * side + x)] = u16(4000 * x + 3000 * z + ((x + z) % 3) * 2500);
        return samples;
    }
};

// Where a ray first meets the shape, or nothing.
struct RayAnswer
{
    // The defaults describe a miss, so CastAt fills the fields only when there is a record.
    bool hit = false;
    float fraction = 1.0f;
    btVector3 normal{0, 0, 0};
    u32 value = 0;
};

// The shape is tested in place, at the identity transform and outside any world. The const_casts
// are there because Bullet's calls take a non-const shape.
RayAnswer CastAt(const btCollisionShape* shape, const btVector3& from, const btVector3& to)
{
    btCollisionObject object;
    object.setCollisionShape(const_cast<btCollisionShape*>(shape));
    ClosestRayHitCollector collector(from, to);
    btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from),
                                    btTransform(btQuaternion::getIdentity(), to), &object,
                                    const_cast<btCollisionShape*>(shape), btTransform::getIdentity(), collector);
    RayAnswer answer;
    if (collector.GetRecords().Count() != 0)
    {
        const RayHitRecord& record = collector.GetRecords()[0];
        answer.hit = true;
        answer.fraction = record.fraction;
        answer.normal = btVector3(record.normal.x, record.normal.y, record.normal.z);
        answer.value = record.value;
    }
    return answer;
}

// 1,000 rays: a 10 x 10 grid of starts above the shape, each aimed at ten points below it.
void ExpectSameHits(const btCollisionShape* original, const btCollisionShape* loaded, const char* what)
{
    // Counts hits, because two shapes that both miss every ray would otherwise agree without
    // proving anything.
    int hits = 0;
    for (int i = 0; i < 1000; ++i)
    {
        // For example, i = 237 starts at x = -4.5 + 7 = 2.5 and z = -4.5 + 3 = -1.5 and, with aim
        // 2, ends at (-1.6, -6, 1.8). The slanted aims can also meet side faces, which a vertical
        // ray would miss.
        const btVector3 from(-4.5f + float(i % 10), 6.0f, -4.5f + float((i / 10) % 10));
        const int aim = i / 100;
        const btVector3 to(-3.0f + 0.7f * float(aim), -6.0f, 3.0f - 0.6f * float(aim));
        const RayAnswer a = CastAt(original, from, to);
        const RayAnswer b = CastAt(loaded, from, to);
        ASSERT_EQ(a.hit, b.hit) << what << " ray " << i;
        if (!a.hit)
            continue;
        ++hits;
        EXPECT_NEAR(a.fraction, b.fraction, 1e-5f) << what << " ray " << i;
        EXPECT_NEAR((a.normal - b.normal).length(), 0.0f, 1e-5f) << what << " ray " << i;
        EXPECT_EQ(a.value, b.value) << what << " ray " << i;
    }
    EXPECT_GT(hits, 0) << what;
}

// A stored entry: a header of three words, then the blob, the main stream and the secondary
// stream. The first word keeps the blob's size in its upper 24 bits, the second is the main
// stream's size and the third the secondary's. A box has 16, 80 and 80, so its secondary stream
// starts at 12 + 16 + 80 = 108.
struct Entry
{
    Array<u8> bytes{MemoryTag::Container};
    u32 Word(u32 i) const
    {
        u32 w;
        std::memcpy(&w, bytes.Data() + i * 4, 4);
        return w;
    }
    u32 SecondaryStart() const { return 12 + (Word(0) >> 8) + Word(1); }
};

Entry SaveEntry(const btCollisionShape* shape)
{
    Entry entry;
    // A function that returns a value cannot use ASSERT, so after a failed save the test goes on
    // with whatever the entry holds.
    EXPECT_TRUE(BulletCollisionShape::Save(shape, entry.bytes));
    return entry;
}

BulletCollisionShape* LoadEntry(const Entry& entry)
{
    return BulletCollisionShape::Load("test.btcol", entry.bytes.Data(), entry.bytes.Count());
}

// A mesh of `parts` parts, each a 2 x 2 quad of two triangles at its own height, valued by part.
struct MeshSource
{
    std::vector<float> vertices;
    std::vector<s32> indices;
    // The interface points into the two vectors above, so a MeshSource has to live longer than any
    // shape built on its mesh.
    LWTriangleIndexVertexArray* mesh = new LWTriangleIndexVertexArray();

    explicit MeshSource(int parts, int vertexStride = 12)
    {
        const int floatsPerVertex = vertexStride / 4;
        // Both vectors get their full size before any part takes an address into them, since later
        // growth could move the data and leave the parts dangling. The stride is in bytes and a
        // multiple of 4; floats past the first three of a vertex stay 0.
        vertices.assign(size_t(parts * 4 * floatsPerVertex), 0.0f);
        indices.resize(size_t(parts * 6));
        for (int p = 0; p < parts; ++p)
        {
            const float corner[4][3] = {{-2, 0, -2}, {2, 0, -2}, {2, 0, 2}, {-2, 0, 2}};
            // Heights rise by 0.2 from corner to corner and by 0.5 from part to part: part 1,
            // corner 3 lies at 0.5 - 1 + 0.6 = 0.1. Odd parts are shifted by 1 along x and z, so
            // the quad beneath stays partly in view.
            for (int v = 0; v < 4; ++v)
                for (int c = 0; c < 3; ++c)
                    vertices[size_t((p * 4 + v) * floatsPerVertex + c)] =
                        c == 1 ? float(p) * 0.5f - 1.0f + 0.2f * float(v) : corner[v][c] + float(p % 2);
            const s32 quad[6] = {0, 1, 2, 0, 2, 3};
            for (int i = 0; i < 6; ++i)
                indices[size_t(p * 6 + i)] = quad[i];
        }
        for (int p = 0; p < parts; ++p)
        {
            btIndexedMesh part;
            part.m_numTriangles = 2;
            part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices.data() + p * 6);
            part.m_triangleIndexStride = 12;
            part.m_numVertices = 4;
            part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices.data() + p * 4 * floatsPerVertex);
            part.m_vertexStride = vertexStride;
            // The upper half tells the parts apart: part 1 carries 0x20005.
            mesh->AddPart(part, u32(p + 1) << 16 | 0x5);
        }
    }
    ~MeshSource() { delete mesh; }
};

TEST_F(BundleFixture, EveryStoredTypeGivesTheSameHitsAfterLoading)
{
    const std::vector<u16> samples = Samples(kSide);
    Heightfield field;
    field.samples = const_cast<u16*>(samples.data());
    field.side = u16(kSide);
    std::vector<float> floatHeights(samples.begin(), samples.end());
    // Maps 0 to -1 and 65535 to 2, the least and greatest height given to the plain height field
    // below. The top sample of 54000 becomes about 1.47.
    for (float& h : floatHeights)
        h = h / 65535.0f * 3.0f - 1.0f;

    MeshSource meshSource(2);
    btConvexHullShape* emptyHull = CollisionShape::New<btConvexHullShape>();
    btConvexHullShape* hull = CollisionShape::New<btConvexHullShape>();
    for (const btVector3& p : {btVector3(-1, -1, -1), btVector3(2, -1, 0), btVector3(0, 2, 1), btVector3(0, 0, -2)})
        hull->addPoint(p);
    btVector3 cloudPoints[4] = {btVector3(-1, -1, -1), btVector3(2, -1, 0), btVector3(0, 2, 1), btVector3(0, 0, -2)};
    btCompoundShape* compound = CollisionShape::New<btCompoundShape>();
    btBoxShape* shared = CollisionShape::New<btBoxShape>(btVector3(0.8f, 0.5f, 1.2f));
    compound->addChildShape(btTransform(btQuaternion(btVector3(0, 1, 0), 0.4f), btVector3(-2, 0, 0)), shared);
    compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(2, 1, 0)), shared);

    btHeightfieldTerrainShape* plain = CollisionShape::New<btHeightfieldTerrainShape>(
        kSide, kSide, floatHeights.data(), -1.0f, 2.0f, 1, false);
    plain->setLocalScaling(btVector3(1.2f, 1.0f, 1.2f));
    btStitchedHeightfieldShape* stitched = CollisionShape::New<btStitchedHeightfieldShape>(
        kSide + 1, kSide + 1, samples.data(), 3.0f, 0.0f, 3.0f);
    LWSampledHeightFieldShape* sampled =
        CollisionShape::New<LWSampledHeightFieldShape>(kSide + 1, kSide + 1, nullptr, 3.0f, 0.0f, 3.0f);
    sampled->SetHeightfield(&field);

    struct Case
    {
        const char* what;
        btCollisionShape* shape;
        std::function<void(btCollisionShape*)> attach; // gives a loaded height field its samples
    };
    const Case cases[] = {
        {"box", CollisionShape::New<btBoxShape>(btVector3(1.5f, 0.5f, 2.0f)), nullptr},
        {"sphere", CollisionShape::New<btSphereShape>(2.0f), nullptr},
        {"capsule along x", CollisionShape::New<btCapsuleShapeX>(0.7f, 3.0f), nullptr},
        {"cylinder along z", CollisionShape::New<btCylinderShapeZ>(btVector3(1.0f, 1.5f, 2.5f)), nullptr},
        {"hull", hull, nullptr},
        {"hull of 0 points", emptyHull, nullptr},
        {"point cloud",
         CollisionShape::New<btConvexPointCloudShape>(cloudPoints, 4, btVector3(1.5f, 1.0f, 1.0f), true), nullptr},
        {"compound sharing a child", compound, nullptr},
        {"2-part mesh", CollisionShape::New<btBvhTriangleMeshShape>(meshSource.mesh, true, true), nullptr},
        {"plain height field", plain,
         [&](btCollisionShape* s) { ShapeBundle::AttachHeightData(static_cast<btHeightfieldTerrainShape*>(s),
                                                                  floatHeights.data()); }},
        {"stitched height field", stitched,
         [&](btCollisionShape* s) { static_cast<btStitchedHeightfieldShape*>(s)->SetHeightData(samples.data()); }},
        {"sampled height field", sampled,
         [&](btCollisionShape* s) { static_cast<LWSampledHeightFieldShape*>(s)->SetHeightfield(&field); }},
    };
    for (const Case& c : cases)
    {
        const Entry entry = SaveEntry(c.shape);
        BulletCollisionShape* root = LoadEntry(entry);
        ASSERT_NE(root, nullptr) << c.what;
        ASSERT_NE(root->shape, nullptr) << c.what;
        EXPECT_EQ(ShapeBundle::GetSerialTypeId(root->shape), ShapeBundle::GetSerialTypeId(c.shape)) << c.what;
        // The stored entry holds no height samples, so a loaded height field has nothing to read
        // until it is attached to the same data the original uses.
        if (c.attach)
            c.attach(root->shape);
        if (c.shape != emptyHull) // an empty hull answers nothing in particular; it loads and releases cleanly
            ExpectSameHits(c.shape, root->shape, c.what);
        BulletCollisionShape::Release(root);
    }
    // The mesh shape has to go here, before meshSource's destructor deletes the interface it
    // refers to.
    for (const Case& c : cases)
        CollisionShape::DeleteChildShapes(c.shape);
}

TEST_F(BundleFixture, StoredLayoutSizesSignaturesAndLengthCodes)
{
    // A box: the type id, the base segment (signature, 16-byte body, flags word) and the convex
    // segment (signature, 48-byte body), and 80 reserved bytes in the main stream.
    btBoxShape* box = CollisionShape::New<btBoxShape>(btVector3(1, 1, 1));
    const Entry boxEntry = SaveEntry(box);
    EXPECT_EQ(boxEntry.Word(0) >> 8, 16u);
    EXPECT_EQ(boxEntry.Word(1), 80u);
    // 4 bytes of type id, 4 + 16 + 4 for the base segment and 4 + 48 for the convex one make 80 in
    // the secondary stream.
    EXPECT_EQ(boxEntry.Word(2), 80u);
    u32 typeId;
    std::memcpy(&typeId, boxEntry.bytes.Data() + boxEntry.SecondaryStart(), 4);
    EXPECT_EQ(typeId, ShapeBundle::kBoxType);
    CollisionShape::DeleteShape(box);

    EXPECT_EQ(ShapeBundle::LevelSignature("btConcaveShape"), 0x4d66f92au);

    // 200 mesh parts: the count is the two-byte length code 40 C8, behind the type id and the
    // collision, concave and triangle-mesh segments.
    MeshSource many(200);
    btBvhTriangleMeshShape* mesh = CollisionShape::New<btBvhTriangleMeshShape>(many.mesh, true, true);
    const Entry meshEntry = SaveEntry(mesh);
    const u8* code = meshEntry.bytes.Data() + meshEntry.SecondaryStart() + 4 + 24 + 20 + 52;
    EXPECT_EQ(code[0], 0x40);
    EXPECT_EQ(code[1], 0xC8);
    BulletCollisionShape* root = LoadEntry(meshEntry);
    ASSERT_NE(root, nullptr);
    const LWTriangleIndexVertexArray* loaded =
        LWTriangleIndexVertexArray::Cast(static_cast<btBvhTriangleMeshShape*>(root->shape)->getMeshInterface());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getNumSubParts(), 200);
    EXPECT_EQ(loaded->GetPartValue(199), (200u << 16) | 0x5);
    BulletCollisionShape::Release(root);
    CollisionShape::DeleteShape(mesh);
}

TEST_F(BundleFixture, SharedChildrenLoadOnceAndFlagsLoseOnlyTheRunTimeBit)
{
    btCompoundShape* compound = CollisionShape::New<btCompoundShape>();
    btSphereShape* shared = CollisionShape::New<btSphereShape>(0.5f);
    // The run-time bit is set on purpose: it describes the shape in memory, and the loaded one
    // must come back with 0x00030001 alone.
    CollisionShape::SetFlags(shared, CollisionShape::kBuiltAtRunTime | 0x00030001);
    for (int i = 0; i < 3; ++i)
        compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(float(i), 0, 0)), shared);
    const Entry entry = SaveEntry(compound);
    BulletCollisionShape* root = LoadEntry(entry);
    ASSERT_NE(root, nullptr);
    btCompoundShape* loaded = static_cast<btCompoundShape*>(root->shape);
    ASSERT_EQ(loaded->getNumChildShapes(), 3);
    EXPECT_EQ(loaded->getChildShape(0), loaded->getChildShape(1));
    EXPECT_EQ(loaded->getChildShape(0), loaded->getChildShape(2));
    EXPECT_EQ(CollisionShape::GetFlags(loaded->getChildShape(0)), 0x00030001u);
    ASSERT_NE(loaded->getDynamicAabbTree(), nullptr);
    // The tree has a leaf for each placement, not for each distinct shape: one sphere used three
    // times makes 3.
    EXPECT_EQ(loaded->getDynamicAabbTree()->m_leaves, 3);
    BulletCollisionShape::Release(root); // the shared sphere is deleted once (the sanitizer watches)
    CollisionShape::DeleteChildShapes(compound);

    // A null shape can be stored. The result is a root whose shape is null, unlike a refused
    // entry, which gives no root at all.
    BulletCollisionShape* empty = LoadEntry(SaveEntry(nullptr));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->shape, nullptr);
    BulletCollisionShape::Release(empty);
}

TEST_F(BundleFixture, DamagedBundlesAndUnstorableShapesAreRefused)
{
    MeshSource source(1);
    btBvhTriangleMeshShape* mesh = CollisionShape::New<btBvhTriangleMeshShape>(source.mesh, true, true);
    const Entry good = SaveEntry(mesh);
    const u32 secondary = good.SecondaryStart();
    const u32 mainStart = 12 + (good.Word(0) >> 8);
    struct Damage
    {
        const char* what;
        std::function<void(Array<u8>&)> apply;
    };
    // Most offsets count from the secondary stream: 0 is the type id, 4 the first segment's
    // signature, 8 the start of its body and 100 the part count, as in the layout test (4 + 24 +
    // 20 + 52). The root's index lies in the blob, 8 bytes behind the 12-byte header.
    const Damage damages[] = {
        {"cut short", [](Array<u8>& b) { b.Resize(b.Count() - 9); }},
        {"header only", [](Array<u8>& b) { b.Resize(12); }},
        {"a root of no bytes", [](Array<u8>& b) {
             b.Resize(0);
             b.AddZeroed(12 + 32); // the header's blob size is 0: the root's slot is not there
         }},
        {"unknown type id", [&](Array<u8>& b) { b[secondary] = 0x99; }},
        {"signature changed", [&](Array<u8>& b) { b[secondary + 4] ^= 1; }},
        {"shape type changed", [&](Array<u8>& b) { b[secondary + 8] = 8; }},
        {"root index skips ahead", [&](Array<u8>& b) { b[12 + 8] = 5; }},
        {"mesh index past the vertices",
         [&](Array<u8>& b) {
             // the first part's index data follows its 4 vertices (48 bytes at a 16-aligned place)
             const u32 indexAt = mainStart + 128 + 96 + 48 + 48;
             // With 4 vertices the valid indices are 0 to 3, so 4 is the first one out of range.
             b[indexAt] = 4;
         }},
        {"part count beyond the records", [&](Array<u8>& b) { b[secondary + 100] = 0x8f; }},
        {"vertex stride of 0", [&](Array<u8>& b) { b[secondary + 104 + 8 + 2] = 0; }},
    };
    for (const Damage& d : damages)
    {
        // Each case starts from a fresh copy, so damages do not add up and a refusal belongs to
        // one change alone.
        Entry bad;
        bad.bytes.AppendRange(good.bytes.Data(), good.bytes.Count());
        d.apply(bad.bytes);
        EXPECT_EQ(LoadEntry(bad), nullptr) << d.what;
    }
    // The control: the undamaged entry has to load, or the refusals above would prove nothing.
    BulletCollisionShape* root = LoadEntry(good);
    EXPECT_NE(root, nullptr);
    BulletCollisionShape::Release(root);

    // A header alone whose sizes claim almost 4 GB is refused before anything that large is asked of the heap.
    static size_t s_largest;
    // The hook is a lambda without captures and can reach s_largest only because it is static. The
    // reset matters when the test is repeated in one process.
    s_largest = 0;
    Memory::SetFailHook([](size_t size, MemoryTag) {
        s_largest = size > s_largest ? size : s_largest;
        return size > (1u << 20);
    });
    Entry huge;
    huge.bytes.AddZeroed(12);
    // The blob claims 0xFFFFFF = 16777215 bytes and the main stream 0xEC000000 = 3959422976. Their
    // sum stays below 2^32, so a 32-bit total does not wrap to a small number that might pass.
    const u32 claims[3] = {(0xFFFFFFu << 8) | 16u, 0xEC000000u, 0u};
    std::memcpy(huge.bytes.Data(), claims, sizeof(claims));
    EXPECT_EQ(LoadEntry(huge), nullptr);
    Memory::SetFailHook(nullptr);
    EXPECT_LE(s_largest, size_t(1u << 20));

    // A stored flags word claiming the run-time bit loads without it: the mesh data stays the block's.
    Entry claimed;
    claimed.bytes.AppendRange(good.bytes.Data(), good.bytes.Count());
    // Behind the type id (4), signature (4) and 16-byte body comes the flags word; its byte 3 is
    // the highest in little-endian order, so this sets bit 29 of the word.
    claimed.bytes[secondary + 4 + 4 + 16 + 3] |= 0x20;
    root = LoadEntry(claimed);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(CollisionShape::GetFlags(root->shape) & CollisionShape::kBuiltAtRunTime, 0u);
    BulletCollisionShape::Release(root); // frees nothing of the block (the sanitizer watches)
    CollisionShape::DeleteShape(mesh);

    // A stride over 255 does not fit its byte: the writer refuses rather than truncating.
    MeshSource wide(1, 256);
    btBvhTriangleMeshShape* wideMesh = CollisionShape::New<btBvhTriangleMeshShape>(wide.mesh, true, true);
    Array<u8> bytes(MemoryTag::Container);
    // A stride of 256 cut to a byte would be 0, the value the loader refuses among the damages
    // above. The refused save also leaves no bytes behind.
    EXPECT_FALSE(BulletCollisionShape::Save(wideMesh, bytes));
    EXPECT_EQ(bytes.Count(), 0u);
    CollisionShape::DeleteShape(wideMesh);
}

// A bundle for a big-endian target: every 32-bit field of the box's record and of the storage the
// main stream reserves is the byte-swapped little-endian one, and this program's reader refuses
// the swapped record (its signatures no longer match) instead of misreading it.
TEST_F(BundleFixture, BigEndianRecordsAreTheSwappedWordsAndAreRefusedHere)
{
    // Three different sizes, so words that end up in the wrong order do not compare equal by
    // chance.
    btBoxShape* box = CollisionShape::New<btBoxShape>(btVector3(1.0f, 2.0f, 3.0f));
    // The first index is 0 for the plain run and 1 for the swapped one; the second is 0 for the
    // main stream and 1 for the secondary.
    BinaryOutputStream streams[2][2];
    u8 slots[2][4] = {};
    for (u32 swapped = 0; swapped < 2; ++swapped)
    {
        streams[swapped][0].SetSwap(swapped != 0);
        streams[swapped][1].SetSwap(swapped != 0);
        ShapeBundleWriter writer{streams[swapped][0], streams[swapped][1]};
        BundlePointers::BeginWrite();
        EXPECT_TRUE(ShapeBundle::WriteShapePointer(box, slots[swapped], writer));
        BundlePointers::EndWrite();
    }
    for (u32 s = 0; s < 2; ++s)
    {
        const Array<u8>& plain = streams[0][s].GetBytes();
        const Array<u8>& swapped = streams[1][s].GetBytes();
        ASSERT_EQ(plain.Count(), swapped.Count());
        ASSERT_EQ(plain.Count() % 4, 0u);
        for (u32 i = 0; i < plain.Count(); i += 4)
        {
            u32 a;
            u32 b;
            std::memcpy(&a, plain.Data() + i, 4);
            std::memcpy(&b, swapped.Data() + i, 4);
            EXPECT_EQ(__builtin_bswap32(a), b) << "stream " << s << " word " << i / 4;
        }
    }

    // The little-endian record reads back (the control); the swapped one, behind the same index,
    // is refused and nothing is built.
    for (u32 swapped = 0; swapped < 2; ++swapped)
    {
        Array<u8> main = streams[swapped][0].GetBytes();
        const Array<u8>& secondary = streams[swapped][1].GetBytes();
        ShapeBundleReader reader(main.Data(), main.Count(), secondary.Data(), secondary.Count(), "box.btcol");
        btCollisionShape* loaded = nullptr;
        BundleBlockHeader block{sizeof(BundleBlockHeader), nullptr};
        BundlePointers::BeginRead(&block);
        // Both rounds use the little-endian slot, so the root index is readable in either and the
        // refusal comes from the record's own words.
        EXPECT_EQ(ShapeBundle::ReadShapePointer(slots[0], loaded, reader), swapped == 0);
        BundlePointers::EndRead();
        EXPECT_EQ(loaded != nullptr, swapped == 0);
        // The list ends at an entry without a callback. It is walked after a refused read too, so
        // whatever was registered by then is released.
        for (BundleRelease* release = block.releases; release != nullptr && release->callback; ++release)
            release->callback(release->object);
        // The shape is deleted by hand only when there is no release list; with one, the callbacks
        // have already run and this could be a second delete.
        if (block.releases == nullptr && loaded != nullptr)
            CollisionShape::DeleteShape(loaded);
        Memory::SafeFree(block.releases);
    }
    CollisionShape::DeleteShape(box);
}
} // namespace
