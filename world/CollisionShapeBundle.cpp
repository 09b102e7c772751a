/*
 * Stores, loads and places bundles of static collision shapes. Saving ends in PackBundleRoot,
 * which fills a 32-byte root image and writes the chunk array and shapes to two streams; loading
 * ends in UnpackBundleRoot, which reads those streams in the same order and builds the bundle
 * inside the loaded block. Pointers are stored as indexes, so writer and reader must meet arrays
 * and shapes in the same sequence. Placement creates Bullet objects that borrow the bundle's
 * shapes.
 */
#include "world/CollisionShapeBundle.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "core/VarInt.h"
#include "physics/CollisionShape.h"
#include "physics/HeightfieldShape.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "physics/ShapeBundle.h"
#include "reflection/BinaryOutputStream.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsBundleManager.h"
#include "resources/RsHandleWord.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr u32 kChunkSize = u32(sizeof(CollisionShapeBundle::Chunk));
// Byte offsets in the stored root and chunk, equal to the member offsets in the live structs:
// loaded records are used in place, so a moved member needs its slot moved too.
constexpr u32 kChunksSlot = 8;
constexpr u32 kTerrainSlot = 16;
constexpr u32 kCountSlot = 24;
constexpr u32 kChunkShapeSlot = 80;

// The file a load on this thread reads, for the log line of a refusal.
thread_local const char* t_bundleLoadingName = nullptr;

u32 SwapIf(u32 value, bool swap)
{
    return swap ? __builtin_bswap32(value) : value;
}

// Copies instead of storing through a u32 pointer, so the destination needs no alignment. With
// swap, 96 (0x00000060) is stored as 0x60000000.
void PutWord(u8* at, u32 value, bool swap)
{
    value = SwapIf(value, swap);
    std::memcpy(at, &value, 4);
}

// A chunk's stored image: the transform as 16 words (basis rows, then the origin), the four value
// words and the shape slot, each word in the target's order.
void ImageOfChunk(const CollisionShapeBundle::Chunk& chunk, u8* image, bool swap)
{
    std::memset(image, 0, kChunkSize);
    float words[16];
    for (int row = 0; row < 3; ++row)
    {
        const btVector3& basis = chunk.transform.getBasis()[row];
        // The fourth word is written as 0 instead of being read from the vector, so equal
        // transforms give equal bytes.
        for (int i = 0; i < 4; ++i)
            words[row * 4 + i] = i < 3 ? basis[i] : 0.0f;
    }
    for (int i = 0; i < 4; ++i)
        words[12 + i] = i < 3 ? chunk.transform.getOrigin()[i] : 0.0f;
    for (int i = 0; i < 16; ++i)
    {
        u32 bits = 0;
        std::memcpy(&bits, &words[i], 4);
        PutWord(image + i * 4, bits, swap);
    }
    PutWord(image + 64, u32(chunk.objectId), swap);
    u32 bits = 0;
    std::memcpy(&bits, &chunk.friction, 4);
    PutWord(image + 68, bits, swap);
    std::memcpy(&bits, &chunk.restitution, 4);
    PutWord(image + 72, bits, swap);
    PutWord(image + 76, chunk.collisionLayer, swap);
}

bool PackChunks(const CollisionShapeBundle& bundle, u8* rootImage, ShapeBundleWriter& writer)
{
    const bool swap = writer.secondary.GetSwap();
    const u32 length = bundle.chunkCount * kChunkSize;
    u32 index = 0;
    // True when the array has not been stored yet, so its data must follow; otherwise the index
    // alone refers to it. An empty bundle skips the call, keeps index 0 and writes no array.
    const bool fresh = bundle.chunkCount != 0 && BundlePointers::ToIndex(index, bundle.chunks, length, swap);
    std::memcpy(rootImage + kChunksSlot, &index, 4);
    if (!fresh)
        return true;
    VarInt::Write(writer.secondary.GetBytes(), length);
    writer.main.Align(16);
    writer.main.WriteUInt32(bundle.chunkCount);
    writer.main.Align(16);
    // An offset, not a pointer: writing shapes can append to the same array and move its storage,
    // so the copy below asks for Data() again.
    const u32 start = writer.main.GetBytes().Count();
    writer.main.GetBytes().AddZeroed(length);
    // Each chunk's shape is written after the array, so the image is placed once its slot is known.
    for (u32 i = 0; i < bundle.chunkCount; ++i)
    {
        u8 image[kChunkSize];
        ImageOfChunk(bundle.chunks[i], image, swap);
        if (!ShapeBundle::WriteShapePointer(bundle.chunks[i].collisionShape, image + kChunkShapeSlot, writer))
            return false;
        std::memcpy(writer.main.GetBytes().Data() + start + i * kChunkSize, image, kChunkSize);
    }
    return true;
}

