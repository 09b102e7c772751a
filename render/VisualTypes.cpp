/*
 * Reads and writes the culling and level-of-detail settings per visual type, derives fixed-point
 * values from them and publishes the loaded table. Register names the enum values and describes
 * the resource type; it has to run before a keyed table is read, as the keys are looked up by
 * those names. LoadVisualTypes then finds the resource and passes its instance to SetLoaded, for
 * Loaded to hand out. Every table is converted on construction and again in ReadExtra, so the
 * derived values follow the floats.
 */
#include "render/VisualTypes.h"

#include "core/Enum.h"
#include "core/MathUtil.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

#include <atomic>

namespace
{
RsObjectManager<VisualTypeDefinitions> s_visualTypesManager(MemoryTag::SceneGraph);

using DefinitionArray = Array<VisualTypeDefinition>;

// The table of definitions: written as the list of all fourteen, read as that list or as a
// block keyed by visual type names. Unlike other keyed arrays, a key outside the table fails the
// read, since a misspelt type would otherwise leave its record at the defaults unnoticed.
class VisualTypeDefsAttribute final : public TypedAttribute<DefinitionArray>
{
public:
    VisualTypeDefsAttribute(const char* name, u32 position)
        : TypedAttribute<DefinitionArray>(name, false),
          m_inner(
              new ArrayAttribute<VisualTypeDefinition>(name, false, position, kVisualTypeCount, &typeid(VisualType))),
          m_position(position)
    {
        // The flags and member word of the inner array are taken over, so that this attribute
        // presents itself as the array does; the inner one does most of the actual work.
        AddFlags(m_inner->GetFlags());
        SetMemberWord(m_inner->GetMemberWord());
    }
    VisualTypeDefsAttribute(const VisualTypeDefsAttribute&) = default;

    DefinitionArray GetValue(const Object* object) const override { return m_inner->GetValue(object); }
    void SetValue(Object* object, const DefinitionArray& value) const override { m_inner->SetValue(object, value); }
    Attribute* Clone(const DefinitionArray& defaultValue) const override
    {
        VisualTypeDefsAttribute* copy = new VisualTypeDefsAttribute(*this);
        copy->SetDefault(defaultValue);
        return copy;
    }
    void WriteValue(const Object* object, OutputDataStream& stream) const override
    {
        m_inner->WriteValue(object, stream);
    }
    void ReadValue(Object* object, InputDataStream& stream) const override
    {
        if (!stream.IsBlockBegin())
        {
            m_inner->ReadValue(object, stream);
            return;
        }
        // The keyed form goes past the inner array and writes straight into the object: m_position
        // is the byte offset of the first record, and the others must follow it without gaps.
        // Records whose key is absent keep their values.
        VisualTypeDefinition* records =
            reinterpret_cast<VisualTypeDefinition*>(reinterpret_cast<u8*>(object) + m_position);
        Name blockName;
        stream.BeginBlock(blockName);
        String key(MemoryTag::String);
        int mark = -1;
        while (stream.NextBlockEntry(mark))
        {
            stream.ReadString(key);
            stream.ExpectDelimiter(kDelimEquals, false);
            s32 index = -1;
            // A known name is not enough, since its value may lie outside the table. Cast to u32,
            // a negative index such as -1 becomes 4294967295 and fails the same test as one that
            // is too large.
            if (!Enum::TryGetValue(typeid(VisualType), key.CStr(), index) || u32(index) >= kVisualTypeCount)
            {
                String message(MemoryTag::String);
                message.Format("invalid enum value (%s = %d, limit %u)", key.CStr(), index, kVisualTypeCount);
                // The value is skipped so that reading goes on and further bad keys are reported
                // as well; ReadVisualTypesResource fails the table at the end.
                stream.ReportError(message);
                stream.SkipValue();
                continue;
            }
            AttributeValue<VisualTypeDefinition>::Read(stream, records[index]);
        }
        stream.EndBlock();
    }
    bool CompileValue(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream) const override
    {
        return m_inner->CompileValue(words, bytes, stream);
    }
    void ApplyCompiled(CompiledCursor& cursor, Object* object, const uptr* words, const u8* bytes) const override
    {
        m_inner->ApplyCompiled(cursor, object, words, bytes);
    }

private:
    // Every attribute belongs to the program-wide list, which deletes it at exit.
    ArrayAttribute<VisualTypeDefinition>* m_inner;
    u32 m_position;
};

s64 FixedKey(float value)
{
    // Fixed point with 14 fraction bits: 1.0 becomes 16384 and 0.5 becomes 8192. The product is
    // formed in double, and values out of range saturate instead of overflowing.
    return SaturatingCast<s64>(16384.0 * double(value));
}

float ClampHysteresis(float value)
{
    // Kept below 1 so that the hysteresis stays smaller than its threshold: 1.2 becomes 0.95 and
    // -0.1 becomes 0.
    return value <= 0.0f ? 0.0f : (value >= 0.95f ? 0.95f : value);
}

bool ReadVisualTypesResource(void** object, InputDataStream& stream)
{
    // The result of RsReadObject alone does not decide: an error noted in the stream, such as an
    // unknown visual type key, fails the read too.
    return RsReadObject<VisualTypeDefinitions>(object, stream) && !stream.HasErrors();
}

const VisualTypeDefinitions& DefaultVisualTypes()
{
    static const VisualTypeDefinitions s_defaults;
    return s_defaults;
}
} // namespace

