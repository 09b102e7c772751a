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

// The text form of a reference to a reflected object that may be none: no object is the stream's
// empty value; any other is the object's block. Reading an empty value into an empty slot leaves
// it empty and creates nothing; otherwise the object in the slot reads in place or one is created.
template <class T>
void RsWriteReference(const T* object, OutputDataStream& stream)
{
    if (object == nullptr)
        stream.WriteNull();
    else
        DataStream::WriteObject(stream, *object);
}

template <class T>
bool RsReadReference(T*& slot, InputDataStream& stream)
{
    if (slot == nullptr && stream.ReadNull())
        return true;
    RTTIObject* object = slot;
    const bool ok = RTTIObject::CreateFromStream(stream, object, T::StaticType());
    slot = ok ? static_cast<T*>(object) : slot;
    return ok;
}

// The two above as a type descriptor's text writer and reader; the reader answers whether the slot
// holds an object.
template <class T>
void RsWriteReferenceSlot(const void* object, OutputDataStream& stream)
{
    RsWriteReference(static_cast<const T*>(object), stream);
}

template <class T>
bool RsReadReferenceSlot(void** object, InputDataStream& stream)
{
    T* slot = static_cast<T*>(*object);
    const bool ok = RsReadReference(slot, stream);
    *object = slot;
    return ok && slot != nullptr;
}

// Reader and writer of a reflected record type (its own attribute list, no virtual table) for its
// descriptor: the record's block of attributes, or the stream's null value for no record. Into an
// empty slot the reader creates the record, unless the value is the null one, which leaves the
// slot empty.
template <class T>
bool RsReadRecord(void** object, InputDataStream& stream)
{
    if (*object == nullptr)
    {
        if (stream.ReadNull())
            return !stream.HasErrors();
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
    if (object == nullptr)
        stream.WriteNull();
    else
        AttributeValue<T>::Write(stream, *static_cast<const T*>(object));
}
