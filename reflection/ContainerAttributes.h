#pragma once

#include "core/HashTable.h"
#include "core/SortedArray.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TextOutputDataStream.h"

#include <algorithm>
#include <type_traits>

// Growable arrays: "[" elements "]" in the element's text form. Never at their default.
template <class E>
struct AttributeValue<Array<E>>
{
    static constexpr u32 kFlags = 0;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;
    static constexpr u32 kScratchBytes = 512;
    static constexpr bool kScratchRead = std::is_trivially_copyable_v<E> && sizeof(E) <= kScratchBytes / 8;

    static void Write(OutputDataStream& stream, const Array<E>& value)
    {
        stream.WriteDelimiter(kDelimArrayBegin);
        for (const E& element : value)
            AttributeValue<E>::Write(stream, element);
        stream.WriteDelimiter(kDelimArrayEnd);
    }
    // Empties the array, appends one element per value, and cuts the capacity to the count.
    // A value that is not a list is skipped; a truncated list ends at the end of the text.
    // The reflected objects a list of them held are its owner's, who frees what the list holds:
    // a list read again over them (an attribute repeated in a file) frees them first.
    static void Read(InputDataStream& stream, Array<E>& value)
    {
        if (!stream.ExpectDelimiter(kDelimArrayBegin, false))
        {
            stream.SkipValue();
            return;
        }
        if constexpr ((AttributeValue<E>::kFlags & kAttrObjectPointer) != 0)
            for (E& element : value)
            {
                delete element;
                element = nullptr;
            }
        Clear(value);
        int mark = -1;
        if constexpr (kScratchRead)
        {
            // Short lists of plain elements are read into room on the stack and copied once
            // into storage of the final size: one allocation instead of one per growth step
            // and another for the cut.
            alignas(E) unsigned char room[kScratchBytes];
            Array<E> scratch(reinterpret_cast<E*>(room), kScratchBytes / sizeof(E), MemoryTag::Container, false);
            while (stream.NextListEntry(mark))
                AttributeValue<E>::Read(stream, *&scratch[scratch.AddDefault()]);
            value.Assign(scratch);
            return;
        }
        while (stream.NextListEntry(mark))
            AttributeValue<E>::Read(stream, *&value[value.AddDefault()]);
        value.SetCapacity(value.Count());
    }
    static bool Equal(const Array<E>&, const Array<E>&) { return false; }

    // Empties the array, first giving up what an element's slot holds (a prototype slot's
    // reference) when its value type says how.
    static void Clear(Array<E>& value)
    {
        if constexpr (requires(E & element) { AttributeValue<E>::Clear(element); })
            for (E& element : value)
                AttributeValue<E>::Clear(element);
        value.Resize(0);
    }

    // A 4-byte element count, then each element's compiled form.
    static bool Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream)
    {
        if (!stream.IsArrayBegin())
        {
            stream.ReportError(String("expected token '[', got something else"));
            return false;
        }
        const u32 countAt = bytes.Count();
        AttributeValueDetail::AppendBytes(bytes, u32(0));
        stream.BeginArray();
        u32 count = 0;
        int mark = -1;
        while (!stream.IsArrayEnd())
        {
            if (stream.LoopStalled(mark))
                return false;
            if (!AttributeValue<E>::Compile(words, bytes, stream) || stream.HasErrors())
                return false;
            ++count;
        }
        stream.EndArray();
        std::memcpy(bytes.Data() + countAt, &count, 4);
        return !stream.HasErrors();
    }
    static void Apply(CompiledCursor& cursor, Array<E>& target, const uptr* words, const u8* bytes)
    {
        u32 count = 0;
        AttributeValueDetail::LoadBytes(count, bytes);
        cursor.bytes += 4;
        bytes += 4;
        Clear(target);
        target.Resize(count, true);
        for (u32 i = 0; i < count; ++i)
        {
            CompiledCursor element;
            AttributeValue<E>::Apply(element, target[i], words, bytes);
            words += element.words;
            bytes += element.bytes;
            cursor.words += element.words;
            cursor.bytes += element.bytes;
        }
    }
};

// A fixed array member of N elements, optionally indexed by an enumeration whose values name the
// slots 0 to N - 1. Its value type is Array<E>. Written as a list; read as a list (surplus values
// land in the last slot) or, with an index enumeration, as a block of "Enumerator=value;" entries.
template <class E>
class ArrayAttribute final : public TypedAttribute<Array<E>>
{
public:
    using Element = AttributeValue<E>;
    static constexpr u32 kMaxPosition = 0x3ffff;
    static constexpr u32 kMaxCount = 0xfff;

