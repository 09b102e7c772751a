#pragma once

#include "core/HashTable.h"
#include "core/Quat.h"
#include "core/SortedArray.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

// One attachment point: the joint (empty: the entity itself), the position in the joint's space
// and the orientation as Euler angles in degrees.
using AttachmentPoint = Tuple<Name, vec3, Euler, no_type, no_type>;

// Text form of a point: "<" joint "<x y z>" "<x y z>" ">". The Name part is a counted handle, so
// the compiled form is built from the parts' own compiled forms rather than the tuple's bytes.
template <>
struct AttributeValue<AttachmentPoint>
{
    static constexpr u32 kFlags = 0;
    static constexpr bool kNeverDefault = false;
    static constexpr u32 kValueSize = 0;

    static void Write(OutputDataStream& stream, const AttachmentPoint& value)
    {
        stream.WriteDelimiter(kDelimVectorBegin);
        AttributeValue<Name>::Write(stream, value.first);
        AttributeValue<vec3>::Write(stream, value.second);
        AttributeValue<Euler>::Write(stream, value.third);
        stream.WriteDelimiter(kDelimVectorEnd);
    }
    static void Read(InputDataStream& stream, AttachmentPoint& value)
    {
        stream.BeginVector();
        AttributeValue<Name>::Read(stream, value.first);
        AttributeValue<vec3>::Read(stream, value.second);
        AttributeValue<Euler>::Read(stream, value.third);
        stream.EndVector();
    }
    static bool Equal(const AttachmentPoint& a, const AttachmentPoint& b) { return a == b; }
    static bool Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream)
    {
        stream.BeginVector();
        const bool ok = AttributeValue<Name>::Compile(words, bytes, stream) &&
                        AttributeValue<vec3>::Compile(words, bytes, stream) &&
                        AttributeValue<Euler>::Compile(words, bytes, stream);
        stream.EndVector();
        return ok && !stream.HasErrors();
    }
    static void Apply(CompiledCursor& cursor, AttachmentPoint& target, const uptr* words, const u8* bytes)
    {
        CompiledCursor part;
        AttributeValue<Name>::Apply(part, target.first, words, bytes);
        AttributeValue<vec3>::Apply(part, target.second, words + part.words, bytes + part.bytes);
        AttributeValue<Euler>::Apply(part, target.third, words + part.words, bytes + part.bytes);
        cursor.words += part.words;
        cursor.bytes += part.bytes;
    }
};

// The places on a rig where other entities can be attached, grouped by name: a caller asks for a
// free point of a group. A point's index in AttachmentPoints is its identity. A loaded table is
// never changed.
class AttachmentPointTable final : public RTTIObject
{
    QUILL_RTTI(AttachmentPointTable)
public:
    HashTable<Name, Array<int>> IndexHashTable{MemoryTag::Object};
    Array<AttachmentPoint> AttachmentPoints{MemoryTag::Object};

    // The point indices of a group; null when the table lacks it.
    const Array<int>* FindGroup(const Name& group) const { return IndexHashTable.Find(group); }
    // The point of an index, or null outside the table.
    const AttachmentPoint* GetPoint(s32 index) const
    {
        return index >= 0 && u32(index) < AttachmentPoints.Count() ? &AttachmentPoints[u32(index)] : nullptr;
    }

    // The loaded table of a handle, requested and waited for when not resident; null for no handle
    // or a failed load.
    static AttachmentPointTable* Get(RsRef<AttachmentPointTable> handle);
    static void RegisterResourceType();
    static void DeclareAttributes(AttributeArray& list);
};
