#pragma once

#include "core/Types.h"
#include "reflection/RsRef.h"

// How missions reach their resources (mission data, quest objectives, object data): by default
// through the resource system, looked up under its name lock and acquired waiting at priority
// 1000; tests install a table of their own. A type is named by its resource type name.
namespace MissionResources
{
struct Hooks
{
    // The handle word of the named resource of the type, or RsHandle::kNone.
    u32 (*lookup)(const char* name, const char* typeName) = nullptr;
    // The loaded instance with one acquisition for the caller, or null.
    void* (*acquire)(u32 handle, const char* typeName) = nullptr;
    void (*release)(u32 handle, const char* typeName) = nullptr;
};

// Null restores the resource system.
void SetHooks(const Hooks* hooks);

u32 Lookup(const char* name, const char* typeName);

template <class T>
T* Acquire(RsHandle handle);
template <class T>
void Release(RsHandle handle);

void* AcquireWord(u32 handle, const char* typeName);
void ReleaseWord(u32 handle, const char* typeName);
} // namespace MissionResources

template <class T>
T* MissionResources::Acquire(RsHandle handle)
{
    return handle.IsValid() ? static_cast<T*>(AcquireWord(handle.GetWord(), T::ClassName())) : nullptr;
}

template <class T>
void MissionResources::Release(RsHandle handle)
{
    if (handle.IsValid())
        ReleaseWord(handle.GetWord(), T::ClassName());
}