#define QUILL_VT_FIELD(Type, text, member)                                                                             \
    list.Add(new ReferenceAttribute<Type>(text, false, QUILL_MEMBER_POSITION(VisualTypeDefinition, member)))
#define QUILL_VT_ARRAY(text, member)                                                                                   \
    new ArrayAttribute<float>(text, false, QUILL_MEMBER_POSITION(VisualTypeDefinition, member), 4)

void VisualTypeDefinition::DeclareAttributes(AttributeArray& list)
{
    QUILL_VT_FIELD(vec2, "DiagonalCullingRange", DiagonalCullingRange);
    QUILL_VT_FIELD(vec2, "DistanceCullingRange", DistanceCullingRange);
    QUILL_VT_FIELD(vec2, "DiagonalShaderLODRange", DiagonalShaderLODRange);
    QUILL_VT_FIELD(vec2, "DistanceShaderLODRange", DistanceShaderLODRange);
    // The older name of the diagonal thresholds: read, never written.
    Attribute* older = QUILL_VT_ARRAY("LODThresholds", DiagonalLODThresholds);
    // Both names fill the same member. Without the written flag the older one is left out on
    // writing, so the values are not stored twice.
    older->ClearFlags(kAttrWritten);
    list.Add(older);
    list.Add(QUILL_VT_ARRAY("DiagonalLODThresholds", DiagonalLODThresholds));
    list.Add(QUILL_VT_ARRAY("DistanceLODThresholds", DistanceLODThresholds));
    list.Add(QUILL_VT_ARRAY("DiagonalLODHysteresis", DiagonalLODHysteresis));
    list.Add(QUILL_VT_ARRAY("DistanceLODHysteresis", DistanceLODHysteresis));
}
QUILL_RECORD_DEFINE(VisualTypeDefinition, &VisualTypeDefinition::DeclareAttributes)
#undef QUILL_VT_FIELD
#undef QUILL_VT_ARRAY

void VisualTypeDefinition::Convert()
{
    for (u32 i = 0; i < 4; ++i)
    {
        // A diagonal threshold that is zero, tiny or negative becomes 1.0 in the float itself,
        // before the diagonal conversions below use it. Converting again gives the same result, so
        // a table can be converted more than once.
        if (DiagonalLODThresholds[i] < 0.00001f)
            DiagonalLODThresholds[i] = 1.0f;
        diagonalFixed[i] = FixedKey(DiagonalLODThresholds[i]);
        distanceFixed[i] = FixedKey(DistanceLODThresholds[i]);
        const double hd = double(ClampHysteresis(DistanceLODHysteresis[i]));
        // The hysteresis is a fraction of its threshold: 0.25 at a distance of 40 gives 16384 *
        // 0.25 * 40 = 163840, which stands for 10. The product saturates as s32 before it is
        // widened, so it tops out at about 131072 in distance.
        distanceHysteresisFixed[i] = s64(SaturatingCast<s32>(16384.0 * hd * double(DistanceLODThresholds[i])));
        const double hg = double(ClampHysteresis(DiagonalLODHysteresis[i]));
        diagonalHysteresisFixed[i] = s64(SaturatingCast<s32>(16384.0 * hg * double(DiagonalLODThresholds[i])));
    }
}

