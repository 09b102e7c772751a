/*
 * Looks up the effect for a physical material and makes the two material tables known to the
 * reflection and resource systems. RegisterTypes fills the built-in descriptors, and Get later
 * hands the EffectTable one to the instance manager, so registration has to come before the first
 * request. A caller turns a handle into a table with Get, tests it for null, then asks ForMaterial
 * for the entry. Water tables hold whole objects per material instead of handles, which is why
 * they need their own AttributeValue specialisation.
 */
#include "effects/EffectTables.h"

#include "effects/Effect.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

// Water effect data held in place in its table: written as a typed object, read into the slot.
template <>
struct AttributeValue<WaterEffectData>
{
    static constexpr u32 kFlags = kAttrNested;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const WaterEffectData& value) { DataStream::WriteObject(stream, value); }
    static void Read(InputDataStream& stream, WaterEffectData& value)
    {
        // The slot already points at the element inside the table, so the stream is given existing
        // storage and the result needs no keeping.
        RTTIObject* slot = &value;
        (void)RTTIObject::CreateFromStream(stream, slot, WaterEffectData::StaticType());
    }
    // Reports even identical data as different, in keeping with kNeverDefault: no comparison can
    // lead to an entry being treated as unchanged.
    static bool Equal(const WaterEffectData&, const WaterEffectData&) { return false; }
    static bool Compile(CompiledWords& words, CompiledBytes&, InputDataStream& stream)
    {
        return AttributeValueDetail::CompileNested(words, stream, &typeid(WaterEffectData),
                                                   WaterEffectData::StaticType());
    }
    static void Apply(CompiledCursor& cursor, WaterEffectData& target, const uptr* words, const u8*)
    {
        // One word belongs to this value. The cursor steps past it so that the next attribute
        // starts at its own word, while words[0] still names the nested compiled object to apply.
        cursor.words += 1;
        (void)AttributeValueDetail::NestedCompiled(words[0]).Apply(&target, target.GetType());
    }
    static Object* Nested(WaterEffectData& target, const RTTIType*, bool) { return &target; }
    static const std::type_info* NestedTypeInfo() { return &typeid(WaterEffectData); }
    static const RTTIType* NestedType() { return WaterEffectData::StaticType(); }
};

namespace
{
// The descriptors keep the addresses of these two managers, so both need static lifetime.
RsObjectManager<EffectTable> s_effectTableManager(MemoryTag::Effect);
RsObjectManager<WaterEffectTable> s_waterEffectTableManager(MemoryTag::Effect);

void DeclareEffectTableAttributes(AttributeArray& list)
{
    // The element count must match the MaterialMap array in EffectTable; the enum type ties each
    // index to a material.
    list.Add(new ArrayAttribute<RsRef<Effect>>("MaterialMap", false, QUILL_MEMBER_POSITION(EffectTable, MaterialMap),
                                              kPMT_Num, &typeid(PhysicalMaterialType)));
}

template <class T>
void AddHelped(AttributeArray& list, const char* name, u32 position, const char* help)
{
    Attribute* attribute = new ReferenceAttribute<T>(name, false, position);
    attribute->SetDescription(help);
    list.Add(attribute);
}
} // namespace

QUILL_RECORD_DEFINE(EffectTable, &DeclareEffectTableAttributes)

void WaterEffectData::DeclareAttributes(AttributeArray& list)
{
#define WATER_AT(member) QUILL_MEMBER_POSITION(WaterEffectData, member)
    AddHelped<RsRef<Effect>>(list, "EntranceEffect", WATER_AT(EntranceEffect), "Effects played when entering the water.");
    AddHelped<RsRef<Effect>>(list, "ExitEffect", WATER_AT(ExitEffect), "Effects played when leaving the water.");
    AddHelped<RsRef<Effect>>(list, "IdleEffect", WATER_AT(IdleEffect), "Effects played when immobile in the water.");
    AddHelped<RsRef<Effect>>(list, "MotionEffect", WATER_AT(MotionEffect), "Effects played when moving in the water.");
    AddHelped<float>(list, "MotionEffectMinSpeed", WATER_AT(MotionEffectMinSpeed),
                     "The entity must move this fast to be considered moving instead of idle.");
    AddHelped<float>(list, "EntranceEffectMinSpeed", WATER_AT(EntranceEffectMinSpeed),
                     "The entity must move this fast to play the entrance effect.");
    AddHelped<float>(list, "ExitEffectMinSpeed", WATER_AT(ExitEffectMinSpeed),
                     "The entity must move this fast to play the exit effect.");
#undef WATER_AT
}
QUILL_RTTI_DEFINE(WaterEffectData, RTTIObject, MemoryTag::Effect, RTTICreate<WaterEffectData>,
                  &WaterEffectData::DeclareAttributes, nullptr)

