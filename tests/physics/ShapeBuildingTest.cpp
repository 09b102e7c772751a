/*
 * Builds Bullet shapes through CollisionShape's own allocation calls and checks their flags,
 * scaled copies and deletion. Shapes made with New or CreateScaledCopy are given back through
 * DeleteShape, or through DeleteChildShapes for a compound with its children. Part of the
 * ownership rules has no assertion of its own: a double delete or a leak shows only when a
 * sanitizer watches the run.
 */
#include "physics/CollisionShape.h"
#include "physics/TriangleMesh.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <gtest/gtest.h>

namespace
{
TEST(ShapeBuildingTest, SharedChildIsDeletedOnce)
{
    btCompoundShape* compound = CollisionShape::New<btCompoundShape>();
    btBoxShape* shared = CollisionShape::New<btBoxShape>(btVector3(1.0f, 1.0f, 1.0f));
    btTransform place = btTransform::getIdentity();
    compound->addChildShape(place, shared);
    place.setOrigin(btVector3(3.0f, 0.0f, 0.0f));
    compound->addChildShape(place, shared);
    // The visit reaches the root as well as its children, so both carry the flag afterwards.
    CollisionShape::VisitShapes(compound, &CollisionShape::SetShapeFlags, nullptr, CollisionShape::kBuiltAtRunTime);
    EXPECT_EQ(CollisionShape::GetFlags(shared), CollisionShape::kBuiltAtRunTime);
    EXPECT_EQ(CollisionShape::GetFlags(compound), CollisionShape::kBuiltAtRunTime);
    CollisionShape::DeleteChildShapes(compound); // a second delete of the box would stop the sanitizer
}

TEST(ShapeBuildingTest, ScaledCopiesScaleAboutTheOrigin)
{
    btCompoundShape* compound = CollisionShape::New<btCompoundShape>();
    btBoxShape* box = CollisionShape::New<btBoxShape>(btVector3(1.0f, 2.0f, 3.0f));
    // A mark to follow into the copy: the scaled box has to come out with the same flags word.
    CollisionShape::SetFlags(box, 0x00070000);
    btSphereShape* sphere = CollisionShape::New<btSphereShape>(0.5f);
    // Offsets scale along with the shapes: at factor 2 the box moves from x 1 to 2 and the sphere
    // from y 2 to 4.
    compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(1.0f, 0.0f, 0.0f)), box);
    compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, 2.0f, 0.0f)), sphere);

    btCompoundShape* copy = static_cast<btCompoundShape*>(CollisionShape::CreateScaledCopy(compound, 2.0f));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->getNumChildShapes(), 2);
    EXPECT_EQ(copy->getChildTransform(0).getOrigin(), btVector3(2.0f, 0.0f, 0.0f));
    EXPECT_EQ(copy->getChildTransform(1).getOrigin(), btVector3(0.0f, 4.0f, 0.0f));
    const btBoxShape* scaledBox = static_cast<const btBoxShape*>(copy->getChildShape(0));
    // The implicit dimensions (half extents less the 0.04 margin) are what scale.
    EXPECT_NEAR(scaledBox->getHalfExtentsWithMargin().y(), (2.0f - 0.04f) * 2.0f, 1e-5f);
    EXPECT_EQ(CollisionShape::GetFlags(scaledBox), 0x00070000u);
    EXPECT_NEAR(static_cast<const btSphereShape*>(copy->getChildShape(1))->getRadius(), 1.0f, 1e-6f);
    CollisionShape::DeleteChildShapes(copy);
    CollisionShape::DeleteChildShapes(compound);

    btCapsuleShape* capsule = CollisionShape::New<btCapsuleShape>(0.5f, 2.0f);
    btCapsuleShape* bigger = static_cast<btCapsuleShape*>(CollisionShape::CreateScaledCopy(capsule, 2.0f));
    EXPECT_NEAR(bigger->getRadius(), 1.0f, 1e-6f);
    // Half the distance between the cap centres is 1 before scaling and 2 after, so doubled it
    // gives 4.
    EXPECT_NEAR(bigger->getHalfHeight() * 2.0f, 4.0f, 1e-6f);
    CollisionShape::DeleteShape(bigger);
    CollisionShape::DeleteShape(capsule);
}

TEST(ShapeBuildingTest, ScaledCopyOfAnEmptyHullIsAnEmptyHull)
{
    // No points: the copy reads no point array and keeps the scaling.
    btConvexHullShape* empty = CollisionShape::New<btConvexHullShape>();
    btConvexHullShape* copy = static_cast<btConvexHullShape*>(CollisionShape::CreateScaledCopy(empty, 2.0f));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getNumPoints(), 0);
    // Scaling has to work at a count of zero too, since the factor is kept by the shape and not in
    // its points.
    EXPECT_EQ(copy->getLocalScaling(), btVector3(2.0f, 2.0f, 2.0f));
    CollisionShape::DeleteShape(copy);
    CollisionShape::DeleteShape(empty);
}

TEST(ShapeBuildingTest, ScaledMeshOwnsItsBlocksAndKeepsPartValues)
{
    // btIndexedMesh holds plain pointers into these arrays, not copies, so they must outlive the
    // source shape.
    static const float kVertices[] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    static const s32 kIndices[] = {0, 1, 2};
    LWTriangleIndexVertexArray* mesh = new LWTriangleIndexVertexArray();
    btIndexedMesh part;
    part.m_numTriangles = 1;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(kIndices);
    part.m_triangleIndexStride = 12;
    part.m_numVertices = 3;
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(kVertices);
    part.m_vertexStride = 12;
    mesh->AddPart(part, 0x00090000);
    btBvhTriangleMeshShape* source = CollisionShape::New<btBvhTriangleMeshShape>(mesh, true, true);

    btBvhTriangleMeshShape* copy = static_cast<btBvhTriangleMeshShape*>(CollisionShape::CreateScaledCopy(source, 3.0f));
    ASSERT_NE(copy, nullptr);
    // The copy has vertex and index blocks of its own, and this flag marks that they go with it;
    // the source refers to the caller's.
    EXPECT_EQ(CollisionShape::GetFlags(copy), CollisionShape::kBuiltAtRunTime);
    const LWTriangleIndexVertexArray* copied = LWTriangleIndexVertexArray::Cast(copy->getMeshInterface());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->GetPartValue(0), 0x00090000u);
    btVector3 low;
    btVector3 high;
    copy->getAabb(btTransform::getIdentity(), low, high);
    // The triangle's reach of 1 becomes 3; the tolerance of 0.1 takes in the collision margin.
    EXPECT_NEAR(high.x(), 3.0f, 0.1f);
    CollisionShape::DeleteShape(copy); // frees the copied blocks and interface (the leak checker watches)
    CollisionShape::DeleteShape(source); // frees neither of the caller's blocks
    // The interface goes last, since the source shape refers to it until its own deletion.
    delete mesh;
}
} // namespace
