/*
 * Compares, serialises and compiles a pair of texts by applying the String versions to the action
 * and then the label. That order must be the same throughout, as no tag says which text is which.
 */
#include "game/characters/ActionUITextPair.h"

#include "reflection/CoreAttributeValues.h"
#include "reflection/DataStream.h"

bool ActionUITextPair::operator==(const ActionUITextPair& other) const
{
    return AttributeValue<String>::Equal(action, other.action) && AttributeValue<String>::Equal(label, other.label);
}

void AttributeValue<ActionUITextPair>::Write(OutputDataStream& stream, const ActionUITextPair& value)
{
    stream.WriteDelimiter(kDelimVectorBegin);
    stream.WriteString(value.action);
    stream.WriteString(value.label);
    stream.WriteDelimiter(kDelimVectorEnd);
}

void AttributeValue<ActionUITextPair>::Read(InputDataStream& stream, ActionUITextPair& value)
{
    stream.BeginVector();
    stream.ReadString(value.action);
    stream.ReadString(value.label);
    stream.EndVector();
}

bool AttributeValue<ActionUITextPair>::Compile(CompiledWords& words, CompiledBytes& bytes, InputDataStream& stream)
{
    stream.BeginVector();
    // A failed action skips the label, but the vector is still closed below.
    const bool ok = AttributeValue<String>::Compile(words, bytes, stream) &&
                    AttributeValue<String>::Compile(words, bytes, stream);
    stream.EndVector();
    return ok && !stream.HasErrors();
}

void AttributeValue<ActionUITextPair>::Apply(CompiledCursor& cursor, ActionUITextPair& target, const uptr* words,
                                             const u8* bytes)
{
    const u32 start = cursor.bytes;
    AttributeValue<String>::Apply(cursor, target.action, words, bytes);
    // The cursor's advance is the size of the action's bytes: if it went from 8 to 20, the label's
    // bytes start 12 further on.
    AttributeValue<String>::Apply(cursor, target.label, words, bytes + (cursor.bytes - start));
}
