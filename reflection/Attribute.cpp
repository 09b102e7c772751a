/*
 * Keeps the named properties of classes and drives the reading and writing of objects with them.
 * AttributeList::Build makes a class's list once: it starts from the parent's entries, adds the
 * class's own, enters the list in a registry keyed by type record and sorts it by name, the order
 * FindInList searches by. Constructed and copied attributes enrol themselves in a process-wide
 * list that owns them. That list, the registry and the building of lists are each guarded by a
 * separate lock.
 */
#include "reflection/Attribute.h"

#include "core/CriticalSection.h"
#include "core/String.h"
#include "reflection/DataStream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
// Every attribute constructed or copied. Attributes are declared under the attribute lock, but
// copies (Clone) and plain records can be made on any thread, so the list has a lock of its own.
struct AllAttributes
{
    std::mutex lock;
    Array<Attribute*> list{MemoryTag::Object};

    ~AllAttributes()
    {
        // Deletion happens here at exit, so attributes must come from new and must not be deleted
        // elsewhere; class lists only borrow the pointers.
        for (Attribute* attribute : list)
            delete attribute;
        list.Free();
    }
};

AllAttributes& All()
{
    // Built on first use, so attributes created during static initialisation find the list ready.
    static AllAttributes s_all;
    return s_all;
}

void RegisterAttribute(Attribute* attribute)
{
    AllAttributes& all = All();
    std::lock_guard guard(all.lock);
    all.list.Add(attribute);
}

// The one lock that guards the building of every class's attribute list. Re-entrant: building
// a class's list builds its parent's first.
CriticalSection& AttributeLock()
{
    static CriticalSection s_lock;
    return s_lock;
}

struct RegistryEntry
{
    const AttributeArray* list = nullptr;
    const char* className = nullptr;
};

struct Registry
{
    std::mutex lock;
    HashTable<const std::type_info*, RegistryEntry> table{MemoryTag::Object};
};

Registry& GetRegistry()
{
    static Registry s_registry;
    return s_registry;
}

char* CopyText(const char* text, MemoryTag tag)
{
    return text != nullptr ? Memory::StrDup(text, tag) : nullptr;
}

// Whether the key (holding no zero byte) spells the whole name. Keys and attribute names are
// short: a byte loop beats a library call here.
bool SameText(const char* key, u32 length, const char* name)
{
    // A name shorter than the key differs at its terminating zero, so the loop stops before
    // reading past it: "Timer" against "Time" fails at index 4. A longer name passes the loop and
    // fails the last test: "Tim" against "Time" finds 'e' at index 3.
    for (u32 i = 0; i < length; ++i)
    {
        if (key[i] != name[i])
            return false;
    }
    return name[length] == 0;
}
} // namespace

Attribute::Attribute(const char* name, bool readOnly)
    : m_name(Name::Intern(name, Name::KeepText)),
      m_flags(readOnly ? kAttrConstructed | kAttrReadOnly : kAttrConstructed)
{
    RegisterAttribute(this);
}

// The texts are duplicated because each attribute frees its own, while the default, minimum and
// maximum share their holders with the source.
Attribute::Attribute(const Attribute& other)
    : m_name(other.m_name), m_flags(other.m_flags), m_description(CopyText(other.m_description, MemoryTag::Attribute)),
      m_metadata(CopyText(other.m_metadata, MemoryTag::Attribute)), m_default(other.m_default),
      m_minimum(other.m_minimum), m_maximum(other.m_maximum), m_memberWord(other.m_memberWord)
{
    RegisterAttribute(this);
}

Attribute::~Attribute()
{
    Memory::SafeFree(m_description);
    Memory::SafeFree(m_metadata);
}

void* Attribute::operator new(size_t size)
{
    return Memory::Alloc(size, MemoryTag::Attribute);
}

void Attribute::operator delete(void* block)
{
    Memory::SafeFree(block);
}