bool PackBundleRoot(const CollisionShapeBundle& bundle, BinaryOutputStream& first, BinaryOutputStream& second,
                    Array<u8>& blob, u32& alignment)
{
    u8 image[32] = {};
    ShapeBundleWriter writer{first, second};
    // The chunks go before the terrain shape, as UnpackBundleRoot reads them.
    if (!PackChunks(bundle, image, writer) ||
        !ShapeBundle::WriteShapePointer(bundle.terrainShape, image + kTerrainSlot, writer))
        return false;
    PutWord(image + kCountSlot, bundle.chunkCount, second.GetSwap());
    blob.AppendRange(image, 32);
    alignment = 8;
    return true;
}

bool ChunkValuesFinite(const u8* record)
{
    // Covers words 0 to 15 (transform), 17 (friction) and 18 (restitution). Word 16 must be
    // skipped: an object id of -1 has the bits of a NaN and would be refused. Word 19, the
    // collision layer, is past the range.
    for (u32 i = 0; i < 19; ++i)
    {
        if (i == 16)
            continue; // the object id is an integer
        float value = 0.0f;
        std::memcpy(&value, record + i * 4, 4);
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

// Reads the chunk array into place in the loaded block and resolves each chunk's shape.
bool UnpackChunks(u32 slotIndex, u32 count, CollisionShapeBundle::Chunk*& chunks, ShapeBundleReader& reader)
{
    chunks = nullptr;
    void* handle = reinterpret_cast<void*>(uptr(slotIndex));
    switch (BundlePointers::ToPointer(&handle))
    {
    // A null array is valid only with a count of 0, and an index that resolves to an already
    // registered array is refused.
    case BundlePointers::Lookup::Resolved:
        return handle == nullptr && count == 0;
    case BundlePointers::Lookup::Invalid:
        return false;
    case BundlePointers::Lookup::ReadNext:
        break;
    }
    u32 length = 0;
    // The product is taken in 64 bits: in 32 bits, 44739243 chunks of 96 bytes would wrap to a
    // length of 32 and pass for a tiny array.
    if (!VarInt::Read(reader.secondary, reader.secondaryEnd, length) || u64(count) * kChunkSize != length)
        return false;
    // The count word sits at the next multiple of 16, the records at the one after it.
    const u64 offset = u64(reader.main - reader.mainStart);
    // Mirrors the writer's two Align(16) calls, measured from the stream's start: at offset 20 the
    // count is at 32 and the records begin at 48.
    const u64 countAt = (offset + 15) / 16 * 16;
    const u64 recordsAt = countAt + 16;
    const u64 available = u64(reader.mainEnd - reader.mainStart);
    if (recordsAt > available || available - recordsAt < length)
        return false;
    u32 storedCount = 0;
    std::memcpy(&storedCount, reader.mainStart + countAt, 4);
    if (storedCount != count)
        return false;
    u8* records = reader.mainStart + recordsAt;
    // The shapes' data follows the whole array, so the cursor passes it before any shape is read.
    reader.main = records + length;
    // The array is registered ahead of its shapes because PackChunks asked for its index first;
    // another order would shift the shapes' indexes.
    if (!BundlePointers::Register(records, &handle, length, nullptr))
        return false;
    for (u32 i = 0; i < count; ++i)
    {
        u8* record = records + u64(i) * kChunkSize;
        btCollisionShape* shape = nullptr;
        if (!ChunkValuesFinite(record) || !ShapeBundle::ReadShapePointer(record + kChunkShapeSlot, shape, reader))
            return false;
        std::memset(record + kChunkShapeSlot, 0, 16);
        std::memcpy(record + kChunkShapeSlot, &shape, sizeof(shape));
        // The basis rows and the origin carry a fourth word that the transform ignores.
        for (u32 w = 3; w < 16; w += 4)
            std::memset(record + w * 4, 0, 4);
    }
    chunks = reinterpret_cast<CollisionShapeBundle::Chunk*>(records);
    return true;
}

CollisionShapeBundle* UnpackBundleRoot(void* blob, const RsBundleArrays& arrays)
{
    const u8* image = static_cast<const u8*>(blob);
    const char* name = t_bundleLoadingName != nullptr ? t_bundleLoadingName : "CollisionShape";
    // The first array starts where the blob ends: a blob too short for the root's slots, or for
    // the bundle built in its place, is refused before either is touched.
    const uptr blobSize = uptr(arrays.first - image);
    if (blobSize < kCountSlot + 4 || blobSize < sizeof(CollisionShapeBundle))
    {
        Log::Get().Printf(kLogPhys, kLogError, "%s: collision bundle refused (a root of %u bytes)", name,
                          u32(blobSize));
        return nullptr;
    }
    // The slots are copied out and the streams read before the bundle is built, because it is
    // constructed over this same image.
    u32 chunksIndex = 0;
    u32 count = 0;
    std::memcpy(&chunksIndex, image + kChunksSlot, 4);
    std::memcpy(&count, image + kCountSlot, 4);
    ShapeBundleReader reader(arrays.first, arrays.firstSize, arrays.second, arrays.secondSize, name);
    CollisionShapeBundle::Chunk* chunks = nullptr;
    btCollisionShape* terrain = nullptr;
    if (!UnpackChunks(chunksIndex, count, chunks, reader) ||
        !ShapeBundle::ReadShapePointer(image + kTerrainSlot, terrain, reader))
    {
        Log::Get().Printf(kLogPhys, kLogError, "%s: collision bundle damaged", name);
        return nullptr;
    }
    auto* bundle = new (blob) CollisionShapeBundle();
    bundle->chunks = chunks;
    bundle->terrainShape = terrain;
    bundle->chunkCount = count;
    return bundle;
}

RsBundleManager<CollisionShapeBundle> s_bundleManager(MemoryTag::PhysicsData, &UnpackBundleRoot, &PackBundleRoot);

RsTypeDescriptor& BundleType()
{
    // Set once: the input/output threads read the manager while the main thread asks again.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::CollisionShape);
    if (descriptor.manager != &s_bundleManager)
        descriptor.manager = &s_bundleManager;
    return descriptor;
}

void CollectShape(btCollisionShape* shape, uptr list)
{
    reinterpret_cast<Array<btCollisionShape*>*>(list)->Add(shape);
}

// Stored height fields carry no samples: the stitched ones read those as 0, a stock one would
// read through null. Sets the flag for such a shape.
void FindFieldWithoutSamples(btCollisionShape* shape, uptr found)
{
    // The type is tested before the static_cast, which is valid only for terrain shapes. The flag
    // is set but not cleared here, so one such field among the visited shapes is enough.
    if (shape->getShapeType() == TERRAIN_SHAPE_PROXYTYPE &&
        dynamic_cast<btStitchedHeightfieldShape*>(shape) == nullptr &&
        static_cast<btHeightfieldTerrainShape*>(shape)->getHeightfieldRawData() == nullptr)
        *reinterpret_cast<bool*>(found) = true;
}
} // namespace

CollisionShapeBundle::~CollisionShapeBundle()
{
    // Only bundles built in memory come here; a loaded one goes with its block.
    Array<btCollisionShape*> shapes(MemoryTag::Container);
    // The shapes are gathered first and deleted afterwards, since walking a compound needs its
    // children alive.
    for (u32 i = 0; chunks != nullptr && i < chunkCount; ++i)
        CollisionShape::VisitShapes(chunks[i].collisionShape, &CollectShape, nullptr, uptr(&shapes));
    CollisionShape::VisitShapes(terrainShape, &CollectShape, nullptr, uptr(&shapes));
    // Chunks may share a shape, which must be deleted once. Sorting puts equal pointers side by
    // side: A, B, A becomes A, A, B, and the second A is skipped below.
    std::sort(shapes.begin(), shapes.end());
    btCollisionShape* previous = nullptr;
    for (btCollisionShape* shape : shapes)
    {
        if (shape != previous)
            CollisionShape::DeleteShape(shape);
        previous = shape;
    }
    if (chunks != nullptr)
    {
        // AllocateChunks built these in raw memory, so their destructors are run by hand before
        // the block is freed.
        for (u32 i = 0; i < chunkCount; ++i)
            chunks[i].~Chunk();
        Memory::Free(chunks);
    }
}

// On failure the bundle keeps its former array and count. A count of 0 gives a null array and
// succeeds. A former array is replaced, not freed, so call this on a bundle that has none.
bool CollisionShapeBundle::AllocateChunks(u32 count)
{
    void* memory = count != 0 ? Memory::AllocAligned(size_t(count) * kChunkSize, 16, MemoryTag::PhysicsData) : nullptr;
    if (count != 0 && memory == nullptr)
        return false;
    chunks = static_cast<Chunk*>(memory);
    for (u32 i = 0; i < count; ++i)
    {
        new (&chunks[i]) Chunk();
        chunks[i].transform.setIdentity();
    }
    chunkCount = count;
    return true;
}

u32 CollisionShapeBundle::CreateStaticCollision(PhysicsWorld* world, const btTransform& place,
                                                Array<btCollisionObject*>& out) const
{
    u32 added = 0;
    for (u32 i = 0; i < chunkCount; ++i)
    {
        const Chunk& chunk = chunks[i];
        // Every stored chunk is expected to carry a shape; one without has nothing to collide with.
        if (chunk.collisionShape == nullptr)
            continue;
        bool fieldWithoutSamples = false;
        CollisionShape::VisitShapes(chunk.collisionShape, &FindFieldWithoutSamples, nullptr,
                                    uptr(&fieldWithoutSamples));
        if (fieldWithoutSamples)
        {
            Log::Get().Printf(kLogPhys, kLogError, "collision chunk %d: a height field without samples is not placed",
                              chunk.objectId);
            continue;
        }
        auto* object = new btCollisionObject();
        object->setCollisionShape(chunk.collisionShape);
        // The chunk's own transform applies first, then the place: without rotation, a chunk at
        // (1, 2, 0) in a place at (10, 0, 0) ends at (11, 2, 0).
        object->setWorldTransform(place * chunk.transform);
        object->setFriction(chunk.friction);
        object->setRestitution(chunk.restitution);
        object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
        Physics::AddExtraFlags(object, PhysicsFlags::kAllowOutsideBroadphase);
        object->forceActivationState(DISABLE_SIMULATION);
        Physics::SetObjectId(object, chunk.objectId);
        out.Add(object);
        // The object is fully set up before the world receives it. Without a world it is still
        // created, listed and counted.
        if (world != nullptr)
            world->AddCollisionObject(object, chunk.collisionLayer);
        ++added;
    }
    return added;
}

// Expects the world the objects were added to. Each object leaves it before being deleted, so the
// world is not left with a dangling pointer; the shapes stay with the bundle.
void CollisionShapeBundle::DestroyStaticCollision(PhysicsWorld* world, Array<btCollisionObject*>& objects)
{
    for (btCollisionObject* object : objects)
    {
        if (world != nullptr)
            world->RemoveCollisionObject(object);
        delete object;
    }
    objects.Free();
}

RsTypeDescriptor* CollisionShapeBundle::GetDescriptor()
{
    return &BundleType();
}

RsManager* CollisionShapeBundle::GetManager()
{
    return &s_bundleManager;
}

void CollisionShapeBundle::RegisterType()
{
    RsTypeDescriptor& descriptor = BundleType();
    RsHandleWord::BindHandleTypes<CollisionShapeBundle>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}

bool CollisionShapeBundle::Save(const CollisionShapeBundle& bundle, Array<u8>& entry)
{
    return s_bundleManager.SaveEntry(&BundleType(), &bundle, entry);
}

CollisionShapeBundle* CollisionShapeBundle::Load(const char* name, const u8* entry, u32 size)
{
    // UnpackBundleRoot has no name parameter, so the name travels through this thread's variable.
    // It is cleared after the load because the pointer is the caller's; while it is null, the log
    // lines say "CollisionShape" instead.
    t_bundleLoadingName = name;
    void* instance = s_bundleManager.LoadEntry(&BundleType(), name, entry, size);
    t_bundleLoadingName = nullptr;
    return static_cast<CollisionShapeBundle*>(instance);
}

void CollisionShapeBundle::Release(CollisionShapeBundle* bundle)
{
    s_bundleManager.Destroy(&BundleType(), bundle);
}
