/*
 * Makes the material-to-cue table a loadable resource and looks cues up in it.
 * RegisterResourceType supplies the descriptor's manager and text reader and writer, Get uses that
 * same descriptor to turn a handle into a table, and ForMaterial picks the cue.
 */
#include "audio/SoundCueTable.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

void SoundCueTable::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<SoundCue>("DefaultCue", false, QUILL_MEMBER_POSITION(SoundCueTable, DefaultCue)));
    // Keyed by the material's enumeration name; a name past the last material stores nothing.
    list.Add(new ArrayAttribute<SoundCue>("MaterialMap", false, QUILL_MEMBER_POSITION(SoundCueTable, MaterialMap),
                                          kPMT_Num, &typeid(PhysicalMaterialType)));
}
QUILL_RTTI_DEFINE(SoundCueTable, RTTIObject, MemoryTag::Sound, RTTICreate<SoundCueTable>,
                  &SoundCueTable::DeclareAttributes, nullptr)

namespace
{
RsObjectManager<SoundCueTable> s_cueTableManager(MemoryTag::Sound);
} // namespace

const SoundCueTable* SoundCueTable::Get(const RsRef<SoundCueTable>& handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || rows == nullptr)
        return nullptr;
    // The cast checks nothing at run time; requesting with the table's own type descriptor is what
    // ties the row to this class.
    return static_cast<const SoundCueTable*>(
        rows->Request(handle.GetRow(), &Rs_BuiltinType(RsBuiltinType::SoundCueTable), 1000, false, false, false));
}

const SoundCue& SoundCueTable::ForMaterial(u32 material) const
{
    // The range test must come first: for material == kPMT_Num the || stops there, and the array
    // is not read past its end.
    if (material >= kPMT_Num || MaterialMap[material].GetName().IsEmpty())
        return DefaultCue;
    return MaterialMap[material];
}

void SoundCueTable::RegisterResourceType()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    // MaterialMap is keyed by PhysicalMaterialType names, so the enumeration is registered before
    // the type's text reader and writer.
    Physics::RegisterMaterialEnums();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::SoundCueTable);
    descriptor.manager = &s_cueTableManager;
    RsHandleWord::BindHandleTypes<SoundCueTable>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &SoundCueTable::GetAttributes, &RsWriteObject<SoundCueTable>,
                                    &RsReadObject<SoundCueTable>);
}
