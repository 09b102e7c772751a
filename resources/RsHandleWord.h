#pragma once

#include "core/Types.h"
#include "reflection/RsRef.h"

#include <typeinfo>

class RsFile;
struct RsTypeDescriptor;

// Operations on a resource handle's word: (row << 4) | 1. A word without bit 0 (the null handle
// -16 among them) means no resource, and every operation accepts it. The typed handles that
// attributes hold (RsRef, RsWeakRef) wrap the same word.
namespace RsHandleWord
{
constexpr u32 kNull = 0xFFFFFFF0u;

constexpr bool IsValid(u32 handle)
{
    return (handle & 1) != 0;
}
constexpr u32 ToRow(u32 handle)
{
    return handle >> 4;
}
constexpr u32 FromRow(u32 row)
{
    return (row << 4) | 1;
}

// The index of the first handle with the same kind bit (bit 0) and row, -1 when there is none
// (an empty array among them).
constexpr s32 FindInArray(const u32* handles, u32 count, u32 handle)
{
    for (u32 i = 0; i < count; ++i)
        if ((handles[i] & 1) == (handle & 1) && ToRow(handles[i]) == ToRow(handle))
            return s32(i);
    return -1;
}

// The row holds a real instance (not a placeholder) and is in use.
bool IsLoaded(u32 handle);
// The file that holds the row; null without one.
RsFile* GetFile(u32 handle);
RsTypeDescriptor* GetDescriptor(u32 handle);
// Unloads the row when nothing acquires it, whatever its references.
void UnloadIfUnused(u32 handle, const RsTypeDescriptor* descriptor);
// Adds a reference and takes it away again, so a row left without references is unloaded.
void UnloadIfUnreferenced(u32 handle);
// -16 for an empty name; else the name resolved under the name-index lock.
u32 FromName(const char* name, const RsTypeDescriptor* descriptor);

// The resource type that a C++ type names: a type bound with BindType (the reflected handle
// types RsRef<T> and RsWeakRef<T> among them), else the descriptor named as the type's reflected
// class. Null when neither knows it.
const RsTypeDescriptor* FindType(const std::type_info& type);
// Binds a C++ type to its resource type; called at start-up, before scripts or prototypes read
// handles. A reflected handle reads with the type record of the handle, not of the resource, so
// each resource type whose handles are read from text binds its handle types (BindHandleTypes).
void BindType(const std::type_info& type, const RsTypeDescriptor* descriptor, bool strongHandle = false);
template <class T>
void BindHandleTypes(const RsTypeDescriptor* descriptor)
{
    BindType(typeid(RsRef<T>), descriptor, true);
    BindType(typeid(RsWeakRef<T>), descriptor);
}
// The resource type of a bound RsRef<T>; null for every other type, the resource classes
// themselves and weak handles included.
const RsTypeDescriptor* FindHandleType(const std::type_info& type);
// The naming hooks of the reflected handles: a handle writes as the name its row's file lists,
// and a name reads back as the handle of that resource of the handle's type. Installed by the
// resource start-up, removed at its shut-down.
void InstallNamingHooks();
void RemoveNamingHooks();
} // namespace RsHandleWord
