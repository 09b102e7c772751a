/*
 * Keeps a handle and an object pointer for each shared resource. The lookups fill the handles,
 * Load turns each valid handle into an acquired object, and Release gives the rows back by handle
 * and clears both. The lookups must therefore run before Load; a name that is not found leaves its
 * handle invalid and its pointer null. The name index lock is held around lookups only, not during
 * the blocking waits.
 */
#include "render/records/CommonRenderResources.h"

#include "core/CriticalSection.h"
#include "core/String.h"
#include "platform/PlatformThread.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/GraphicsEnums.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Mesh.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/RsManager.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_NameIndex.h"

namespace
{
// The position is the link: entry i fills m_textureHandles[i] and is read through the
// CommonTexture value i, so both lists must change together. The cursor has to stay last, because
// its index is also the size of m_textures.
const char* const kCommonTextureNames[CommonRenderResources::kTextureCount] = {
    "Renderer/Textures/Common/White", "Renderer/Textures/Common/Black",        "Renderer/Textures/Common/Gray",
    "Renderer/Textures/Common/Grid",  "Renderer/Textures/Common/Default_Norm", "Renderer/Textures/Common/Default_Env",
    "Renderer/Textures/Common/Mips",  "Renderer/Textures/Common/Noise",        "Renderer/Textures/Common/Cursor"};
const char* const kCommonModelNames[CommonRenderResources::kModelCount] = {
    "Renderer/Model/Box",      "Renderer/Model/Sphere", "Renderer/Model/HalfSphere",
    "Renderer/Model/Cylinder", "Renderer/Model/Tube",   "Renderer/Model/Cone"};

RsTypeDescriptor* TextureType()
{
    return &Rs_BuiltinType(RsBuiltinType::Texture);
}

RsTypeDescriptor* MeshType()
{
    return &Rs_BuiltinType(RsBuiltinType::Mesh);
}
} // namespace

// The two handle arrays have no initialisers in the class, so without these loops the first lookup
// or validity test would read indeterminate values.
CommonRenderResources::CommonRenderResources()
{
    for (u32& handle : m_textureHandles)
        handle = RsHandleWord::kNull;
    for (u32& handle : m_modelHandles)
        handle = RsHandleWord::kNull;
}

void CommonRenderResources::LookUpTexturesAndModels()
{
    if (!Rs_InstanceMgr::Get())
        return;
    // Taken once for all fifteen names; each LookupRef writes its result into the handle passed to
    // it.
    ScopedLock lock(Rs_NameIndex::GetLock());
    for (u32 i = 0; i < kTextureCount; ++i)
        RsManager::LookupRef(TextureType(), m_textureHandles[i], kCommonTextureNames[i]);
    for (u32 i = 0; i < kModelCount; ++i)
        RsManager::LookupRef(MeshType(), m_modelHandles[i], kCommonModelNames[i]);
}

void CommonRenderResources::LookUpSkyDome()
{
    if (!Rs_InstanceMgr::Get())
        return;
    ScopedLock lock(Rs_NameIndex::GetLock());
    RsManager::LookupRef(MeshType(), m_skyDomeHandle, "Renderer/Model/SkyDome");
}

void CommonRenderResources::Load(u32 extraMesh, const Mesh* namedBy)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if (!rows)
        return;
    // Everything common is asked for at the top priority before any of it is waited for.
    for (u32 handle : m_textureHandles)
        RenderResource::Prefetch(handle, 3);
    for (u32 handle : m_modelHandles)
        Mesh::Prefetch(handle, 3);
    Mesh::Prefetch(extraMesh, 3);
    Mesh::Prefetch(m_skyDomeHandle, 3);
    // This thread builds textures and meshes while it waits for them (the frame's owner takes the
    // types over once it runs).
    const s64 thread = s64(Platform::GetCurrentThreadId());
    // An owner id of -1 counts as none here, and a type that already has an owner keeps it. This
    // must come before the waits below, since the wait relies on an owner to build what it waits
    // for.
    for (RsTypeDescriptor* type : {TextureType(), MeshType()})
        if (__atomic_load_n(&type->ownerThreadId, __ATOMIC_ACQUIRE) == -1)
            rows->SetOwnerThread(type, thread, 0, nullptr);
    for (u32 i = 0; i < kTextureCount; ++i)
    {
        if (!RsHandleWord::IsValid(m_textureHandles[i]))
            continue;
        Texture* texture =
            static_cast<Texture*>(rows->AcquireBlocking(RsHandleWord::ToRow(m_textureHandles[i]), TextureType()));
        // The cursor's row (index 8) is acquired like the others, but m_textures has only entries
        // 0 to 7, so storing it would write past the array.
        if (i < kCursorTexture)
            m_textures[i] = texture;
    }
    for (u32 i = 0; i < kModelCount; ++i)
        if (RsHandleWord::IsValid(m_modelHandles[i]))
            m_models[i] = static_cast<Mesh*>(rows->AcquireBlocking(RsHandleWord::ToRow(m_modelHandles[i]), MeshType()));
    if (RsHandleWord::IsValid(m_skyDomeHandle))
        m_skyDome = static_cast<Mesh*>(rows->AcquireBlocking(RsHandleWord::ToRow(m_skyDomeHandle), MeshType()));
    // The materials the meshes name are wanted from now on.
    RsTypeDescriptor* materialType = &Rs_BuiltinType(RsBuiltinType::Material);
    // Runs after the sky dome was acquired, as its material names are read here. Either mesh may
    // be null: `namedBy` when the caller has none, the sky dome when its handle was invalid. The
    // cast gives both list elements one type, which the braced list needs.
    for (const Mesh* mesh : {namedBy, static_cast<const Mesh*>(m_skyDome)})
    {
        if (!mesh)
            continue;
        for (const String& name : mesh->materialNames)
        {
            u32 handle = RsHandleWord::kNull;
            {
                // The inner block drops the name index lock before the request is made.
                ScopedLock lock(Rs_NameIndex::GetLock());
                RsManager::LookupRef(materialType, handle, name.CStr());
            }
            // The result is discarded and the handle is local: Load neither waits for these
            // materials nor stores them.
            if (RsHandleWord::IsValid(handle))
                (void)rows->Request(RsHandleWord::ToRow(handle), materialType, 1000, false, false, false);
        }
    }
}

