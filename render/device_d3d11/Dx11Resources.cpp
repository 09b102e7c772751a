/*
 * Creates, swaps and releases the textures and meshes of the graphics manager. A stored texture is
 * parsed into level pointers that point into the caller's buffer, and the record is created from
 * them; a mesh is built first and then lends its buffers to its record. CreateMesh and DestroyMesh
 * keep m_meshes in step with the live records, so that ReleaseResourceRows can find the meshes
 * that are left and take their buffers down before the device goes.
 */
#include "render/device_d3d11/Dx11GraphicsManager.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "platform/PlatformThread.h"
#include "render/device_d3d11/Dx11MeshDraw.h"
#include "render/device_d3d11/Dx11RenderContext.h"
#include "render/device_d3d11/Dx11Textures.h"
#include "render/records/DDS.h"
#include "render/records/Mesh.h"
#include "render/records/MeshFile.h"
#include "render/records/Texture.h"
#include "render/records/TextureRsMgr.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_InstanceMgr.h"

#include <cstring>

namespace
{
// The pool's own record states, which no stored texture may claim.
constexpr u32 kPoolStates = kTEXFLAG_Placeholder | kTEXFLAG_Surface | kTEXFLAG_Alias;
constexpr u32 kMaxLevels = 16;
constexpr u32 kCubeFaces = 6;

// Where each level of each face of a DDS image starts (faces one after another, each face's
// levels largest first); false when the image is shorter than its levels.
bool FindImageLevels(const DDSInfo& info, const u8* image, u32 length, const void** levels, u32& count)
{
    const u32 faces = info.geometry == kTEXGEOM_Cubemap ? kCubeFaces : 1u;
    const u32 mips = info.mipCount < kMaxLevels ? info.mipCount : kMaxLevels;
    // Counting in 64 bits keeps at + bytes from wrapping at 4 GB and slipping past the length
    // test.
    u64 at = DDS::kHeaderSize;
    count = 0;
    for (u32 face = 0; face < faces; ++face)
        for (u32 level = 0; level < mips; ++level)
        {
            // A side stops at 1: an 8x2 image has levels 8x2, 4x1, 2x1 and 1x1.
            const u32 width = info.width >> level ? info.width >> level : 1u;
            const u32 height = info.height >> level ? info.height >> level : 1u;
            const u64 bytes = Dx11TextureFormats::LevelBytes(info.format, width, height);
            if (at + bytes > length)
                return false;
            // count runs on across the faces, so with 5 levels per face, level 2 of face 3 lands
            // at 3 * 5 + 2 = 17.
            levels[count++] = image + at;
            at += bytes;
        }
    return true;
}
} // namespace

Texture* Dx11GraphicsManager::CreateTextureFromFile(const u8* header, u64 headerSize, const u8* body, u64 bodySize)
{
    StoredTextureHeader stored;
    const u8* image = nullptr;
    u32 length = 0;
    DDSInfo info;
    if (!ReadStoredTextureHeader(header, headerSize, stored) || !ReadStoredTextureImage(body, bodySize, image, length) ||
        !DDS::ParseHeader(image, length, info))
        return nullptr;
    // Room for 6 * 16 = 96 pointers, the most that FindImageLevels can write.
    const void* levels[kCubeFaces * kMaxLevels] = {};
    TextureInitialData data;
    if (!FindImageLevels(info, image, length, levels, data.levelCount))
    {
        Log::Get().Printf(kLogAlways, kLogError, "Texture image %ux%u of %u levels runs past its %u bytes", info.width,
                          info.height, info.mipCount, length);
        return nullptr;
    }
    data.levels = levels;
    data.immutable = true;
    // The same cap as in FindImageLevels, so the record has as many levels per face as pointers
    // were gathered.
    const u32 mips = info.mipCount < kMaxLevels ? info.mipCount : kMaxLevels;
    Texture* texture =
        CreateRecord(info.format, info.width, info.height, mips, stored.flags & ~kPoolStates, info.geometry, &data);
    if (!texture)
        return nullptr;
    if (stored.envData)
    {
        texture->envData = static_cast<u8*>(Memory::Alloc(Texture::kEnvDataSize, MemoryTag::Texture));
        std::memcpy(texture->envData, stored.envData, Texture::kEnvDataSize);
    }
    return texture;
}

void Dx11GraphicsManager::SwapTextureInto(Texture* loaded, Texture* existing)
{
    if (!loaded || !existing || loaded == existing)
        return;
    // Done before the swap, while each record still answers with its own target; a context would
    // otherwise keep a binding whose target has changed records.
    for (const Texture* texture : {loaded, existing})
        if (const Target* target = Dx11TextureInternal::TargetOf(texture))
            for (Dx11RenderContext* context : m_contexts)
                context->UnbindTexture(target);
    loaded->SwapContents(*existing);
    // The pool lists whichever record now holds a device object.
    const s32 loadedAt = m_textures.Find(loaded);
    const s32 existingAt = m_textures.Find(existing);
    // If only loaded was listed, at slot 5 say, slot 5 now names existing. With both or neither
    // listed, the list needs no change.
    if (loadedAt >= 0 && existingAt < 0)
        m_textures[u32(loadedAt)] = existing;
    else if (existingAt >= 0 && loadedAt < 0)
        m_textures[u32(existingAt)] = loaded;
}

Mesh* Dx11GraphicsManager::CreateMesh(const MeshFileData& file)
{
    Dx11BuiltMesh* built = Dx11BuiltMesh::Build(*this, file);
    if (!built)
        return nullptr;
    Mesh* mesh = Memory::New<Mesh>(MemoryTag::Mesh, nullptr);
    mesh->Describe(file);
    mesh->internal = built;
    built->LendBuffers(*mesh);
    m_meshes.Add(mesh);
    return mesh;
}

void Dx11GraphicsManager::DestroyMesh(Mesh*& mesh)
{
    if (!mesh)
        return;
    const s32 at = m_meshes.Find(mesh);
    // Unlisted before it is freed, or ReleaseResourceRows would later visit a dead record.
    if (at >= 0)
        m_meshes.RemoveAt(u32(at));
    Memory::Delete(mesh);
    mesh = nullptr;
}

void Dx11GraphicsManager::ReleaseResourceRows()
{
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
    {
        // Textures and meshes are given back on this thread, while the device still stands.
        const s64 thread = s64(Platform::GetCurrentThreadId());
        for (RsBuiltinType type : {RsBuiltinType::Texture, RsBuiltinType::Mesh})
            rows->SetOwnerThread(&Rs_BuiltinType(type), thread, 0, nullptr);
        rows->UnloadUnreferenced(1, true);
    }
    // A mesh some row still holds keeps its record; its buffers go with the device.
    for (Mesh* mesh : m_meshes)
    {
        // With internal null, the scene device's mesh draws return early. ForgetBuffers has to
        // follow, because the built mesh that lent the buffers is gone.
        Memory::Delete(mesh->internal);
        mesh->internal = nullptr;
        Dx11BuiltMesh::ForgetBuffers(*mesh);
    }
    // Frees the list alone; the records stay with the rows that hold them.
    m_meshes.Free();
}
