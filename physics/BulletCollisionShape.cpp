/*
 * Stores a Bullet shape as a resource entry and builds it again from one. Save and Load hand the
 * work to a bundle manager, which is given UnpackCollisionRoot and PackCollisionRoot to convert
 * the 16-byte root; the shapes themselves go through ShapeBundle. The stored root holds a 32-bit
 * index at offset 8, where the live root has its shape pointer. A thread-local name carries the
 * file's name from Load to the unpack function, whose parameters have no place for it.
 */
#include "physics/BulletCollisionShape.h"

#include "core/Log.h"
#include "physics/CollisionShape.h"
#include "physics/ShapeBundle.h"
#include "reflection/BinaryOutputStream.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsBundleManager.h"
#include "resources/RsHandleWord.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include <cstring>

namespace
{
constexpr u32 kRootSlotOffset = 8;

// The file a load on this thread reads, for the log line of a refusal.
thread_local const char* t_loadingName = nullptr;

BulletCollisionShape* UnpackCollisionRoot(void* blob, const RsBundleArrays& arrays)
{
    // The first array starts where the blob ends: a blob too short for the root's slot, or for the
    // root built in its place, is refused before either is touched.
    const uptr blobSize = uptr(arrays.first - static_cast<u8*>(blob));
    // The slot ends at byte 12 but the root needs 16, so a blob of 12 to 15 bytes is stopped by
    // the second test alone.
    if (blobSize < kRootSlotOffset + 4 || blobSize < sizeof(BulletCollisionShape))
    {
        Log::Get().Printf(kLogPhys, kLogError, "%s: collision shapes refused (a root of %u bytes)",
                          t_loadingName != nullptr ? t_loadingName : "BulletCollisionShape", u32(blobSize));
        return nullptr;
    }
    u32 index = 0;
    // Copied out before the root is built in the same bytes: its constructor would write null over
    // the index.
    std::memcpy(&index, static_cast<const u8*>(blob) + kRootSlotOffset, 4);
    ShapeBundleReader reader(arrays.first, arrays.firstSize, arrays.second, arrays.secondSize,
                             t_loadingName != nullptr ? t_loadingName : "BulletCollisionShape");
    btCollisionShape* shape = nullptr;
    // A failure returns before the placement new, so no root without its shape is left in the
    // blob.
    if (!ShapeBundle::ReadShapePointer(reinterpret_cast<const u8*>(&index), shape, reader))
        return nullptr;
    BulletCollisionShape* root = new (blob) BulletCollisionShape();
    root->shape = shape;
    return root;
}

bool PackCollisionRoot(const BulletCollisionShape& root, BinaryOutputStream& first, BinaryOutputStream& second,
                       Array<u8>& blob, u32& alignment)
{
    // Starts as zeros, so the block pointer's 8 bytes are stored as zero. The image reaches the
    // blob only after the shape is written, so a failure leaves blob and alignment as they were.
    u8 image[16] = {};
    ShapeBundleWriter writer{first, second};
    if (!ShapeBundle::WriteShapePointer(root.shape, image + kRootSlotOffset, writer))
        return false;
    blob.AppendRange(image, 16);
    alignment = 8;
    return true;
}

RsBundleManager<BulletCollisionShape> s_collisionShapeManager(MemoryTag::PhysicsData, &UnpackCollisionRoot,
                                                              &PackCollisionRoot);

RsTypeDescriptor& CollisionShapeType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::BulletCollisionShape);
    // Set on each call, so the descriptor has its manager whichever public function runs first.
    descriptor.manager = &s_collisionShapeManager;
    return descriptor;
}
} // namespace

BulletCollisionShape::~BulletCollisionShape()
{
    // Only roots made in memory are destroyed this way; a loaded root goes with its block.
    if (shape != nullptr)
        CollisionShape::DeleteShape(shape);
}

RsTypeDescriptor* BulletCollisionShape::GetDescriptor()
{
    return &CollisionShapeType();
}

RsManager* BulletCollisionShape::GetManager()
{
    return &s_collisionShapeManager;
}

void BulletCollisionShape::RegisterType()
{
    RsTypeDescriptor& descriptor = CollisionShapeType();
    RsHandleWord::BindHandleTypes<BulletCollisionShape>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}

bool BulletCollisionShape::Save(const btCollisionShape* source, Array<u8>& entry)
{
    BulletCollisionShape root;
    root.shape = const_cast<btCollisionShape*>(source);
    const bool written = s_collisionShapeManager.SaveEntry(&CollisionShapeType(), &root, entry);
    // The root only borrows the caller's shape; without this line its destructor would delete it.
    root.shape = nullptr;
    return written;
}

BulletCollisionShape* BulletCollisionShape::Load(const char* name, const u8* entry, u32 size)
{
    t_loadingName = name;
    void* instance = s_collisionShapeManager.LoadEntry(&CollisionShapeType(), name, entry, size);
    // The name belongs to the caller, so the pointer must not outlast the call.
    t_loadingName = nullptr;
    return static_cast<BulletCollisionShape*>(instance);
}

void BulletCollisionShape::Release(BulletCollisionShape* root)
{
    s_collisionShapeManager.Destroy(&CollisionShapeType(), root);
}
