#pragma once

#include "core/Types.h"

#include <typeinfo>

class String;
template <class T>
class Array;

// The process-wide enumeration registry: converts between an enumerator's name and its value
// for every enumeration whose values reach data files, attribute text and scripts. An
// enumeration is identified by its run-time type record. Names are the program's static texts
// (the registry keeps the pointers) and compare exactly, case-sensitively.
//
// Registrations happen at start-up, before other threads read the registry; afterwards it is
// only read. Both directions are insert-or-replace.
namespace Enum
{
// Answers whether the name was new for this enumeration.
bool AddValue(const std::type_info& enumeration, const char* name, s32 value);
// The value of the name; -1 when the name or the enumeration is not registered.
s32 GetValue(const std::type_info& enumeration, const char* name);
// True (and the value stored) when the name is registered; the output is left alone otherwise.
bool TryGetValue(const std::type_info& enumeration, const char* name, s32& value);
// The name of the value (the latest registered for it), or null.
const char* GetName(const std::type_info& enumeration, s32 value);
bool IsRegistered(const std::type_info& enumeration);
// Appends the names of all values (new Strings, memory tag "String"), in the slot order of the
// value-to-name table; nothing for an unknown enumeration.
void GetNames(const std::type_info& enumeration, Array<String>& names);
// Appends every enumerator of every enumeration: names and values share an index.
void GetAllEntries(Array<const char*>& names, Array<s32>& values);
} // namespace Enum
