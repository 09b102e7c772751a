#pragma once

#include "core/CalendarTime.h"
#include "core/EntityRef.h"
#include "core/LineCode.h"
#include "core/Quat.h"
#include "core/Shapes.h"
#include "core/Vector.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/Pair.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"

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

template <class T>
struct VectorComponents<Pair<T>> : VectorOf<T, 2>
{
};

// Shapes: an outer vector bracket pair holding vector pairs of points (and the radius), e.g. a box
// as "<<minX,minY,minZ>,<maxX,maxY,maxZ>>".
namespace AttributeValueDetail
{
template <u32 N>
void WriteFloats(OutputDataStream& stream, const float* values)
{
    stream.WriteDelimiter(kDelimVectorBegin);
    for (u32 i = 0; i < N; ++i)
        stream.WriteFloat(values[i]);
    stream.WriteDelimiter(kDelimVectorEnd);
}

template <u32 N>
void ReadFloats(InputDataStream& stream, float* values)
{
    stream.BeginVector();
    for (u32 i = 0; i < N; ++i)
        stream.ReadFloat(values[i]);
    stream.EndVector();
}
} // namespace AttributeValueDetail

template <>
struct AttributeValue<Box3> : PlainAttributeValue<Box3>
{
    static void Write(OutputDataStream& stream, const Box3& value);
    static void Read(InputDataStream& stream, Box3& value);
    static bool Equal(const Box3& a, const Box3& b) { return a == b; }
};

template <>
struct AttributeValue<OrientedBox3> : PlainAttributeValue<OrientedBox3>
{
    static void Write(OutputDataStream& stream, const OrientedBox3& value);
    static void Read(InputDataStream& stream, OrientedBox3& value);
    static bool Equal(const OrientedBox3& a, const OrientedBox3& b)
    {
        return a.frame == b.frame && a.halfExtents == b.halfExtents;
    }
};

template <>
struct AttributeValue<Sphere> : PlainAttributeValue<Sphere>
{
    static void Write(OutputDataStream& stream, const Sphere& value);
    static void Read(InputDataStream& stream, Sphere& value);
    static bool Equal(const Sphere& a, const Sphere& b) { return a == b; }
};

template <>
struct AttributeValue<Capsule> : PlainAttributeValue<Capsule>
{
    static void Write(OutputDataStream& stream, const Capsule& value);
    static void Read(InputDataStream& stream, Capsule& value);
    static bool Equal(const Capsule& a, const Capsule& b) { return a == b; }
};

// A sound cue by its Name; compiled as a holder of the cue in one word.
template <>
struct AttributeValue<SoundCue>
{
    static constexpr u32 kFlags = kAttrCountedHandle;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const SoundCue& value) { stream.WriteName(value.GetName()); }
    static void Read(InputDataStream& stream, SoundCue& value)
    {
        Name name;
        stream.ReadName(name);
        value.SetName(name);
    }
    static bool Equal(const SoundCue& a, const SoundCue& b) { return a == b; }
    static bool Compile(CompiledWords& words, CompiledBytes&, InputDataStream& stream)
    {
        SoundCue value;
        Read(stream, value);
        AttributeValueDetail::AppendHolder(words, value);
        return true;
    }
    static void Apply(CompiledCursor& cursor, SoundCue& target, const uptr* words, const u8*)
    {
        target = AttributeValueDetail::HolderValue<SoundCue>(words[0]);
        cursor.words += 1;
    }
};

// An entity handle: the live entity written as a whole object, an empty value otherwise; read
// with DataStream::ReadEntityId. Compiled as a holder of the handle, so the compiled record keeps
// one use of the entry; applying takes a use for the target and drops the target's old one.
template <>
struct AttributeValue<EntityRef>
{
    static constexpr u32 kFlags = kAttrCountedHandle;
    static constexpr bool kNeverDefault = true;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const EntityRef& value);
    static void Read(InputDataStream& stream, EntityRef& value) { DataStream::ReadEntityId(stream, value); }
    static bool Equal(const EntityRef& a, const EntityRef& b) { return a == b; }
    static bool Compile(CompiledWords& words, CompiledBytes&, InputDataStream& stream)
    {
        EntityRef value;
        Read(stream, value);
        AttributeValueDetail::AppendHolder(words, value);
        return true;
    }
    static void Apply(CompiledCursor& cursor, EntityRef& target, const uptr* words, const u8*)
    {
        target = AttributeValueDetail::HolderValue<EntityRef>(words[0]);
        cursor.words += 1;
    }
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
