/*
 * Stores each enumeration in two tables, value to name and name to value, held in one registry
 * built on first use. AddValue writes both under an exclusive lock; lookups and listings take the
 * lock shared, find the enumeration's table and then search or walk it. The Find helpers do not
 * lock, so their callers must already hold the lock.
 */
#include "core/Enum.h"

#include "core/Array.h"
#include "core/Hash.h"
#include "core/HashTable.h"
#include "core/String.h"

#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace
{
constexpr u32 kTextBasis = 2166136261u;

// Hashes the characters rather than the pointer, so text read from a file can find a name
// registered from a literal; TextEqual must agree with it.
struct TextHash
{
    u32 operator()(const char* text) const { return HashString(kTextBasis, text); }
};

struct TextEqual
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};

using ValueToName = HashTable<s32, const char*>;
using NameToValue = HashTable<const char*, s32, TextHash, TextEqual>;

// Both inner tables of an enumeration are made together on its first registration. Names are
// registered as late as a subsystem starts (the network's host types) while loader threads read
// attributes: the lock is shared by the readers.
struct Registry
{
    std::shared_mutex lock;
    HashTable<const std::type_info*, ValueToName*> valueToName{MemoryTag::Attribute};
    HashTable<const std::type_info*, NameToValue*> nameToValue{MemoryTag::Attribute};

    // The outer tables hold plain pointers, so the inner tables made by placement new in AddValue
    // are destroyed and freed here by hand.
    ~Registry()
    {
        for (auto& entry : valueToName)
        {
            entry.value->~ValueToName();
            Memory::Free(entry.value);
        }
        for (auto& entry : nameToValue)
        {
            entry.value->~NameToValue();
            Memory::Free(entry.value);
        }
    }
};

Registry& GetRegistry()
{
    // A function-local static is built on the first call, so registrations during static
    // initialisation find it ready whatever the order of the source files.
    static Registry s_registry;
    return s_registry;
}

const ValueToName* FindValues(const std::type_info& enumeration)
{
    ValueToName* const* found = GetRegistry().valueToName.Find(&enumeration);
    return found != nullptr ? *found : nullptr;
}

const NameToValue* FindNames(const std::type_info& enumeration)
{
    NameToValue* const* found = GetRegistry().nameToValue.Find(&enumeration);
    return found != nullptr ? *found : nullptr;
}
} // namespace

bool Enum::AddValue(const std::type_info& enumeration, const char* name, s32 value)
{
    Registry& registry = GetRegistry();
    std::unique_lock<std::shared_mutex> hold(registry.lock);
    ValueToName* const* values = registry.valueToName.Find(&enumeration);
    if (values == nullptr)
    {
        ValueToName* newValues =
            new (Memory::Alloc(sizeof(ValueToName), MemoryTag::Attribute)) ValueToName(MemoryTag::Attribute);
        NameToValue* newNames =
            new (Memory::Alloc(sizeof(NameToValue), MemoryTag::Attribute)) NameToValue(MemoryTag::Attribute);
        newValues->Reserve(1);
        newNames->Reserve(1);
        registry.valueToName.Set(&enumeration, newValues);
        registry.nameToValue.Set(&enumeration, newNames);
        values = registry.valueToName.Find(&enumeration);
    }
    (*values)->Set(value, name);
    // Needs no null check, because the branch above adds both inner tables together.
    NameToValue* names = *registry.nameToValue.Find(&enumeration);
    // If A and then B are registered with 3, both names give 3 but the value 3 gives only B.
    return names->Set(name, value);
}

s32 Enum::GetValue(const std::type_info& enumeration, const char* name)
{
    // An enumerator whose value is really -1 looks the same as a missing name here; TryGetValue
    // tells them apart.
    s32 value = -1;
    TryGetValue(enumeration, name, value);
    return value;
}

bool Enum::TryGetValue(const std::type_info& enumeration, const char* name, s32& value)
{
    std::shared_lock<std::shared_mutex> hold(GetRegistry().lock);
    const NameToValue* names = FindNames(enumeration);
    if (names == nullptr || name == nullptr)
        return false;
    const s32* found = names->Find(name);
    if (found == nullptr)
        return false;
    value = *found;
    return true;
}

const char* Enum::GetName(const std::type_info& enumeration, s32 value)
{
    std::shared_lock<std::shared_mutex> hold(GetRegistry().lock);
    const ValueToName* values = FindValues(enumeration);
    if (values == nullptr)
        return nullptr;
    const char* const* found = values->Find(value);
    return found != nullptr ? *found : nullptr;
}

bool Enum::IsRegistered(const std::type_info& enumeration)
{
    std::shared_lock<std::shared_mutex> hold(GetRegistry().lock);
    return FindValues(enumeration) != nullptr;
}

void Enum::GetNames(const std::type_info& enumeration, Array<String>& names)
{
    std::shared_lock<std::shared_mutex> hold(GetRegistry().lock);
    const ValueToName* values = FindValues(enumeration);
    if (values == nullptr)
        return;
    // A value with several names contributes only the latest one, since the walk is over values.
    for (const auto& entry : *values)
        names.Add(String::FromText(MemoryTag::String, entry.value));
}

void Enum::GetAllEntries(Array<const char*>& names, Array<s32>& values)
{
    std::shared_lock<std::shared_mutex> hold(GetRegistry().lock);
    // Walks the name tables, so names that share a value are each listed.
    for (const auto& enumeration : GetRegistry().nameToValue)
    {
        for (const auto& entry : *enumeration.value)
        {
            names.Add(entry.key);
            values.Add(entry.value);
        }
    }
}
