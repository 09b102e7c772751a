/*
 * Holds enumerated and typed values, each kind as a hash table for lookup by key beside a key list
 * that fixes the order. The setters keep both in step, and positions, the stream form and the
 * comparison all walk the key list. Read rebuilds both through the setters, while the attributes
 * fill the four containers one by one, so IsConsistent has to confirm a loaded text form before
 * positions are used.
 */
#include "net/lobby/NetSessionParams.h"

#include "core/Stream.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/TypedAttribute.h"

#include <cstring>

bool NetTypedParam::Set(u32 type, const void* data, u32 length, u32 op)
{
    // Refused before anything changes. Without data the length is not looked at, so a null pointer
    // with length 300 stores just the type.
    if (data && length > kMaxData)
        return false;
    m_type = type;
    // The old bytes go before the new ones are copied, so data must not point into this parameter.
    m_data.Free();
    m_op = 0;
    if (data && length > 0)
    {
        m_data.AppendRange(static_cast<const u8*>(data), length);
        m_op = op;
    }
    return true;
}

void NetTypedParam::Write(Stream& stream) const
{
    // Only the low byte of the type and op travels, so an op of 300 arrives as 44; the length fits
    // because Set stops at 255.
    u8 type = u8(m_type);
    u8 length = u8(m_data.Count());
    u8 op = u8(m_op);
    stream.Transfer(&type, 1);
    stream.Transfer(&length, 1);
    if (length > 0)
        stream.Transfer(const_cast<u8*>(m_data.Data()), length);
    stream.Transfer(&op, 1);
}

void NetTypedParam::Read(Stream& stream)
{
    u8 type = 0, length = 0, op = 0;
    // A length byte cannot exceed 255, which is kMaxData, so the buffer takes whatever length the
    // stream gives.
    u8 data[kMaxData];
    stream.Transfer(&type, 1);
    stream.Transfer(&length, 1);
    if (length > 0)
        stream.Transfer(data, length);
    stream.Transfer(&op, 1);
    m_type = type;
    m_data.Free();
    if (length > 0)
        m_data.AppendRange(data, length);
    m_op = op;
}

void NetTypedParam::DeclareAttributes(AttributeArray& list)
{
    list.Add(new AccessorAttribute<u32, NetTypedParam>("Type", false, &NetTypedParam::GetType,
                                                       &NetTypedParam::SetTypeValue));
    list.Add(new ReferenceAttribute<Array<u8>>("Data", false, QUILL_MEMBER_POSITION(NetTypedParam, m_data)));
    list.Add(new AccessorAttribute<u32, NetTypedParam>("Op", false, &NetTypedParam::GetOp, &NetTypedParam::SetOpValue));
}
QUILL_RECORD_DEFINE(NetTypedParam, &NetTypedParam::DeclareAttributes)

NetSessionParams::NetSessionParams()
    : m_enumValues(MemoryTag::Container), m_enumKeys(MemoryTag::Container), m_typedValues(MemoryTag::Container),
      m_typedKeys(MemoryTag::Container)
{
}

void NetSessionParams::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<HashTable<u32, u32>>("EnumValues", false,
                                                         QUILL_MEMBER_POSITION(NetSessionParams, m_enumValues)));
    list.Add(new ReferenceAttribute<Array<u32>>("EnumKeys", false, QUILL_MEMBER_POSITION(NetSessionParams, m_enumKeys)));
    list.Add(new ReferenceAttribute<HashTable<u32, NetTypedParam>>(
        "TypedValues", false, QUILL_MEMBER_POSITION(NetSessionParams, m_typedValues)));
    list.Add(
        new ReferenceAttribute<Array<u32>>("TypedKeys", false, QUILL_MEMBER_POSITION(NetSessionParams, m_typedKeys)));
}
QUILL_RECORD_DEFINE(NetSessionParams, &NetSessionParams::DeclareAttributes)

void NetSessionParams::SetEnum(u32 key, u32 value)
{
    // Looked up before the Set below, which would make each key look known and keep it off the
    // list. A key set again keeps its first position.
    if (m_enumValues.Find(key) == nullptr)
        m_enumKeys.Add(key);
    m_enumValues.Set(key, value);
}

u32 NetSessionParams::GetEnumValue(u32 key) const
{
    // A missing key and a stored 0 give the same answer.
    const u32* value = m_enumValues.Find(key);
    return value ? *value : 0;
}

bool NetSessionParams::SetTyped(u32 key, u32 type, const void* data, u32 length, u32 op)
{
    // Built and checked apart from the containers, so a refused value leaves the old one under
    // this key in place.
    NetTypedParam value;
    if (!value.Set(type, data, length, op))
        return false;
    if (m_typedValues.Find(key) == nullptr)
        m_typedKeys.Add(key);
    m_typedValues.Set(key, value);
    return true;
}

const NetTypedParam* NetSessionParams::GetTyped(u32 key) const { return m_typedValues.Find(key); }

const NetTypedParam* NetSessionParams::GetTypedAt(u32 position) const
{
    return position < m_typedKeys.Count() ? GetTyped(m_typedKeys[position]) : nullptr;
}

