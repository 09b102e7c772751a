#pragma once

#include "core/BundlePointers.h"
#include "core/Memory.h"
#include "resources/RsManager.h"

#include <new>

class BinaryOutputStream;

// The two side arrays of a bundle as Unpack receives them: the first lies right after the blob
// in the loaded block, the second in a block of its own that is freed after construction.
struct RsBundleArrays
{
    u8* first;
    u32 firstSize;
    const u8* second;
    u32 secondSize;
};

// Relocatable binary bundles. The stored entry is the blob, then the first side array (aligned
// to the bundle's alignment), then the second side array; entry header word 0 is
// alignment | blob size << 8, words 1 and 2 the side arrays' sizes.
//
// A bundle is loaded into one block: a 128-byte area holding the block header (its length and
// its release list), then the blob and the first array. An object that Unpack builds inside the
// blob keeps the block as its storage; such an object's first field is a BundleBlockHeader*
// that Construct points at its block, and by which Destroy and GetInstanceSize recognise it.
class RsBundleManagerBase : public RsManager
{
public:
    static constexpr u32 kBlockHeaderRoom = 128;

    explicit RsBundleManagerBase(MemoryTag tag) : m_tag(tag) {}

    // Builds the object from its unpacked blob and side arrays; null on failure.
    virtual void* Unpack(void* blob, const RsBundleArrays& arrays) = 0;
    // Produces the blob (its bytes and alignment) and fills the side arrays; false on failure.
    virtual bool Pack(const void* object, BinaryOutputStream& first, BinaryOutputStream& second, Array<u8>& blob,
                      u32& alignment) = 0;
    // Destroys and frees an object that does not live in a loaded block.
    virtual void DestroyObject(void* instance) = 0;
    virtual u32 GetObjectSize() const = 0;

    void AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize, Array<RsBufferBlock>& blocks) override;
    void* Construct(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header,
                    File* preamble, File* const* buffers, u32 bufferCount, RsFile* file) override;
    // The first block now belongs to the object; the second is freed.
    void KeepBuffers(Array<RsBufferBlock>& blocks) override;
    void FreeBuffers(Array<RsBufferBlock>& blocks) override;
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override;
    // Packs the object for the build target (Rs_Settings::targetPlatform): for the big-endian
    // targets 1 to 3 the words of the blob and of both side arrays are written swapped; the three
    // entry-header words are not.
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override;
    // The loaded block's length for an object in a block, else the object's size.
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override;

    MemoryTag GetTag() const { return m_tag; }

    // The stored entry of an object as a resource file holds it (the three header words, then
    // the blob and both side arrays); false when the object cannot be packed.
    [[nodiscard]] bool SaveEntry(const RsTypeDescriptor* descriptor, const void* object, Array<u8>& entry);
    // Builds an object from an entry made by SaveEntry; null when the entry is shorter than its
    // header says or the unpack refuses it (nothing is kept then). name: the file, for log lines.
    void* LoadEntry(const RsTypeDescriptor* descriptor, const char* name, const u8* entry, u32 size);

    // The block an object lives in, or null when it was not loaded from a bundle.
    static BundleBlockHeader* FindBlock(const void* instance);

private:
    MemoryTag m_tag;
};

// The bundle manager of type T, whose first member is `BundleBlockHeader* block` (null for an
// object made otherwise). The type supplies its unpack and pack functions.
template <class T>
class RsBundleManager : public RsBundleManagerBase
{
public:
    using UnpackFn = T* (*)(void* blob, const RsBundleArrays& arrays);
    using PackFn = bool (*)(const T& object, BinaryOutputStream& first, BinaryOutputStream& second, Array<u8>& blob,
                            u32& alignment);

    RsBundleManager(MemoryTag tag, UnpackFn unpack, PackFn pack)
        : RsBundleManagerBase(tag), m_unpack(unpack), m_pack(pack)
    {
    }

    void* Create(const RsTypeDescriptor* descriptor) override
    {
        (void)descriptor;
        static_assert(alignof(T) <= 16);
        void* block = Memory::AllocAligned(sizeof(T), 16, GetTag());
        return block ? new (block) T() : nullptr;
    }
    void* Unpack(void* blob, const RsBundleArrays& arrays) override { return m_unpack(blob, arrays); }
    bool Pack(const void* object, BinaryOutputStream& first, BinaryOutputStream& second, Array<u8>& blob,
              u32& alignment) override
    {
        return m_pack(*static_cast<const T*>(object), first, second, blob, alignment);
    }
    void DestroyObject(void* instance) override
    {
        static_cast<T*>(instance)->~T();
        Memory::Free(instance);
    }
    u32 GetObjectSize() const override { return u32(sizeof(T)); }

private:
    UnpackFn m_unpack;
    PackFn m_pack;
};
