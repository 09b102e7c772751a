/*
 * Copies, flags, walks and deletes Bullet collision shapes. CreateScaledCopy builds a new shape
 * from a source, recursing through compounds and duplicating the buffers of triangle meshes. Flags
 * live in the shape's Bullet user index, and kBuiltAtRunTime there tells DeleteShape that a mesh's
 * or point cloud's buffers go with the shape. VisitShapes is the shared tree walk, and
 * DeleteChildShapes uses it to gather a whole tree before deleting anything.
 */
#include "physics/CollisionShape.h"

#include "core/Array.h"
#include "core/Memory.h"
#include "physics/TriangleMesh.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btConvexPointCloudShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include <algorithm>
#include <cstring>

namespace
{
// An empty source still gets a 16-byte block and is never read, so each mesh part has its own
// block for DeleteShape to free.
void* CopyBlock(const void* source, size_t size)
{
    void* block = Memory::Alloc(size == 0 ? 16 : size, MemoryTag::TitleMisc);
    if (size != 0)
        std::memcpy(block, source, size);
    return block;
}

btCollisionShape* CopyMesh(const btBvhTriangleMeshShape* source, float scale)
{
    const btStridingMeshInterface* mesh = source->getMeshInterface();
    // Null when the source mesh is of another class; its parts then get the value 0.
    const LWTriangleIndexVertexArray* parts = LWTriangleIndexVertexArray::Cast(mesh);
    LWTriangleIndexVertexArray* copy = new LWTriangleIndexVertexArray();
    for (int part = 0; part < mesh->getNumSubParts(); ++part)
    {
        // The lock is held until both buffers are copied. The scaling below works on the copy
        // alone and needs no lock.
        const MeshPartView view = MeshPartView::Lock(*mesh, part);
        const unsigned char* vertices = view.vertices;
        const int vertexCount = view.vertexCount;
        const int vertexStride = view.vertexStride;
        const int indexStride = view.indexStride;
        const int triangleCount = view.triangleCount;
        btIndexedMesh indexed;
        indexed.m_numTriangles = triangleCount;
        indexed.m_triangleIndexStride = indexStride;
        indexed.m_triangleIndexBase =
            static_cast<const unsigned char*>(CopyBlock(view.indices, size_t(triangleCount) * size_t(indexStride)));
        indexed.m_numVertices = vertexCount;
        indexed.m_vertexStride = vertexStride;
        unsigned char* vertexCopy =
            static_cast<unsigned char*>(CopyBlock(vertices, size_t(vertexCount) * size_t(vertexStride)));
        MeshPartView::Unlock(*mesh, part);
        for (int v = 0; v < vertexCount; ++v)
        {
            // Only the first three floats of each vertex are scaled; other bytes within the stride
            // stay as copied. Going through memcpy avoids any demand on the alignment of the
            // vertex data.
            float xyz[3];
            std::memcpy(xyz, vertexCopy + size_t(v) * size_t(vertexStride), sizeof(xyz));
            for (float& c : xyz)
                c *= scale;
            std::memcpy(vertexCopy + size_t(v) * size_t(vertexStride), xyz, sizeof(xyz));
        }
        indexed.m_vertexBase = vertexCopy;
        indexed.m_vertexType = view.vertexType;
        indexed.m_indexType = view.indexType;
        copy->AddPart(indexed, parts != nullptr ? parts->GetPartValue(part) : 0u, view.indexType);
    }
    // The constructor builds the bounding volume tree from the mesh, so all parts must be added
    // and scaled before this.
    btBvhTriangleMeshShape* shape = CollisionShape::New<btBvhTriangleMeshShape>(copy, true, true);
    // Marks the copied buffers as belonging to this shape; without the flag DeleteShape would
    // leave them and the mesh interface allocated. The flags of the source are not carried over.
    CollisionShape::SetFlags(shape, CollisionShape::kBuiltAtRunTime);
    return shape;
}

void Collect(btCollisionShape* shape, uptr value)
{
    reinterpret_cast<Array<btCollisionShape*>*>(value)->Add(shape);
}
} // namespace

