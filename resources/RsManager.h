#pragma once

#include "core/Types.h"

class File;
class RsCacheHelper;
class RsFile;
class RsMungeParams;
struct RsTypeDescriptor;
template <class T>
class Array;

// A block of memory handed between a manager and the read of a request.
struct RsBufferBlock
{
    void* data;
    u32 size;
};

// The four 32-bit words stored with an entry that the type's manager interprets (the text
// length of an object, the sizes of a bundle).
struct RsEntryHeader
{
    u32 words[4];
};

// The manager of one resource type: creates, loads, constructs, writes and destroys its
// instances. Managers are static objects reached through their descriptor. Operations run on
// the threads the resource system names for them; a manager that holds state guards it itself.
// Destroy and CreatePlaceholder may be called under the instance manager's row lock, so they
// must not wait for another thread that takes it.
class RsManager
{
public:
    virtual ~RsManager() = default;

    // Whether requests may be served yet; asked by the first request of a binary type.
    virtual bool IsReady() { return true; }
    // Loads the row again: the instance manager's reload (an acquired instance is retired, then
    // a blocking load); whether an instance is present afterwards. The third argument is for
    // managers of their own; the base does not use it.
    virtual bool Reload(const RsTypeDescriptor* descriptor, u32 row, u32 unused);
    virtual void* Create(const RsTypeDescriptor* descriptor) = 0;
    virtual void Destroy(const RsTypeDescriptor* descriptor, void* instance) = 0;
    // Builds an instance from one data file; null on failure.
    virtual void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header,
                       File* preamble, File* data, RsFile* file)
    {
        (void)context, (void)descriptor, (void)header, (void)preamble, (void)data, (void)file;
        return nullptr;
    }
    // Called with memory files over the request's preamble and data buffers; the base loads
    // from the first buffer file.
    virtual void* Construct(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header,
                            File* preamble, File* const* buffers, u32 bufferCount, RsFile* file)
    {
        return Load(context, descriptor, header, preamble, bufferCount != 0 ? buffers[0] : nullptr, file);
    }
    virtual void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
                       const void* object, RsEntryHeader& header, File* tail, File* main) = 0;
    virtual void AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize, Array<RsBufferBlock>& blocks)
    {
        (void)handle, (void)header, (void)dataSize, (void)blocks;
    }
    // After a successful construction the blocks belong to the instance.
    virtual void KeepBuffers(Array<RsBufferBlock>& blocks) { FreeBuffers(blocks); }
    virtual void FreeBuffers(Array<RsBufferBlock>& blocks) { (void)blocks; }
    virtual u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance)
    {
        (void)descriptor, (void)instance;
        return 0;
    }
    // A stand-in while the resource is absent; called under the row lock.
    virtual void* CreatePlaceholder(u32 handle, const RsTypeDescriptor* descriptor)
    {
        (void)handle, (void)descriptor;
        return nullptr;
    }
    // 255 lets the request go to its queue at once; another value parks it in that list.
    virtual u8 PrepareRequest(u32 handle, const RsTypeDescriptor* descriptor, u32 dataSize, const RsEntryHeader& header)
    {
        (void)handle, (void)descriptor, (void)dataSize, (void)header;
        return 255;
    }
    virtual void CancelRequest(u32 handle, const RsTypeDescriptor* descriptor, u32 dataSize,
                               const RsEntryHeader& header)
    {
        (void)handle, (void)descriptor, (void)dataSize, (void)header;
    }
    // Called on the input/output thread once the request's data is read.
    virtual void OnDataRead(u32 handle, const RsTypeDescriptor* descriptor, u32 dataSize, const RsEntryHeader& header)
    {
        (void)handle, (void)descriptor, (void)dataSize, (void)header;
    }
    // Called before a thread blocks on a request of the type.
    virtual void OnWait(u32 handle, const RsTypeDescriptor* descriptor) { (void)handle, (void)descriptor; }

    // Resolves a name of a type to a handle (-16 when nothing supplies it). The caller holds the
    // name-index lock.
    static void LookupRef(const RsTypeDescriptor* descriptor, u32& handle, const char* name);
    // The same for count (name, descriptor) pairs, under one hold of the lock.
    static void LookupRefs(const char* const* names, const RsTypeDescriptor* const* descriptors, u32* handles,
                           u32 count);
};
