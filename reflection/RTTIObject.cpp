#include "reflection/RTTIObject.h"

#include "core/CriticalSection.h"
#include "core/HashTable.h"
#include "core/Log.h"
#include "core/String.h"
#include "reflection/Attribute.h"
#include "reflection/DataStream.h"

#include <atomic>
#include <new>

namespace
{
// The types used as overrides, by index. Segments are filled once and never move or free, so a
// reader holding an index published to it reads its type without the lock.
constexpr u32 kSegmentBits = 8;
constexpr u32 kSegmentSize = 1u << kSegmentBits;
constexpr u32 kMaxSegments = 1u << 12;

struct OverrideTypes
{
    CriticalSection lock;
    HashTable<const RTTIType*, u32> indices{MemoryTag::Object};
    std::atomic<const RTTIType**> segments[kMaxSegments] = {};
    u32 count = 1; // index 0 is none
};

// Never destroyed: objects may still read their type while static objects are torn down.
OverrideTypes& GetOverrideTypes()
{
    alignas(OverrideTypes) static unsigned char s_storage[sizeof(OverrideTypes)];
    static OverrideTypes* s_types = new (s_storage) OverrideTypes;
    return *s_types;
}
} // namespace

u32 RTTIObject::OverrideIndex(const RTTIType* type)
{
    OverrideTypes& types = GetOverrideTypes();
    ScopedLock lock(types.lock);
    if (const u32* found = types.indices.Find(type))
        return *found;
    const u32 index = types.count;
    const u32 segment = index >> kSegmentBits;
    if (segment >= kMaxSegments)
    {
        // A million distinct override types is a runaway caller, not a game: the object keeps its
        // class's own type.
        Log::Get().Printf(kLogDefault, kLogError, "too many override types; '%s' not set", type->GetNameText());
        return 0;
    }
    const RTTIType** entries = types.segments[segment].load(std::memory_order_relaxed);
    if (entries == nullptr)
    {
        entries = static_cast<const RTTIType**>(Memory::Alloc(kSegmentSize * sizeof(const RTTIType*), MemoryTag::Object));
        types.segments[segment].store(entries, std::memory_order_release);
    }
    entries[index & (kSegmentSize - 1)] = type;
    types.indices.Set(type, index);
    types.count = index + 1;
    return index;
}

const RTTIType* RTTIObject::OverrideType(u32 index)
{
    const RTTIType** entries = GetOverrideTypes().segments[index >> kSegmentBits].load(std::memory_order_acquire);
    return entries[index & (kSegmentSize - 1)];
}

bool RTTIObject::IsA(const Name& className) const
{
    for (const RTTIType* type = GetType(); type != nullptr; type = type->GetParent())
        if (type->GetName() == className)
            return true;
    return false;
}

const RTTIType* RTTIObject::StaticType()
{
    static const RTTIType s_type(MemoryTag::Object, Name::Intern("RTTIObject", Name::KeepText), nullptr,
                                 &typeid(RTTIObject), &typeid(RTTIObject*), nullptr, &RTTIObject::GetAttributes,
                                 nullptr, u32(sizeof(RTTIObject)));
    return &s_type;
}

const AttributeArray& RTTIObject::GetAttributes()
{
    return AttributeArray::EmptyStatic();
}

RTTIObject::~RTTIObject()
{
    ReleaseLuaRef(*this);
    if (m_scriptVisible)
        ForgetScriptVisible(this);
}

void RTTIObject::OnMessageReceived(Message&)
{
}

void RTTIObject::WriteExtra(OutputDataStream&) const
{
}

void RTTIObject::ReadExtra(InputDataStream&)
{
}

bool RTTIObject::CreateFromStream(InputDataStream& stream, RTTIObject*& slot)
{
    return CreateFromStream(stream, slot, nullptr);
}

bool RTTIObject::CreateFromStream(InputDataStream& stream, RTTIObject*& slot, const RTTIType* expected)
{
    // Types are registered under interned names, so a text that is no Name names no type:
    // looking it up without interning keeps texts full of made-up type names from filling the
    // name table.
    String typeText(MemoryTag::String);
    stream.ReadIdentifier(typeText);
    const Name typeName = Name::Intern(typeText.CStr(), u32(typeText.Length()), Name::LookUp);
    const RTTIType* type = typeName.IsEmpty() ? nullptr : RTTIType::FindByName(typeName);
    if (type == nullptr)
    {
        slot = nullptr;
        // The block of an unknown type is skipped so that reading goes on after it.
        if (stream.IsBlockBegin())
            stream.SkipValue();
        return false;
    }

    // Only a kind of the expected class may enter the slot, and an object already there is read
    // only through a type it is a kind of, with its own attribute list: reading a block through
    // another class's member positions would write outside the object.
    const bool fitsExpected = expected == nullptr || RTTIType::IsKindOf(type, expected);
    const bool fitsObject = slot == nullptr || RTTIType::IsKindOf(slot->GetType(), type);
    if (!fitsExpected || !fitsObject)
    {
        String message(MemoryTag::String);
        message.Format("'%s' does not match the type '%s' of the object read into", typeName.Text(),
                       !fitsExpected ? expected->GetNameText() : slot->GetType()->GetNameText());
        stream.ReportError(message);
        if (stream.IsBlockBegin())
            stream.SkipValue();
        return false;
    }

    NestingScope nesting(stream);
    if (!nesting.Entered())
    {
        if (stream.IsBlockBegin())
            stream.SkipValue();
        return false;
    }
    if (slot == nullptr)
        slot = type->CreateInstance();

    if (stream.IsBlockBegin())
    {
        if (slot != nullptr)
        {
            Attribute::ReadAll(slot, slot->GetType()->GetAttributes(), stream);
            slot->ReadExtra(stream);
        }
        else
        {
            stream.SkipValue();
        }
    }
    // An optional ";" may follow an object at the top level. Only a ";" is taken: in a list the
    // next separator belongs to the next entry (which may be an empty value, a null entry).
    if (!stream.AtEnd())
        (void)stream.ExpectDelimiter(kDelimSemicolon, true);
    return true;
}

QUILL_RTTI_DEFINE(Message, RTTIObject, MemoryTag::Object, nullptr, nullptr, nullptr)

void Message::Deliver(Message* message, RTTIObject& receiver)
{
    message->AddRef();
    if (s_globalHook != nullptr)
        s_globalHook(message, receiver);
    receiver.OnMessageReceived(*message);
    message->Release();
}

void Message::Release()
{
    if (--m_refCount == 0)
        delete this;
}

Name Message::GetName() const
{
    return Name();
}

bool RTTIObject::CopyAttributes(const RTTIObject& from, RTTIObject& to)
{
    const RTTIType* type = from.GetType();
    const RTTIType* toType = to.GetType();
    if (type == nullptr || toType == nullptr || type->GetTypeInfo() != toType->GetTypeInfo())
        return false;
    Any value;
    for (const Attribute* attribute : type->GetAttributes())
    {
        // A copied object pointer would leave two owners of one object: those stay as they are.
        if ((attribute->GetFlags() & kAttrObjectPointer) != 0)
            continue;
        attribute->GetValueAsAny(value, &from);
        (void)attribute->SetFromAny(&to, value);
    }
    return true;
}