// The rows are let go by handle, so the handles may be cleared only afterwards. A second call
// finds null handles and releases nothing.
void CommonRenderResources::Release()
{
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
    {
        for (u32 handle : m_textureHandles)
            if (RsHandleWord::IsValid(handle))
                rows->Release(RsHandleWord::ToRow(handle), TextureType());
        for (u32 handle : m_modelHandles)
            if (RsHandleWord::IsValid(handle))
                rows->Release(RsHandleWord::ToRow(handle), MeshType());
        if (RsHandleWord::IsValid(m_skyDomeHandle))
            rows->Release(RsHandleWord::ToRow(m_skyDomeHandle), MeshType());
    }
    // Done even without an instance manager, so that no getter goes on answering an object from
    // before the release.
    for (u32& handle : m_textureHandles)
        handle = RsHandleWord::kNull;
    for (u32& handle : m_modelHandles)
        handle = RsHandleWord::kNull;
    m_skyDomeHandle = RsHandleWord::kNull;
    for (Texture*& texture : m_textures)
        texture = nullptr;
    for (Mesh*& model : m_models)
        model = nullptr;
    m_skyDome = nullptr;
}

// Each of the 8 corners is stored three times, once for each face that meets there, which gives 24
// vertices. The descriptions only point at the static arrays, so they stay usable after the
// return.
void CommonRenderResources::DescribeUnitCube(VertexBufferDescription& vertices, IndexBufferDescription& indices)
{
    // Four vertices and two triangles a face: y = -1, y = +1, z = -1, x = +1, z = +1, x = -1.
    static const float kCorners[24][3] = {
        {-1, -1, -1}, {1, -1, -1},  {-1, -1, 1}, {1, -1, 1},  {-1, 1, -1},  {1, 1, -1},  {-1, 1, 1},  {1, 1, 1},
        {1, -1, -1},  {-1, -1, -1}, {1, 1, -1},  {-1, 1, -1}, {1, -1, 1},   {1, -1, -1}, {1, 1, 1},   {1, 1, -1},
        {-1, -1, 1},  {1, -1, 1},   {-1, 1, 1},  {1, 1, 1},   {-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, 1, 1}};
    // Face n uses vertices 4n to 4n+3, so y = +1 (n = 1) is 5, 7, 4 and 6, 4, 7. For a triangle a,
    // b, c the cross product (b - a) x (c - a) points into the cube: 2, 3, 0 on y = -1 gives +y.
    // Reordering the indices would turn faces around for culling.
    static const u16 kTriangles[36] = {2,  3,  0,  1,  0,  3,  5,  7,  4,  6,  4,  7,  8,  10, 9,  11, 9,  10,
                                       12, 14, 13, 15, 13, 14, 16, 18, 17, 19, 17, 18, 20, 22, 21, 23, 21, 22};
    vertices = VertexBufferDescription{};
    vertices.vertexType = kVERTTYPE_Position3D;
    vertices.count = 24;
    vertices.data = kCorners;
    indices = IndexBufferDescription{};
    // Must agree with the u16 element type of kTriangles; the highest index is 23.
    indices.is32 = 0;
    indices.count = 36;
    indices.primitiveType = 2;
    indices.data = kTriangles;
}
