#include "terrain/TerrainMaterial.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "world/WorldAttributes.h"

#define QUILL_TERRAIN_MATERIAL_FIELD(Type, text, member)                                                               \
    AddWorldAttribute<Type>(list, text, QUILL_MEMBER_POSITION(TerrainMaterial, member))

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
class TerrainMaterialManager final : public RsObjectManager<TerrainMaterial>
{
public:
    TerrainMaterialManager() : RsObjectManager<TerrainMaterial>(MemoryTag::GameRsrc) {}
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override
    {
        (void)descriptor, (void)instance;
        return TerrainMaterial::kFootprint;
    }
};

TerrainMaterialManager s_terrainMaterialManager;

// An empty slot gets a new material (with its initial values) unless the stream holds null.
bool ReadTerrainMaterialResource(void** object, InputDataStream& stream)
{
    if (*object == nullptr)
    {
        if (stream.ReadNull())
            return !stream.HasErrors();
        void* block = Memory::AllocAligned(sizeof(TerrainMaterial), 16, MemoryTag::Object);
        if (block == nullptr)
            return false;
        *object = new (block) TerrainMaterial();
    }
    AttributeValue<TerrainMaterial>::Read(stream, *static_cast<TerrainMaterial*>(*object));
    return !stream.HasErrors();
}

void WriteTerrainMaterialResource(const void* object, OutputDataStream& stream)
{
    if (object == nullptr)
    {
        stream.WriteNull();
        return;
    }
    AttributeValue<TerrainMaterial>::Write(stream, *static_cast<const TerrainMaterial*>(object));
}
} // namespace

void TerrainMaterial::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::TerrainMaterial);
    descriptor.manager = &s_terrainMaterialManager;
    descriptor.instanceSize = u32(sizeof(TerrainMaterial));
    RsHandleWord::BindHandleTypes<TerrainMaterial>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &TerrainMaterial::GetAttributes, &WriteTerrainMaterialResource,
                                    &ReadTerrainMaterialResource);
}