void VisualTypeDefinitions::DeclareAttributes(AttributeArray& list)
{
    list.Add(
        new VisualTypeDefsAttribute("VisualTypeDefs", QUILL_MEMBER_POSITION(VisualTypeDefinitions, VisualTypeDefs)));
}
QUILL_RTTI_DEFINE(VisualTypeDefinitions, RTTIObject, MemoryTag::SceneGraph, RTTICreate<VisualTypeDefinitions>,
                  &VisualTypeDefinitions::DeclareAttributes, nullptr)

VisualTypeDefinitions::VisualTypeDefinitions()
{
    // A table that is never read (the defaults stand-in) is still usable.
    for (VisualTypeDefinition& record : VisualTypeDefs)
        record.Convert();
}

void VisualTypeDefinitions::ReadExtra(InputDataStream& stream)
{
    (void)stream;
    // The fixed-point fields are not declared as attributes, so after a read they would still
    // match the defaults set up by the constructor.
    for (VisualTypeDefinition& record : VisualTypeDefs)
        record.Convert();
}

void VisualTypeDefinitions::Register()
{
    static const struct
    {
        const char* name;
        VisualType value;
    } kNames[] = {
        {"kVT_Default", kVT_Default},
        {"kVT_Character", kVT_Character},
        {"kVT_Vehicle", kVT_Vehicle},
        {"kVT_Bird", kVT_Bird},
        {"kVT_SetDressing", kVT_SetDressing},
        {"kVT_SetDressingHumanScale", kVT_SetDressingHumanScale},
        {"kVT_Landmark", kVT_Landmark},
        {"kVT_ParticleSystem", kVT_ParticleSystem},
        {"kVT_GameplayCritical", kVT_GameplayCritical},
        {"kVT_Detail", kVT_Detail},
        {"kVT_Vista", kVT_Vista},
        {"kVT_Building", kVT_Building},
        {"kVT_GlimmCandle", kVT_GlimmCandle},
        {"kVT_VehicleGib", kVT_VehicleGib},
        {"kVT_Invalid", kVT_Invalid},
    };
    for (const auto& entry : kNames)
        (void)Enum::AddValue(typeid(VisualType), entry.name, entry.value);
    (void)StaticType();

    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::VisualTypeDefinitions);
    descriptor.manager = &s_visualTypesManager;
    descriptor.instanceSize = u32(sizeof(VisualTypeDefinitions));
    RsHandleWord::BindHandleTypes<VisualTypeDefinitions>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &VisualTypeDefinitions::GetAttributes,
                                    &RsWriteObject<VisualTypeDefinitions>, &ReadVisualTypesResource);
}

// Not an owner: storing another pointer frees nothing, and null means that no table is loaded.
std::atomic<const VisualTypeDefinitions*> VisualTypeDefinitions::s_loaded{nullptr};

const VisualTypeDefinitions& VisualTypeDefinitions::Defaults()
{
    return DefaultVisualTypes();
}

const VisualTypeDefinitions* VisualTypeDefinitions::Loaded()
{
    // Pairs with the release store in SetLoaded: a thread that sees the pointer also sees the
    // table contents written before it was stored.
    return s_loaded.load(std::memory_order_acquire);
}

void VisualTypeDefinitions::SetLoaded(const VisualTypeDefinitions* definitions)
{
    s_loaded.store(definitions, std::memory_order_release);
}

void LoadVisualTypes()
{
    const RsTypeDescriptor* descriptor = &Rs_BuiltinType(RsBuiltinType::VisualTypeDefinitions);
    Rs_InstanceMgr* instances = Rs_InstanceMgr::Get();
    const u32 handle = instances ? RsHandleWord::FromName("Renderer/VisualTypes.VsTyp", descriptor) : RsHandle::kNone;
    void* instance = nullptr;
    if (handle & 1u)
    {
        // The row sits above the low four bits of the handle: 0x1231 has bit 0 set and gives row
        // 0x123.
        const u32 row = handle >> 4;
        instance = RsHandleWord::IsLoaded(handle) ? instances->GetInstance(row, descriptor, true)
                                                  : instances->Request(row, descriptor, 1000, false, true, false);
    }
    // Stored even when null, so a failed lookup replaces an earlier table, and callers of Loaded
    // have to expect null.
    VisualTypeDefinitions::SetLoaded(static_cast<const VisualTypeDefinitions*>(instance));
}
