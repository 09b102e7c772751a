/*
 * Connects rigs, clips and camera paths to the resource system through one template, with a small
 * manager per type that supplies its settings and its memory size. For a load, AllocateBuffers
 * provides the memory of the data block, and Load then builds the object from the header bytes and
 * that block. Once Read succeeds the block is the object's business; until then it stays with the
 * caller. Write produces the same two parts, header and data. Objects are made by AnimRsNew and
 * have to go through AnimRsDelete.
 */
#include "anim/data/AnimRsManagers.h"

#include "anim/data/AnimResource.h"
#include "anim/data/AnimStream.h"
#include "anim/data/CameraPath.h"
#include "anim/data/Rig.h"
#include "core/Array.h"
#include "reflection/RsRef.h"
#include "resources/MemFile.h"
#include "resources/RsCacheHelper.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_Mount.h"

#include <new>
#include <type_traits>

namespace
{
// The bytes of a memory file from its current position; false for any other file.
bool AnimRsFileBytes(File* file, const u8*& bytes, u32& size)
{
    // The cast gives null for a null file as well as for another kind, so one test covers both.
    // The position is checked first because the size left is computed as unsigned.
    MemFile* memory = dynamic_cast<MemFile*>(file);
    if (memory == nullptr || memory->Tell() < 0 || memory->Tell() > memory->GetSize())
        return false;
    bytes = memory->GetData() + memory->Tell();
    size = u32(memory->GetSize() - memory->Tell());
    return true;
}

// The data block a load takes over: the start of the buffer AllocateBuffers made, read from
// its start. Null for any other file.
u8* AnimRsLoadBlock(File* data, u32& size)
{
    // Only position 0 will do: the pointer is handed over as an allocation that is freed later,
    // and a pointer into its middle could not be freed.
    MemFile* memory = dynamic_cast<MemFile*>(data);
    if (memory == nullptr || memory->Tell() != 0)
        return nullptr;
    size = u32(memory->GetSize());
    return const_cast<u8*>(memory->GetData());
}

// Placement new on tagged, 16-byte aligned memory, so a plain delete must not be used on the
// result. Null when the allocation fails.
template <class T>
T* AnimRsNew(MemoryTag tag)
{
    void* memory = Memory::AllocAligned(sizeof(T), 16, tag);
    return memory ? new (memory) T : nullptr;
}

template <class T>
void AnimRsDelete(T* object)
{
    if (object == nullptr)
        return;
    object->~T();
    Memory::Free(object);
}
} // namespace

// The descriptor keeps a pointer to this manager, which therefore has to outlive it; the static
// objects behind the Get functions do.
template <class T>
void AnimBlockRsManager<T>::RegisterResourceType()
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(m_config.type);
    descriptor.manager = this;
    descriptor.instanceSize = u32(sizeof(T));
    RsHandleWord::BindHandleTypes<T>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}

template <class T>
void* AnimBlockRsManager<T>::Create(const RsTypeDescriptor* descriptor)
{
    (void)descriptor;
    return AnimRsNew<T>(m_config.createTag);
}

template <class T>
void AnimBlockRsManager<T>::Destroy(const RsTypeDescriptor* descriptor, void* instance)
{
    (void)descriptor;
    AnimRsDelete(static_cast<T*>(instance));
}

template <class T>
void* AnimBlockRsManager<T>::Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor,
                                  const RsEntryHeader& header, File* preamble, File* data, RsFile* file)
{
    (void)context, (void)header, (void)file;
    const u8* headerBytes = nullptr;
    u32 headerSize = 0;
    u32 blockSize = 0;
    u8* block = AnimRsLoadBlock(data, blockSize);
    // Both parts are checked before an object is made, so leaving here has nothing to undo.
    if (!AnimRsFileBytes(preamble, headerBytes, headerSize) || block == nullptr)
        return nullptr;
    T* instance = AnimRsNew<T>(m_config.loadTag);
    if (instance == nullptr)
        return nullptr;
    AnimStreamReader reader(headerBytes, headerSize);
    // The name only labels the log lines of a refused file, so a missing descriptor is no reason
    // to fail.
    if (!instance->Read(reader, block, blockSize, descriptor ? descriptor->typeName : "animation resource"))
    {
        AnimRsDelete(instance); // the block stays the caller's
        return nullptr;
    }
    // A clip knows its row, by which the event table finds its events.
    if constexpr (std::is_same_v<T, AnimResource>)
        instance->row = context != nullptr ? context->GetRow() : AnimResource::kNoRow;
    return instance;
}

