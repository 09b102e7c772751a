#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Types.h"
#include "reflection/RTTIObject.h"

class Stream;

// One typed search parameter of a session: a kind of value, its bytes and the comparison a search applies.
// The byte form gives the data one length byte, so a value longer than 255 bytes is refused. Its text form is
// its attributes "Type", "Data" and "Op".
class NetTypedParam : public Object
{
    QUILL_RECORD(NetTypedParam)
public:
    enum Type : u32
    {
        kInt8 = 1,
        kInt16 = 2,
        kInt32 = 3,
        kInt64 = 4,
        kDouble = 5,
        kWString = 6,
        kFloat = 7,
    };
    static constexpr u32 kMaxData = 255;

    NetTypedParam() : m_data(MemoryTag::Container) {}

    // Stores the type; the data is copied and the op kept only when data and a non-zero length are given
    // (op 0 otherwise). False, with nothing changed, for data longer than kMaxData.
    bool Set(u32 type, const void* data, u32 length, u32 op);
    const u8* GetData() const { return m_data.IsEmpty() ? nullptr : m_data.Data(); }
    u32 GetDataSize() const { return m_data.Count(); }
    u32 GetType() const { return m_type; }
    u32 GetOp() const { return m_op; }

    // Type, length and op as one byte each around the data.
    void Write(Stream& stream) const;
    void Read(Stream& stream);

    static void DeclareAttributes(AttributeArray& list);

private:
    void SetTypeValue(const u32& type) { m_type = type; }
    void SetOpValue(const u32& op) { m_op = op; }

    u32 m_type = 0;
    Array<u8> m_data;
    u32 m_op = 0;
};

// A session's searchable parameters: enumerated values (a number for a key) and typed values, each kept in the
// order its key was first set, which every writer, filter and advertiser follows. Its text form is the two
// tables and the two key lists ("EnumValues", "EnumKeys", "TypedValues", "TypedKeys").
class NetSessionParams : public Object
{
    QUILL_RECORD(NetSessionParams)
public:
    NetSessionParams();

    void SetEnum(u32 key, u32 value);
    u32 GetEnumCount() const { return m_enumKeys.Count(); }
    u32 GetEnumKey(u32 position) const { return m_enumKeys[position]; }
    u32 GetEnumValue(u32 key) const;
    u32 GetEnumValueAt(u32 position) const { return GetEnumValue(m_enumKeys[position]); }

    // False (nothing stored) for data longer than NetTypedParam::kMaxData.
    bool SetTyped(u32 key, u32 type, const void* data, u32 length, u32 op);
    u32 GetTypedCount() const { return m_typedKeys.Count(); }
    u32 GetTypedKey(u32 position) const { return m_typedKeys[position]; }
    // Null when the key is missing.
    const NetTypedParam* GetTyped(u32 key) const;
    const NetTypedParam* GetTypedAt(u32 position) const;
    u32 GetTypedType(u32 key) const;
    u32 GetTypedOp(u32 key) const;
    const u8* GetTypedData(u32 key) const;
    u32 GetTypedDataSize(u32 key) const;

    void Clear();

    // Counts and values in the stream's order; typed values travel without their op. Read clears first and
    // answers false (with the error flag set) when a count or a length does not fit what the stream holds or
    // a typed value is longer than NetTypedParam::kMaxData.
    void Write(Stream& stream) const;
    bool Read(Stream& stream);
    bool operator==(const NetSessionParams& other) const;

    // Whether what a text form gave holds together: every key listed once and in its table, every table entry
    // listed, no typed value longer than NetTypedParam::kMaxData.
    bool IsConsistent() const;

    static void DeclareAttributes(AttributeArray& list);

private:
    HashTable<u32, u32> m_enumValues;
    Array<u32> m_enumKeys;
    HashTable<u32, NetTypedParam> m_typedValues;
    Array<u32> m_typedKeys;
};
