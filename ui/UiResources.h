#pragma once

#include "core/Types.h"
#include "reflection/RsRef.h"

class File;
struct RsTypeDescriptor;

// How the user interface reaches its resources. By default through the resource system (looked
// up under its name lock, acquired waiting at priority 1000, released); tests install a table
// of their own. A type is named by its resource type name.
namespace UiResources
{
struct Hooks
{
    // The handle word of the named resource of the type, or RsHandle::kNone.
    u32 (*lookup)(const char* name, const char* typeName) = nullptr;
    // The loaded instance with one acquisition for the caller, or null.
    void* (*acquire)(u32 handle, const char* typeName) = nullptr;
    void (*release)(u32 handle, const char* typeName) = nullptr;
    // A read-only file over the named Blob resource (a BlobFile), or null.
    File* (*openBlobFile)(const char* name) = nullptr;
    // Adds delta to the resource's reference count; a reference added requests the resource at
    // the priority without waiting.
    void (*changeReference)(u32 handle, const char* typeName, s32 delta, u32 priority) = nullptr;
};

// Null restores the resource system.
void SetHooks(const Hooks* hooks);

u32 Lookup(const char* name, const char* typeName);
void* Acquire(u32 handle, const char* typeName);
void Release(u32 handle, const char* typeName);
File* OpenBlobFile(const char* name);
// One reference held without an acquisition (the resource stays loaded, or is loaded at the
// priority in the background), and dropped again.
void Hold(u32 handle, const char* typeName, u32 priority);
void Drop(u32 handle, const char* typeName);

// Gives the type its manager and text functions: through the program's own record of the type
// when the resource system numbered one already (it keeps its number), else through `record`.
template <class Getter, class Writer, class Reader>
void RegisterType(RsTypeDescriptor& record, Getter getter, Writer writer, Reader reader);

template <class T>
T* Acquire(RsHandle handle)
{
    return handle.IsValid() ? static_cast<T*>(Acquire(handle.GetWord(), T::ClassName())) : nullptr;
}
template <class T>
void Release(RsHandle handle)
{
    if (handle.IsValid())
        Release(handle.GetWord(), T::ClassName());
}
} // namespace UiResources

#include "resources/Rs_DescriptorRegistry.h"

template <class Getter, class Writer, class Reader>
void UiResources::RegisterType(RsTypeDescriptor& record, Getter getter, Writer writer, Reader reader)
{
    RsTypeDescriptor* known = Rs_DescriptorRegistry::FindByName(record.typeName);
    if (known != nullptr && known != &record)
    {
        known->manager = record.manager;
        Rs_DescriptorRegistry::Register(known, getter, writer, reader);
        return;
    }
    Rs_DescriptorRegistry::Register(&record, getter, writer, reader);
}