    ArrayAttribute(const char* name, bool readOnly, u32 position, u32 count, const std::type_info* indexEnum = nullptr)
        : TypedAttribute<Array<E>>(name, readOnly), m_indexEnum(indexEnum), m_count(count)
    {
        this->AddFlags(kAttrMember | kAttrFixedArray | (indexEnum != nullptr ? u32(kAttrEnumIndexed) : 0u));
        this->SetMemberWord((position & kMaxPosition) | ((count & kMaxCount) << 20));
    }
    ArrayAttribute(const ArrayAttribute&) = default;

    u32 GetCount() const { return m_count; }
    const std::type_info* GetIndexEnum() const { return m_indexEnum; }

    Array<E> GetValue(const Object* object) const override
    {
        Array<E> value(MemoryTag::Container);
        value.SetCapacity(m_count);
        value.AppendRange(Slots(object), m_count);
        return value;
    }
    void SetValue(Object* object, const Array<E>& value) const override
    {
        E* slots = Slots(object);
        const u32 n = std::min(value.Count(), m_count);
        for (u32 i = 0; i < n; ++i)
            slots[i] = value[i];
    }
    Attribute* Clone(const Array<E>& defaultValue) const override
    {
        ArrayAttribute* copy = new ArrayAttribute(*this);
        copy->SetDefault(defaultValue);
        return copy;
    }
    void WriteValue(const Object* object, OutputDataStream& stream) const override
    {
        const E* slots = Slots(object);
        stream.WriteDelimiter(kDelimArrayBegin);
        for (u32 i = 0; i < m_count; ++i)
            Element::Write(stream, slots[i]);
        stream.WriteDelimiter(kDelimArrayEnd);
    }
    void ReadValue(Object* object, InputDataStream& stream) const override
    {
        E* slots = Slots(object);
        if (m_indexEnum != nullptr && stream.IsBlockBegin())
        {
            Name blockName;
            stream.BeginBlock(blockName);
            String key(MemoryTag::String);
            int mark = -1;
            while (stream.NextBlockEntry(mark))
            {
                stream.ReadString(key);
                stream.ExpectDelimiter(kDelimEquals, false);
                s32 index = -1;
                // A key that names no slot stores nothing; its value is skipped.
                if (Enum::TryGetValue(*m_indexEnum, key.CStr(), index) && u32(index) < m_count)
                    Element::Read(stream, slots[index]);
                else
                    stream.SkipValue();
            }
            stream.EndBlock();
            return;
        }
        if (!stream.ExpectDelimiter(kDelimArrayBegin, false))
        {
            stream.SkipValue();
            return;
        }
        u32 slot = 0;
        int mark = -1;
        while (stream.NextListEntry(mark))
        {
            if (m_count == 0)
                break;
            Element::Read(stream, slots[slot]);
            if (slot + 1 < m_count)
                ++slot;
        }
    }
    // One marker byte: 1 for the keyed form (a 4-byte entry count, then per entry the 4-byte slot
    // index and the element), 0 for the list form (a 4-byte count, then the elements).
    bool CompileValue(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream) const override
    {
        if (m_indexEnum != nullptr && stream.IsBlockBegin())
        {
            bytes.Add(1);
            const u32 countAt = bytes.Count();
            AttributeValueDetail::AppendBytes(bytes, u32(0));
            Name blockName;
            stream.BeginBlock(blockName);
            String key(MemoryTag::String);
            u32 count = 0;
            int mark = -1;
            while (!stream.IsBlockEnd())
            {
                if (stream.LoopStalled(mark))
                    return false;
                stream.ReadString(key);
                stream.ExpectDelimiter(kDelimEquals, false);
                s32 index = -1;
                if (!Enum::TryGetValue(*m_indexEnum, key.CStr(), index) || u32(index) >= m_count)
                {
                    String message(MemoryTag::String);
                    message.Format("invalid enum value (%s = %d, limit %u)", key.CStr(), index, m_count);
                    stream.ReportError(message);
                    return false;
                }
                AttributeValueDetail::AppendBytes(bytes, u32(index));
                if (!Element::Compile(words, bytes, stream) || stream.HasErrors())
                    return false;
                ++count;
            }
            stream.EndBlock();
            std::memcpy(bytes.Data() + countAt, &count, 4);
            return !stream.HasErrors();
        }
        bytes.Add(0);
        return AttributeValue<Array<E>>::Compile(words, bytes, stream);
    }
    void ApplyCompiled(CompiledCursor& cursor, Object* object, const uptr* words, const u8* bytes) const override
    {
        E* slots = Slots(object);
        const u8 marker = bytes[0];
        u32 count = 0;
        AttributeValueDetail::LoadBytes(count, bytes + 1);
        cursor.bytes += 5;
        bytes += 5;
        for (u32 i = 0; i < count; ++i)
        {
            u32 slot = i;
            if (marker == 1)
            {
                AttributeValueDetail::LoadBytes(slot, bytes);
                cursor.bytes += 4;
                bytes += 4;
            }
            // As when reading the list, values beyond the last slot land in the last slot.
            E* target = m_count == 0 ? nullptr : &slots[std::min(slot, m_count - 1)];
            E discard{};
            CompiledCursor element;
            Element::Apply(element, target != nullptr ? *target : discard, words, bytes);
            words += element.words;
            bytes += element.bytes;
            cursor.words += element.words;
            cursor.bytes += element.bytes;
        }
    }

private:
    E* Slots(Object* object) const
    {
        return reinterpret_cast<E*>(reinterpret_cast<u8*>(object) + (this->GetMemberWord() & kMaxPosition));
    }
    const E* Slots(const Object* object) const
    {
        return reinterpret_cast<const E*>(reinterpret_cast<const u8*>(object) + (this->GetMemberWord() & kMaxPosition));
    }

