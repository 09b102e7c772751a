#pragma once

#include "core/Array.h"
#include "core/BundlePointers.h"
#include "core/Types.h"

class btCollisionShape;
class RsManager;
struct RsTypeDescriptor;

// The collision-shape resource: a bundle whose root is one shape. A loaded root lives in its block,
// whose release list deletes the bundle's shapes; a root made in memory owns its shape.
struct BulletCollisionShape
{
    BundleBlockHeader* block = nullptr;
    btCollisionShape* shape = nullptr;

    BulletCollisionShape() = default;
    BulletCollisionShape(const BulletCollisionShape&) = delete;
    BulletCollisionShape& operator=(const BulletCollisionShape&) = delete;
    ~BulletCollisionShape();

    // The resource type "BulletCollisionShape" and its bundle manager.
    static RsTypeDescriptor* GetDescriptor();
    static RsManager* GetManager();
    // Enters the type in the resource registry.
    static void RegisterType();

    // The stored entry of a shape (the three header words, then the root, main and secondary
    // streams), as the resource writer stores it; false when the shape cannot be stored.
    [[nodiscard]] static bool Save(const btCollisionShape* shape, Array<u8>& entry);
    // Loads an entry made by Save; null, with a log line naming the file, for damaged data.
    static BulletCollisionShape* Load(const char* name, const u8* entry, u32 size);
    // Releases a root from Load (its block) or one made in memory.
    static void Release(BulletCollisionShape* root);
};

static_assert(sizeof(BulletCollisionShape) == 16, "the stored root is 16 bytes");
