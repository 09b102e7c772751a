#pragma once

#include "core/Array.h"
#include "core/SortedArray.h"
#include "reflection/AttributeModifier.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/RsRef.h"

class Material;

// Material-keyed tables of render mesh attributes, in the row order of the material handles.
struct MaterialRowLess
{
    bool operator()(const RsRef<Material>& a, const RsRef<Material>& b) const { return a.GetRow() < b.GetRow(); }
};

// Replacement materials: each key draws as its value.
using MaterialRemapTable = SortedArray<RsRef<Material>, RsRef<Material>, MaterialRowLess>;

// Per material, the modifier templates that effects and data put on a mesh's copies of it. The
// table owns its modifiers: copying it clones them and reading into it frees the ones an entry
// replaces, so attribute reads, prototype copies and a mesh's own state never share a modifier.
class MaterialModifierTable
{
public:
    using Entries = SortedArray<RsRef<Material>, Array<AttributeModifier*>, MaterialRowLess>;

    MaterialModifierTable() = default;
    MaterialModifierTable(const MaterialModifierTable& other);
    MaterialModifierTable& operator=(const MaterialModifierTable& other);
    ~MaterialModifierTable() { Clear(); }

    // The entry of `material` takes `modifiers` (adopted); those it held are deleted.
    void Set(const RsRef<Material>& material, const Array<AttributeModifier*>& modifiers);
    void Clear();

    u32 Count() const { return m_entries.Count(); }
    bool IsEmpty() const { return m_entries.IsEmpty(); }
    const Entries& GetEntries() const { return m_entries; }

    // A copy of a modifier of its own class with the same attribute values, weight and switch.
    static AttributeModifier* CloneModifier(const AttributeModifier& modifier);

private:
    Entries m_entries;
};

// The keyed text and compiled forms of the sorted table, with the table's ownership kept.
template <>
struct AttributeValue<MaterialModifierTable>
{
    using Entries = MaterialModifierTable::Entries;
    using Modifiers = Array<AttributeModifier*>;
    static constexpr u32 kFlags = 0;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const MaterialModifierTable& value)
    {
        AttributeValueDetail::WriteKeyed<RsRef<Material>, Modifiers>(
            stream, value.GetEntries(), [](const auto& item) -> const RsRef<Material>& { return item.first; },
            [](const auto& item) -> const Modifiers& { return item.second; });
    }
    static void Read(InputDataStream& stream, MaterialModifierTable& value)
    {
        AttributeValueDetail::ReadKeyed<RsRef<Material>, Modifiers>(
            stream, [&](const RsRef<Material>& key, const Modifiers& v) { value.Set(key, v); });
    }
    static bool Equal(const MaterialModifierTable&, const MaterialModifierTable&) { return false; }
    static bool Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream)
    {
        return AttributeValueDetail::CompileKeyed<RsRef<Material>, Modifiers>(words, bytes, stream);
    }
    static void Apply(CompiledCursor& cursor, MaterialModifierTable& target, const uptr* words, const u8* bytes)
    {
        u32 count = 0;
        target.Clear();
        AttributeValueDetail::ApplyKeyed<RsRef<Material>, Modifiers>(
            cursor, words, bytes, count, [&](const RsRef<Material>& key, const Modifiers& v) { target.Set(key, v); });
    }
};
