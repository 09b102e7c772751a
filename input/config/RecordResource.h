#pragma once

#include "reflection/Attribute.h"
#include "reflection/DataStream.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsObjectManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

// A reflected record kept as a text resource: the manager makes it with its defaults, the text
// fills it, and it is written back as a block of its attributes. For the input layer's records.
template <class T>
struct RecordResource
{
    static bool Read(void** object, InputDataStream& stream)
    {
        if (*object == nullptr)
            return false;
        Attribute::ReadTyped(stream, static_cast<T*>(*object), T::GetAttributes());
        return !stream.HasErrors();
    }

    static void Write(const void* object, OutputDataStream& stream)
    {
        Attribute::WriteTyped(stream, T::ClassName(), static_cast<const T*>(object), T::GetAttributes());
    }

    // Binds the built-in type to the manager; again with the same manager does nothing.
    static void Register(RsBuiltinType type, RsObjectManager<T>& manager)
    {
        RsTypeDescriptor& descriptor = Rs_BuiltinType(type);
        if (descriptor.manager == &manager)
            return;
        descriptor.manager = &manager;
        descriptor.instanceSize = u32(sizeof(T));
        RsHandleWord::BindHandleTypes<T>(&descriptor);
        Rs_DescriptorRegistry::Register(&descriptor, &T::GetAttributes, &Write, &Read);
    }

    // The named resource, requested and waited for; null when it cannot be had.
    static const T* Load(RsBuiltinType type, const char* name)
    {
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        RsTypeDescriptor* descriptor = &Rs_BuiltinType(type);
        const u32 handle = RsHandleWord::FromName(name, descriptor);
        if (rows == nullptr || (handle & 1u) == 0)
            return nullptr;
        return static_cast<const T*>(rows->Request(handle >> 4, descriptor, 1000, false, true, false));
    }
};
