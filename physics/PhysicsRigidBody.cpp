/*
 * Stores and loads a rigid body's shape and params as one bundle entry. Save reaches PackRigidBody
 * through the bundle manager and writes a 56-byte image with the shape slot at byte 8 and the
 * params at byte 16. Load reaches UnpackRigidBody, which checks size, params and shape, then
 * builds the record over that same image. The file name and byte order travel to the unpack
 * callback in two thread-local variables that hold values only during Load.
 */
#include "physics/PhysicsRigidBody.h"

#include "core/Log.h"
#include "physics/CollisionShape.h"
#include "physics/ShapeBundle.h"
#include "reflection/BinaryOutputStream.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsBundleManager.h"
#include "resources/RsHandleWord.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr u32 kEntrySize = u32(sizeof(PhysicsRigidBody));
constexpr u32 kShapeSlot = 8;
constexpr u32 kParamsAt = 16;
constexpr u32 kParamWords = 9;

// The file a load on this thread reads, and its byte order.
thread_local const char* t_rigidBodyName = nullptr;
thread_local bool t_rigidBodySwapped = false;

// Copies the params as raw bytes and, with `swap`, reverses the four bytes of each word in place.
// The reversal undoes itself, so packing and unpacking share this function: 1.0f stored as 3F 80
// 00 00 becomes 00 00 80 3F and back.
void PutParams(const RigidBodyParams& params, u8* at, bool swap)
{
    std::memcpy(at, &params, sizeof(params));
    for (u32 i = 0; swap && i < kParamWords; ++i)
    {
        u32 word = 0;
        std::memcpy(&word, at + i * 4, 4);
        word = __builtin_bswap32(word);
        std::memcpy(at + i * 4, &word, 4);
    }
}

PhysicsRigidBody* UnpackRigidBody(void* blob, const RsBundleArrays& arrays)
{
    u8* image = static_cast<u8*>(blob);
    const char* name = t_rigidBodyName != nullptr ? t_rigidBodyName : "PhysicsRigidBody";
    // The first array starts where the blob ends: an entry shorter than its record is refused before
    // it is read.
    const uptr blobSize = uptr(arrays.first - image);
    if (blobSize < kEntrySize)
    {
        Log::Get().Printf(kLogPhys, kLogError, "%s: rigid body refused (an entry of %u bytes)", name, u32(blobSize));
        return nullptr;
    }
    RigidBodyParams params;
    PutParams(*reinterpret_cast<const RigidBodyParams*>(image + kParamsAt), reinterpret_cast<u8*>(&params),
              t_rigidBodySwapped);
    if (!params.IsValid())
    {
        Log::Get().Printf(kLogPhys, kLogError, "%s: rigid body refused (its params are not finite or negative)",
                          name);
        return nullptr;
    }
    u32 index = 0;
    std::memcpy(&index, image + kShapeSlot, 4);
    ShapeBundleReader reader(arrays.first, arrays.firstSize, arrays.second, arrays.secondSize, name);
    btCollisionShape* shape = nullptr;
    if (!ShapeBundle::ReadShapePointer(reinterpret_cast<const u8*>(&index), shape, reader))
    {
        Log::Get().Printf(kLogPhys, kLogError, "%s: rigid body refused (its shape is damaged)", name);
        return nullptr;
    }
    // The constructor resets the fields of the very bytes the entry was read from, so the params
    // and the shape index had to be copied out before this point.
    auto* body = new (blob) PhysicsRigidBody();
    body->m_pBtShape = shape;
    body->m_params = params;
    return body;
}

bool PackRigidBody(const PhysicsRigidBody& body, BinaryOutputStream& first, BinaryOutputStream& second,
                   Array<u8>& blob, u32& alignment)
{
    // The same test as in loading, so a stored entry does not fail its params check when it is
    // read back.
    if (!body.m_params.IsValid())
    {
        Log::Get().Printf(kLogPhys, kLogError, "rigid body not stored: its params are not finite or negative");
        return false;
    }
    // Zeroed, so the header pointer and the reserved word are stored as zeros and not as stray
    // stack bytes.
    u8 image[kEntrySize] = {};
    ShapeBundleWriter writer{first, second};
    if (!ShapeBundle::WriteShapePointer(body.m_pBtShape, image + kShapeSlot, writer))
        return false;
    PutParams(body.m_params, image + kParamsAt, second.GetSwap());
    blob.AppendRange(image, kEntrySize);
    alignment = 8;
    return true;
}

RsBundleManager<PhysicsRigidBody> s_rigidBodyManager(MemoryTag::PhysicsData, &UnpackRigidBody, &PackRigidBody);

RsTypeDescriptor& RigidBodyType()
{
    // The manager is attached on each call, so whichever caller comes first gets a descriptor that
    // already has it.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::PhysicsRigidBody);
    descriptor.manager = &s_rigidBodyManager;
    return descriptor;
}
} // namespace

bool RigidBodyParams::IsValid() const
{
    // Walks the struct as nine floats from its first field. This relies on the field order: words
    // 0 to 5 are mass, friction, restitution and inertia, words 6 to 8 the centre of mass.
    const float* words = &fMass;
    // This loop also catches NaN, which the sign test below would let through because NaN < 0 is
    // false.
    for (u32 i = 0; i < kParamWords; ++i)
        if (!std::isfinite(words[i]))
            return false;
    // The centre of mass may lie anywhere; the rest are amounts.
    for (u32 i = 0; i < 6; ++i)
        if (words[i] < 0.0f)
            return false;
    return true;
}

PhysicsRigidBody::~PhysicsRigidBody()
{
    // Only entries built in memory come here; a loaded one goes with its block.
    if (m_pBtShape != nullptr)
        CollisionShape::DeleteChildShapes(m_pBtShape);
}

RsTypeDescriptor* PhysicsRigidBody::GetDescriptor()
{
    return &RigidBodyType();
}

RsManager* PhysicsRigidBody::GetManager()
{
    return &s_rigidBodyManager;
}

void PhysicsRigidBody::RegisterType()
{
    RsTypeDescriptor& descriptor = RigidBodyType();
    RsHandleWord::BindHandleTypes<PhysicsRigidBody>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}

bool PhysicsRigidBody::Save(const PhysicsRigidBody& body, Array<u8>& entry)
{
    return s_rigidBodyManager.SaveEntry(&RigidBodyType(), &body, entry);
}

PhysicsRigidBody* PhysicsRigidBody::Load(const char* name, const u8* entry, u32 size, bool swapped)
{
    t_rigidBodyName = name;
    t_rigidBodySwapped = swapped;
    void* instance = s_rigidBodyManager.LoadEntry(&RigidBodyType(), name, entry, size);
    // Cleared again, so an unpack on this thread that does not come from Load uses the default
    // name and no swapping.
    t_rigidBodyName = nullptr;
    t_rigidBodySwapped = false;
    return static_cast<PhysicsRigidBody*>(instance);
}

void PhysicsRigidBody::Release(PhysicsRigidBody* body)
{
    s_rigidBodyManager.Destroy(&RigidBodyType(), body);
}
