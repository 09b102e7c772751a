// mkcolshape: writes a collision-shape bundle entry from text.
//
//   mkcolshape shapes.txt out.btcol
//
// One shape a line ('#' starts a comment); a file of one line stores that shape, a file of more
// lines a compound of them. A line may start with "at x y z" to place the shape in the compound;
// "same" repeats the previous line's shape, so the compound's children share it.
//
//   box hx hy hz | sphere r | capsule radius height | cylinder hx hy hz
//   hull n x y z ... (n points)
//   mesh value n x y z ... m a b c ... (n vertices, m triangles; value: the part's value)
//   stitched side scale s ... (side x side unsigned 16-bit samples; the samples are not stored)
//
//   mkcolshape --chunks chunks.txt out.StObj
//
// writes a placed objects' collision bundle instead: one chunk a line, the shape after optional
// "at x y z", "id n", "layer group mask" and "surface friction restitution"; a line starting
// with "terrain" gives the bundle's terrain shape.
//
//   mkcolshape --rigidbody body.txt out.RgBdy
//
// writes a rigid-body entry: the shape lines as above, and lines "mass m", "friction f",
// "restitution r", "inertia x y z" and "center x y z" for the body's params (0 where absent).
// Params that are not finite, or a negative mass, friction, restitution or inertia, are refused.

#include "core/Memory.h"
#include "physics/BulletCollisionShape.h"
#include "physics/CollisionShape.h"
#include "physics/HeightfieldShape.h"
#include "physics/PhysicsRigidBody.h"
#include "physics/ShapeBundle.h"
#include "physics/TriangleMesh.h"
#include "world/CollisionShapeBundle.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Mesh data stays here until the bundle is written.
struct MeshStore
{
    std::deque<std::vector<float>> vertices;
    std::deque<std::vector<s32>> indices;
    std::vector<LWTriangleIndexVertexArray*> meshes;
    std::deque<std::vector<u16>> samples;

    ~MeshStore()
    {
        for (LWTriangleIndexVertexArray* mesh : meshes)
            delete mesh;
    }
};

template <class T>
bool ReadValues(std::istringstream& in, size_t count, std::vector<T>& out)
{
    out.resize(count);
    for (T& value : out)
        if (!(in >> value))
            return false;
    return true;
}

btCollisionShape* ParseShape(const std::string& kind, std::istringstream& in, MeshStore& store)
{
    if (kind == "box" || kind == "cylinder")
    {
        float x = 0, y = 0, z = 0;
        if (!(in >> x >> y >> z))
            return nullptr;
        if (kind == "box")
            return CollisionShape::New<btBoxShape>(btVector3(x, y, z));
        return CollisionShape::New<btCylinderShape>(btVector3(x, y, z));
    }
    if (kind == "sphere")
    {
        float r = 0;
        return in >> r ? CollisionShape::New<btSphereShape>(r) : nullptr;
    }
    if (kind == "capsule")
    {
        float r = 0, h = 0;
        return in >> r >> h ? CollisionShape::New<btCapsuleShape>(r, h) : nullptr;
    }
    if (kind == "hull")
    {
        size_t n = 0;
        std::vector<float> points;
        if (!(in >> n) || !ReadValues(in, n * 3, points))
            return nullptr;
        btConvexHullShape* hull = CollisionShape::New<btConvexHullShape>();
        for (size_t i = 0; i < n; ++i)
            hull->addPoint(btVector3(points[i * 3], points[i * 3 + 1], points[i * 3 + 2]), i + 1 == n);
        return hull;
    }
    if (kind == "mesh")
    {
        u32 value = 0;
        size_t n = 0;
        size_t m = 0;
        std::vector<float>& vertices = store.vertices.emplace_back();
        std::vector<s32>& indices = store.indices.emplace_back();
        if (!(in >> value >> n) || !ReadValues(in, n * 3, vertices) || !(in >> m) || !ReadValues(in, m * 3, indices))
            return nullptr;
        for (s32 index : indices)
            if (index < 0 || size_t(index) >= n)
                return nullptr;
        btIndexedMesh part;
        part.m_numTriangles = int(m);
        part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices.data());
        part.m_triangleIndexStride = 12;
        part.m_numVertices = int(n);
        part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices.data());
        part.m_vertexStride = 12;
        LWTriangleIndexVertexArray* mesh = new LWTriangleIndexVertexArray();
        store.meshes.push_back(mesh);
        mesh->AddPart(part, value);
        return CollisionShape::New<btBvhTriangleMeshShape>(mesh, true, true);
    }
    if (kind == "stitched")
    {
        size_t side = 0;
        float scale = 0;
        std::vector<u16>& samples = store.samples.emplace_back();
        if (!(in >> side >> scale) || side < 1 || side > 4096 || !ReadValues(in, side * side, samples))
            return nullptr;
        return CollisionShape::New<btStitchedHeightfieldShape>(int(side) + 1, int(side) + 1, samples.data(), scale,
                                                               0.0f, scale);
    }
    return nullptr;
}

