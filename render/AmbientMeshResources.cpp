/*
 * Finds out whether the materials and textures of an ambient mesh are loaded and asks for those
 * that are not. Material names are turned into handles once and kept on the mesh, then each handle
 * is checked for a real instance in the instance rows. Request has to be repeated until it answers
 * true, since textures become known only once their material is loaded. LoadedMaterials asks for
 * nothing and reports what is there.
 */
#include "render/AmbientMeshResources.h"

#include "core/CriticalSection.h"
#include "render/records/Material.h"
#include "render/records/Mesh.h"
#include "render/records/Texture.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"

namespace
{
constexpr u32 kDependencyPriority = 100;

// The row's real instance, or null; a placeholder texture counts as not loaded.
void* RealInstance(Rs_InstanceMgr& rows, u32 handle)
{
    if (!RsHandleWord::IsValid(handle))
        return nullptr;
    ScopedLock lock(rows.GetLock());
    const Rs_Row* row = rows.GetRow(RsHandleWord::ToRow(handle));
    return row && row->HasRealInstance() ? reinterpret_cast<void*>(row->instance) : nullptr;
}

// Whether the resource is loaded, asking for it when not.
bool Wanted(Rs_InstanceMgr& rows, u32 handle, RsBuiltinType type)
{
    if (RealInstance(rows, handle))
        return true;
    (void)rows.Request(RsHandleWord::ToRow(handle), &Rs_BuiltinType(type), kDependencyPriority, false, false, false);
    return false;
}

void LookUpMaterialHandles(Mesh& mesh)
{
    // Equal counts mean the names were already looked up; a mesh without names returns here too.
    if (mesh.materialHandles.Count() == mesh.materialNames.Count())
        return;
    mesh.materialHandles.Resize(0);
    mesh.materialHandles.Reserve(mesh.materialNames.Count());
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::Material);
    ScopedLock lock(Rs_NameIndex::GetLock());
    for (const String& name : mesh.materialNames)
    {
        u32 handle = RsHandleWord::kNull;
        if (name.Length() != 0)
            RsManager::LookupRef(type, handle, name.CStr());
        // An unnamed material still adds a null handle, so handle i matches name i and the counts
        // agree: three names give three handles.
        mesh.materialHandles.Add(handle);
    }
}
} // namespace

namespace AmbientMeshResources
{
Mesh* LoadedMesh(u32 meshHandle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    return rows ? static_cast<Mesh*>(RealInstance(*rows, meshHandle)) : nullptr;
}

bool Request(u32 meshHandle)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    Mesh* mesh = rows ? static_cast<Mesh*>(RealInstance(*rows, meshHandle)) : nullptr;
    if (!mesh)
        return false;
    LookUpMaterialHandles(*mesh);
    bool loaded = true;
    for (u32 handle : mesh->materialHandles)
    {
        // A material without a valid handle cannot be requested, so it does not hold the answer at
        // false.
        if (!RsHandleWord::IsValid(handle))
            continue;
        if (!Wanted(*rows, handle, RsBuiltinType::Material))
        {
            // The loop goes on so that one call asks for every missing material; this one's
            // textures wait for a later call.
            loaded = false;
            continue;
        }
        const auto* material = static_cast<const Material*>(RealInstance(*rows, handle));
        for (const RsRef<Texture>& texture : material->textures)
            if (texture.IsValid() && !Wanted(*rows, texture.GetWord(), RsBuiltinType::Texture))
                loaded = false;
    }
    return loaded;
}

u32 LoadedMaterials(Mesh& mesh, const Material** out, u32 capacity)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    LookUpMaterialHandles(mesh);
    const u32 count = mesh.materialHandles.Count() < capacity ? mesh.materialHandles.Count() : capacity;
    for (u32 i = 0; i < count; ++i)
        out[i] = rows ? static_cast<const Material*>(RealInstance(*rows, mesh.materialHandles[i])) : nullptr;
    return count;
}
} // namespace AmbientMeshResources
