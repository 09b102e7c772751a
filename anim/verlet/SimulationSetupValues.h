#pragma once

#include "core/Name.h"
#include "core/Plane.h"
#include "core/Shapes.h"
#include "core/Vector.h"
#include "reflection/CoreAttributeValues.h"

// The entries of a simulation set-up's constraint and collider arrays, fields in their text order.
// An entry is written between angle brackets, its vector fields again between their own; when an
// entry is read its own brackets may be left out, a vector's may not. Names are tokens; a new
// entry's joint is the empty Name (model space for constraints, the root frame for colliders).
struct SimRestPosEntry
{
    s32 particle = 0;
    float weight = 0.0f;
    vec3 offset;
    bool operator==(const SimRestPosEntry&) const = default;
};

struct SimStickEntry
{
    s32 a = 0;
    s32 b = 0;
    float restLength = 0.0f;
    float stiffness = 0.0f;
    bool operator==(const SimStickEntry&) const = default;
};

struct SimFixedEntry
{
    s32 particle = 0;
    vec3 offset;
    float weight = 0.0f;
    Name joint;
    bool operator==(const SimFixedEntry&) const = default;
};

struct SimPlaneConstraintEntry
{
    s32 particle = 0;
    vec4 plane; // normal x, y, z and distance w
    float hardness = 0.0f;
    Name joint;
    bool operator==(const SimPlaneConstraintEntry&) const = default;
};

struct SimDistanceEntry
{
    s32 particle = 0;
    vec3 offset;
    float maxDistance = 0.0f;
    float second = 0.0f; // stored, not used
    bool operator==(const SimDistanceEntry&) const = default;
};

struct SimSphereEntry
{
    Sphere sphere;
    Name joint;
    bool operator==(const SimSphereEntry&) const = default;
};

struct SimCapsuleEntry
{
    Capsule capsule;
    Name joint;
    bool operator==(const SimCapsuleEntry&) const = default;
};

struct SimPlaneColliderEntry
{
    Plane plane;
    Name joint;
    bool operator==(const SimPlaneColliderEntry&) const = default;
};

template <>
struct AttributeValue<Plane> : PlainAttributeValue<Plane>
{
    static void Write(OutputDataStream& stream, const Plane& value);
    static void Read(InputDataStream& stream, Plane& value);
    static bool Equal(const Plane& a, const Plane& b) { return a == b; }
};

// Entries hold Names, so a compiled entry is a held copy rather than its bytes.
template <class T>
struct SimEntryAttributeValue
{
    static constexpr u32 kFlags = kAttrCountedHandle;
    static constexpr bool kNeverDefault = false;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const T& value);
    static void Read(InputDataStream& stream, T& value);
    static bool Equal(const T& a, const T& b) { return a == b; }
    static bool Compile(CompiledWords& words, CompiledBytes&, InputDataStream& stream)
    {
        T value;
        Read(stream, value);
        AttributeValueDetail::AppendHolder(words, value);
        return true;
    }
    static void Apply(CompiledCursor& cursor, T& target, const uptr* words, const u8*)
    {
        target = AttributeValueDetail::HolderValue<T>(words[0]);
        cursor.words += 1;
    }
};

#define QUILL_SIM_ENTRY_VALUE(Type)                                                                                    \
    template <>                                                                                                        \
    struct AttributeValue<Type> : SimEntryAttributeValue<Type>                                                         \
    {                                                                                                                  \
    };
QUILL_SIM_ENTRY_VALUE(SimRestPosEntry)
QUILL_SIM_ENTRY_VALUE(SimStickEntry)
QUILL_SIM_ENTRY_VALUE(SimFixedEntry)
QUILL_SIM_ENTRY_VALUE(SimPlaneConstraintEntry)
QUILL_SIM_ENTRY_VALUE(SimDistanceEntry)
QUILL_SIM_ENTRY_VALUE(SimSphereEntry)
QUILL_SIM_ENTRY_VALUE(SimCapsuleEntry)
QUILL_SIM_ENTRY_VALUE(SimPlaneColliderEntry)
#undef QUILL_SIM_ENTRY_VALUE
