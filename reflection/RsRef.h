#pragma once

#include "core/Hash.h"
#include "core/Types.h"

#include <typeinfo>

class InputDataStream;
class OutputDataStream;

// A resource handle: one 32-bit word, (row << 4) | 1 for a resource, -16 for none. Every
// operation tests bit 0 first; a handle without it names no resource. The type parameter is not
// stored (the row knows its type). Handles are plain words: copied freely, resolved once.
//
// The resource system, later in the build order, installs the naming hooks that turn a handle
// into the name its resource file lists and a name back into a handle; without them every
// handle writes as "@" and every name reads as no resource.
class RsHandle
{
public:
    static constexpr u32 kNone = 0xFFFFFFF0u; // -16

    RsHandle() = default;
    explicit RsHandle(u32 word) : m_word(word) {}
    static RsHandle FromRow(u32 row) { return RsHandle((row << 4) | 1u); }

    bool IsValid() const { return (m_word & 1u) != 0; }
    u32 GetRow() const { return m_word >> 4; }
    u32 GetWord() const { return m_word; }
    // The same bit 0 and the same row (bits 1-3 are ignored).
    bool operator==(const RsHandle& other) const
    {
        return ((m_word ^ other.m_word) & 1u) == 0 && GetRow() == other.GetRow();
    }

    struct Hooks
    {
        // The resource's name as its resource file lists it, or null.
        const char* (*getName)(u32 word) = nullptr;
        // The handle of a named resource of the given type, or kNone.
        u32 (*lookup)(const char* name, const std::type_info& resourceType) = nullptr;
    };
    static void SetHooks(const Hooks& hooks);
    static const Hooks& GetHooks();

    // "@" and the resource's name; "@" alone for no resource.
    static void Write(OutputDataStream& stream, RsHandle handle);
    // Sets the handle to none; an empty value stops there, otherwise the name (after an
    // optional "@") is looked up among resources of `resourceType`.
    static void Read(InputDataStream& stream, RsHandle& handle, const std::type_info& resourceType);

protected:
    u32 m_word = kNone;
};

template <class T>
class RsRef : public RsHandle
{
public:
    RsRef() = default;
    explicit RsRef(RsHandle handle) : RsHandle(handle) {}
};

// A handle that does not keep its resource wanted; the same word as RsRef.
template <class T>
class RsWeakRef : public RsHandle
{
public:
    RsWeakRef() = default;
    explicit RsWeakRef(RsHandle handle) : RsHandle(handle) {}
};

template <class T>
struct Hash<RsRef<T>>
{
    u32 operator()(const RsRef<T>& key) const { return key.GetRow(); }
};

template <class T>
struct Hash<RsWeakRef<T>>
{
    u32 operator()(const RsWeakRef<T>& key) const { return key.GetRow(); }
};
