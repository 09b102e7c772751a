/*
 * Connects SimulationData to reflection and to the resource system. The attribute list ties each
 * text name to a member's position, and RegisterResourceType fills the built-in type descriptor
 * and registers it with the record's read and write functions. The destructor releases the set-ups
 * that the record owns.
 */
#include "anim/verlet/SimulationData.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

QUILL_RECORD_DEFINE(SimulationData, &SimulationData::DeclareAttributes)

namespace
{
// Static, because the type descriptor keeps its address after registration returns.
RsObjectManager<SimulationData> s_simulationDataManager(MemoryTag::PhysicsRuntime);

template <class T>
Attribute* AddDataAttribute(AttributeArray& list, const char* name, u32 position)
{
    // The attribute holds a position within the object, not an address, so one list serves every
    // instance.
    Attribute* attribute = new ReferenceAttribute<T>(name, false, position);
    list.Add(attribute);
    return attribute;
}
} // namespace

SimulationData::~SimulationData()
{
    // The array holds plain pointers, so each set-up has to be deleted before the array's own
    // storage is freed.
    for (CoCustomSimulation::Setup* setup : Setups)
        delete setup;
    Setups.Free();
    RagdollExcluded.Free();
}

void SimulationData::DeclareAttributes(AttributeArray& list)
{
    AddDataAttribute<Array<CoCustomSimulation::Setup*>>(list, "Setups", QUILL_MEMBER_POSITION(SimulationData, Setups));
    AddDataAttribute<bool>(list, "Debug", QUILL_MEMBER_POSITION(SimulationData, Debug));
    AddDataAttribute<bool>(list, "RagdollCollision", QUILL_MEMBER_POSITION(SimulationData, RagdollCollision));
    AddDataAttribute<Array<Name>>(list, "RagdollExcluded", QUILL_MEMBER_POSITION(SimulationData, RagdollExcluded));
    AddDataAttribute<AnimationPriority>(list, "AnimPriority", QUILL_MEMBER_POSITION(SimulationData, AnimPriority));
}

void SimulationData::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::SimulationData);
    descriptor.manager = &s_simulationDataManager;
    descriptor.instanceSize = u32(sizeof(SimulationData));
    RsHandleWord::BindHandleTypes<SimulationData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &SimulationData::GetAttributes, &RsWriteRecord<SimulationData>,
                                    &RsReadRecord<SimulationData>);
}
