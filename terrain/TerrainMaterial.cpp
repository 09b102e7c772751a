/*
 * Makes the terrain material a reflected resource type. The attribute list gives its fields their
 * text names, and RegisterResourceType fills the built-in descriptor with a manager, a size and
 * the callbacks that read and write the text through that list.
 */
#include "terrain/TerrainMaterial.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "terrain/RecordResourceText.h"
#include "world/WorldAttributes.h"

#define QUILL_TERRAIN_MATERIAL_FIELD(Type, text, member)                                                               \
    AddWorldAttribute<Type>(list, text, QUILL_MEMBER_POSITION(TerrainMaterial, member))

// The member called unnamed has no entry, so it keeps its initial 0 when a material is read from
// text.
void TerrainMaterial::DeclareAttributes(AttributeArray& list)
{
    QUILL_TERRAIN_MATERIAL_FIELD(RsRef<Texture>, "DiffuseTexture", DiffuseTexture);
    QUILL_TERRAIN_MATERIAL_FIELD(RsRef<Texture>, "NormalTexture", NormalTexture);
    QUILL_TERRAIN_MATERIAL_FIELD(vec3, "DiffuseColor", DiffuseColor);
    QUILL_TERRAIN_MATERIAL_FIELD(float, "NormalScale", NormalScale);
    QUILL_TERRAIN_MATERIAL_FIELD(float, "NormalLODScale", NormalLODScale);
    QUILL_TERRAIN_MATERIAL_FIELD(PhysicalMaterialType, "PhysicsMaterial", PhysicsMaterial);
}
#undef QUILL_TERRAIN_MATERIAL_FIELD
QUILL_RECORD_DEFINE(TerrainMaterial, &TerrainMaterial::DeclareAttributes)

namespace
{
// The descriptor keeps this object's address, so it has static lifetime rather than living inside
// RegisterResourceType.
RecordResourceManager<TerrainMaterial> s_terrainMaterialManager;
} // namespace

void TerrainMaterial::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::TerrainMaterial);
    descriptor.manager = &s_terrainMaterialManager;
    descriptor.instanceSize = u32(sizeof(TerrainMaterial));
    RsHandleWord::BindHandleTypes<TerrainMaterial>(&descriptor);
    // The descriptor is filled in before it is handed over, so the registry receives it complete.
    Rs_DescriptorRegistry::Register(&descriptor, &TerrainMaterial::GetAttributes,
                                    &RecordResourceText<TerrainMaterial>::Write,
                                    &RecordResourceText<TerrainMaterial>::Read);
}
