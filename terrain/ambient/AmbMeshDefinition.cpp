/*
 * Describes the plant definition to the reflection system and registers it as a resource type.
 * DeclareAttributes lists the members by name and position; RegisterResourceType fills the builtin
 * descriptor and hands it to the registry with that list and the text callbacks. The mesh slots
 * appear twice, as read-only accessors and as stored fields.
 */
#include "terrain/ambient/AmbMeshDefinition.h"

#include "reflection/CoreAttributeValues.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "terrain/RecordResourceText.h"
#include "terrain/TerrainAttributes.h"

#define QUILL_AMB_POSITION(member) QUILL_MEMBER_POSITION(AmbMeshDefinition, member)

void AmbMeshDefinition::DeclareAttributes(AttributeArray& list)
{
    using MeshAccessor = AccessorAttribute<RsRef<Mesh>, AmbMeshDefinition>;
    // The null stands where a setter would be, so these three names can show a slot but not change
    // it.
    list.Add(new MeshAccessor("Mesh", false, &AmbMeshDefinition::GetMesh0, nullptr));
    list.Add(new MeshAccessor("Mesh1", false, &AmbMeshDefinition::GetMesh1, nullptr));
    list.Add(new MeshAccessor("Mesh2", false, &AmbMeshDefinition::GetMesh2, nullptr));
    const char* const slotNames[3] = {"_NonMagicalMesh", "_NonMagicalMesh1", "_NonMagicalMesh2"};
    // Steps of 4 bytes walk the slots, so slot 2 lies 8 bytes after slot 0. This needs RsRef<Mesh>
    // to stay 4 bytes in size; with a larger one the positions would fall inside the slots.
    for (u32 i = 0; i < 3; ++i)
        AddWorldAttribute<RsRef<Mesh>>(list, slotNames[i], QUILL_AMB_POSITION(NonMagicalMesh) + 4 * i)->ClearFlags(0x2);
    AddTerrainArray<u8>(list, "MeshFreq", QUILL_AMB_POSITION(MeshFreq), 4);
    AddWorldAttribute<float>(list, "DensityMax", QUILL_AMB_POSITION(DensityMax))
        ->SetDescription("Maximal density for this plant in plants per square meter");
    AddWorldAttribute<float>(list, "ScaleMin", QUILL_AMB_POSITION(ScaleMin));
    AddWorldAttribute<float>(list, "ScaleMax", QUILL_AMB_POSITION(ScaleMax));
    AddWorldAttribute<float>(list, "FadeDistance", QUILL_AMB_POSITION(FadeDistance));
    AddWorldAttribute<float>(list, "FadeRange", QUILL_AMB_POSITION(FadeRange));
    const char* const frequencyNames[4] = {"TextureFreq0", "TextureFreq1", "TextureFreq2", "TextureFreq3"};
    // The names must follow the order of the array in memory: TextureFreq2 belongs to the float 8
    // bytes in.
    for (u32 i = 0; i < 4; ++i)
        AddWorldAttribute<float>(list, frequencyNames[i], QUILL_AMB_POSITION(TextureFreq) + 4 * i);
    const char* const heightNames[4] = {"HeightScale0", "HeightScale1", "HeightScale2", "HeightScale3"};
    for (u32 i = 0; i < 4; ++i)
        AddWorldAttribute<float>(list, heightNames[i], QUILL_AMB_POSITION(HeightScale) + 4 * i);
    AddTerrainArray<float>(list, "MeshTerrainInfluence", QUILL_AMB_POSITION(MeshTerrainInfluence), 3);
    AddTerrainArray<float>(list, "MeshAOInfluence", QUILL_AMB_POSITION(MeshAOInfluence), 3);
    AddTerrainArray<bool>(list, "HasWindResponse", QUILL_AMB_POSITION(HasWindResponse), 3, true)->ClearFlags(0x2);
}
#undef QUILL_AMB_POSITION
QUILL_RECORD_DEFINE(AmbMeshDefinition, &AmbMeshDefinition::DeclareAttributes)

namespace
{
// The descriptor keeps this object's address, so it needs static lifetime.
RecordResourceManager<AmbMeshDefinition> s_definitionManager;
} // namespace

void AmbMeshDefinition::RegisterResourceType()
{
    // Bound by reference, so the fields set below land in the shared descriptor and not in a copy.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::AmbMeshDefinition);
    descriptor.manager = &s_definitionManager;
    descriptor.instanceSize = u32(sizeof(AmbMeshDefinition));
    RsHandleWord::BindHandleTypes<AmbMeshDefinition>(&descriptor);
    // Comes last, so that the registry receives a descriptor whose manager and instance size are
    // already set.
    Rs_DescriptorRegistry::Register(&descriptor, &AmbMeshDefinition::GetAttributes,
                                    &RecordResourceText<AmbMeshDefinition>::Write,
                                    &RecordResourceText<AmbMeshDefinition>::Read);
}
