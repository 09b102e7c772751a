/*
 * Describes camera shot data to the reflection and resource systems: a table of CamOpEntry records
 * keyed by string, and an array of CamOpLink records. CamOpEntry is described member by member
 * through attributes. CamOpLink is instead handled by its own AttributeValue functions as a vector
 * of five places, the last three in a nested vector. Write, Read, Compile and Apply have to visit
 * those places in the same order. RegisterTypes connects the whole to its object manager and its
 * read and write functions.
 */
#include "game/battle/CameraOperatorData.h"

#include "reflection/ContainerAttributes.h"
#include "reflection/DataStream.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"

#include <cstring>

QUILL_RECORD_DEFINE(CamOpEntry, &CamOpEntry::DeclareAttributes)
QUILL_RTTI_DEFINE(CameraOperatorData, RTTIObject, MemoryTag::GameRsrc, RTTICreate<CameraOperatorData>,
                  &CameraOperatorData::DeclareAttributes, nullptr)

namespace
{
// The type descriptor stores this object's address, so it has static lifetime.
RsObjectManager<CameraOperatorData> s_operatorDataManager(MemoryTag::GameRsrc);

// Applies one compiled place at the cursor's current offsets from the value's start.
template <class T>
void ApplyPlace(CompiledCursor& cursor, const CompiledCursor& start, T& target, const uptr* words, const u8* bytes)
{
    // The cursor may already have counted earlier values, while words and bytes begin at this one.
    // If it started at word 4 and now stands at 6, the place is at words + 2.
    AttributeValue<T>::Apply(cursor, target, words + (cursor.words - start.words),
                             bytes + (cursor.bytes - start.bytes));
}
} // namespace

void CamOpEntry::DeclareAttributes(AttributeArray& list)
{
    // The attribute name is separate from the member it points to, so renaming the member in code
    // need not change the name used in data.
    list.Add(new ReferenceAttribute<float>("FOV", false, QUILL_MEMBER_POSITION(CamOpEntry, FOV)));
    list.Add(new ReferenceAttribute<float>("Roll", false, QUILL_MEMBER_POSITION(CamOpEntry, Roll)));
    list.Add(new ReferenceAttribute<vec3>("Position", false, QUILL_MEMBER_POSITION(CamOpEntry, Position)));
    list.Add(new ReferenceAttribute<String>("Anchor", false, QUILL_MEMBER_POSITION(CamOpEntry, Anchor)));
    list.Add(new ReferenceAttribute<String>("MotionAnchor", false, QUILL_MEMBER_POSITION(CamOpEntry, MotionAnchor)));
    list.Add(new ReferenceAttribute<vec3>("AnchorOffset", false, QUILL_MEMBER_POSITION(CamOpEntry, AnchorOffset)));
    list.Add(
        new ReferenceAttribute<bool>("PositionRelative", false, QUILL_MEMBER_POSITION(CamOpEntry, PositionRelative)));
    list.Add(
        new ReferenceAttribute<bool>("RotationRelative", false, QUILL_MEMBER_POSITION(CamOpEntry, RotationRelative)));
    list.Add(new ReferenceAttribute<vec3>("MotionScale", false, QUILL_MEMBER_POSITION(CamOpEntry, MotionScale)));
    list.Add(new ReferenceAttribute<vec3>("TrackingScale", false, QUILL_MEMBER_POSITION(CamOpEntry, TrackingScale)));
    list.Add(new ReferenceAttribute<float>("TrackingLag", false, QUILL_MEMBER_POSITION(CamOpEntry, TrackingLag)));
    list.Add(new ReferenceAttribute<float>("MotionLag", false, QUILL_MEMBER_POSITION(CamOpEntry, MotionLag)));
}