Object* Attribute::GetNestedObject(Object*, const RTTIType*, bool) const
{
    return nullptr;
}

void Attribute::AppendValueTypeName(String& out, const char* (*)(const std::type_info&)) const
{
    out.Append("?");
}

const std::type_info* Attribute::GetNestedTypeInfo() const
{
    return nullptr;
}

const RTTIType* Attribute::GetNestedType() const
{
    return nullptr;
}

void Attribute::SetDescription(const char* text)
{
    // The old text goes before the new one is copied, so `text` must not point into the present
    // description.
    Memory::SafeFree(m_description);
    m_description = CopyText(text, MemoryTag::DebugUI);
}

void Attribute::AppendMetadata(const char* text)
{
    if (text == nullptr)
        return;
    const size_t oldLength = m_metadata != nullptr ? std::strlen(m_metadata) : 0;
    const size_t addLength = std::strlen(text);
    // With "ab" held and "cde" added the block takes 2 + 3 + 1 = 6 bytes. The old text is freed
    // only after the join, so `text` may be the attribute's own hint.
    char* joined = static_cast<char*>(Memory::Alloc(oldLength + addLength + 1, MemoryTag::Attribute));
    if (oldLength > 0)
        std::memcpy(joined, m_metadata, oldLength);
    std::memcpy(joined + oldLength, text, addLength + 1);
    Memory::SafeFree(m_metadata);
    m_metadata = joined;
}

bool Attribute::NameLessThan(const Attribute* a, const Attribute* b)
{
    return NameLess(a->m_name, b->m_name);
}

Attribute* Attribute::FindInList(const Name& name, const AttributeArray& list, u32* next)
{
    // The search range is half open, low included and high not. It relies on the list being sorted
    // by NameLessThan; an empty list gives null and leaves `next` untouched.
    u32 low = 0;
    u32 high = list.Count();
    while (low < high)
    {
        const u32 probe = (low + high) / 2;
        Attribute* attribute = list[probe];
        if (attribute->m_name == name)
        {
            // In a list of five, a hit at index 1 gives 2 and a hit at index 4 stays at 4, so the
            // result is a valid index.
            if (next != nullptr)
                *next = std::min(probe + 1, list.Count() - 1);
            return attribute;
        }
        if (NameLess(attribute->m_name, name))
            low = probe + 1;
        else
            high = probe;
    }
    return nullptr;
}

void Attribute::WriteAll(OutputDataStream& stream, const Object* object, const AttributeArray& list, u32 mask)
{
    for (const Attribute* attribute : list)
    {
        // All bits of the mask must be set, so a mask of 0 selects every attribute.
        if ((attribute->m_flags & mask) != mask)
            continue;
        if (!stream.GetWriteDefaults() && (attribute->m_flags & kAttrOmitDefault) != 0 && attribute->IsDefault(object))
            continue;
        stream.WriteKey(attribute->m_name);
        attribute->WriteValue(object, stream);
    }
}

void Attribute::ReadAll(Object* object, const AttributeArray& list, InputDataStream& stream)
{
    if (stream.ReadNull())
        return;
    Name blockName;
    stream.BeginBlock(blockName);
    const u32 count = list.Count();
    // The index where the next key is expected. Keys in list order match it directly and need no
    // name lookup or search. With the list A, B, C, D and the keys A, C, D, A matches at 0 and
    // moves the hint to 1, C misses there and is searched for, which sets the hint to 3, and D
    // matches directly.
    u32 hint = 0;
    int mark = -1;
    while (stream.NextBlockEntry(mark))
    {
        const char* key = nullptr;
        u32 keyLength = 0;
        stream.ReadKeyText(key, keyLength);
        Attribute* found = nullptr;
        if (count > 0 && SameText(key, keyLength, list[hint]->m_name.Text()))
        {
            found = list[hint];
            hint = std::min(hint + 1, count - 1);
        }
        else if (count > 0)
        {
            // Attribute names are interned, so a key that is not a Name matches nothing.
            const Name name = Name::Intern(key, keyLength, Name::LookUp);
            u32 next = 0;
            found = name.IsEmpty() ? nullptr : FindInList(name, list, &next);
            if (found != nullptr)
                hint = next;
        }
        // The value has to be consumed either way, or the next pass would start in the middle of
        // it.
        if (found != nullptr)
            found->ReadValue(object, stream);
        else
            stream.SkipValue();
    }
    stream.EndBlock();
}

