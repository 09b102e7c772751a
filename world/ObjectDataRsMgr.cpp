/*
 * Connects object data to the resource system. Names met while reading a stream are turned into
 * handle words of the built-in type that matches their kind, and the built-in ObjectData
 * descriptor is given the manager kept here before it goes to the registry.
 */
#include "world/ObjectDataRsMgr.h"

#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/RsHandleWord.h"
#include "world/BinaryRsManager.h"
#include "world/ObjectData.h"

namespace
{
u32 ResolveObjectDataName(ObjectDataRef kind, const char* name)
{
    RsBuiltinType type = RsBuiltinType::MeshSet;
    switch (kind)
    {
    case ObjectDataRef::MeshSet:
        type = RsBuiltinType::MeshSet;
        break;
    case ObjectDataRef::Effect:
        type = RsBuiltinType::Effect;
        break;
    case ObjectDataRef::Texture:
        type = RsBuiltinType::Texture;
        break;
    case ObjectDataRef::NavMeshData:
        type = RsBuiltinType::NavMeshData;
        break;
    case ObjectDataRef::CollisionShape:
        type = RsBuiltinType::CollisionShape;
        break;
    case ObjectDataRef::BatchedMeshes:
        type = RsBuiltinType::Blob; // read whole, then by the batched set's own reader
        break;
    }
    return RsHandleWord::FromName(name, &Rs_BuiltinType(type));
}

BinaryRsManager<ObjectData> s_objectDataManager;
} // namespace

void ObjectDataRsMgr::RegisterResourceType()
{
    // The resolver goes in before the type is registered, because ObjectData reads every name as
    // no resource while it has none.
    ObjectData::SetResolver(&ResolveObjectDataName);
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::ObjectData);
    descriptor.manager = &s_objectDataManager;
    RsHandleWord::BindHandleTypes<ObjectData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}
