/*
 * Connects the height field and surface map types to the resource layer. Each type has a manager
 * that turns a file's bytes into an instance, writes an instance back as bytes and frees it in the
 * way it was made. Registration puts the managers into the types' descriptors, which is how the
 * resource layer reaches them.
 */
#include "world/TerrainRsMgr.h"

#include "core/Array.h"
#include "physics/Heightfield.h"
#include "physics/PhysicalSurfaceMap.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsCacheHelper.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "world/BinaryRsManager.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_Mount.h"

namespace
{
class HeightfieldRsManager final : public BinaryStreamRsManager
{
public:
    void* Create(const RsTypeDescriptor* descriptor) override
    {
        (void)descriptor;
        // Made by the loader with zero bytes instead of by new, because Destroy hands the instance
        // to Heightfield::Free.
        return Heightfield::Load("", nullptr, 0);
    }
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override
    {
        (void)descriptor;
        Heightfield::Free(static_cast<Heightfield*>(instance));
    }
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override
    {
        (void)context, (void)descriptor, (void)params, (void)header, (void)tail;
        const auto* heightfield = static_cast<const Heightfield*>(object);
        // Without samples or a side there is nothing to store, and the main file gets no bytes.
        if (main == nullptr || heightfield->samples == nullptr || heightfield->side == 0)
            return;
        Array<u8> bytes(MemoryTag::Terrain);
        // Sized from the side beforehand: Heightfield::Write gets a bare pointer and cannot check
        // the room behind it.
        bytes.Resize(Heightfield::FileSize(heightfield->side));
        Heightfield::Write(heightfield->samples, heightfield->side, bytes.Data());
        (void)main->Write(bytes.Data(), bytes.Count());
    }
    void* LoadBytes(const char* name, const u8* bytes, size_t size) override
    {
        // A file past 4 GiB cannot be a height field; its side check refuses it.
        return Heightfield::Load(name, bytes, size > 0xffffffffu ? 0xffffffffu : u32(size));
    }
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override
    {
        (void)descriptor;
        // Asked of the instance and not of the type, as the memory depends on the field held.
        return Heightfield::MemorySize(static_cast<const Heightfield*>(instance));
    }
};

class SurfaceMapRsManager final : public BinaryStreamRsManager
{
public:
    void* Create(const RsTypeDescriptor* descriptor) override
    {
        (void)descriptor;
        return new PhysicalSurfaceMap();
    }
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override
    {
        (void)descriptor;
        // Pairs with the plain new in Create.
        delete static_cast<PhysicalSurfaceMap*>(instance);
    }
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override
    {
        (void)context, (void)descriptor, (void)params, (void)header, (void)tail;
        Array<u8> bytes(MemoryTag::PhysicsData);
        // The byte order is that of the platform the data is written for, which can differ from
        // the machine doing the writing.
        static_cast<const PhysicalSurfaceMap*>(object)->Write(bytes, Rs_TargetIsBigEndian());
        if (main != nullptr && bytes.Count() != 0)
            (void)main->Write(bytes.Data(), bytes.Count());
    }
    void* LoadBytes(const char* name, const u8* bytes, size_t size) override
    {
        (void)name;
        // The size is capped before it is narrowed. A plain cast would wrap, so that 0x100000010
        // bytes would pass for a file of 16.
        return PhysicalSurfaceMap::Load(bytes, size > 0xffffffffu ? 0xffffffffu : u32(size));
    }
};

// Descriptors keep the addresses of both managers, so they have to last as long as the program.
HeightfieldRsManager s_heightfieldManager;
SurfaceMapRsManager s_surfaceMapManager;

// T and type must name the same resource: T chooses the handle types that are bound, type the
// descriptor they are bound to.
template <class T>
void RegisterTerrainResource(RsBuiltinType type, RsManager* manager)
{
    RsTypeDescriptor& descriptor = Rs_BuiltinType(type);
    descriptor.manager = manager;
    RsHandleWord::BindHandleTypes<T>(&descriptor);
    // No attribute list, stream writer or stream reader is given, unlike for a reflected type such
    // as SaveData: these formats are binary and go through the manager.
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}
} // namespace

void TerrainRsMgr::RegisterResourceTypes()
{
    RegisterTerrainResource<Heightfield>(RsBuiltinType::Heightfield, &s_heightfieldManager);
    RegisterTerrainResource<PhysicalSurfaceMap>(RsBuiltinType::PhysicalSurfaceMap, &s_surfaceMapManager);
}
