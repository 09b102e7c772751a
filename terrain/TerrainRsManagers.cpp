/*
 * Connects the terrain's binary resource types to the resource system. Two manager templates carry
 * the shared work: one reads a type from a single data stream, the other from a preamble and a
 * data stream. Each concrete manager supplies a small configuration of functions that read, write
 * and, for the second template, measure its type. A load goes from the template through the
 * configured read function to the type itself, and a refusal comes back as null with a reason that
 * is logged. Terrain_RegisterTypes ties the managers to their descriptors and must run before
 * these types can be loaded.
 */
#include "terrain/TerrainRsManagers.h"

#include "core/Array.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "render/SceneGraph.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsCacheHelper.h"
#include "resources/RsHandleWord.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "terrain/QuadTileData.h"
#include "terrain/RndTileData.h"
#include "terrain/TerrainMaterial.h"
#include "terrain/TerrainScene.h"
#include "terrain/TerrainStream.h"
#include "terrain/WangTileset.h"
#include "terrain/ambient/AmbMeshDefinition.h"
#include "terrain/InstanceVertexData.h"
#include "terrain/QuadTileTxtData.h"
#include "terrain/RndTileDataTxt.h"
#include "terrain/ambient/AmbTileData.h"
#include "terrain/ambient/AmbientTileHooks.h"
#include "terrain/fur/FurDataManager.h"
#include "terrain/fur/FurSetup.h"

namespace
{
// Yields an empty string, never null, when there is no context, no row, no instance manager or no
// stored name, so the result can go straight to a %s. The row is tested first, so kNoRow is never
// looked up.
const char* TerrainResourceName(RsCacheHelper* context)
{
    const u32 row = context ? context->GetRow() : RsCacheHelper::kNoRow;
    const char* name = row != RsCacheHelper::kNoRow && Rs_InstanceMgr::Get()
                           ? Rs_InstanceMgr::Get()->GetResourceName(row)
                           : nullptr;
    return name ? name : "";
}
} // namespace

void LogRefusedTerrainFile(const char* what, RsCacheHelper* context, const char* why)
{
    Log::Get().Printf(kLogAlways, 0, "%s \"%s\" cannot be read: %s", what, TerrainResourceName(context),
                      why ? why : "unknown");
}

namespace
{
// A size of u32(-1) means no buffer at all, and the list stays as it was. A size of 0 still gets a
// real 16-byte allocation, but its block is recorded with size 0, so the size in the list is the
// one asked for and not the one allocated. A failed allocation adds no block, which the caller can
// see only from the list's length.
void AllocateTerrainBuffer(u32 dataSize, MemoryTag tag, Array<RsBufferBlock>& blocks)
{
    if (dataSize == u32(-1))
        return;
    void* block = Memory::AllocAligned(dataSize == 0 ? 16 : dataSize, 16, tag);
    if (block)
        blocks.Add(RsBufferBlock{block, dataSize});
}

void FreeTerrainBuffers(Array<RsBufferBlock>& blocks)
{
    // The memory goes before the list does, because the list holds the addresses needed to free
    // it. An empty list passes through with nothing to release.
    for (RsBufferBlock& block : blocks)
    {
        Memory::SafeFree(block.data);
        block.data = nullptr;
    }
    blocks.Free();
}

// T and the enum value must name the same type: nothing checks the pair, and a mismatch would
// still compile while giving the descriptor the wrong size and handle binding. The size covers the
// bare struct, not what an instance points to; GetInstanceSize answers for that. The three null
// arguments stand where TerrainMaterial passes its attributes and text callbacks, so these types
// register without a text form.
template <class T>
void RegisterTerrainType(RsBuiltinType type, RsManager* manager)
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(type);
    descriptor.manager = manager;
    descriptor.instanceSize = u32(sizeof(T));
    RsHandleWord::BindHandleTypes<T>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}
} // namespace

template <class T>
void* TerrainBlockRsManager<T>::Create(const RsTypeDescriptor* descriptor)
{
    (void)descriptor;
    return T::Create();
}