namespace CollisionShape
{
u32 GetFlags(const btCollisionShape* shape)
{
    const s32 flags = shape->getUserIndex();
    // Bullet initialises the user index to -1, which is read here as no flags rather than as all
    // bits set.
    return flags == -1 ? 0u : u32(flags);
}

void SetFlags(btCollisionShape* shape, u32 flags)
{
    shape->setUserIndex(s32(flags));
}

// Calls `before` on a shape ahead of its children and `after` once they are done; either may be
// null. A child used in several places is visited once for each use.
void VisitShapes(btCollisionShape* shape, VisitFn before, VisitFn after, uptr value)
{
    if (shape == nullptr)
        return;
    if (before != nullptr)
        before(shape, value);
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE)
    {
        btCompoundShape* compound = static_cast<btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
            VisitShapes(compound->getChildShape(i), before, after, value);
    }
    if (after != nullptr)
        after(shape, value);
}

// Adds bits and keeps those already set. The signature fits VisitShapes, so a whole tree can be
// flagged in one walk.
void SetShapeFlags(btCollisionShape* shape, uptr bits)
{
    SetFlags(shape, GetFlags(shape) | u32(bits));
}

// Returns a new shape that the caller must delete, or null for a type not handled here. Scaling is
// baked into the dimensions or, for hulls, into the local scaling.
btCollisionShape* CreateScaledCopy(const btCollisionShape* source, float s)
{
    btCollisionShape* copy = nullptr;
    switch (source->getShapeType())
    {
    case BOX_SHAPE_PROXYTYPE:
    {
        const btBoxShape* box = static_cast<const btBoxShape*>(source);
        btBoxShape* scaled = New<btBoxShape>(box->getImplicitShapeDimensions() * s);
        // The margin is taken over unscaled.
        scaled->setMargin(box->getMargin());
        copy = scaled;
        break;
    }
    case TRIANGLE_SHAPE_PROXYTYPE:
    {
        const btTriangleShape* triangle = static_cast<const btTriangleShape*>(source);
        copy = New<btTriangleShape>(triangle->m_vertices1[0] * s, triangle->m_vertices1[1] * s,
                                    triangle->m_vertices1[2] * s);
        break;
    }
    case CONVEX_HULL_SHAPE_PROXYTYPE:
    {
        const btConvexHullShape* hull = static_cast<const btConvexHullShape*>(source);
        // An empty hull has no point array to take the first element of.
        const btScalar* points =
            hull->getNumPoints() > 0 ? reinterpret_cast<const btScalar*>(hull->getUnscaledPoints()) : nullptr;
        btConvexHullShape* scaled = New<btConvexHullShape>(points, hull->getNumPoints(), int(sizeof(btVector3)));
        // The points stay unscaled and the factor joins the existing scaling: a hull scaled by 2
        // and copied with s = 1.5 ends at 3.
        scaled->setLocalScaling(hull->getLocalScaling() * s);
        copy = scaled;
        break;
    }
    case CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE:
    {
        const btConvexPointCloudShape* cloud = static_cast<const btConvexPointCloudShape*>(source);
        // A point cloud turns into a hull, which keeps its own copy of the points. The copy
        // therefore does not share the cloud's buffer, and DeleteShape has no points to free for
        // it.
        btConvexHullShape* scaled = New<btConvexHullShape>(
            reinterpret_cast<const btScalar*>(cloud->getUnscaledPoints()), cloud->getNumPoints(), int(sizeof(btVector3)));
        scaled->setLocalScaling(cloud->getLocalScaling() * s);
        copy = scaled;
        break;
    }
    case SPHERE_SHAPE_PROXYTYPE:
    {
        const btSphereShape* sphere = static_cast<const btSphereShape*>(source);
        // Bullet keeps a sphere's radius apart from its local scaling, so both are multiplied in:
        // radius 0.5, scaling 2 and s = 3 give 3.
        copy = New<btSphereShape>(sphere->getImplicitShapeDimensions().x() * sphere->getLocalScaling().x() * s);
        break;
    }
    case CAPSULE_SHAPE_PROXYTYPE:
    {
        const btCapsuleShape* capsule = static_cast<const btCapsuleShape*>(source);
        const int up = capsule->getUpAxis();
        const btVector3& dimensions = capsule->getImplicitShapeDimensions();
        // The radius sits on the two axes other than `up`, and (up + 2) % 3 picks one of them. The
        // `up` entry is half the height, while the constructors want all of it: radius 0.5 and
        // half height 1 with s = 2 give radius 1 and height 4.
        const float radius = s * dimensions[(up + 2) % 3];
        const float height = s * dimensions[up] * 2.0f;
        if (up == 0)
            copy = New<btCapsuleShapeX>(radius, height);
        else if (up == 2)
            copy = New<btCapsuleShapeZ>(radius, height);
        else
            copy = New<btCapsuleShape>(radius, height);
        break;
    }
    case CYLINDER_SHAPE_PROXYTYPE:
    {
        const btCylinderShape* cylinder = static_cast<const btCylinderShape*>(source);
        const btVector3 half = cylinder->getImplicitShapeDimensions() * s;
        btCylinderShape* scaled = cylinder->getUpAxis() == 0   ? New<btCylinderShapeX>(half)
                                  : cylinder->getUpAxis() == 2 ? New<btCylinderShapeZ>(half)
                                                               : New<btCylinderShape>(half);
        scaled->setMargin(cylinder->getMargin());
        copy = scaled;
        break;
    }
    case TRIANGLE_MESH_SHAPE_PROXYTYPE:
        // Returns at once because CopyMesh sets the flags itself; the shared SetFlags below would
        // replace kBuiltAtRunTime with the source's flags.
        return CopyMesh(static_cast<const btBvhTriangleMeshShape*>(source), s);
    case COMPOUND_SHAPE_PROXYTYPE:
    {
        const btCompoundShape* compound = static_cast<const btCompoundShape*>(source);
        btCompoundShape* scaled = New<btCompoundShape>();
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
        {
            btCollisionShape* child = CreateScaledCopy(compound->getChildShape(i), s);
            // A child of an unhandled type is left out, so child indices in the copy can differ
            // from the source, and the result may be an empty compound but not null.
            if (child == nullptr)
                continue;
            btTransform transform = compound->getChildTransform(i);
            // Offsets grow with the children so that the parts keep fitting together; rotations
            // are unchanged.
            transform.setOrigin(transform.getOrigin() * s);
            scaled->addChildShape(transform, child);
        }
        return scaled;
    }
    default:
        return nullptr;
    }
    SetFlags(copy, GetFlags(source));
    return copy;
}

