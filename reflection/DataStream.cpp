/*
 * Implements the stream operations that need only the virtual read and write calls: the nesting
 * limit, the loop guards, and the helpers for objects, lists and entity handles. The list readers
 * share ReadList, which steps through NextListEntry and so through LoopStalled, and damaged text
 * therefore ends a loop with an error counted. The reading helpers return no status; a caller
 * learns of trouble from HasErrors.
 */
#include "reflection/DataStream.h"

#include "core/EntityRef.h"
#include "core/String.h"
#include "reflection/Attribute.h"
#include "reflection/EntityLookup.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

namespace
{
// The list forms share one loop: "[" then one element per value until the quiet "]" succeeds.
// A missing "[" skips the value; a list that stops making progress (a truncated text) ends.
template <class ReadElement>
bool ReadList(InputDataStream& stream, ReadElement&& readElement)
{
    // The test is quiet, so a value of another shape adds no error here, and the caller's array,
    // emptied beforehand, stays empty.
    if (!stream.ExpectDelimiter(kDelimArrayBegin, false))
    {
        stream.SkipValue();
        return false;
    }
    int mark = -1;
    while (stream.NextListEntry(mark))
        readElement();
    return true;
}
} // namespace

bool InputDataStream::EnterNested()
{
    // Levels 1 to 64 are granted and the 65th is refused. A refusal leaves the count alone, so
    // LeaveNested may follow only a true answer, as NestingScope ensures.
    if (m_nesting >= kMaxNesting)
    {
        String message(MemoryTag::String);
        message.Format("objects nested more than %u deep in %s", kMaxNesting,
                       m_sourceName ? m_sourceName : "(unnamed text)");
        ReportError(message);
        return false;
    }
    ++m_nesting;
    return true;
}

bool InputDataStream::LoopStalled(int& mark)
{
    const int position = GetPosition();
    if (AtEnd())
    {
        if (!HasErrors())
            ReportError(String("Unexpected end of file"));
        return true;
    }
    if (position == mark)
    {
        if (!HasErrors())
            ReportError(String("Unexpected token"));
        return true;
    }
    // AtEnd has skipped blanks and comments, so the position is read again. With two blanks at 10
    // the mark becomes 12, and a reader that consumes nothing is caught at 12 on the next call; a
    // mark of 10 would count the blanks as progress.
    mark = GetPosition();
    return false;
}

bool InputDataStream::NextListEntry(int& mark)
{
    // Once "]" is consumed the text may be used up, so the && must keep LoopStalled from running
    // and reporting an unexpected end.
    return !ExpectDelimiter(kDelimArrayEnd, true) && !LoopStalled(mark);
}

bool InputDataStream::NextBlockEntry(int& mark)
{
    return !IsBlockEnd() && !LoopStalled(mark);
}

void DataStream::WriteObject(OutputDataStream& stream, const RTTIObject& object)
{
    const RTTIType* type = object.GetType();
    stream.BeginBlock(type->GetNameText());
    Attribute::WriteAll(stream, &object, type->GetAttributes(), kAttrWritten);
    object.WriteExtra(stream);
    stream.EndBlock();
}

void DataStream::WriteObjectArray(OutputDataStream& stream, u32 count, RTTIObject* const* objects)
{
    stream.WriteDelimiter(kDelimArrayBegin);
    for (u32 i = 0; i < count; ++i)
    {
        if (objects[i] == nullptr)
            stream.WriteNull();
        else
            WriteObject(stream, *objects[i]);
    }
    stream.WriteDelimiter(kDelimArrayEnd);
}

void DataStream::ReadObjectArray(InputDataStream& stream, Array<RTTIObject*>& objects)
{
    objects.Resize(0);
    ReadList(stream,
             [&]()
             {
                 RTTIObject* object = nullptr;
                 // A failed read still adds its null entry, so indices match the text: if the
                 // second of three objects fails, the third stays at index 2.
                 if (!stream.ReadNull() && !RTTIObject::CreateFromStream(stream, object))
                     object = nullptr;
                 objects.Add(object);
             });
    objects.SetCapacity(objects.Count());
}

void DataStream::WriteFloatArray(OutputDataStream& stream, u32 count, const float* values)
{
    stream.WriteDelimiter(kDelimArrayBegin);
    for (u32 i = 0; i < count; ++i)
        stream.WriteFloat(values[i]);
    stream.WriteDelimiter(kDelimArrayEnd);
}

void DataStream::ReadFloatArray(InputDataStream& stream, Array<float>& values)
{
    values.Resize(0);
    ReadList(stream,
             [&]()
             {
                 float value = 0.0f;
                 stream.ReadFloat(value);
                 values.Add(value);
             });
    values.SetCapacity(values.Count());
}

void DataStream::ReadStringArray(InputDataStream& stream, Array<String>& values)
{
    values.Resize(0);
    ReadList(stream,
             [&]()
             {
                 String* value = &values[values.AddDefault()];
                 stream.ReadString(*value);
             });
}

void DataStream::WriteResourceRefArray(OutputDataStream& stream, u32 count, const u32* handles)
{
    stream.WriteDelimiter(kDelimArrayBegin);
    for (u32 i = 0; i < count; ++i)
        RsHandle::Write(stream, RsHandle(handles[i]));
    stream.WriteDelimiter(kDelimArrayEnd);
}

void DataStream::ReadEntityId(InputDataStream& stream, EntityRef& ref)
{
    EntityRef found;
    Name name;
    // ReadReference and ReadNull consume nothing when they answer false, so each later attempt
    // starts at the same token.
    if (stream.ReadReference(name))
    {
        Entity* entity = nullptr;
        if (EntityLookup::FindEntityByName(name, entity) && entity != nullptr)
            EntityRef::FromObject(entity, found);
    }
    else if (!stream.ReadNull())
    {
        RTTIObject* object = nullptr;
        if (RTTIObject::CreateFromStream(stream, object) && object != nullptr)
        {
            Entity* entity = EntityLookup::FromObject(object);
            if (entity != nullptr)
                EntityRef::FromObject(entity, found);
            else
                delete object;
        }
    }
    // A failed lookup or read leaves found empty. If ref held an entity and the name is unknown,
    // the indices differ and ref is emptied too.
    if (found.Index() != ref.Index())
        ref = std::move(found);
}