template <class T>
void TerrainBlockRsManager<T>::Destroy(const RsTypeDescriptor* descriptor, void* instance)
{
    (void)descriptor;
    T::Destroy(static_cast<T*>(instance));
}

template <class T>
void* TerrainBlockRsManager<T>::Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor,
                                     const RsEntryHeader& header, File* preamble, File* data, RsFile* file)
{
    (void)descriptor, (void)header, (void)preamble, (void)file;
    // The reason is set before the read, so a missing stream is logged as "no data". When the
    // stream exists, the read function receives the same variable by reference and can replace it
    // with its own reason.
    const char* why = "no data";
    T* loaded = data ? m_config.read(data, why) : nullptr;
    if (loaded == nullptr)
        LogRefusedTerrainFile(m_config.what, context, why);
    return loaded;
}

template <class T>
void TerrainBlockRsManager<T>::Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor,
                                     const RsMungeParams* params, const void* object, RsEntryHeader& header,
                                     File* tail, File* main)
{
    (void)context, (void)descriptor, (void)params, (void)header, (void)tail;
    // A null object or stream writes nothing. The result of the write function is dropped, so a
    // tile without nodes, for which RndTileData::Write returns false, leaves the stream untouched
    // and raises no error here.
    if (object && main)
        (void)m_config.write(*static_cast<const T*>(object), main);
}

template <class T>
void TerrainBlockRsManager<T>::AllocateBuffers(u32 handle, const RsEntryHeader& header, u32 dataSize,
                                               Array<RsBufferBlock>& blocks)
{
    (void)handle, (void)header;
    AllocateTerrainBuffer(dataSize, m_config.bufferTag, blocks);
}

template <class T>
void TerrainBlockRsManager<T>::FreeBuffers(Array<RsBufferBlock>& blocks)
{
    FreeTerrainBuffers(blocks);
}

template <class T>
u32 TerrainBlockRsManager<T>::GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance)
{
    (void)descriptor;
    return instance ? static_cast<const T*>(instance)->MemoryFootprint() : 0;
}

// The template's methods are defined in this source file, so these lines produce the code that the
// rest of the program links to. A further type needs its own line here, and must offer Create,
// Destroy and MemoryFootprint, because an explicit instantiation compiles every method.
template class TerrainBlockRsManager<RndTileData>;
template class TerrainBlockRsManager<WangTileset>;

RndRsManager::RndRsManager()
    : TerrainBlockRsManager<RndTileData>(
          {MemoryTag::Terrain, "Tile render data",
           [](File* data, const char*& why) { return RndTileData::Read(data, TerrainRefNames::ResourceSystem(), why); },
           [](const RndTileData& tile, File* main) { return tile.Write(main, 0, TerrainRefNames::ResourceSystem()); }})
{
}

RndRsManager& RndRsManager::Get()
{
    // Built on the first call and kept until the program exits, so the descriptor can hold its
    // plain address. The other Get functions work the same way.
    static RndRsManager s_manager;
    return s_manager;
}

WangRsManager::WangRsManager()
    : TerrainBlockRsManager<WangTileset>({MemoryTag::AmbMesh, "Wang tile set",
                                          [](File* data, const char*& why) { return WangTileset::Read(data, why); },
                                          [](const WangTileset& set, File* main) { return set.Write(main, 0); }})
{
}

WangRsManager& WangRsManager::Get()
{
    static WangRsManager s_manager;
    return s_manager;
}

template <class T>
void* TerrainDeviceRsManager<T>::Create(const RsTypeDescriptor* descriptor)
{
    (void)descriptor;
    return T::Create();
}

template <class T>
void TerrainDeviceRsManager<T>::Destroy(const RsTypeDescriptor* descriptor, void* instance)
{
    (void)descriptor;
    T::Destroy(static_cast<T*>(instance));
}

template <class T>
void* TerrainDeviceRsManager<T>::Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor,
                                      const RsEntryHeader& header, File* preamble, File* data, RsFile* file)
{
    (void)descriptor, (void)header, (void)file;
    const char* why = "no data";
    // Both streams are required: if either is missing, the read function is not called and the log
    // says "no data".
    T* loaded = preamble && data ? m_config.read(preamble, data, why) : nullptr;
    if (loaded == nullptr)
        LogRefusedTerrainFile(m_config.what, context, why);
    return loaded;
}