    const std::type_info* m_indexEnum;
    u32 m_count;
};

namespace AttributeValueDetail
{
// The key's text form, written into a fresh stream.
template <class K>
void KeyText(const K& key, String& out)
{
    TextOutputDataStream stream;
    AttributeValue<K>::Write(stream, key);
    out = stream.Finish();
}
} // namespace AttributeValueDetail

namespace AttributeValueDetail
{
// The keyed serialisation shared by the table types: "{key=value;...}" in the order of the keys'
// texts ignoring case (Array::Sort: the letters A-Z compare as a-z, then bytes as unsigned
// values, so '_' sorts before the letters), so that a saved file does not depend on the table's
// layout.
template <class K, class V, class Table, class KeyOf, class ValueOf>
void WriteKeyed(OutputDataStream& stream, const Table& table, KeyOf keyOf, ValueOf valueOf)
{
    struct Keyed
    {
        String text;
        const K* key;
        const V* value;
    };
    Array<Keyed> keyed(MemoryTag::Container);
    keyed.Reserve(table.Count());
    for (const auto& entry : table)
    {
        Keyed* item = &keyed[keyed.AddDefault()];
        item->key = &keyOf(entry);
        item->value = &valueOf(entry);
        KeyText(*item->key, item->text);
    }
    keyed.Sort([](const Keyed& item) { return item.text.CStr(); });
    stream.BeginBlock(nullptr);
    for (const Keyed& item : keyed)
    {
        AttributeValue<K>::Write(stream, *item.key);
        stream.WriteDelimiter(kDelimEquals);
        AttributeValue<V>::Write(stream, *item.value);
    }
    stream.EndBlock();
}

// Reads "{key=value;...}" and hands each pair to `set`. `start` may give the value read into
// its first contents once the key is known.
template <class K, class V, class Set, class Start>
void ReadKeyed(InputDataStream& stream, Set set, Start start)
{
    Name blockName;
    stream.BeginBlock(blockName);
    int mark = -1;
    while (stream.NextBlockEntry(mark))
    {
        K key{};
        V entryValue{};
        AttributeValue<K>::Read(stream, key);
        start(key, entryValue);
        stream.ExpectDelimiter(kDelimEquals, false);
        AttributeValue<V>::Read(stream, entryValue);
        set(key, entryValue);
    }
    stream.EndBlock();
}

template <class K, class V, class Set>
void ReadKeyed(InputDataStream& stream, Set set)
{
    ReadKeyed<K, V>(stream, set, [](const K&, V&) {});
}

// A 4-byte entry count, then per entry the key's and the value's compiled forms.
template <class K, class V>
bool CompileKeyed(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream)
{
    const u32 countAt = bytes.Count();
    AppendBytes(bytes, u32(0));
    Name blockName;
    stream.BeginBlock(blockName);
    u32 count = 0;
    int mark = -1;
    while (!stream.IsBlockEnd())
    {
        if (stream.LoopStalled(mark))
            return false;
        if (!AttributeValue<K>::Compile(words, bytes, stream))
            return false;
        stream.ExpectDelimiter(kDelimEquals, false);
        if (!AttributeValue<V>::Compile(words, bytes, stream) || stream.HasErrors())
            return false;
        ++count;
    }
    stream.EndBlock();
    std::memcpy(bytes.Data() + countAt, &count, 4);
    return !stream.HasErrors();
}

template <class K, class V, class Set>
void ApplyKeyed(CompiledCursor& cursor, const uptr* words, const u8* bytes, u32& count, Set set)
{
    LoadBytes(count, bytes);
    cursor.bytes += 4;
    bytes += 4;
    for (u32 i = 0; i < count; ++i)
    {
        K key{};
        V entryValue{};
        CompiledCursor part;
        AttributeValue<K>::Apply(part, key, words, bytes);
        AttributeValue<V>::Apply(part, entryValue, words + part.words, bytes + part.bytes);
        words += part.words;
        bytes += part.bytes;
        cursor.words += part.words;
        cursor.bytes += part.bytes;
        set(key, entryValue);
    }
}
} // namespace AttributeValueDetail

