#pragma once

#include "core/Array.h"
#include "core/BundlePointers.h"
#include "core/Types.h"

#include <LinearMath/btTransform.h>

class btCollisionObject;
class btCollisionShape;
class PhysicsWorld;
class RsManager;
struct RsTypeDescriptor;

// The static collision of a set of placed objects ("StObj" resources): chunks, each one shape at a
// transform with its surface values, the placed object's id and its collision word, and an
// optional terrain shape. A loaded bundle lives in its block, whose release list deletes the
// shapes; a bundle built in memory owns its chunk array and its shapes.
//
// (The physics layer already uses the name CollisionShape for its shape helpers.)
class CollisionShapeBundle
{
public:
    struct Chunk
    {
        btTransform transform;
        s32 objectId = 0;
        float friction = 0.0f;
        float restitution = 0.0f;
        u32 collisionLayer = 0; // filter group in the high half, filter mask in the low half
        btCollisionShape* collisionShape = nullptr;
        u64 reserved = 0;
    };

    BundleBlockHeader* block = nullptr;
    Chunk* chunks = nullptr;
    btCollisionShape* terrainShape = nullptr;
    u32 chunkCount = 0;
    u32 reserved = 0;

    CollisionShapeBundle() = default;
    CollisionShapeBundle(const CollisionShapeBundle&) = delete;
    CollisionShapeBundle& operator=(const CollisionShapeBundle&) = delete;
    // For a bundle built in memory: every distinct shape once (compound children too), the
    // terrain shape and the chunk array.
    ~CollisionShapeBundle();

    // Gives a bundle built in memory its chunk array (count chunks, zeroed); false without memory.
    bool AllocateChunks(u32 count);

    // Adds every chunk with a shape to the physics world as a static, simulation-disabled object at
    // place * chunk transform (filter group and mask from the chunk's collision word) and appends
    // it to out; returns how many were added. The objects use the bundle's shapes, so the bundle
    // must outlive them.
    u32 CreateStaticCollision(PhysicsWorld* world, const btTransform& place, Array<btCollisionObject*>& out) const;
    // Takes objects made by CreateStaticCollision out of their world and deletes them.
    static void DestroyStaticCollision(PhysicsWorld* world, Array<btCollisionObject*>& objects);

    // The "CollisionShape" resource type and its bundle manager.
    static RsTypeDescriptor* GetDescriptor();
    static RsManager* GetManager();
    static void RegisterType();

    // The stored entry (the three header words, then the bundle's streams); false when a shape
    // cannot be stored.
    [[nodiscard]] static bool Save(const CollisionShapeBundle& bundle, Array<u8>& entry);
    // Loads an entry made by Save; null, with a log line naming the file, for damaged data.
    static CollisionShapeBundle* Load(const char* name, const u8* entry, u32 size);
    // Releases a bundle from Load (its block) or one built in memory.
    static void Release(CollisionShapeBundle* bundle);
};

static_assert(sizeof(CollisionShapeBundle::Chunk) == 96, "a stored chunk is 96 bytes");
static_assert(sizeof(CollisionShapeBundle) == 32, "the stored root is 32 bytes");