template <class T>
void TerrainDeviceRsManager<T>::Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor,
                                      const RsMungeParams* params, const void* object, RsEntryHeader& header,
                                      File* tail, File* main)
{
    (void)context, (void)descriptor, (void)params;
    if (object && tail && main)
        m_config.write(*static_cast<const T*>(object), header, tail, main);
}

template <class T>
u32 TerrainDeviceRsManager<T>::GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance)
{
    (void)descriptor;
    // The size comes from the configuration rather than from a fixed method name, because the
    // types differ: QuadTileData offers MemoryFootprint, while AmbTileData and InstanceVertexData
    // offer GetMemorySize. A null instance counts as 0.
    return instance ? m_config.footprint(*static_cast<const T*>(instance)) : 0;
}

template class TerrainDeviceRsManager<QuadTileData>;
template class TerrainDeviceRsManager<AmbTileData>;
template class TerrainDeviceRsManager<InstanceVertexData>;

QuadTileRsManager::QuadTileRsManager()
    : TerrainDeviceRsManager<QuadTileData>(
          MemoryTag::Terrain, {"Quad tile",
                               [](File* header, File* data, const char*& why)
                               { return QuadTileData::Read(header, data, TerrainRefNames::ResourceSystem(), why); },
                               [](const QuadTileData& tile, RsEntryHeader& entry, File* header, File* data)
                               {
                                   (void)tile.Write(header, data, 0, TerrainRefNames::ResourceSystem());
                                   // The entry words are filled only for a tile that has edge data
                                   // with a non-zero byte count. Otherwise they keep whatever the
                                   // caller put there, and values is not touched.
                                   if (tile.EdgeData && tile.EdgeData->byteCount != 0)
                                   {
                                       entry.words[0] = 0x65646765;
                                       entry.words[1] = tile.EdgeData->values[0];
                                       entry.words[2] = tile.EdgeData->values[1];
                                   }
                               },
                               [](const QuadTileData& tile) { return tile.MemoryFootprint(); }})
{
}

QuadTileRsManager& QuadTileRsManager::Get()
{
    static QuadTileRsManager s_manager;
    return s_manager;
}

AmbMeshRsManager::AmbMeshRsManager()
    : TerrainDeviceRsManager<AmbTileData>(MemoryTag::AmbMesh,
                                          {"Ambient mesh tile",
                                           [](File* header, File* data, const char*& why)
                                           {
                                               AmbTileData* tile = AmbTileData::Create();
                                               // The comma expression sets the reason and then
                                               // returns the null pointer as an AmbTileData*. A
                                               // plain nullptr would have another type, and a
                                               // lambda without a declared return type needs all
                                               // its returns to agree.
                                               if (tile == nullptr)
                                                   return why = "out of memory", tile;
                                               // Load fills an instance that already exists, so on
                                               // failure this function still owns it and must
                                               // destroy it. Returning null is what makes the
                                               // template log the reason.
                                               if (!tile->Load(header, data, TerrainRefNames::ResourceSystem(), why))
                                               {
                                                   AmbTileData::Destroy(tile);
                                                   tile = nullptr;
                                               }
                                               return tile;
                                           },
                                           [](const AmbTileData& tile, RsEntryHeader& entry, File* header, File* data)
                                           {
                                               (void)entry;
                                               (void)tile.Write(header, data, 0, TerrainRefNames::ResourceSystem());
                                           },
                                           [](const AmbTileData& tile) { return tile.GetMemorySize(); }})
{
}

AmbMeshRsManager& AmbMeshRsManager::Get()
{
    static AmbMeshRsManager s_manager;
    return s_manager;
}

