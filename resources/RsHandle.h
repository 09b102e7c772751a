#pragma once

#include "core/Types.h"

class RsFile;
struct RsTypeDescriptor;

// A resource handle is one 32-bit word: (row << 4) | 1. A word without bit 0 (the null handle
// -16 among them) means no resource, and every operation accepts it.
namespace RsHandle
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
} // namespace RsHandle

// A typed handle to a resource of type T. The type is not stored: the row's type names it.
template <class T>
class RsRef
{
public:
    RsRef() = default;
    explicit RsRef(u32 handle) : m_handle(handle) {}

    u32 GetHandle() const { return m_handle; }
    bool IsValid() const { return RsHandle::IsValid(m_handle); }
    bool IsLoaded() const { return RsHandle::IsLoaded(m_handle); }
    bool operator==(const RsRef& other) const { return m_handle == other.m_handle; }

private:
    u32 m_handle = RsHandle::kNull;
};

// The same word as RsRef, held without keeping the resource.
template <class T>
class RsWeakRef
{
public:
    RsWeakRef() = default;
    explicit RsWeakRef(u32 handle) : m_handle(handle) {}

    u32 GetHandle() const { return m_handle; }
    bool IsValid() const { return RsHandle::IsValid(m_handle); }

private:
    u32 m_handle = RsHandle::kNull;
};
