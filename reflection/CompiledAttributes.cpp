/*
 * Turns the text of one object block into a list of attributes with their value data in a word
 * array and a byte array, then replays that data onto objects. Compile appends an attribute and
 * its data for each key, and Apply walks the list in the same order, so the three arrays must stay
 * in step. Compile does not clear earlier contents: a record that is used again goes through Init
 * first.
 */
#include "reflection/CompiledAttributes.h"

#include "core/String.h"
#include "reflection/DataStream.h"

#include <cstring>

namespace
{
// Answers a pointer into `name` itself, without a copy: "class Door" yields "Door", and a name
// with no keyword comes back unchanged.
const char* StripKeyword(const char* name)
{
    for (const char* keyword : {"struct ", "union ", "class "})
    {
        const size_t length = std::strlen(keyword);
        if (std::strncmp(name, keyword, length) == 0)
            return name + length;
    }
    return name;
}

void Fail(InputDataStream& stream, String& message)
{
    stream.ReportError(message);
}
} // namespace

CompiledAttributes::CompiledAttributes()
    : m_attributes(MemoryTag::Prototype), m_words(MemoryTag::Prototype), m_bytes(MemoryTag::Prototype)
{
}

CompiledAttributes::~CompiledAttributes()
{
    ReleaseWords();
}

// The array sees its words as plain integers, so each nonzero one must be released here before the
// storage goes.
void CompiledAttributes::ReleaseWords()
{
    for (uptr word : m_words)
        if (word != 0)
            reinterpret_cast<Any::_Holder*>(word)->Release();
    m_words.Free();
}

void CompiledAttributes::Init()
{
    ReleaseWords();
    m_type = nullptr;
    m_rttiType = nullptr;
    m_attributes.Free();
    m_bytes.Free();
}

bool CompiledAttributes::Compile(InputDataStream& stream, const std::type_info* typeInfo, const RTTIType* expected)
{
    // Leaves both type fields as they were, so a fresh record stays empty and Apply succeeds
    // without touching the object.
    if (stream.ReadNull())
        return true;

    String token(MemoryTag::String);
    stream.ReadIdentifier(token);
    m_type = typeInfo;
    // A name with no RTTI type is not yet an error: without an expected type, the check below
    // compares class names as text.
    const Name typeName = Name::Intern(token.CStr(), u32(token.Length()), Name::LookUp);
    m_rttiType = typeName.IsEmpty() ? nullptr : RTTIType::FindByName(typeName);

    m_attributes.Reserve(100);
    m_words.Reserve(1024);
    m_bytes.Reserve(4096);

    String message(MemoryTag::String);
    const AttributeArray* list = nullptr;
    if (expected != nullptr)
    {
        if (!RTTIType::IsKindOf(m_rttiType, expected))
        {
            message.Format("'%s' does not match expected RTTI type '%s'", token.CStr(), expected->GetNameText());
            Fail(stream, message);
            return false;
        }
        list = &m_rttiType->GetAttributes();
    }
    else
    {
        // When no class name is found the comparison is with an empty string, which refuses any
        // nonempty type name.
        const char* className = typeInfo != nullptr ? AttributeListRegistry::FindClassName(typeInfo) : nullptr;
        const char* stripped = StripKeyword(className != nullptr ? className : "");
        if (std::strcmp(stripped, token.CStr()) != 0)
        {
            message.Format("'%s' does not match expected object type '%s'", token.CStr(), stripped);
            Fail(stream, message);
            return false;
        }
        list = AttributeListRegistry::Find(typeInfo);
    }
    if (list == nullptr)
    {
        const char* className = m_rttiType != nullptr ? m_rttiType->GetNameText() : token.CStr();
        message.Format("unable to find attribute list for type '%s'", className);
        Fail(stream, message);
        return false;
    }

    NestingScope nesting(stream);
    if (!nesting.Entered())
    {
        if (stream.IsBlockBegin())
            stream.SkipValue();
        return false;
    }
    if (!stream.ReadNull())
    {
        Name blockName;
        stream.BeginBlock(blockName);
        int mark = -1;
        Name key;
        while (!stream.IsBlockEnd())
        {
            if (stream.LoopStalled(mark))
                return false;
            stream.ReadKey(key);
            Attribute* attribute = Attribute::FindInList(key, *list);
            if (attribute == nullptr)
            {
                message.Format("unknown attribute '%s' for type '%s'", key.Text(), token.CStr());
                Fail(stream, message);
                return false;
            }
            // Added before its value is compiled, so after a failure the last attribute may lack
            // complete data; a record whose Compile answered false must not be applied.
            m_attributes.Add(attribute);
            if (!attribute->CompileValue(m_words, m_bytes, stream) || stream.HasErrors())
                return false;
        }
        stream.EndBlock();
        if (stream.HasErrors())
            return false;
    }

    m_attributes.Compact();
    m_words.Compact();
    m_bytes.Compact();
    return true;
}

bool CompiledAttributes::Apply(Object* object, const RTTIType* target) const
{
    if (IsEmpty())
        return true;

    const u32 count = m_attributes.Count();
    const Attribute* const* attributes = m_attributes.Data();
    // Declared outside the branch because `attributes` may point into its storage until the last
    // value is applied.
    Array<const Attribute*> mapped(MemoryTag::Prototype);
    if (target != nullptr && m_rttiType != nullptr && target != m_rttiType)
    {
        // Another class: every compiled attribute must have a same-named, same-typed counterpart.
        const AttributeArray& list = target->GetAttributes();
        mapped.Reserve(count);
        for (u32 i = 0; i < count; ++i)
        {
            const Attribute* found = Attribute::FindInList(attributes[i]->GetName(), list);
            // The counterpart will decode data written by the compiled attribute, so their value
            // types must agree.
            if (found == nullptr || found->GetValueType() != attributes[i]->GetValueType())
                return false;
            mapped.Add(found);
        }
        attributes = mapped.Data();
    }

    const uptr* words = m_words.Data();
    const u8* bytes = m_bytes.Data();
    for (u32 i = 0; i < count; ++i)
    {
        // Each attribute gets a fresh cursor and reports what it consumed. An empty list for a
        // fixed array takes 5 bytes (marker and count) and no words, so the next attribute starts
        // 5 bytes on.
        CompiledCursor cursor;
        attributes[i]->ApplyCompiled(cursor, object, words, bytes);
        words += cursor.words;
        bytes += cursor.bytes;
    }
    return true;
}
