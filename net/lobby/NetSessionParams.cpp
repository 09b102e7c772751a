#include "net/lobby/NetSessionParams.h"

#include "core/Stream.h"

#include <cstring>

bool NetTypedParam::Set(u32 type, const void* data, u32 length, u32 op)
{
    if (data && length > kMaxData)
        return false;
    m_type = type;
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

NetSessionParams::NetSessionParams()
    : m_enumKeys(MemoryTag::Container), m_enumValues(MemoryTag::Container), m_typedKeys(MemoryTag::Container),
      m_typedValues(MemoryTag::Container)
{
}

void NetSessionParams::SetEnum(u32 key, u32 value)
{
    const s32 at = FindEnum(key);
    if (at >= 0)
    {
        m_enumValues[u32(at)] = value;
        return;
    }
    m_enumKeys.Add(key);
    m_enumValues.Add(value);
}

u32 NetSessionParams::GetEnumValue(u32 key) const
{
    const s32 at = FindEnum(key);
    return at >= 0 ? m_enumValues[u32(at)] : 0;
}

bool NetSessionParams::SetTyped(u32 key, u32 type, const void* data, u32 length, u32 op)
{
    NetTypedParam value;
    if (!value.Set(type, data, length, op))
        return false;
    const s32 at = FindTyped(key);
    if (at >= 0)
    {
        m_typedValues[u32(at)] = value;
        return true;
    }
    m_typedKeys.Add(key);
    m_typedValues.Add(value);
    return true;
}

const NetTypedParam* NetSessionParams::GetTyped(u32 key) const
{
    const s32 at = FindTyped(key);
    return at >= 0 ? &m_typedValues[u32(at)] : nullptr;
}

const NetTypedParam* NetSessionParams::GetTypedAt(u32 position) const
{
    return position < m_typedValues.Count() ? &m_typedValues[position] : nullptr;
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
    m_enumKeys.Free();
    m_enumValues.Free();
    m_typedKeys.Free();
    m_typedValues.Free();
}

void NetSessionParams::Write(Stream& stream) const
{
    u32 count = m_enumKeys.Count();
    stream.Transfer(&count, 4);
    for (u32 i = 0; i < count; ++i)
    {
        u32 pair[2] = {m_enumKeys[i], m_enumValues[i]};
        stream.Transfer(pair, 8);
    }
    count = m_typedKeys.Count();
    stream.Transfer(&count, 4);
    for (u32 i = 0; i < count; ++i)
    {
        const NetTypedParam& p = m_typedValues[i];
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
        if (head[2] > NetTypedParam::kMaxData || head[2] > stream.GetRemaining())
        {
            stream.SetError();
            return false;
        }
        u8 data[NetTypedParam::kMaxData];
        if (head[2] > 0)
            stream.Transfer(data, head[2]);
        SetTyped(head[0], head[1], data, head[2], 0);
    }
    return true;
}

bool NetSessionParams::operator==(const NetSessionParams& other) const
{
    if (m_enumKeys.Count() != other.m_enumKeys.Count() || m_typedKeys.Count() != other.m_typedKeys.Count())
        return false;
    for (u32 i = 0; i < m_enumKeys.Count(); ++i)
        if (m_enumKeys[i] != other.m_enumKeys[i] || m_enumValues[i] != other.m_enumValues[i])
            return false;
    for (u32 i = 0; i < m_typedKeys.Count(); ++i)
    {
        const NetTypedParam& a = m_typedValues[i];
        const NetTypedParam& b = other.m_typedValues[i];
        if (m_typedKeys[i] != other.m_typedKeys[i] || a.GetType() != b.GetType() || a.GetOp() != b.GetOp() ||
            a.GetDataSize() != b.GetDataSize() ||
            (a.GetDataSize() && std::memcmp(a.GetData(), b.GetData(), a.GetDataSize()) != 0))
            return false;
    }
    return true;
}