template <class T>
void AnimBlockRsManager<T>::Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor,
                                  const RsMungeParams* params, const void* object, RsEntryHeader& header, File* tail,
                                  File* main)
{
    (void)context, (void)descriptor, (void)params, (void)header;
    // Both parts in the target's byte order.
    AnimStreamWriter headerOut(Rs_TargetIsBigEndian());
    AnimStreamWriter dataOut(Rs_TargetIsBigEndian());
    static_cast<const T*>(object)->Write(headerOut, dataOut);
    // A part is skipped when its file is null or its stream is empty; the header goes to tail and
    // the data block to main.
    if (tail != nullptr && headerOut.Bytes().Count() != 0)
        tail->Write(headerOut.Bytes().Data(), headerOut.Bytes().Count());
    if (main != nullptr && dataOut.Bytes().Count() != 0)
        main->Write(dataOut.Bytes().Data(), dataOut.Bytes().Count());
}

template <class T>
void AnimBlockRsManager<T>::AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize,
                                            Array<RsBufferBlock>& blocks)
{
    (void)handle, (void)header;
    // An empty block still gets a buffer, so that its load fails in the reader.
    const size_t size = size_t(dataSize) + m_config.slack;
    // The slack enlarges the allocation but not the recorded size: 100 bytes with a slack of 64
    // allocate 164 and record 100. The fallback of 16 matters only without slack, since an empty
    // block with slack already asks for 64.
    blocks.Add(RsBufferBlock{Memory::AllocAligned(size ? size : 16, 16, m_config.loadTag), dataSize});
}

template <class T>
void AnimBlockRsManager<T>::FreeBuffers(Array<RsBufferBlock>& blocks)
{
    // With three blocks, a manager that has freeEveryBuffer set frees all three and one without it
    // only the first; an empty array frees nothing. The entries stay in the array, their pointers
    // no longer usable.
    const u32 count = m_config.freeEveryBuffer ? blocks.Count() : (blocks.Count() != 0 ? 1u : 0u);
    for (u32 i = 0; i < count; ++i)
        Memory::Free(blocks[i].data);
}

// The template's members are defined in this source file, so another resource type needs its own
// line here, below those definitions, or its manager will not link. The type must offer Read and
// Write with the signatures used above.
template class AnimBlockRsManager<Rig>;
template class AnimBlockRsManager<AnimResource>;
template class AnimBlockRsManager<CameraPath>;

RigRsManager::RigRsManager()
    : AnimBlockRsManager<Rig>({RsBuiltinType::Rig, MemoryTag::TitleMisc, MemoryTag::AnimRuntime, 0, false})
{
}

RigRsManager& RigRsManager::Get()
{
    static RigRsManager s_manager;
    return s_manager;
}

u32 RigRsManager::GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance)
{
    (void)descriptor;
    const Rig* rig = static_cast<const Rig*>(instance);
    if (rig == nullptr)
        return 0;
    // An estimate from the rig's counts, not a measured size: 600 bytes of names, table counts of
    // 10 and 20 and 50 joints give 128 + 600 + 40 + 160 + 6100 = 7028.
    return 128 + rig->namesSize + 4 * rig->tableACount + 8 * rig->tableBCount + 122 * rig->jointCount;
}

AnimResourceRsMgr::AnimResourceRsMgr()
    : AnimBlockRsManager<AnimResource>(
          {RsBuiltinType::AnimResource, MemoryTag::AnimData, MemoryTag::AnimData, 64, true})
{
}

AnimResourceRsMgr& AnimResourceRsMgr::Get()
{
    static AnimResourceRsMgr s_manager;
    return s_manager;
}

u32 AnimResourceRsMgr::GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance)
{
    (void)descriptor;
    const AnimResource* resource = static_cast<const AnimResource*>(instance);
    if (resource == nullptr)
        return 0;
    // 1000 data bytes, 20 joint channels, 3 float channels and one loop window give 116 + 1000 +
    // 20 + 3 + 8 = 1147. Event keys are not counted.
    return 116 + resource->dataSize + resource->jointChannelCount + resource->floatChannelCount +
           8 * resource->loopWindows.Count();
}

CameraPathRsMgr::CameraPathRsMgr()
    : AnimBlockRsManager<CameraPath>({RsBuiltinType::CameraPath, MemoryTag::Cutscene, MemoryTag::Cutscene, 64, true})
{
}

CameraPathRsMgr& CameraPathRsMgr::Get()
{
    static CameraPathRsMgr s_manager;
    return s_manager;
}

u32 CameraPathRsMgr::GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance)
{
    (void)descriptor;
    const CameraPath* path = static_cast<const CameraPath*>(instance);
    return path ? path->GetDataSize() : 0;
}
