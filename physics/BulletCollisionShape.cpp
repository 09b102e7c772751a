#include "physics/BulletCollisionShape.h"

#include "core/Log.h"
#include "physics/CollisionShape.h"
#include "physics/ShapeBundle.h"
#include "reflection/BinaryOutputStream.h"
#include "resources/MemFile.h"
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
constexpr u32 kEntryHeaderBytes = 12;

// The file a load on this thread reads, for the log line of a refusal.
thread_local const char* t_loadingName = nullptr;

BulletCollisionShape* UnpackCollisionRoot(void* blob, const RsBundleArrays& arrays)
{
    u32 index = 0;
    std::memcpy(&index, static_cast<const u8*>(blob) + kRootSlotOffset, 4);
    ShapeBundleReader reader(arrays.first, arrays.firstSize, arrays.second, arrays.secondSize,
                             t_loadingName != nullptr ? t_loadingName : "BulletCollisionShape");
    btCollisionShape* shape = nullptr;
    if (!ShapeBundle::ReadShapePointer(reinterpret_cast<const u8*>(&index), shape, reader))
        return nullptr;
    BulletCollisionShape* root = new (blob) BulletCollisionShape();
    root->shape = shape;
    return root;
}

bool PackCollisionRoot(const BulletCollisionShape& root, BinaryOutputStream& first, BinaryOutputStream& second,
                       Array<u8>& blob, u32& alignment)
{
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
    MemFile* main = MemFile::CreateGrowable("collision shape");
    MemFile* tail = MemFile::CreateGrowable("collision shape tail");
    RsEntryHeader header{};
    s_collisionShapeManager.Write(nullptr, &CollisionShapeType(), nullptr, &root, header, tail, main);
    root.shape = nullptr;
    const bool written = header.words[0] != 0;
    if (written)
    {
        for (u32 i = 0; i < 3; ++i)
            for (u32 b = 0; b < 4; ++b)
                entry.Add(u8(header.words[i] >> (8 * b)));
        entry.AppendRange(main->GetData(), u32(main->GetSize()));
    }
    delete main;
    delete tail;
    return written;
}

BulletCollisionShape* BulletCollisionShape::Load(const char* name, const u8* entry, u32 size)
{
    if (size < kEntryHeaderBytes)
    {
        Log::Get().Printf(kLogPhys, kLogError, "%s: collision shapes refused (no header)", name);
        return nullptr;
    }
    RsEntryHeader header{};
    for (u32 i = 0; i < 3; ++i)
        std::memcpy(&header.words[i], entry + i * 4, 4);
    Array<RsBufferBlock> blocks(MemoryTag::Container);
    s_collisionShapeManager.AllocateBuffers(0, header, size - kEntryHeaderBytes, blocks);
    const u64 needed = blocks.Count() == 2 ? u64(blocks[0].size) + blocks[1].size : ~u64(0);
    if (needed > size - kEntryHeaderBytes)
    {
        Log::Get().Printf(kLogPhys, kLogError, "%s: collision shapes refused (shorter than its header says)", name);
        s_collisionShapeManager.FreeBuffers(blocks);
        return nullptr;
    }
    const u8* data = entry + kEntryHeaderBytes;
    std::memcpy(blocks[0].data, data, blocks[0].size);
    if (blocks[1].size != 0)
        std::memcpy(blocks[1].data, data + blocks[0].size, blocks[1].size);
    File* files[2] = {MemFile::CreateView(blocks[0].data, blocks[0].size, name),
                      MemFile::CreateView(blocks[1].data, blocks[1].size, name)};
    t_loadingName = name;
    void* instance =
        s_collisionShapeManager.Construct(nullptr, &CollisionShapeType(), header, nullptr, files, 2, nullptr);
    t_loadingName = nullptr;
    delete files[0];
    delete files[1];
    if (instance == nullptr)
    {
        s_collisionShapeManager.FreeBuffers(blocks);
        return nullptr;
    }
    s_collisionShapeManager.KeepBuffers(blocks);
    return static_cast<BulletCollisionShape*>(instance);
}

void BulletCollisionShape::Release(BulletCollisionShape* root)
{
    s_collisionShapeManager.Destroy(&CollisionShapeType(), root);
}