void WaterEffectTable::DeclareAttributes(AttributeArray& list)
{
    // The elements are WaterEffectData objects stored inside the table, so this attribute works
    // through the AttributeValue specialisation above.
    auto* map = new ArrayAttribute<WaterEffectData>("MaterialMap", false,
                                                    QUILL_MEMBER_POSITION(WaterEffectTable, MaterialMap), kPMT_Num,
                                                    &typeid(PhysicalMaterialType));
    map->SetDescription("What WaterEffectData to use for different material types.");
    list.Add(map);
}
QUILL_RTTI_DEFINE(WaterEffectTable, RTTIObject, MemoryTag::Effect, RTTICreate<WaterEffectTable>,
                  &WaterEffectTable::DeclareAttributes, nullptr)

const EffectTable* EffectTable::Get(const RsRef<EffectTable>& handle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!handle.IsValid() || !rows)
        return nullptr;
    // The fifth argument is the wait flag, left false here: a table that is not loaded yet gives
    // null now, and the caller can ask again later.
    return static_cast<const EffectTable*>(
        rows->Request(handle.GetRow(), &Rs_BuiltinType(RsBuiltinType::EffectTable), 1000, false, false, false));
}

RsRef<Effect> EffectTable::ForMaterial(u32 material) const
{
    // The range test comes first because the second test indexes the array. With an empty metal
    // entry, metal becomes dirt; kPMT_None with an empty entry is kept, so no material can mean no
    // effect. The dirt entry itself is not tested, and an empty one is returned as it is.
    if (material >= kPMT_Num || (material != kPMT_None && !MaterialMap[material].IsValid()))
        material = kPMT_Dirt;
    return MaterialMap[material];
}

void EffectTable::RegisterTypes()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    // Set before the work starts, so a call made from within the registration returns at once.
    s_registered = true;
    // The material enums go in first, as the array attributes of both tables refer to
    // PhysicalMaterialType. The calls below it are made only for their effect of building the type
    // records.
    Physics::RegisterMaterialEnums();
    (void)ImpactEffectsData::GetAttributes();
    (void)WaterEffectData::StaticType();
    (void)WaterEffectTable::StaticType();

    RsTypeDescriptor& table = Rs_BuiltinType(RsBuiltinType::EffectTable);
    // The manager, the size and the handle binding are in place before Register receives the
    // descriptor.
    table.manager = &s_effectTableManager;
    table.instanceSize = u32(sizeof(EffectTable));
    RsHandleWord::BindHandleTypes<EffectTable>(&table);
    Rs_DescriptorRegistry::Register(&table, &EffectTable::GetAttributes, &RsWriteRecord<EffectTable>,
                                    &RsReadRecord<EffectTable>);

    RsTypeDescriptor& water = Rs_BuiltinType(RsBuiltinType::WaterEffectTable);
    water.manager = &s_waterEffectTableManager;
    water.instanceSize = u32(sizeof(WaterEffectTable));
    RsHandleWord::BindHandleTypes<WaterEffectTable>(&water);
    // A water table is an RTTI object and uses the object reader and writer, whereas EffectTable
    // is a plain record and uses the record pair. Swapping the pairs would not match how the types
    // are defined.
    Rs_DescriptorRegistry::Register(&water, &WaterEffectTable::GetAttributes, &RsWriteObject<WaterEffectTable>,
                                    &RsReadObject<WaterEffectTable>);
}
