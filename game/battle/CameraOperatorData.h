#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/String.h"
#include "core/Vector.h"
#include "reflection/AttributeValue.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIObject.h"

// One battle camera shot as designers write it: where the camera stands and what it looks at,
// relative to a combatant ("actor", "target", "auto") or to fixed points, and how closely it
// follows their movement. Angles are degrees.
struct CamOpEntry : Object
{
    QUILL_RECORD(CamOpEntry)
public:
    static void DeclareAttributes(AttributeArray& list);

    // Below 0.00001 the shot shows with 25 degrees.
    float FOV = 0.0f;
    float Roll = 0.0f;
    vec3 Position{0.0f, 0.0f, 0.0f};
    String Anchor;
    String MotionAnchor;
    // In the anchor's rotation; the absolute look-at point when the anchor names no combatant.
    vec3 AnchorOffset{0.0f, 0.0f, 0.0f};
    bool PositionRelative = false;
    bool RotationRelative = false;
    vec3 MotionScale{1.0f, 1.0f, 1.0f};
    vec3 TrackingScale{1.0f, 1.0f, 1.0f};
    // Shares (0 to 1) of the previous look-at point and camera position kept each update.
    float TrackingLag = 0.0f;
    float MotionLag = 0.0f;
};

// A link record of a shot set: a text and a number, then a nested text, number and text. Kept
// with the resource; the battle camera does not read it. Text: <"a", 1, <"b", 0.5, "c">>.
struct CamOpLink
{
    String first;
    float second = 0.0f;
    String nestedFirst;
    float nestedSecond = 0.0f;
    String nestedThird;
    bool operator==(const CamOpLink& other) const;
};

template <>
struct AttributeValue<CamOpLink>
{
    static constexpr u32 kFlags = 0;
    static constexpr bool kNeverDefault = false;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const CamOpLink& value);
    static void Read(InputDataStream& stream, CamOpLink& value);
    static bool Equal(const CamOpLink& a, const CamOpLink& b) { return a == b; }
    // The five places' compiled forms, one after the other.
    static bool Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream);
    static void Apply(CompiledCursor& cursor, CamOpLink& target, const uptr* words, const u8* bytes);
};

// The shots of a battle arena by name (a "CamOp" resource in the text form of reflected data).
class CameraOperatorData final : public RTTIObject
{
    QUILL_RTTI(CameraOperatorData)
public:
    HashTable<String, CamOpEntry> Entries;
    Array<CamOpLink> Links;

    static void DeclareAttributes(AttributeArray& list);
    // The resource type's manager and descriptor; once.
    static void RegisterTypes();
};
