#pragma once

#include "core/Memory.h"
#include "render/records/DeviceRsManager.h"
#include "resources/RsManager.h"

struct AmbTileData;
struct InstanceVertexData;
struct QuadTileData;
struct RndTileData;
class WangTileset;

// Logs that a terrain file (named by the load's context) cannot be read, and why.
void LogRefusedTerrainFile(const char* what, RsCacheHelper* context, const char* why);

// The shared manager of the terrain's block-loaded binary types (T: tile render data or a Wang
// tile set). Each reads its stored form from the entry's data block (one buffer of the entry's
// size) and keeps nothing of the block; a refused file logs its name and what was wrong, and leaves
// no instance. Writes are for this platform (little-endian).
template <class T>
class TerrainBlockRsManager : public RsManager
{
public:
    void* Create(const RsTypeDescriptor* descriptor) override;
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override;
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override;
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override;
    void AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize, Array<RsBufferBlock>& blocks) override;
    void FreeBuffers(Array<RsBufferBlock>& blocks) override;
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override;

protected:
    struct Config
    {
        MemoryTag bufferTag;
        const char* what; // for the log
        T* (*read)(File* data, const char*& why);
        bool (*write)(const T& object, File* main);
    };
    explicit TerrainBlockRsManager(const Config& config) : m_config(config) {}

private:
    Config m_config;
};

class RndRsManager final : public TerrainBlockRsManager<RndTileData>
{
public:
    // The converter's parameter classes (terrain/RndTileDataTxt.h).
    class MungeParams;
    class OccMungeParams;
    class OccData;

    static RndRsManager& Get();

private:
    RndRsManager();
};

class WangRsManager final : public TerrainBlockRsManager<WangTileset>
{
public:
    static WangRsManager& Get();

private:
    WangRsManager();
};

// The shared manager of the terrain's two-stream types that make device buffers (T: a macro tile
// or the ambient meshes of a tile), so the type waits for the graphics manager. Each reads its
// header form from the entry's preamble and its buffers' bulk data from the data block, which it
// keeps none of; a refused file logs its name and what was wrong, and leaves no instance. Writes
// are for this platform (little-endian).
template <class T>
class TerrainDeviceRsManager : public DeviceRsManager
{
public:
    void* Create(const RsTypeDescriptor* descriptor) override;
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override;
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override;
    // The header form to `tail`, the buffers' contents to `main`.
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override;
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override;

protected:
    struct Config
    {
        const char* what; // for the log
        T* (*read)(File* header, File* data, const char*& why);
        // May also fill the entry's header words.
        void (*write)(const T& object, RsEntryHeader& entry, File* header, File* data);
        u32 (*footprint)(const T& object);
    };
    TerrainDeviceRsManager(MemoryTag bufferTag, const Config& config) : DeviceRsManager(bufferTag), m_config(config) {}

private:
    Config m_config;
};

// Macro tiles; a tile with an edge record puts its tag and two values in the entry's header words.
class QuadTileRsManager final : public TerrainDeviceRsManager<QuadTileData>
{
public:
    // The converter's text record and parameters (terrain/QuadTileTxtData.h).
    struct QuadTileTxtData;
    class MungeParams;

    static QuadTileRsManager& Get();

private:
    QuadTileRsManager();
};

// The ambient meshes of a tile; load buffers are of memory tag "AmbMesh".
class AmbMeshRsManager final : public TerrainDeviceRsManager<AmbTileData>
{
public:
    static AmbMeshRsManager& Get();

private:
    AmbMeshRsManager();
};

// Instance vertex data; a write puts the footprint, the header's length twice and the type's tag
// in the entry's header words. Nothing is made without a file.
class InstanceVertexDataRsMgr final : public TerrainDeviceRsManager<InstanceVertexData>
{
public:
    // The converter's parameters (terrain/InstanceVertexData.h).
    class MungeParams;

    static InstanceVertexDataRsMgr& Get();
    void* Create(const RsTypeDescriptor* descriptor) override;

private:
    InstanceVertexDataRsMgr();
};

// Gives the terrain's resource types ("RndTileData", "QuadTileData", "TerrainMaterial",
// "WangTileset", "AmbTileData", "AmbMeshDefinition", "FurData") their managers and handle types
// and builds the fur set-up attribute lists; run with the other type registrations at start-up.
void Terrain_RegisterTypes();
