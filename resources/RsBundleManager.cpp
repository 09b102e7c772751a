#include "resources/RsBundleManager.h"

#include "core/Array.h"
#include "core/Log.h"
#include "reflection/BinaryOutputStream.h"
#include "resources/MemFile.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_Mount.h"

#include <cstring>

namespace
{
struct BundleSizes
{
    u32 alignment;
    u32 blobSize;
    u32 firstSize;
    u32 secondSize;
};

// The loaded block also holds the block header, which needs pointer alignment, so blocks are
// aligned to at least 16 whatever the stored alignment asks. An alignment that is not a power
// of two or does not fit in front of the blob is damaged data.
bool DecodeSizes(const RsEntryHeader& header, BundleSizes& sizes)
{
    const u32 stored = header.words[0] & 0xFF;
    sizes.alignment = stored < 16 ? 16 : stored;
    sizes.blobSize = header.words[0] >> 8;
    sizes.firstSize = header.words[1];
    sizes.secondSize = header.words[2];
    if ((stored & (stored - 1)) != 0 || stored > RsBundleManagerBase::kBlockHeaderRoom)
        return false;
    return u64(sizes.blobSize) + sizes.firstSize + RsBundleManagerBase::kBlockHeaderRoom <= 0xFFFFFFFFu;
}

void RunReleases(BundleBlockHeader* block)
{
    for (BundleRelease* release = block->releases; release && release->callback; ++release)
        release->callback(release->object);
    Memory::SafeFree(block->releases);
    block->releases = nullptr;
}

bool PlatformIsBigEndian(u32 platform)
{
    return platform >= 1 && platform <= 3;
}
} // namespace

void RsBundleManagerBase::AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize,
                                          Array<RsBufferBlock>& blocks)
{
    (void)handle;
    BundleSizes sizes;
    if (!DecodeSizes(header, sizes))
    {
        Log::Get().Printf(kLogRsrc, kLogError, "bundle with alignment %u refused", header.words[0] & 0xFF);
        return;
    }
    // The header's sizes come from the file: when the entry's stored size is known, sizes that
    // claim more than it holds are refused before anything that large is allocated.
    const u64 claimed = u64(sizes.blobSize) + sizes.firstSize + sizes.secondSize;
    if (dataSize != 0 && claimed > dataSize)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "bundle of %llu bytes refused: its entry holds %u",
                          static_cast<unsigned long long>(claimed), dataSize);
        return;
    }
    const u32 readSize = sizes.blobSize + sizes.firstSize;
    u8* first = static_cast<u8*>(Memory::AllocAligned(readSize + kBlockHeaderRoom, sizes.alignment, m_tag));
    if (!first)
        return;
    void* second = Memory::Alloc(sizes.secondSize != 0 ? sizes.secondSize : 1, m_tag);
    if (!second)
    {
        Memory::Free(first);
        return;
    }
    blocks.Add(RsBufferBlock{first + kBlockHeaderRoom, readSize});
    blocks.Add(RsBufferBlock{second, sizes.secondSize});
}

void* RsBundleManagerBase::Construct(RsCacheHelper* context, const RsTypeDescriptor* descriptor,
                                     const RsEntryHeader& header, File* preamble, File* const* buffers, u32 bufferCount,
                                     RsFile* file)
{
    (void)context, (void)preamble, (void)file;
    BundleSizes sizes;
    if (bufferCount < 2 || !DecodeSizes(header, sizes))
        return nullptr;
    MemFile* main = dynamic_cast<MemFile*>(buffers[0]);
    MemFile* side = dynamic_cast<MemFile*>(buffers[1]);
    if (!main || !side || main->GetSize() < s64(sizes.blobSize) + sizes.firstSize ||
        side->GetSize() < s64(sizes.secondSize))
    {
        Log::Get().Printf(kLogRsrc, kLogError, "%s: bundle data shorter than its header says", descriptor->typeName);
        return nullptr;
    }

    u8* blob = const_cast<u8*>(main->GetData());
    BundleBlockHeader* block = reinterpret_cast<BundleBlockHeader*>(blob - kBlockHeaderRoom);
    block->length = uptr(sizes.blobSize) + sizes.firstSize + kBlockHeaderRoom;
    block->releases = nullptr;

    const RsBundleArrays arrays{blob + sizes.blobSize, sizes.firstSize, side->GetData(), sizes.secondSize};
    BundlePointers::BeginRead(block);
    void* instance = Unpack(blob, arrays);
    BundlePointers::EndRead();
    if (!instance)
    {
        RunReleases(block);
        return nullptr;
    }
    const u8* at = static_cast<const u8*>(instance);
    if (at >= blob && at + sizeof(BundleBlockHeader*) <= blob + sizes.blobSize + sizes.firstSize)
        std::memcpy(instance, &block, sizeof(block));
    return instance;
}

void RsBundleManagerBase::KeepBuffers(Array<RsBufferBlock>& blocks)
{
    if (blocks.Count() >= 2)
        Memory::SafeFree(blocks[1].data);
}

void RsBundleManagerBase::FreeBuffers(Array<RsBufferBlock>& blocks)
{
    if (blocks.Count() >= 1 && blocks[0].data)
        Memory::Free(static_cast<u8*>(blocks[0].data) - kBlockHeaderRoom);
    if (blocks.Count() >= 2)
        Memory::SafeFree(blocks[1].data);
}