// Deletes one shape and not its children. The shape must not be null.
void DeleteShape(btCollisionShape* shape)
{
    // Without the flag the point or mesh buffers are left alone and only the shape object is
    // deleted.
    const bool owned = (GetFlags(shape) & kBuiltAtRunTime) != 0;
    if (owned && shape->getShapeType() == CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE)
        Memory::SafeFree(static_cast<btConvexPointCloudShape*>(shape)->getUnscaledPoints());
    if (owned && shape->getShapeType() == TRIANGLE_MESH_SHAPE_PROXYTYPE)
    {
        // The interface is fetched while the shape still exists. Bullet's shape does not delete
        // its mesh interface, so both are deleted below.
        btStridingMeshInterface* mesh = static_cast<btTriangleMeshShape*>(shape)->getMeshInterface();
        for (int part = 0; part < mesh->getNumSubParts(); ++part)
        {
            unsigned char* vertices = nullptr;
            int vertexCount = 0;
            PHY_ScalarType vertexType = PHY_FLOAT;
            int vertexStride = 0;
            unsigned char* indices = nullptr;
            int indexStride = 0;
            int triangleCount = 0;
            PHY_ScalarType indexType = PHY_INTEGER;
            mesh->getLockedVertexIndexBase(&vertices, vertexCount, vertexType, vertexStride, &indices, indexStride,
                                           triangleCount, indexType, part);
            Memory::SafeFree(vertices);
            Memory::SafeFree(indices);
            mesh->unLockVertexBase(part);
        }
        delete shape;
        delete mesh;
        return;
    }
    delete shape;
}

// Deletes the given shape as well as everything below it; null deletes nothing.
void DeleteChildShapes(btCollisionShape* shape)
{
    Array<btCollisionShape*> shapes(MemoryTag::TitleMisc);
    // Gathers first and deletes later, because the walk still reads the compounds' child lists.
    VisitShapes(shape, nullptr, &Collect, reinterpret_cast<uptr>(&shapes));
    // Sorting by address puts repeated entries side by side: A, B, A becomes A, A, B, and A is
    // deleted once. A child may go before its compound, which is fine since a compound's
    // destructor does not touch its children.
    std::sort(shapes.begin(), shapes.end());
    btCollisionShape* previous = nullptr;
    for (btCollisionShape* each : shapes)
    {
        if (each != previous)
            DeleteShape(each);
        previous = each;
    }
}
} // namespace CollisionShape
