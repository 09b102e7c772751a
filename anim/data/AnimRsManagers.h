#pragma once

#include "core/Memory.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsManager.h"

struct AnimResource;
class CameraPath;
struct Rig;

// The shared manager of the animation layer's binary resources (T is a rig or a clip): each
// reads a header stream (the entry's tail) and keeps the data block it was loaded into. The
// manager allocates the block, the loaded instance takes it over, and a failed load leaves it
// to FreeBuffers. T provides Read(header, block, size, what) and Write(header, data).
template <class T>
class AnimBlockRsManager : public RsManager
{
public:
    // Gives the builtin type its manager and handle types.
    void RegisterResourceType();

    void* Create(const RsTypeDescriptor* descriptor) override;
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override;
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override;
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override;
    void AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize, Array<RsBufferBlock>& blocks) override;
    // The instance frees its block when it is destroyed.
    void KeepBuffers(Array<RsBufferBlock>& blocks) override { (void)blocks; }
    void FreeBuffers(Array<RsBufferBlock>& blocks) override;

protected:
    struct Config
    {
        RsBuiltinType type;
        MemoryTag createTag; // an empty instance
        MemoryTag loadTag;   // a loaded instance and its block
        u32 slack;           // bytes allocated past the data
        bool freeEveryBuffer;
    };
    explicit AnimBlockRsManager(const Config& config) : m_config(config) {}

private:
    Config m_config;
};

class RigRsManager final : public AnimBlockRsManager<Rig>
{
public:
    static RigRsManager& Get();
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override;

private:
    RigRsManager();
};

// A clip's block is 64 bytes longer than its data: the four-lane decoder may read past the end.
class AnimResourceRsMgr final : public AnimBlockRsManager<AnimResource>
{
public:
    static AnimResourceRsMgr& Get();
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override;

private:
    AnimResourceRsMgr();
};

// A camera path's block is 64 bytes longer than its data, for the same decoder; paths are
// cutscene memory.
class CameraPathRsMgr final : public AnimBlockRsManager<CameraPath>
{
public:
    static CameraPathRsMgr& Get();
    // The loaded data's size.
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override;

private:
    CameraPathRsMgr();
};