BundleBlockHeader* RsBundleManagerBase::FindBlock(const void* instance)
{
    if (!instance)
        return nullptr;
    BundleBlockHeader* block = nullptr;
    std::memcpy(&block, instance, sizeof(block));
    if (!block)
        return nullptr;
    const u8* start = reinterpret_cast<const u8*>(block) + kBlockHeaderRoom;
    const u8* at = static_cast<const u8*>(instance);
    return at >= start && at < reinterpret_cast<const u8*>(block) + block->length ? block : nullptr;
}

void RsBundleManagerBase::Destroy(const RsTypeDescriptor* descriptor, void* instance)
{
    (void)descriptor;
    if (!instance)
        return;
    if (BundleBlockHeader* block = FindBlock(instance))
    {
        RunReleases(block);
        Memory::Free(block);
        return;
    }
    DestroyObject(instance);
}

void RsBundleManagerBase::Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
                                const void* object, RsEntryHeader& header, File* tail, File* main)
{
    (void)context, (void)params, (void)tail;
    BinaryOutputStream first;
    BinaryOutputStream second;
    // Written in the build target's byte order; the loader reads this platform's order only.
    const bool swap = PlatformIsBigEndian(Rs_GetSettings().targetPlatform);
    first.SetSwap(swap);
    second.SetSwap(swap);

    Array<u8> blob(m_tag);
    u32 blobAlignment = 1;
    BundlePointers::BeginWrite();
    const bool packed = Pack(object, first, second, blob, blobAlignment);
    BundlePointers::EndWrite();
    if (!packed)
        return;

    u32 alignment = 16;
    for (u32 a : {blobAlignment, first.GetLargestAlignment(), second.GetLargestAlignment()})
        alignment = a > alignment ? a : alignment;
    if ((alignment & (alignment - 1)) != 0 || alignment > kBlockHeaderRoom)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "%s: bundle alignment %u cannot be stored", descriptor->typeName,
                          alignment);
        return;
    }
    while (blob.Count() % alignment != 0)
        blob.Add(0);
    first.Align(alignment);
    if (blob.Count() > 0xFFFFFF)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "%s: bundle blob of %u bytes cannot be stored", descriptor->typeName,
                          blob.Count());
        return;
    }

    header.words[0] = alignment | (blob.Count() << 8);
    header.words[1] = first.GetBytes().Count();
    header.words[2] = second.GetBytes().Count();
    if (blob.Count() != 0)
        main->Write(blob.Data(), blob.Count());
    if (first.GetBytes().Count() != 0)
        main->Write(first.GetBytes().Data(), first.GetBytes().Count());
    if (second.GetBytes().Count() != 0)
        main->Write(second.GetBytes().Data(), second.GetBytes().Count());
}

u32 RsBundleManagerBase::GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance)
{
    (void)descriptor;
    if (BundleBlockHeader* block = FindBlock(instance))
        return u32(block->length);
    return GetObjectSize();
}

bool RsBundleManagerBase::SaveEntry(const RsTypeDescriptor* descriptor, const void* object, Array<u8>& entry)
{
    MemFile* main = MemFile::CreateGrowable("bundle");
    MemFile* tail = MemFile::CreateGrowable("bundle tail");
    RsEntryHeader header{};
    Write(nullptr, descriptor, nullptr, object, header, tail, main);
    const bool written = header.words[0] != 0;
    if (written)
    {
        for (u32 i = 0; i < 3; ++i)
            for (u32 b = 0; b < 4; ++b)
                entry.Add(u8(header.words[i] >> (8 * b)));
        entry.AppendRange(main->GetData(), u32(main->GetSize()));
    }
    delete main;
    delete tail;
    return written;
}

void* RsBundleManagerBase::LoadEntry(const RsTypeDescriptor* descriptor, const char* name, const u8* entry, u32 size)
{
    constexpr u32 kHeaderBytes = 12;
    if (size < kHeaderBytes)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "%s: %s refused (no header)", name, descriptor->typeName);
        return nullptr;
    }
    RsEntryHeader header{};
    for (u32 i = 0; i < 3; ++i)
        std::memcpy(&header.words[i], entry + i * 4, 4);
    // Checked before anything is allocated: an entry of a header alone passes AllocateBuffers a data size of 0, which
    // there means "unknown", and its sizes would then be allocated however large they claim to be.
    BundleSizes sizes{};
    const bool sized = DecodeSizes(header, sizes);
    const u64 claimed = u64(sizes.blobSize) + sizes.firstSize + sizes.secondSize;
    Array<RsBufferBlock> blocks(MemoryTag::Container);
    if (!sized || claimed <= size - kHeaderBytes)
        AllocateBuffers(0, header, size - kHeaderBytes, blocks);
    const u64 needed = blocks.Count() == 2 ? u64(blocks[0].size) + blocks[1].size : ~u64(0);
    if (needed > size - kHeaderBytes)
    {
        Log::Get().Printf(kLogRsrc, kLogError, "%s: %s refused (shorter than its header says)", name,
                          descriptor->typeName);
        FreeBuffers(blocks);
        return nullptr;
    }
    const u8* data = entry + kHeaderBytes;
    std::memcpy(blocks[0].data, data, blocks[0].size);
    if (blocks[1].size != 0)
        std::memcpy(blocks[1].data, data + blocks[0].size, blocks[1].size);
    File* files[2] = {MemFile::CreateView(blocks[0].data, blocks[0].size, name),
                      MemFile::CreateView(blocks[1].data, blocks[1].size, name)};
    void* instance = Construct(nullptr, descriptor, header, nullptr, files, 2, nullptr);
    delete files[0];
    delete files[1];
    if (instance == nullptr)
    {
        FreeBuffers(blocks);
        return nullptr;
    }
    KeepBuffers(blocks);
    return instance;
}
