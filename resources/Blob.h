#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "resources/RsManager.h"

// Raw bytes that no other type interprets: clump lists, movie files, any file read whole.
// The blob owns its bytes (memory tag "Rsrc System").
struct Blob
{
    u32 size;
    u8* data;
};

// Raw files read in a fixed order: every valid handle's load is asked for at the priority before
// the first is taken, so that they are read together; then each one's blob goes to take with its
// index, in order, and its row is released, and unloaded as well when unloadEach is set and
// nothing else acquires it. A named file without a row, or one that cannot be loaded (each
// one while the resource system's reader is not running), is a log line ("<what> "<name>" ...;
// skipped").
namespace BlobList
{
using Take = void (*)(void* user, u32 index, const Blob& blob);
// Whether there is a resource system whose reader runs, so that a load asked for comes in.
bool CanLoad();
void LoadInOrder(const u32* handles, const char* const* names, u32 count, u32 priority, bool unloadEach,
                 const char* what, Take take, void* user);
} // namespace BlobList

// The manager of the Blob type: a blob is made only from data, and takes over the read buffer
// it was loaded into instead of copying it.
class BlobRsManager final : public RsManager
{
public:
    static BlobRsManager& Get();
    ~BlobRsManager() override { DropKeptBuffers(); }

    void* Create(const RsTypeDescriptor* descriptor) override;
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override;
    // data must be a memory file over a buffer that AllocateBuffers made.
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override;
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override;
    void AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize, Array<RsBufferBlock>& blocks) override;
    // The block now belongs to the blob.
    void KeepBuffers(Array<RsBufferBlock>& blocks) override;
    void FreeBuffers(Array<RsBufferBlock>& blocks) override;
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override;

    // Large buffers of unloaded blobs are kept for the next loads of the same size class, so that
    // a level's worth of blobs loaded after another lands on memory already in use instead of
    // going through the heap: up to kKeptCount buffers and kKeptBytes bytes, the most recently
    // freed handed out first. Smaller buffers go straight back to the heap.
    static constexpr u32 kKeepFrom = 64 << 10;
    static constexpr u32 kSizeClass = 4 << 10; // large buffers are made in steps of this
    static constexpr u32 kKeptCount = 256;
    static constexpr u64 kKeptBytes = 32ull << 20;
    // Frees every kept buffer (the resource system shuts down).
    void DropKeptBuffers();
    u32 GetKeptCount();

private:
    void* TakeBuffer(u32 size);
    void GiveBack(void* data);

    struct Kept
    {
        void* data;
        size_t capacity; // kept beside it: reading a cold buffer's header to match it costs more
    };
    CriticalSection m_keptLock;
    Array<Kept> m_kept{MemoryTag::RsrcSystem}; // most recently freed last
    u64 m_keptBytes = 0;
};