void Attribute::WriteTyped(OutputDataStream& stream, const char* className, const Object* object,
                           const AttributeArray& list)
{
    stream.BeginBlock(className);
    WriteAll(stream, object, list, kAttrWritten);
    stream.EndBlock();
}

void Attribute::ReadTyped(InputDataStream& stream, Object* object, const AttributeArray& list)
{
    // The block names the record's class; the list to read with is the caller's.
    stream.SkipIdentifier();
    NestingScope nesting(stream);
    // When nesting is refused the object keeps its values, and a block standing next in the stream
    // is skipped whole.
    if (!nesting.Entered())
    {
        if (stream.IsBlockBegin())
            stream.SkipValue();
        return;
    }
    ReadAll(object, list, stream);
}

u32 Attribute::GetAllAttributeCount()
{
    AllAttributes& all = All();
    std::lock_guard guard(all.lock);
    return all.list.Count();
}

AttributeList::AttributeList() : m_attributes(MemoryTag::Attribute)
{
}

const AttributeArray& AttributeList::Build(const AttributeArray* parent, void (*declare)(AttributeArray& list),
                                           const std::type_info& typeInfo, const std::type_info& pointerTypeInfo,
                                           const char* className)
{
    // The acquire load pairs with the release store below: a thread that sees true also sees the
    // finished, sorted list, without taking the lock.
    if (m_built.load(std::memory_order_acquire))
        return m_attributes;
    ScopedLock guard(AttributeLock());
    // Another thread may have built the list while this one waited. The lock already orders the
    // memory, so a relaxed load is enough.
    if (m_built.load(std::memory_order_relaxed))
        return m_attributes;
    // Only pointers are copied, so parent and child share the inherited attributes, and a flag
    // changed on one shows in both lists.
    if (parent != nullptr && parent->Count() > 0)
        m_attributes.AppendRange(parent->Data(), parent->Count());
    if (declare != nullptr)
        declare(m_attributes);
    // The class record and the pointer record lead to the same list. The registry keeps its
    // address, so the list must not move.
    AttributeListRegistry::Insert(&typeInfo, &m_attributes, className);
    AttributeListRegistry::Insert(&pointerTypeInfo, &m_attributes, className);
    // Sorting waits until inherited and own entries are together, since the binary search needs
    // one order across both.
    std::sort(m_attributes.begin(), m_attributes.end(), Attribute::NameLessThan);
    m_built.store(true, std::memory_order_release);
    return m_attributes;
}

void AttributeListRegistry::Insert(const std::type_info* typeInfo, const AttributeArray* list, const char* className)
{
    Registry& registry = GetRegistry();
    std::lock_guard guard(registry.lock);
    registry.table.Set(typeInfo, RegistryEntry{list, className});
}

const AttributeArray* AttributeListRegistry::Find(const std::type_info* typeInfo)
{
    Registry& registry = GetRegistry();
    std::lock_guard guard(registry.lock);
    // The entry lies inside the table, so its field is read before the guard lets go.
    const RegistryEntry* entry = registry.table.Find(typeInfo);
    return entry != nullptr ? entry->list : nullptr;
}

const char* AttributeListRegistry::FindClassName(const std::type_info* typeInfo)
{
    Registry& registry = GetRegistry();
    std::lock_guard guard(registry.lock);
    const RegistryEntry* entry = registry.table.Find(typeInfo);
    return entry != nullptr ? entry->className : nullptr;
}
