#pragma once

#include "core/Array.h"
#include "resources/File.h"
#include "resources/MemFile.h"
#include "resources/RsCacheHelper.h"
#include "resources/RsManager.h"
#include "resources/Rs_InstanceMgr.h"

// A manager whose instances are read from the bytes of their data stream, from its current
// position on, with the resource's name for messages.
class BinaryStreamRsManager : public RsManager
{
public:
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override
    {
        (void)descriptor, (void)header, (void)preamble, (void)file;
        const u32 row = context != nullptr ? context->GetRow() : RsCacheHelper::kNoRow;
        const char* name = row != RsCacheHelper::kNoRow ? Rs_InstanceMgr::Get()->GetResourceName(row) : nullptr;
        auto* memory = dynamic_cast<MemFile*>(data);
        if (memory == nullptr)
            return nullptr;
        const s64 at = memory->Tell();
        if (at < 0 || at > memory->GetSize())
            return nullptr;
        return LoadBytes(name != nullptr ? name : "", memory->GetData() + at, size_t(memory->GetSize() - at));
    }

protected:
    virtual void* LoadBytes(const char* name, const u8* bytes, size_t size) = 0;
};

// The manager of a resource type read from one binary stream: T::Load(bytes, size, file name)
// makes the instance or answers null (logging the file), T::WriteStream(bytes) writes it back,
// and T::MemorySize(), when T has it, is the instance's size.
template <class T>
class BinaryRsManager final : public BinaryStreamRsManager
{
public:
    void* Create(const RsTypeDescriptor* descriptor) override
    {
        (void)descriptor;
        return new T();
    }
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override
    {
        (void)descriptor;
        delete static_cast<T*>(instance);
    }
    void* LoadBytes(const char* name, const u8* bytes, size_t size) override { return T::Load(bytes, size, name); }
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override
    {
        (void)context, (void)descriptor, (void)params, (void)header, (void)tail;
        Array<u8> bytes(MemoryTag::Level);
        static_cast<const T*>(object)->WriteStream(bytes);
        if (main != nullptr && bytes.Count() != 0)
            (void)main->Write(bytes.Data(), bytes.Count());
    }
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override
    {
        (void)descriptor;
        if constexpr (requires(const T& t) { t.MemorySize(); })
            return static_cast<const T*>(instance)->MemorySize();
        else
            return 0;
    }
};