// Hash tables: the keyed serialisation above.
template <class K, class V, class H, class E>
struct AttributeValue<HashTable<K, V, H, E>>
{
    using Table = HashTable<K, V, H, E>;
    static constexpr u32 kFlags = 0;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const Table& value)
    {
        AttributeValueDetail::WriteKeyed<K, V>(
            stream, value, [](const auto& entry) -> const K& { return entry.key; },
            [](const auto& entry) -> const V& { return entry.value; });
    }
    // Entries already in the table stay unless a read key replaces them. A key under which the
    // table holds a reflected object reads into that object, as a pointer attribute reads into
    // the one it holds: the table's owner frees its objects, and one dropped for a new object
    // (a key repeated in a file) was lost. For the same reason an empty value read under such a
    // key frees the object before the entry is emptied.
    static void Read(InputDataStream& stream, Table& value)
    {
        AttributeValueDetail::ReadKeyed<K, V>(
            stream,
            [&](const K& key, const V& v)
            {
                if constexpr ((AttributeValue<V>::kFlags & kAttrObjectPointer) != 0)
                    if (V* held = value.Find(key); held != nullptr && *held != v)
                        delete *held;
                value.Set(key, v);
            },
            [&](const K& key, V& entry)
            {
                if constexpr ((AttributeValue<V>::kFlags & kAttrObjectPointer) != 0)
                    if (const V* held = value.Find(key))
                        entry = *held;
            });
    }
    static bool Equal(const Table&, const Table&) { return false; }
    static bool Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream)
    {
        return AttributeValueDetail::CompileKeyed<K, V>(words, bytes, stream);
    }
    static void Apply(CompiledCursor& cursor, Table& target, const uptr* words, const u8* bytes)
    {
        u32 count = 0;
        AttributeValueDetail::LoadBytes(count, bytes);
        target.Clear();
        target.Reserve(count);
        AttributeValueDetail::ApplyKeyed<K, V>(cursor, words, bytes, count,
                                               [&](const K& key, const V& v) { target.Set(key, v); });
    }
};

// Sorted arrays: the same keyed form as hash tables.
template <class K, class V, class L, class S>
struct AttributeValue<SortedArray<K, V, L, S>>
{
    using Table = SortedArray<K, V, L, S>;
    static constexpr u32 kFlags = 0;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const Table& value)
    {
        AttributeValueDetail::WriteKeyed<K, V>(
            stream, value, [](const auto& item) -> const K& { return item.first; },
            [](const auto& item) -> const V& { return item.second; });
    }
    static void Read(InputDataStream& stream, Table& value)
    {
        AttributeValueDetail::ReadKeyed<K, V>(stream, [&](const K& key, const V& v) { value.Set(key, v); });
    }
    static bool Equal(const Table&, const Table&) { return false; }
    static bool Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream)
    {
        return AttributeValueDetail::CompileKeyed<K, V>(words, bytes, stream);
    }
    static void Apply(CompiledCursor& cursor, Table& target, const uptr* words, const u8* bytes)
    {
        u32 count = 0;
        target.Items().Resize(0);
        AttributeValueDetail::ApplyKeyed<K, V>(cursor, words, bytes, count,
                                               [&](const K& key, const V& v) { target.Set(key, v); });
    }
};
