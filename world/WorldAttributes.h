#pragma once

#include "core/Vector.h"
#include "reflection/AttributeValue.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/DataStream.h"
#include "reflection/Pair.h"
#include "reflection/TypedAttribute.h"

// Appends an attribute bound to a member at `position` and hands it back for its flags.
template <class T>
Attribute* AddWorldAttribute(AttributeArray& list, const char* text, u32 position)
{
    Attribute* attribute = new ReferenceAttribute<T>(text, false, position);
    list.Add(attribute);
    return attribute;
}

// Text form of two integers: "<", the first, the second, ">". Tile coordinates and coordinate
// ranges of a level use it.
template <class T, s32 T::*kFirst, s32 T::*kSecond>
struct IntPairAttributeValue : PlainAttributeValue<T>
{
    static void Write(OutputDataStream& stream, const T& value)
    {
        stream.WriteDelimiter(kDelimVectorBegin);
        stream.WriteInt32(value.*kFirst);
        stream.WriteInt32(value.*kSecond);
        stream.WriteDelimiter(kDelimVectorEnd);
    }
    static void Read(InputDataStream& stream, T& value)
    {
        stream.BeginVector();
        stream.ReadInt32(value.*kFirst);
        stream.ReadInt32(value.*kSecond);
        stream.EndVector();
    }
    static bool Equal(const T& a, const T& b) { return a == b; }
};

template <>
struct AttributeValue<Pair<s32>> : IntPairAttributeValue<Pair<s32>, &Pair<s32>::first, &Pair<s32>::second>
{
};

template <>
struct AttributeValue<Range<s32>> : IntPairAttributeValue<Range<s32>, &Range<s32>::min, &Range<s32>::max>
{
};