bool CamOpLink::operator==(const CamOpLink& other) const
{
    // Strings are compared by content and case, and floats exactly, so a link holding a NaN is not
    // equal even to itself.
    return std::strcmp(first.CStr(), other.first.CStr()) == 0 && second == other.second &&
           std::strcmp(nestedFirst.CStr(), other.nestedFirst.CStr()) == 0 && nestedSecond == other.nestedSecond &&
           std::strcmp(nestedThird.CStr(), other.nestedThird.CStr()) == 0;
}

void AttributeValue<CamOpLink>::Write(OutputDataStream& stream, const CamOpLink& value)
{
    // A link with the values A, 1, B, 0.5 and C is written as (A, 1, (B, 0.5, C)).
    stream.WriteDelimiter(kDelimVectorBegin);
    stream.WriteString(value.first);
    stream.WriteFloat(value.second);
    stream.WriteDelimiter(kDelimVectorBegin);
    stream.WriteString(value.nestedFirst);
    stream.WriteFloat(value.nestedSecond);
    stream.WriteString(value.nestedThird);
    stream.WriteDelimiter(kDelimVectorEnd);
    stream.WriteDelimiter(kDelimVectorEnd);
}

void AttributeValue<CamOpLink>::Read(InputDataStream& stream, CamOpLink& value)
{
    // Mirrors Write step by step; a place added to one has to be added to the other at the same
    // position.
    stream.BeginVector();
    stream.ReadString(value.first);
    stream.ReadFloat(value.second);
    stream.BeginVector();
    stream.ReadString(value.nestedFirst);
    stream.ReadFloat(value.nestedSecond);
    stream.ReadString(value.nestedThird);
    stream.EndVector();
    stream.EndVector();
}

bool AttributeValue<CamOpLink>::Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream)
{
    stream.BeginVector();
    // The first failure skips the remaining places, but the vectors are still opened and closed
    // below, so the begin and end calls stay balanced.
    bool ok = AttributeValue<String>::Compile(words, bytes, stream) &&
              AttributeValue<float>::Compile(words, bytes, stream);
    stream.BeginVector();
    ok = ok && AttributeValue<String>::Compile(words, bytes, stream) &&
         AttributeValue<float>::Compile(words, bytes, stream) && AttributeValue<String>::Compile(words, bytes, stream);
    stream.EndVector();
    stream.EndVector();
    // The vector calls report nothing here themselves, so the stream's error state is checked as
    // well as the places.
    return ok && !stream.HasErrors();
}

void AttributeValue<CamOpLink>::Apply(CompiledCursor& cursor, CamOpLink& target, const uptr* words, const u8* bytes)
{
    // Taken before the first place, because each ApplyPlace moves the cursor and the later offsets
    // are measured from this copy.
    const CompiledCursor start = cursor;
    // The order has to match Compile: swapping a string and a float would read one's words as the
    // other.
    ApplyPlace(cursor, start, target.first, words, bytes);
    ApplyPlace(cursor, start, target.second, words, bytes);
    ApplyPlace(cursor, start, target.nestedFirst, words, bytes);
    ApplyPlace(cursor, start, target.nestedSecond, words, bytes);
    ApplyPlace(cursor, start, target.nestedThird, words, bytes);
}

void CameraOperatorData::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<HashTable<String, CamOpEntry>>(
        "Entries", false, QUILL_MEMBER_POSITION(CameraOperatorData, Entries)));
    list.Add(new ReferenceAttribute<Array<CamOpLink>>("Links", false, QUILL_MEMBER_POSITION(CameraOperatorData, Links)));
}

void CameraOperatorData::RegisterTypes()
{
    // Guards against registering the descriptor twice.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::CameraOperatorData);
    // The descriptor is filled in before it is bound to the handle types and registered, so
    // neither step receives it half set.
    descriptor.manager = &s_operatorDataManager;
    descriptor.instanceSize = u32(sizeof(CameraOperatorData));
    RsHandleWord::BindHandleTypes<CameraOperatorData>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &CameraOperatorData::GetAttributes,
                                    &RsWriteObject<CameraOperatorData>, &RsReadObject<CameraOperatorData>);
}
