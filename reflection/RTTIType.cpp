/*
 * Keeps run-time types in process-wide tables and answers questions about their ancestry. The
 * constructor fills in a type, indexes its attributes and then enters it in the tables; the
 * destructor takes it out again. Lookups by name or type record go through the tables under a
 * shared lock, while ancestry tests walk the parent links and need no lock. Creation by name joins
 * the two: look up, test the ancestry, then call the type's factory.
 */
#include "reflection/RTTIType.h"

#include "reflection/Attribute.h"
#include "reflection/RTTIObject.h"

#include <mutex>
#include <shared_mutex>

namespace
{
// The process-wide type tables: by Name, and by run-time type record (class and pointer
// records both). Insert-or-replace. The prototype thread registers types while the main
// thread looks them up, so every access holds the lock (shared for lookups).
struct TypeTables
{
    std::shared_mutex lock;
    HashTable<Name, const RTTIType*> byName{MemoryTag::Object};
    HashTable<const std::type_info*, const RTTIType*> byTypeInfo{MemoryTag::Object};
};

TypeTables& Tables()
{
    // Built on first use, so a type registered during static initialisation finds the tables
    // ready. A static type's constructor finishes after the tables exist, so its destructor runs
    // before theirs.
    static TypeTables s_tables;
    return s_tables;
}
} // namespace

RTTIType::RTTIType(MemoryTag memoryTag, const Name& name, const RTTIType* parent, const std::type_info* typeInfo,
                   const std::type_info* pointerTypeInfo, RTTIFactory factory, RTTIGetAttributes getAttributes,
                   RTTIGetLuaMethods getLuaMethods, u32 instanceSize)
    : m_parent(parent), m_name(name), m_inheritsTypeInfo(typeInfo == nullptr), m_isAbstract(factory == nullptr),
      m_depth(parent != nullptr ? u8(parent->m_depth + 1) : 0), m_typeInfo(typeInfo),
      m_pointerTypeInfo(pointerTypeInfo), m_getAttributes(getAttributes), m_getLuaMethods(getLuaMethods),
      m_factory(factory), m_attributesByName(memoryTag), m_instanceSize(instanceSize), m_memoryTag(memoryTag)
{
    // The inherited records are kept for IsKindOfTypeInfo and the getters; m_inheritsTypeInfo
    // remembers that the parent owns their table entries.
    if (m_inheritsTypeInfo && parent != nullptr)
    {
        m_typeInfo = parent->m_typeInfo;
        m_pointerTypeInfo = parent->m_pointerTypeInfo;
    }
    // An abstract type keeps its parent's factory for reference, but still creates nothing.
    if (m_isAbstract && parent != nullptr)
        m_factory = parent->m_factory;

    // The attributes are indexed before the type becomes visible, so no reader sees it half built.
    if (m_getAttributes != nullptr)
    {
        // The list function runs before the lock is taken, so a type lookup inside it would not
        // deadlock.
        const AttributeArray& list = m_getAttributes();
        m_attributesByName.Reserve(list.Count());
        for (Attribute* attribute : list)
            m_attributesByName.Set(attribute->GetName(), attribute);
    }

    TypeTables& tables = Tables();
    std::unique_lock guard(tables.lock);
    tables.byName.Set(m_name, this);
    // Tests the parameter, not m_typeInfo, which may now hold the parent's record: registering
    // that would replace the parent in the table.
    if (typeInfo != nullptr)
    {
        tables.byTypeInfo.Set(typeInfo, this);
        if (pointerTypeInfo != nullptr)
            tables.byTypeInfo.Set(pointerTypeInfo, this);
    }
}

