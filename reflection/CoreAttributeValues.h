#pragma once

#include "core/CalendarTime.h"
#include "core/LineCode.h"
#include "core/Quat.h"
#include "core/Vector.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/RsRef.h"

// Attribute values of the core value types: vectors and colours as vector brackets of floats,
// time of day as "%u:%u:%f", line codes by name, resource handles as references.

template <class C, u32 N, bool NeverDefault = false>
struct VectorOf
{
    using Component = C;
    static constexpr u32 kCount = N;
    static constexpr bool kNeverDefault = NeverDefault;
};

template <>
struct VectorComponents<vec2> : VectorOf<float, 2>
{
};
template <>
struct VectorComponents<vec3> : VectorOf<float, 3>
{
};
template <>
struct VectorComponents<vec4> : VectorOf<float, 4>
{
};
template <>
struct VectorComponents<quat> : VectorOf<float, 4>
{
};
template <>
struct VectorComponents<Euler> : VectorOf<float, 3>
{
};
// Colours are never at their default, so they are always written.
template <>
struct VectorComponents<Color> : VectorOf<float, 4, true>
{
};
template <class T>
struct VectorComponents<Range<T>> : VectorOf<T, 2>
{
};

template <>
struct AttributeValue<TimeOfDay> : PlainAttributeValue<TimeOfDay>
{
    static void Write(OutputDataStream& stream, const TimeOfDay& value);
    // Hours:minutes:seconds; hours and minutes are decimal (a leading zero is not octal), missing
    // pieces count as 0, and the result is normalised (25:0:0 is 1 hour).
    static void Read(InputDataStream& stream, TimeOfDay& value);
    static bool Equal(const TimeOfDay& a, const TimeOfDay& b) { return a == b; }
};

template <>
struct AttributeValue<LineCode> : PlainAttributeValue<LineCode>
{
    static constexpr bool kNeverDefault = true;
    static void Write(OutputDataStream& stream, const LineCode& value) { stream.WriteText(LineCode::GetName(value)); }
    static void Read(InputDataStream& stream, LineCode& value);
    static bool Equal(const LineCode& a, const LineCode& b) { return a == b; }
};

template <class H>
struct AttributeValue<H, std::enable_if_t<std::is_base_of_v<RsHandle, H>>> : PlainAttributeValue<H>
{
    static constexpr bool kNeverDefault = true;
    static void Write(OutputDataStream& stream, const H& value) { RsHandle::Write(stream, value); }
    static void Read(InputDataStream& stream, H& value) { RsHandle::Read(stream, value, typeid(H)); }
    static bool Equal(const H& a, const H& b) { return a == b; }
};
