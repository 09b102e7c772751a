/*
 * Converts the constraint and collider entries of a simulation set-up to and from a data stream.
 * For each entry kind a pair of overloads lists the fields, and the SimEntryAttributeValue
 * template puts the brackets around them and picks the pair by type. The stream carries values
 * without field names, so order alone decides which field a value lands in. The explicit
 * instantiations at the end make the template bodies available to the other users of the header.
 */
#include "anim/verlet/SimulationSetupValues.h"

#include "reflection/DataStream.h"

namespace
{
// The fields of each entry kind, in text order.
void WriteInt(OutputDataStream& s, const s32& v)
{
    s.WriteInt32(v);
}
void WriteFloatValue(OutputDataStream& s, const float& v)
{
    s.WriteFloat(v);
}
void ReadInt(InputDataStream& s, s32& v)
{
    s.ReadInt32(v);
}
void ReadFloatValue(InputDataStream& s, float& v)
{
    s.ReadFloat(v);
}

// Writer and reader of a kind must name the fields in the same order. A swap on one side only
// would load the weight as the particle index or fail on the vector's bracket.
void WriteEntry(OutputDataStream& s, const SimRestPosEntry& e)
{
    WriteInt(s, e.particle);
    WriteFloatValue(s, e.weight);
    AttributeValue<vec3>::Write(s, e.offset);
}
void ReadEntry(InputDataStream& s, SimRestPosEntry& e)
{
    ReadInt(s, e.particle);
    ReadFloatValue(s, e.weight);
    AttributeValue<vec3>::Read(s, e.offset);
}

void WriteEntry(OutputDataStream& s, const SimStickEntry& e)
{
    WriteInt(s, e.a);
    WriteInt(s, e.b);
    WriteFloatValue(s, e.restLength);
    WriteFloatValue(s, e.stiffness);
}
void ReadEntry(InputDataStream& s, SimStickEntry& e)
{
    ReadInt(s, e.a);
    ReadInt(s, e.b);
    ReadFloatValue(s, e.restLength);
    ReadFloatValue(s, e.stiffness);
}

// Here the weight follows the offset, whereas in a rest position entry it comes before it.
void WriteEntry(OutputDataStream& s, const SimFixedEntry& e)
{
    WriteInt(s, e.particle);
    AttributeValue<vec3>::Write(s, e.offset);
    WriteFloatValue(s, e.weight);
    s.WriteName(e.joint);
}
void ReadEntry(InputDataStream& s, SimFixedEntry& e)
{
    ReadInt(s, e.particle);
    AttributeValue<vec3>::Read(s, e.offset);
    ReadFloatValue(s, e.weight);
    s.ReadName(e.joint);
}

// The plane is a plain vec4 here, four numbers in one vector. The plane collider below uses the
// Plane type, which nests its normal.
void WriteEntry(OutputDataStream& s, const SimPlaneConstraintEntry& e)
{
    WriteInt(s, e.particle);
    AttributeValue<vec4>::Write(s, e.plane);
    WriteFloatValue(s, e.hardness);
    s.WriteName(e.joint);
}
void ReadEntry(InputDataStream& s, SimPlaneConstraintEntry& e)
{
    ReadInt(s, e.particle);
    AttributeValue<vec4>::Read(s, e.plane);
    ReadFloatValue(s, e.hardness);
    s.ReadName(e.joint);
}

// The last value keeps its place in the text although the simulation does not use it. Dropping it
// on one side would put the reader out of step.
void WriteEntry(OutputDataStream& s, const SimDistanceEntry& e)
{
    WriteInt(s, e.particle);
    AttributeValue<vec3>::Write(s, e.offset);
    WriteFloatValue(s, e.maxDistance);
    WriteFloatValue(s, e.second);
}
void ReadEntry(InputDataStream& s, SimDistanceEntry& e)
{
    ReadInt(s, e.particle);
    AttributeValue<vec3>::Read(s, e.offset);
    ReadFloatValue(s, e.maxDistance);
    ReadFloatValue(s, e.second);
}

void WriteEntry(OutputDataStream& s, const SimSphereEntry& e)
{
    AttributeValue<Sphere>::Write(s, e.sphere);
    s.WriteName(e.joint);
}
void ReadEntry(InputDataStream& s, SimSphereEntry& e)
{
    AttributeValue<Sphere>::Read(s, e.sphere);
    s.ReadName(e.joint);
}

void WriteEntry(OutputDataStream& s, const SimCapsuleEntry& e)
{
    AttributeValue<Capsule>::Write(s, e.capsule);
    s.WriteName(e.joint);
}
void ReadEntry(InputDataStream& s, SimCapsuleEntry& e)
{
    AttributeValue<Capsule>::Read(s, e.capsule);
    s.ReadName(e.joint);
}

void WriteEntry(OutputDataStream& s, const SimPlaneColliderEntry& e)
{
    AttributeValue<Plane>::Write(s, e.plane);
    s.WriteName(e.joint);
}
void ReadEntry(InputDataStream& s, SimPlaneColliderEntry& e)
{
    AttributeValue<Plane>::Read(s, e.plane);
    s.ReadName(e.joint);
}
} // namespace

// The normal is a vector inside the plane's own brackets: normal (0, 1, 0) with d = 2 is written
// as an inner group of three numbers followed by 2.
void AttributeValue<Plane>::Write(OutputDataStream& stream, const Plane& value)
{
    stream.WriteDelimiter(kDelimVectorBegin);
    AttributeValue<vec3>::Write(stream, value.n);
    stream.WriteFloat(value.d);
    stream.WriteDelimiter(kDelimVectorEnd);
}

void AttributeValue<Plane>::Read(InputDataStream& stream, Plane& value)
{
    stream.BeginVector();
    AttributeValue<vec3>::Read(stream, value.n);
    stream.ReadFloat(value.d);
    stream.EndVector();
}

// WriteEntry is resolved by ordinary lookup from this point, because the overloads sit in an
// unnamed namespace. The pair for a new entry kind therefore has to stand above these templates.
template <class T>
void SimEntryAttributeValue<T>::Write(OutputDataStream& stream, const T& value)
{
    stream.WriteDelimiter(kDelimVectorBegin);
    WriteEntry(stream, value);
    stream.WriteDelimiter(kDelimVectorEnd);
}

template <class T>
void SimEntryAttributeValue<T>::Read(InputDataStream& stream, T& value)
{
    value = T(); // a new entry starts with the empty Name
    // The opening bracket is optional, and the closing one is demanded only if the opening one was
    // there. The four values of a stick entry thus read the same with or without brackets.
    const bool bracketed = stream.ExpectDelimiter(kDelimVectorBegin, true);
    ReadEntry(stream, value);
    if (bracketed)
        stream.ExpectDelimiter(kDelimVectorEnd, false);
}

// Every kind that the header maps to this template needs a line here. Without it, code in other
// source files that reads or writes the kind would not link.
template struct SimEntryAttributeValue<SimRestPosEntry>;
template struct SimEntryAttributeValue<SimStickEntry>;
template struct SimEntryAttributeValue<SimFixedEntry>;
template struct SimEntryAttributeValue<SimPlaneConstraintEntry>;
template struct SimEntryAttributeValue<SimDistanceEntry>;
template struct SimEntryAttributeValue<SimSphereEntry>;
template struct SimEntryAttributeValue<SimCapsuleEntry>;
template struct SimEntryAttributeValue<SimPlaneColliderEntry>;