// A params line of a rigid-body file: true when the line was one (ok tells whether it read).
bool ParseParamsLine(const std::string& kind, std::istringstream& in, RigidBodyParams& params, bool& ok)
{
    if (kind == "mass")
        ok = bool(in >> params.fMass);
    else if (kind == "friction")
        ok = bool(in >> params.fFriction);
    else if (kind == "restitution")
        ok = bool(in >> params.fRestitution);
    else if (kind == "inertia")
        ok = bool(in >> params.vInertiaTensor[0] >> params.vInertiaTensor[1] >> params.vInertiaTensor[2]);
    else if (kind == "center")
        ok = bool(in >> params.vCenterOfMass[0] >> params.vCenterOfMass[1] >> params.vCenterOfMass[2]);
    else
        return false;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const bool chunkMode = argc == 4 && std::string(argv[1]) == "--chunks";
    const bool bodyMode = argc == 4 && std::string(argv[1]) == "--rigidbody";
    if (chunkMode || bodyMode)
    {
        --argc;
        ++argv;
    }
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: mkcolshape [--chunks | --rigidbody] shapes.txt out\n");
        return 2;
    }
    std::ifstream text(argv[1]);
    if (!text)
    {
        std::fprintf(stderr, "mkcolshape: cannot read %s\n", argv[1]);
        return 1;
    }
    ShapeBundle::RegisterShapeTypes();
    MeshStore store;
    std::vector<btCollisionShape*> shapes;
    std::vector<btTransform> places;
    std::vector<CollisionShapeBundle::Chunk> chunks;
    btCollisionShape* terrain = nullptr;
    RigidBodyParams params;
    std::string line;
    int lineNumber = 0;
    bool ok = true;
    while (ok && std::getline(text, line))
    {
        ++lineNumber;
        line = line.substr(0, line.find('#'));
        std::istringstream in(line);
        std::string kind;
        if (!(in >> kind))
            continue;
        if (bodyMode && ParseParamsLine(kind, in, params, ok))
        {
            if (!ok)
                std::fprintf(stderr, "mkcolshape: %s:%d: cannot read the value\n", argv[1], lineNumber);
            continue;
        }
        btTransform place = btTransform::getIdentity();
        CollisionShapeBundle::Chunk chunk;
        const bool terrainLine = chunkMode && kind == "terrain";
        if (terrainLine)
            ok = bool(in >> kind);
        for (bool prefix = true; ok && prefix;)
        {
            if (kind == "at")
            {
                float x = 0, y = 0, z = 0;
                ok = bool(in >> x >> y >> z >> kind);
                place.setOrigin(btVector3(x, y, z));
            }
            else if (chunkMode && kind == "id")
                ok = bool(in >> chunk.objectId >> kind);
            else if (chunkMode && kind == "layer")
            {
                u32 group = 0, mask = 0;
                ok = bool(in >> group >> mask >> kind) && group <= 0xffff && mask <= 0xffff;
                chunk.collisionLayer = (group << 16) | mask;
            }
            else if (chunkMode && kind == "surface")
                ok = bool(in >> chunk.friction >> chunk.restitution >> kind);
            else
                prefix = false;
        }
        btCollisionShape* shape = nullptr;
        if (ok && kind == "same" && !shapes.empty())
            shape = shapes.back();
        else if (ok)
            shape = ParseShape(kind, in, store);
        if (shape == nullptr)
        {
            std::fprintf(stderr, "mkcolshape: %s:%d: cannot read the shape\n", argv[1], lineNumber);
            ok = false;
            break;
        }
        shapes.push_back(shape);
        places.push_back(place);
        chunk.transform = place;
        chunk.collisionShape = shape;
        if (terrainLine)
            terrain = shape;
        else
            chunks.push_back(chunk);
    }
    btCollisionShape* root = nullptr;
    Array<u8> entry(MemoryTag::Container);
    if (chunkMode)
    {
        // The shapes stay with this tool: the bundle only borrows them while it is written.
        CollisionShapeBundle bundle;
        ok = ok && bundle.AllocateChunks(u32(chunks.size()));
        for (size_t i = 0; ok && i < chunks.size(); ++i)
            bundle.chunks[i] = chunks[i];
        bundle.terrainShape = terrain;
        ok = ok && CollisionShapeBundle::Save(bundle, entry);
        for (u32 i = 0; i < bundle.chunkCount; ++i)
            bundle.chunks[i].collisionShape = nullptr;
        bundle.terrainShape = nullptr;
    }
    else if (ok && shapes.size() == 1)
        root = shapes[0];
    else if (ok && !shapes.empty())
    {
        btCompoundShape* compound = CollisionShape::New<btCompoundShape>();
        for (size_t i = 0; i < shapes.size(); ++i)
            compound->addChildShape(places[i], shapes[i]);
        root = compound;
    }

    if (bodyMode)
    {
        if (ok && !params.IsValid())
        {
            std::fprintf(stderr, "mkcolshape: %s: the params are not finite or negative\n", argv[1]);
            ok = false;
        }
        // The entry only borrows the shape while it is written.
        PhysicsRigidBody body;
        body.m_pBtShape = root;
        body.m_params = params;
        ok = ok && PhysicsRigidBody::Save(body, entry);
        body.m_pBtShape = nullptr;
    }
    else if (!chunkMode)
        ok = ok && root != nullptr && BulletCollisionShape::Save(root, entry);
    // Every distinct shape once ("same" lines repeat one), then the compound.
    std::sort(shapes.begin(), shapes.end());
    shapes.erase(std::unique(shapes.begin(), shapes.end()), shapes.end());
    for (btCollisionShape* shape : shapes)
        CollisionShape::DeleteShape(shape);
    if (root != nullptr && std::find(shapes.begin(), shapes.end(), root) == shapes.end())
        CollisionShape::DeleteShape(root);
    if (!ok)
    {
        std::fprintf(stderr, "mkcolshape: %s: nothing written\n", argv[1]);
        return 1;
    }
    FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr || std::fwrite(entry.Data(), 1, entry.Count(), out) != entry.Count())
    {
        std::fprintf(stderr, "mkcolshape: cannot write %s\n", argv[2]);
        if (out != nullptr)
            std::fclose(out);
        return 1;
    }
    std::fclose(out);
    return 0;
}
