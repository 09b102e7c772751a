#include "render/records/MeshRsMgr.h"

#include "render/records/MeshMungeParams.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "render/records/DeviceResourceLayer.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/Mesh.h"
#include "render/records/MeshFile.h"
#include "render/records/VertexBuffer.h"
#include "resources/File.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsCacheHelper.h"
#include "resources/RsHandleWord.h"
#include "resources/RsMungedFormat.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

#include <cstdio>

namespace
{
class MeshResourceManager final : public DeviceRsManager
{
public:
    MeshResourceManager() : DeviceRsManager(MemoryTag::Mesh) {}

    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override
    {
        (void)descriptor;
        Mesh* mesh = static_cast<Mesh*>(instance);
        if (mesh)
            DeviceResourceLayer::Get().DestroyMesh(mesh);
    }
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override
    {
        (void)descriptor, (void)header, (void)preamble, (void)file;
        const u32 row = context ? context->GetRow() : RsCacheHelper::kNoRow;
        const char* name = row != RsCacheHelper::kNoRow ? Rs_InstanceMgr::Get()->GetResourceName(row) : "";
        Mesh* mesh = Build(dynamic_cast<MemFile*>(data), name);
        if (!mesh)
        {
            Log::Get().Printf(kLogAlways, 0, "Mesh \"%s\" cannot be read", name);
            return nullptr;
        }
        mesh->handle = row != RsCacheHelper::kNoRow ? RsHandleWord::FromRow(row) : 0xFFFFFFF0u;
        // The device's tools name the vertex buffers after the mesh resource and the subset:
        // "Meshes/Rock/Rock_LOD0.Mesh:0".
        if (row != RsCacheHelper::kNoRow)
            for (u32 i = 0; i < mesh->Subsets().Count(); ++i)
            {
                char subsetName[320];
                std::snprintf(subsetName, sizeof(subsetName), "%s:%u", name, i);
                for (VertexBufferDesc* stream : mesh->Subsets()[i]->vertexStreams)
                    stream->NameDeviceBuffer(subsetName);
            }
        return mesh;
    }
    // The mesh file in the target platform's byte order (big-endian for platforms 1 to 3), its
    // vertices and indices read back from the device; the first header word carries the memory
    // size. Nothing is written for a mesh whose buffers cannot be read.
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override
    {
        (void)context, (void)descriptor, (void)params, (void)tail;
        const Mesh* mesh = static_cast<const Mesh*>(object);
        MeshFileData stored;
        if (!mesh || !main || !mesh->ToFile(stored))
            return;
        const u32 platform = RsMungedHeader::kPlatform;
        Array<u8> bytes(MemoryTag::Mesh);
        MeshFile::Write(stored, platform >= 1 && platform <= 3, bytes);
        if (main->Write(bytes.Data(), bytes.Count()) != s32(bytes.Count()))
            return;
        header.words[0] = mesh->GetMemorySize();
    }
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override
    {
        (void)descriptor;
        return instance ? static_cast<const Mesh*>(instance)->GetMemorySize() : 0;
    }

private:
    static Mesh* Build(MemFile* data, const char* name)
    {
        DeviceResourceLayer& layer = DeviceResourceLayer::Get();
        if (!layer.HasManager() || !data)
            return nullptr;
        // The device buffers are filled straight from the file's bytes, which live through the build.
        MeshFileData stored;
        if (!MeshFile::Read(data->GetData() + data->Tell(), u64(data->GetSize() - data->Tell()), stored,
                            MeshBytes::Borrow))
            return nullptr;
        // Blending reads the vertex each record names: a record past its subset refuses the file.
        MeshFile::StrayBlendShapeVertex stray;
        if (MeshFile::FindStrayBlendShapeVertex(stored, stray))
        {
            Log::Get().Printf(kLogAlways, 0,
                              "Mesh \"%s\": blend shape %u of subset %u moves vertex %u of %u; the mesh is refused",
                              name, stray.target, stray.subset, stray.vertex, stray.vertexCount);
            return nullptr;
        }
        return layer.CreateMesh(stored);
    }
};

// The munge-time mesh data type of the tools: its resource is one byte (0) and nothing else.
class MeshMungerResourceManager final : public RsManager
{
public:
    void* Create(const RsTypeDescriptor* descriptor) override
    {
        (void)descriptor;
        u8* value = static_cast<u8*>(Memory::Alloc(1, MemoryTag::TitleMisc));
        if (value)
            *value = 0;
        return value;
    }
    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override
    {
        (void)descriptor;
        if (instance)
            Memory::Free(instance);
    }
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override
    {
        (void)context, (void)descriptor, (void)params, (void)object, (void)header, (void)tail, (void)main;
    }
};

MeshResourceManager s_meshResourceManager;
MeshMungerResourceManager s_meshMungerManager;
} // namespace

void MeshRsMgr::RegisterResourceType()
{
    // Munge-parameter files name the class, so its type is known before any is read.
    (void)MungeParams::StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::Mesh);
    descriptor.manager = &s_meshResourceManager;
    RsHandleWord::BindHandleTypes<Mesh>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
    RsTypeDescriptor& munger = Rs_BuiltinType(RsBuiltinType::MeshMunger);
    munger.manager = &s_meshMungerManager;
    Rs_DescriptorRegistry::Register(&munger, nullptr, nullptr, nullptr);
}