InstanceVertexDataRsMgr::InstanceVertexDataRsMgr()
    : TerrainDeviceRsManager<InstanceVertexData>(
          MemoryTag::Mesh, {"Instance vertex data",
                            [](File* header, File* data, const char*& why)
                            {
                                InstanceVertexData* loaded = InstanceVertexData::Create();
                                if (loaded == nullptr)
                                    return why = "out of memory", loaded;
                                // Follows the same steps as the ambient mesh tile: a refused
                                // instance is destroyed here, and null is passed up with the
                                // reason.
                                if (!loaded->Load(header, data, why))
                                {
                                    InstanceVertexData::Destroy(loaded);
                                    loaded = nullptr;
                                }
                                return loaded;
                            },
                            [](const InstanceVertexData& loaded, RsEntryHeader& entry, File* header, File* data)
                            {
                                (void)loaded.Write(header, data, 0);
                                // Taken after the write, so the position includes what was just
                                // put into the header stream. If that stream now stands at 96,
                                // words 1 and 2 both become 96. Moving this line above the write
                                // would record the position from before it.
                                const u32 length = u32(u64(header->Tell()));
                                entry.words[0] = loaded.GetMemorySize();
                                entry.words[1] = length;
                                entry.words[2] = length;
                                entry.words[3] = InstanceVertexData::kInfoTag;
                            },
                            [](const InstanceVertexData& loaded) { return loaded.GetMemorySize(); }})
{
}

InstanceVertexDataRsMgr& InstanceVertexDataRsMgr::Get()
{
    static InstanceVertexDataRsMgr s_manager;
    return s_manager;
}

// Replaces the template's version, so asking this manager for an empty instance gives null.
// Loading is not affected, because the read function above calls InstanceVertexData::Create
// itself.
void* InstanceVertexDataRsMgr::Create(const RsTypeDescriptor* descriptor)
{
    (void)descriptor;
    return nullptr;
}

void Terrain_RegisterTypes()
{
    // The frames reach the level's terrain set through the terrain layer.
    TerrainScene::Register();
    // The level's ambient window reads the tiles' baked plants.
    AmbientTileHooks::Install();
    // The Get calls in this function build the managers if nothing has asked for them yet.
    RegisterTerrainType<QuadTileData>(RsBuiltinType::QuadTileData, &QuadTileRsManager::Get());
    RegisterTerrainType<RndTileData>(RsBuiltinType::RndTileData, &RndRsManager::Get());
    RegisterTerrainType<WangTileset>(RsBuiltinType::WangTileset, &WangRsManager::Get());
    TerrainMaterial::RegisterResourceType();
    RegisterTerrainType<AmbTileData>(RsBuiltinType::AmbTileData, &AmbMeshRsManager::Get());
    AmbMeshDefinition::RegisterResourceType();
    RegisterTerrainType<InstanceVertexData>(RsBuiltinType::InstanceVertexData, &InstanceVertexDataRsMgr::Get());
    // The converters' records and parameters are read and written as data.
    (void)RndTileDataTxt::GetAttributes();
    (void)RndRsManager::MungeParams::StaticType();
    (void)RndRsManager::OccMungeParams::StaticType();
    (void)RndRsManager::OccData::StaticType();
    (void)QuadTileRsManager::QuadTileTxtData::GetAttributes();
    (void)QuadTileRsManager::MungeParams::StaticType();
    (void)InstanceVertexDataRsMgr::MungeParams::StaticType();
    (void)BakedLightingConfig::GetAttributes();
    FurDataManager::RegisterResourceType();
    FurSetup::Register();
    // The tiles' render data and macro tiles are made on their owner thread: the render thread
    // takes them over while it runs, as it does meshes and textures.
    SceneGraph::AddOwnedResourceType(&Rs_BuiltinType(RsBuiltinType::RndTileData));
    // These calls pass the same descriptors that were registered above. Of the types that go
    // through RegisterTerrainType, WangTileset is the one not handed to the scene graph.
    SceneGraph::AddOwnedResourceType(&Rs_BuiltinType(RsBuiltinType::QuadTileData));
    SceneGraph::AddOwnedResourceType(&Rs_BuiltinType(RsBuiltinType::AmbTileData));
    SceneGraph::AddOwnedResourceType(&Rs_BuiltinType(RsBuiltinType::InstanceVertexData));
    SceneGraph::AddOwnedResourceType(&Rs_BuiltinType(RsBuiltinType::FurData));
}
