/*
 * Fills in the descriptor of the built-in material type, binds the handle types to it and
 * registers it with its attributes and its record reader and writer.
 */
#include "render/MaterialResource.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/records/Material.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

namespace
{
RsObjectManager<Material> s_materialManager(MemoryTag::Material);
} // namespace

void MaterialResource::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::Material);
    // The manager and size are in place before Register is handed the descriptor.
    descriptor.manager = &s_materialManager;
    descriptor.instanceSize = u32(sizeof(Material));
    RsHandleWord::BindHandleTypes<Material>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &Material::GetAttributes, &RsWriteRecord<Material>,
                                    &RsReadRecord<Material>);
}