RTTIType::~RTTIType()
{
    TypeTables& tables = Tables();
    std::unique_lock guard(tables.lock);
    const RTTIType* const* named = tables.byName.Find(m_name);
    // A later type of the same name may have replaced this one, and its entry must stay.
    if (named != nullptr && *named == this)
        tables.byName.Remove(m_name);
    if (!m_inheritsTypeInfo && m_typeInfo != nullptr)
    {
        const RTTIType* const* keyed = tables.byTypeInfo.Find(m_typeInfo);
        if (keyed != nullptr && *keyed == this)
            tables.byTypeInfo.Remove(m_typeInfo);
        if (m_pointerTypeInfo != nullptr)
        {
            keyed = tables.byTypeInfo.Find(m_pointerTypeInfo);
            if (keyed != nullptr && *keyed == this)
                tables.byTypeInfo.Remove(m_pointerTypeInfo);
        }
    }
}

bool RTTIType::IsKindOf(const RTTIType* type, const RTTIType* base)
{
    if (type == nullptr || base == nullptr)
        return false;
    // Climbs to the base's depth and compares once. With type at depth 4 and base at depth 1 it
    // takes three steps; a type already above the base takes none and differs.
    while (type != nullptr && type->m_depth > base->m_depth)
        type = type->m_parent;
    return type == base;
}

bool RTTIType::IsKindOfTypeInfo(const RTTIType* type, const std::type_info* typeInfo)
{
    if (typeInfo == nullptr)
        return false;
    for (; type != nullptr; type = type->m_parent)
    {
        // Compares the records by value, as one class can have several type_info objects across
        // modules.
        if ((type->m_typeInfo != nullptr && *type->m_typeInfo == *typeInfo) ||
            (type->m_pointerTypeInfo != nullptr && *type->m_pointerTypeInfo == *typeInfo))
            return true;
    }
    return false;
}

const RTTIType* RTTIType::FindByName(const Name& name)
{
    TypeTables& tables = Tables();
    std::shared_lock guard(tables.lock);
    const RTTIType* const* found = tables.byName.Find(name);
    return found != nullptr ? *found : nullptr;
}

const RTTIType* RTTIType::FindByTypeInfo(const std::type_info* typeInfo)
{
    if (typeInfo == nullptr)
        return nullptr;
    TypeTables& tables = Tables();
    std::shared_lock guard(tables.lock);
    const RTTIType* const* found = tables.byTypeInfo.Find(typeInfo);
    return found != nullptr ? *found : nullptr;
}

const RTTIType* RTTIType::FamilyBelow(const RTTIType* type, const RTTIType* base)
{
    if (type == nullptr || base == nullptr)
        return nullptr;
    // Stops one level under the base: for a base at depth 1, a type at depth 4 climbs to depth 2.
    // The parent test then rejects a type from another branch, and the base itself fails the depth
    // test.
    while (type != nullptr && type->m_depth > base->m_depth + 1)
        type = type->m_parent;
    if (type == nullptr || type->m_depth != base->m_depth + 1 || type->m_parent != base)
        return nullptr;
    return type;
}

RTTIObject* RTTIType::CreateInstanceOf(const Name& name, const RTTIType* base)
{
    const RTTIType* type = FindByName(name);
    if (type == nullptr || !IsKindOf(type, base))
        return nullptr;
    return type->CreateInstance();
}

RTTIObject* RTTIType::CreateInstance() const
{
    // The abstract flag has to be tested too, since m_factory may hold the parent's factory, which
    // would make an object.
    if (m_isAbstract || m_factory == nullptr)
        return nullptr;
    return m_factory(*this);
}

const AttributeArray& RTTIType::GetAttributes() const
{
    return m_getAttributes != nullptr ? m_getAttributes() : AttributeArray::EmptyStatic();
}

void RTTIType::GetLuaMethods(Array<LuaMethod>& methods) const
{
    if (m_getLuaMethods != nullptr)
        m_getLuaMethods(methods);
}

// Searches the index of this type's own list function and does not climb to the parent.
Attribute* RTTIType::FindAttribute(const Name& name) const
{
    Attribute* const* found = m_attributesByName.Find(name);
    return found != nullptr ? *found : nullptr;
}
