/*
 * Makes PhysicsMaterial a reflected resource type: it declares the fields, reads and writes the
 * text form, and fills the built-in type descriptor. RegisterResourceType ties these together,
 * handing the resource system the manager, the instance size and the two text functions.
 */
#include "physics/PhysicsMaterial.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <new>

void PhysicsMaterial::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Color>("DebugColor", false, QUILL_MEMBER_POSITION(PhysicsMaterial, DebugColor)));
    list.Add(new ReferenceAttribute<float>("Density", false, QUILL_MEMBER_POSITION(PhysicsMaterial, Density)));
    list.Add(new ReferenceAttribute<float>("Friction", false, QUILL_MEMBER_POSITION(PhysicsMaterial, Friction)));
    list.Add(new ReferenceAttribute<float>("Restitution", false, QUILL_MEMBER_POSITION(PhysicsMaterial, Restitution)));
    list.Add(new ReferenceAttribute<PhysicalMaterialType>("MaterialType", false,
                                                          QUILL_MEMBER_POSITION(PhysicsMaterial, MaterialType)));
}
QUILL_RECORD_DEFINE(PhysicsMaterial, &PhysicsMaterial::DeclareAttributes)

namespace
{
// The descriptor keeps this object's address, so it has to live as long as the descriptor is in
// use.
RsObjectManager<PhysicsMaterial> s_physicsMaterialManager(MemoryTag::GameRsrc);

// Into a slot that holds a material the block overwrites its fields; an empty slot stays empty
// for the null value and otherwise gets a new material (tag "Object") with the fields read over
// its initial values.
bool ReadPhysicsMaterialText(void** object, InputDataStream& stream)
{
    if (*object == nullptr)
    {
        // A null value is a successful read that leaves the slot empty, so the caller cannot take
        // true to mean that there is a material.
        if (stream.ReadNull())
            return !stream.HasErrors();
        void* block = Memory::AllocAligned(sizeof(PhysicsMaterial), 16, MemoryTag::Object);
        if (block == nullptr)
            return false;
        *object = new (block) PhysicsMaterial();
    }
    AttributeValue<PhysicsMaterial>::Read(stream, *static_cast<PhysicsMaterial*>(*object));
    // Errors are known only from the stream. After a failed read the material stays in the slot,
    // perhaps with some fields already overwritten, and a newly made one is left for the caller to
    // dispose of.
    return !stream.HasErrors();
}

void WritePhysicsMaterialText(const void* object, OutputDataStream& stream)
{
    // Writes the same null value that the reader accepts for an empty slot, so an absent material
    // survives a round trip.
    if (object == nullptr)
        stream.WriteNull();
    else
        AttributeValue<PhysicsMaterial>::Write(stream, *static_cast<const PhysicsMaterial*>(object));
}
} // namespace

void PhysicsMaterial::RegisterResourceType()
{
    // This is a reference to the shared descriptor, changed in place. Manager and size are set
    // before Register, so the registry receives it already filled.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::PhysicsMaterial);
    descriptor.manager = &s_physicsMaterialManager;
    descriptor.instanceSize = u32(sizeof(PhysicsMaterial));
    RsHandleWord::BindHandleTypes<PhysicsMaterial>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &PhysicsMaterial::GetAttributes, &WritePhysicsMaterialText,
                                    &ReadPhysicsMaterialText);
}
