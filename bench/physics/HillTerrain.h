#pragma once

#include "physics/CollisionFilter.h"
#include "physics/HeightfieldShape.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"

#include <cmath>
#include <memory>
#include <vector>

// The physics benchmarks' ground: one stitched height-field tile of 64 x 64 cells of one unit,
// centred on the origin, with gentle hills, in a physics world of its own.
namespace HillTerrain
{
constexpr int kPosts = 65;
constexpr float kHeightRange = 8.0f;

// Hills that repeat every 64 units, so the stitched block's wrapped edge posts and a stock field's
// explicit last row and column hold the same heights. Coordinates from the field's corner.
inline float Height(float x, float z)
{
    const float k = 2.0f * 3.14159265f / 64.0f;
    return 2.0f + 0.6f * std::sin(2.0f * k * x) * std::cos(3.0f * k * z) + 0.3f * std::sin(k * (x + z));
}

inline u16 Sample(int x, int z)
{
    return u16(std::lround(Height(float(x), float(z)) / kHeightRange * 65535.0f));
}

// The height at a world point (the field's posts lie at whole units from -32).
inline float HeightAt(float x, float z)
{
    return Height(x + 32.0f, z + 32.0f);
}

// The tile as a fixed object of its physics world.
struct Tile
{
    std::vector<u16> samples;
    std::unique_ptr<btStitchedHeightfieldShape> shape;
    std::unique_ptr<PhysicsWorld> world;
    LWCollisionObject object;

    Tile()
    {
        samples.resize(size_t(kPosts - 1) * size_t(kPosts - 1));
        for (int z = 0; z < kPosts - 1; ++z)
            for (int x = 0; x < kPosts - 1; ++x)
                samples[size_t(z * (kPosts - 1) + x)] = Sample(x, z);
        shape = std::make_unique<btStitchedHeightfieldShape>(kPosts, kPosts, samples.data(), kHeightRange, 0.0f,
                                                             kHeightRange);
        world = std::make_unique<PhysicsWorld>(vec3(-128.0f, -128.0f, -128.0f), vec3(128.0f, 128.0f, 128.0f), false);
        object.setCollisionShape(shape.get());
        object.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0.0f, kHeightRange * 0.5f, 0.0f)));
        world->AddCollisionObject(&object, kLAYER_Fixed);
    }
    ~Tile() { world->RemoveCollisionObject(&object); }
};
} // namespace HillTerrain