u32 NetSessionParams::GetTypedType(u32 key) const
{
    const NetTypedParam* p = GetTyped(key);
    return p ? p->GetType() : 0;
}

u32 NetSessionParams::GetTypedOp(u32 key) const
{
    const NetTypedParam* p = GetTyped(key);
    return p ? p->GetOp() : 0;
}

const u8* NetSessionParams::GetTypedData(u32 key) const
{
    const NetTypedParam* p = GetTyped(key);
    return p ? p->GetData() : nullptr;
}

u32 NetSessionParams::GetTypedDataSize(u32 key) const
{
    const NetTypedParam* p = GetTyped(key);
    return p ? p->GetDataSize() : 0;
}

void NetSessionParams::Clear()
{
    m_enumValues.Clear();
    m_enumKeys.Free();
    m_typedValues.Clear();
    m_typedKeys.Free();
}

bool NetSessionParams::IsConsistent() const
{
    if (m_enumKeys.Count() != m_enumValues.Count() || m_typedKeys.Count() != m_typedValues.Count())
        return false;
    // With as many keys as entries, every key found once means every entry is listed.
    for (u32 i = 0; i < m_enumKeys.Count(); ++i)
        if (m_enumValues.Find(m_enumKeys[i]) == nullptr || m_enumKeys.Find(m_enumKeys[i]) != s32(i))
            return false;
    // Find gives a key's first position: with keys 5, 7, 5 the third finds 0 instead of 2 and
    // fails.
    for (u32 i = 0; i < m_typedKeys.Count(); ++i)
    {
        const NetTypedParam* p = m_typedValues.Find(m_typedKeys[i]);
        if (p == nullptr || p->GetDataSize() > NetTypedParam::kMaxData || m_typedKeys.Find(m_typedKeys[i]) != s32(i))
            return false;
    }
    return true;
}

void NetSessionParams::Write(Stream& stream) const
{
    u32 count = m_enumKeys.Count();
    stream.Transfer(&count, 4);
    for (u32 i = 0; i < count; ++i)
    {
        u32 pair[2] = {m_enumKeys[i], GetEnumValueAt(i)};
        stream.Transfer(pair, 8);
    }
    count = m_typedKeys.Count();
    stream.Transfer(&count, 4);
    for (u32 i = 0; i < count; ++i)
    {
        // Dereferenced unchecked, so each listed key must have its table entry.
        const NetTypedParam& p = *GetTypedAt(i);
        u32 head[3] = {m_typedKeys[i], p.GetType(), p.GetDataSize()};
        stream.Transfer(head, 12);
        if (head[2] > 0)
            stream.Transfer(const_cast<u8*>(p.GetData()), head[2]);
    }
}

bool NetSessionParams::Read(Stream& stream)
{
    Clear();
    u32 count = 0;
    // Each pair takes 8 bytes, so a count larger than the rest of the stream could hold is refused
    // before the loop.
    if (!stream.ReadLength(count, 8))
        return false;
    for (u32 i = 0; i < count; ++i)
    {
        u32 pair[2] = {};
        stream.Transfer(pair, 8);
        SetEnum(pair[0], pair[1]);
    }
    if (!stream.ReadLength(count, 12))
        return false;
    for (u32 i = 0; i < count; ++i)
    {
        u32 head[3] = {};
        stream.Transfer(head, 12);
        if (stream.HasError())
            return false;
        // Both limits are tested before the transfer: the first keeps 256 bytes out of the
        // 255-byte buffer, the second catches a length that runs past the stream's end.
        if (head[2] > NetTypedParam::kMaxData || head[2] > stream.GetRemaining())
        {
            stream.SetError();
            return false;
        }
        u8 data[NetTypedParam::kMaxData];
        if (head[2] > 0)
            stream.Transfer(data, head[2]);
        // The op is not in the stream and becomes 0, so a value written with another op no longer
        // compares equal after reading.
        SetTyped(head[0], head[1], data, head[2], 0);
    }
    return true;
}

// Order counts: the same keys and values set in a different order are unequal.
bool NetSessionParams::operator==(const NetSessionParams& other) const
{
    if (m_enumKeys.Count() != other.m_enumKeys.Count() || m_typedKeys.Count() != other.m_typedKeys.Count())
        return false;
    for (u32 i = 0; i < m_enumKeys.Count(); ++i)
        if (m_enumKeys[i] != other.m_enumKeys[i] || GetEnumValueAt(i) != other.GetEnumValueAt(i))
            return false;
    for (u32 i = 0; i < m_typedKeys.Count(); ++i)
    {
        const NetTypedParam& a = *GetTypedAt(i);
        const NetTypedParam& b = *other.GetTypedAt(i);
        if (m_typedKeys[i] != other.m_typedKeys[i] || a.GetType() != b.GetType() || a.GetOp() != b.GetOp() ||
            a.GetDataSize() != b.GetDataSize() ||
            (a.GetDataSize() && std::memcmp(a.GetData(), b.GetData(), a.GetDataSize()) != 0))
            return false;
    }
    return true;
}
