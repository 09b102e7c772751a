/*
 * Converts a time of day, a line code, the shapes and an entity handle to stream text and, except
 * for the handle, back again. The text carries no member names, so each shape's Read has to visit
 * the members in the order its Write put them out. Each shape opens and closes its own outer
 * vector bracket and leaves the points inside to the vec3 conversion. Entity handles are read by
 * DataStream::ReadEntityId instead.
 */
#include "reflection/CoreAttributeValues.h"

#include "core/StringUtils.h"
#include "reflection/EntityLookup.h"
#include "reflection/RTTIObject.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

void AttributeValue<TimeOfDay>::Write(OutputDataStream& stream, const TimeOfDay& value)
{
    // "%f" prints six decimals, so 8 hours, 5 minutes and 30.25 seconds become "8:5:30.250000".
    // The buffer also holds the longest result: two 10-digit numbers and a float of up to 39
    // integer digits.
    char text[128];
    std::snprintf(text, sizeof text, "%u:%u:%f", value.hours, value.minutes, double(value.seconds));
    stream.WriteText(text);
}

void AttributeValue<TimeOfDay>::Read(InputDataStream& stream, TimeOfDay& value)
{
    String text(MemoryTag::String);
    stream.ReadString(text);
    Array<String> pieces(MemoryTag::String);
    String::SplitAt(pieces, text.CStr(), ':');
    // Base 10: the program writes "8:0:0", but hand-written times like "08:00:00" must not read
    // as octal (where 08 would stop at the 8 and give 0 hours).
    const u32 hours = pieces.Count() > 0 ? u32(std::strtoul(pieces[0].CStr(), nullptr, 10)) : 0;
    const u32 minutes = pieces.Count() > 1 ? u32(std::strtoul(pieces[1].CStr(), nullptr, 10)) : 0;
    // The range check below is a negated less-than so that a NaN, for which the comparison is
    // false, also takes the zero branch.
    float seconds = pieces.Count() > 2 ? ParseFloat(pieces[2].CStr()) : 0.0f;
    // The clock carries whole minutes through a 64-bit integer: seconds beyond what it holds,
    // infinities and NaNs have no clock time and read as 0.
    if (!(std::fabs(seconds) < 5.0e20f))
        seconds = 0.0f;
    // Minutes come before hours in this call; both are u32, so swapping them would still compile.
    GameTime::ToClock(minutes, hours, value, seconds);
}

void AttributeValue<LineCode>::Read(InputDataStream& stream, LineCode& value)
{
    String text(MemoryTag::String);
    stream.ReadString(text);
    value = LineCode::FromName(text.CStr());
}

void AttributeValue<Box3>::Write(OutputDataStream& stream, const Box3& value)
{
    stream.WriteDelimiter(kDelimVectorBegin);
    AttributeValue<vec3>::Write(stream, value.min);
    AttributeValue<vec3>::Write(stream, value.max);
    stream.WriteDelimiter(kDelimVectorEnd);
}

void AttributeValue<Box3>::Read(InputDataStream& stream, Box3& value)
{
    stream.BeginVector();
    AttributeValue<vec3>::Read(stream, value.min);
    AttributeValue<vec3>::Read(stream, value.max);
    stream.EndVector();
}

void AttributeValue<OrientedBox3>::Write(OutputDataStream& stream, const OrientedBox3& value)
{
    stream.WriteDelimiter(kDelimVectorBegin);
    // The frame goes out as one inner vector of 16 floats read in a run from m[0][0], so the
    // matrix must stay contiguous, without padding between its rows.
    AttributeValueDetail::WriteFloats<16>(stream, &value.frame.m[0][0]);
    AttributeValue<vec3>::Write(stream, value.halfExtents);
    stream.WriteDelimiter(kDelimVectorEnd);
}

void AttributeValue<OrientedBox3>::Read(InputDataStream& stream, OrientedBox3& value)
{
    stream.BeginVector();
    AttributeValueDetail::ReadFloats<16>(stream, &value.frame.m[0][0]);
    AttributeValue<vec3>::Read(stream, value.halfExtents);
    stream.EndVector();
}

void AttributeValue<Sphere>::Write(OutputDataStream& stream, const Sphere& value)
{
    stream.WriteDelimiter(kDelimVectorBegin);
    AttributeValue<vec3>::Write(stream, value.centre);
    stream.WriteFloat(value.radius);
    stream.WriteDelimiter(kDelimVectorEnd);
}

void AttributeValue<Sphere>::Read(InputDataStream& stream, Sphere& value)
{
    stream.BeginVector();
    AttributeValue<vec3>::Read(stream, value.centre);
    stream.ReadFloat(value.radius);
    stream.EndVector();
}

void AttributeValue<Capsule>::Write(OutputDataStream& stream, const Capsule& value)
{
    stream.WriteDelimiter(kDelimVectorBegin);
    AttributeValue<vec3>::Write(stream, value.a);
    AttributeValue<vec3>::Write(stream, value.b);
    stream.WriteFloat(value.radius);
    stream.WriteDelimiter(kDelimVectorEnd);
}

void AttributeValue<Capsule>::Read(InputDataStream& stream, Capsule& value)
{
    stream.BeginVector();
    AttributeValue<vec3>::Read(stream, value.a);
    AttributeValue<vec3>::Read(stream, value.b);
    stream.ReadFloat(value.radius);
    stream.EndVector();
}

void AttributeValue<EntityRef>::Write(OutputDataStream& stream, const EntityRef& value)
{
    EntityRef probe(value); // Get may clear a handle whose entity is gone; the member stays as it is
    // A null object becomes an empty value, which ReadEntityId accepts through ReadNull. A live
    // one is written in full rather than as "@name", so reading it back goes through object
    // creation, not a lookup by name.
    RTTIObject* object = EntityLookup::AsObject(probe.Get());
    if (object == nullptr)
        stream.WriteNull();
    else
        DataStream::WriteObject(stream, *object);
}
