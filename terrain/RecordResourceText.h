#pragma once

#include "core/Memory.h"
#include "reflection/DataStream.h"
#include "reflection/ObjectAttributeValue.h"
#include "resources/RsObjectManager.h"

#include <new>

// The manager of a reflected record resource type T: objects of memory tag "Game Rsrc", each
// counted as T::kFootprint bytes (the size the stored data was measured with).
template <class T>
class RecordResourceManager final : public RsObjectManager<T>
{
public:
    RecordResourceManager() : RsObjectManager<T>(MemoryTag::GameRsrc) {}
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override
    {
        (void)descriptor, (void)instance;
        return T::kFootprint;
    }
};

// The text callbacks of a reflected record resource type T. Reading into a slot that holds a
// record fills it; an empty slot stays null at the null token and otherwise gets a new record
// with its initial values (memory tag "Object"). Writing a null record writes the null token.
template <class T>
struct RecordResourceText
{
    static bool Read(void** object, InputDataStream& stream)
    {
        if (*object == nullptr)
        {
            if (stream.ReadNull())
                return !stream.HasErrors();
            void* block = Memory::AllocAligned(sizeof(T), 16, MemoryTag::Object);
            if (block == nullptr)
                return false;
            *object = new (block) T();
        }
        AttributeValue<T>::Read(stream, *static_cast<T*>(*object));
        return !stream.HasErrors();
    }

    static void Write(const void* object, OutputDataStream& stream)
    {
        if (object == nullptr)
        {
            stream.WriteNull();
            return;
        }
        AttributeValue<T>::Write(stream, *static_cast<const T*>(object));
    }
};
