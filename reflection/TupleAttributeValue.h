#pragma once

#include "core/SortedArray.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"

// Text form of small tuples (stance lists, weather variations): the used places inside one vector
// bracket pair, e.g. <1.5, @Walk> or <0.3, @Yawn, true>. Plain values, compiled as their bytes.
template <class A, class B, class C>
struct AttributeValue<Tuple<A, B, C, no_type, no_type>> : PlainAttributeValue<Tuple<A, B, C, no_type, no_type>>
{
    using T = Tuple<A, B, C, no_type, no_type>;
    static constexpr bool kNeverDefault = false;

    static void Write(OutputDataStream& stream, const T& value)
    {
        stream.WriteDelimiter(kDelimVectorBegin);
        AttributeValue<A>::Write(stream, value.first);
        AttributeValue<B>::Write(stream, value.second);
        if constexpr (!std::is_same_v<C, no_type>)
            AttributeValue<C>::Write(stream, value.third);
        stream.WriteDelimiter(kDelimVectorEnd);
    }
    static void Read(InputDataStream& stream, T& value)
    {
        stream.BeginVector();
        AttributeValue<A>::Read(stream, value.first);
        AttributeValue<B>::Read(stream, value.second);
        if constexpr (!std::is_same_v<C, no_type>)
            AttributeValue<C>::Read(stream, value.third);
        stream.EndVector();
    }
    static bool Equal(const T& a, const T& b) { return a == b; }
};
