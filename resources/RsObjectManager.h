#pragma once

#include "core/Memory.h"
#include "reflection/DataStream.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/RTTIObject.h"
#include "resources/RsManager.h"

#include <new>

// The shared part of the managers of reflected object types: an object's stored form is its
// text, and the descriptor's reader and writer move it between text and object.
class Rs_ObjectManagerBase : public RsManager
{
public:
    explicit Rs_ObjectManagerBase(MemoryTag instanceTag) : m_instanceTag(instanceTag) {}

    // Reads the text (its length, terminating zero included, is the header's second word) from
    // the data file's position. Creates the object first unless the type's reader creates it.
    // Null, with nothing left behind, when the reader fails.
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override;
    // The text and its terminating zero into the main file; header word 0 is the stream's user
    // word, word 1 the text's length with the zero. The tail file stays empty.
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override;

    MemoryTag GetInstanceTag() const { return m_instanceTag; }

protected:
    MemoryTag m_instanceTag;
};

// Destroying and sizing objects of a reflected type T, for both kinds of manager below.
template <class T>
class Rs_TypedObjectManager : public Rs_ObjectManagerBase
{
public:
    explicit Rs_TypedObjectManager(MemoryTag instanceTag) : Rs_ObjectManagerBase(instanceTag) {}

    // Through T's destructor (virtual where T is abstract), then the block goes back.
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override
    {
        (void)descriptor;
        if (!instance)
            return;
        static_cast<T*>(instance)->~T();
        Memory::Free(instance);
    }
    // The size of T whatever kind of object the reader made.
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override
    {
        (void)descriptor, (void)instance;
        return u32(sizeof(T));
    }
};

// The manager of a reflected type T that the manager creates before reading.
template <class T>
class RsObjectManager : public Rs_TypedObjectManager<T>
{
public:
    explicit RsObjectManager(MemoryTag instanceTag = MemoryTag::GameRsrc) : Rs_TypedObjectManager<T>(instanceTag) {}

    void* Create(const RsTypeDescriptor* descriptor) override
    {
        (void)descriptor;
        static_assert(alignof(T) <= 16);
        void* block = Memory::AllocAligned(sizeof(T), 16, this->m_instanceTag);
        return block ? new (block) T() : nullptr;
    }
};

// The manager of an abstract reflected type T (descriptor flag 0x800): the reader creates an
// object of the kind the text names, so the manager creates nothing and destroys through the
// object's virtual destructor. Objects come from reflected factories (tagged aligned blocks).
template <class T>
class RsAbstractObjectManager : public Rs_TypedObjectManager<T>
{
public:
    explicit RsAbstractObjectManager(MemoryTag instanceTag = MemoryTag::GameRsrc)
        : Rs_TypedObjectManager<T>(instanceTag)
    {
    }

    void* Create(const RsTypeDescriptor* descriptor) override
    {
        (void)descriptor;
        return nullptr;
    }
};

// Reader and writer of a reflected resource type for its descriptor: the object's type name
// and its block of attributes. The reader accepts only a kind of T; into an object already in
// the slot it reads, into an empty slot it creates one.
template <class T>
bool RsReadObject(void** object, InputDataStream& stream)
{
    RTTIObject* slot = static_cast<T*>(*object);
    const bool ok = RTTIObject::CreateFromStream(stream, slot, T::StaticType());
    *object = ok ? static_cast<T*>(slot) : *object;
    return ok && slot != nullptr;
}

template <class T>
void RsWriteObject(const void* object, OutputDataStream& stream)
{
    DataStream::WriteObject(stream, *static_cast<const T*>(object));
}

// Reader and writer of a reflected record type (its own attribute list, no virtual table) for its
// descriptor: the record's block of attributes. Into an empty slot the reader creates the record.
template <class T>
bool RsReadRecord(void** object, InputDataStream& stream)
{
    if (*object == nullptr)
    {
        static_assert(alignof(T) <= 16);
        void* block = Memory::AllocAligned(sizeof(T), 16, MemoryTag::GameRsrc);
        if (block == nullptr)
            return false;
        *object = new (block) T();
    }
    AttributeValue<T>::Read(stream, *static_cast<T*>(*object));
    return !stream.HasErrors();
}

template <class T>
void RsWriteRecord(const void* object, OutputDataStream& stream)
{
    AttributeValue<T>::Write(stream, *static_cast<const T*>(object));
}
