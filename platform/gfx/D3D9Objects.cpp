/*
 * Implements the resources a device hands out, with their pixels and bytes kept in ordinary
 * memory. The counted base registers each resource with the core and links it to its device, and
 * undoes both on destruction. A texture owns one pixel store and one surface object per face and
 * level; those surfaces pass their reference counting on to the texture. Locks return pointers
 * straight into the stored bytes, so unlocking copies nothing back and only updates the lock
 * state. DescribeFormat supplies the element sizes on which the lock offsets rest, and
 * ParseShaderTokens measures shader code that arrives without a length.
 */
#include "platform/gfx/D3D9Objects.h"

#include "platform/gfx/D3D9Device.h"

#include <algorithm>
#include <cstring>

namespace D3D9
{
namespace
{
Gfx::Core& ObjectCore()
{
    return Gfx::Core::Get();
}
} // namespace

IUnknownObject::IUnknownObject(Gfx::ObjectType type, DWORD pool, IDirect3DDevice9* device)
    : m_type(type), m_pool(pool), m_device(device)
{
    // Level surfaces (type Count) are part of their texture and are not counted apart.
    if (type != Gfx::ObjectType::Count)
        m_id = ObjectCore().RegisterObject(type, pool);
    // The device is left out because it cannot be its own child, and level surfaces because their
    // texture is already attached for them. The destructor must test the same types, so that each
    // Detach matches an Attach.
    if (device && type != Gfx::ObjectType::Device && type != Gfx::ObjectType::Count)
        device->Attach(this);
}

IUnknownObject::~IUnknownObject()
{
    if (m_device && m_type != Gfx::ObjectType::Device && m_type != Gfx::ObjectType::Count)
        m_device->Detach(this);
    // This runs for level surfaces too, which were never registered, so the core has to accept the
    // id they start with.
    ObjectCore().UnregisterObject(m_id);
}

DWORD IUnknownObject::AddRef()
{
    return ++m_refs;
}

DWORD IUnknownObject::Release()
{
    // The count is copied to a local because m_refs no longer exists once the object has deleted
    // itself.
    const DWORD left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// Looks a format up by linear search. An unlisted format gives false and leaves out untouched, so
// callers must test the answer before using it.
bool DescribeFormat(DWORD format, Gfx::FormatInfo& out)
{
    struct Entry
    {
        DWORD format;
        Gfx::FormatInfo info;
    };
    // The columns are bytes per element, block edge in pixels, depth and stencil. An element is
    // one pixel, or one 4x4 block for the compressed formats: a 64x64 DXT1 level is 16x16 blocks
    // of 8 bytes, 2048 bytes in all, against 16384 for A8R8G8B8.
    static const Entry kFormats[] = {
        {D3DFMT_R8G8B8, {3, 1, false, false}},
        {D3DFMT_A8R8G8B8, {4, 1, false, false}},
        {D3DFMT_X8R8G8B8, {4, 1, false, false}},
        {D3DFMT_R5G6B5, {2, 1, false, false}},
        {D3DFMT_X1R5G5B5, {2, 1, false, false}},
        {D3DFMT_A1R5G5B5, {2, 1, false, false}},
        {D3DFMT_A4R4G4B4, {2, 1, false, false}},
        {D3DFMT_A8, {1, 1, false, false}},
        {D3DFMT_A2B10G10R10, {4, 1, false, false}},
        {D3DFMT_A8B8G8R8, {4, 1, false, false}},
        {D3DFMT_X8B8G8R8, {4, 1, false, false}},
        {D3DFMT_G16R16, {4, 1, false, false}},
        {D3DFMT_A2R10G10B10, {4, 1, false, false}},
        {D3DFMT_A16B16G16R16, {8, 1, false, false}},
        {D3DFMT_L8, {1, 1, false, false}},
        {D3DFMT_A8L8, {2, 1, false, false}},
        {D3DFMT_V8U8, {2, 1, false, false}},
        {D3DFMT_Q8W8V8U8, {4, 1, false, false}},
        {D3DFMT_V16U16, {4, 1, false, false}},
        {D3DFMT_L16, {2, 1, false, false}},
        {D3DFMT_Q16W16V16U16, {8, 1, false, false}},
        {D3DFMT_R16F, {2, 1, false, false}},
        {D3DFMT_G16R16F, {4, 1, false, false}},
        {D3DFMT_A16B16G16R16F, {8, 1, false, false}},
        {D3DFMT_R32F, {4, 1, false, false}},
        {D3DFMT_G32R32F, {8, 1, false, false}},
        {D3DFMT_A32B32G32R32F, {16, 1, false, false}},
        {D3DFMT_DXT1, {8, 4, false, false}},
        {D3DFMT_DXT2, {16, 4, false, false}},
        {D3DFMT_DXT3, {16, 4, false, false}},
        {D3DFMT_DXT4, {16, 4, false, false}},
        {D3DFMT_DXT5, {16, 4, false, false}},
        {D3DFMT_ATI2, {16, 4, false, false}},
        {D3DFMT_D32, {4, 1, true, false}},
        {D3DFMT_D24S8, {4, 1, true, true}},
        {D3DFMT_D24X8, {4, 1, true, false}},
        {D3DFMT_D16, {2, 1, true, false}},
        {D3DFMT_D24FS8, {4, 1, true, true}},
        {D3DFMT_INTZ, {4, 1, true, true}},
    };
    for (const Entry& entry : kFormats)
        if (entry.format == format)
        {
            out = entry.info;
            return true;
        }
    return false;
}

// Walks the tokens up to the end token and returns their number, version and end tokens included,
// or 0 if the code is malformed or does not end within maxTokens. If several comments carry the
// label tag, the last one is kept.
DWORD ParseShaderTokens(const DWORD* tokens, DWORD maxTokens, DWORD kind, std::string* label)
{
    // The version token holds the shader kind in its upper half and the major version in bits 8 to
    // 15: 0xFFFE0300 is a vertex shader of version 3.0. The null test must come first, since the
    // later tests read tokens[0].
    if (!tokens || maxTokens < 2 || (tokens[0] >> 16) != kind || ((tokens[0] >> 8) & 0xFF) < 1)
        return 0;
    // Cleared only after the version check, so a wrong kind leaves the caller's label as it was,
    // while a later failure may leave it empty or already filled.
    if (label)
        label->clear();
    DWORD at = 1;
    while (at < maxTokens)
    {
        const DWORD token = tokens[at];
        if (token == kShaderEndToken)
            return at + 1;
        DWORD length = 0;
        if ((token & 0xFFFF) == 0xFFFE) // comment: its length in bits 16-30
        {
            length = (token >> 16) & 0x7FFF;
            // Must precede the label test, which reads into the comment. The loop keeps at below
            // maxTokens, so the subtraction cannot wrap: with 10 tokens and at 7, two remain and a
            // length of 3 is refused.
            if (length > maxTokens - at - 1)
                return 0;
            if (label && length >= 2 && tokens[at + 1] == kLabelTag)
            {
                const char* text = reinterpret_cast<const char*>(tokens + at + 2);
                // The tag takes the first token of the comment, so a length of 4 leaves 12 bytes
                // of text. The bound stops strnlen there when the text has no terminating zero.
                const std::size_t room = (length - 1) * 4;
                label->assign(text, strnlen(text, room));
            }
        }
        else // an instruction: its operand count in bits 24-27
            length = (token >> 24) & 0xF;
        if (length > maxTokens - at - 1)
            return 0;
        at += 1 + length;
    }
    return 0;
}

// A standalone surface points m_store at its own store, so the lock code works the same for both
// kinds of surface. A plain copy of the object would still point at the first one's pixels.
IDirect3DSurface9::IDirect3DSurface9(IDirect3DDevice9* device, const D3DSURFACE_DESC& desc,
                                     const Gfx::FormatInfo& format)
    : IUnknownObject(Gfx::ObjectType::Surface, desc.Pool, device), m_store(&m_ownStore), m_desc(desc)
{
    m_ownStore.Init(format, desc.Width, desc.Height, 1, 1);
}

IDirect3DSurface9::IDirect3DSurface9(IDirect3DBaseTexture9* container, Gfx::PixelStore* store, DWORD face,
                                     DWORD level, const D3DSURFACE_DESC& desc)
    : IUnknownObject(Gfx::ObjectType::Count, desc.Pool, nullptr), m_container(container), m_store(store),
      m_face(face), m_level(level), m_desc(desc)
{
}

DWORD IDirect3DSurface9::AddRef()
{
    return m_container ? m_container->AddRef() : IUnknownObject::AddRef();
}

// For a level surface this may drop the texture's last reference, and the texture's destructor
// then deletes this surface as well. Nothing may touch the object after the call.
DWORD IDirect3DSurface9::Release()
{
    return m_container ? m_container->Release() : IUnknownObject::Release();
}

// Level surfaces have no registered id of their own, so messages name their texture instead.
std::uint32_t IDirect3DSurface9::LogId() const
{
    return m_container ? m_container->Id() : Id();
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

// Every check comes before the first write, so a refused lock leaves both the caller's structure
// and the surface unchanged.
HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    (void)flags;
    Gfx::PixelStore::Level* level = Bytes();
    if (!locked || !level)
        return D3DERR_INVALIDCALL;
    if (m_desc.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
    {
        ObjectCore().Refuse("LockRect: surface %u is a render target or depth surface", LogId());
        return D3DERR_INVALIDCALL;
    }
    if (m_desc.Pool == D3DPOOL_DEFAULT && !(m_desc.Usage & D3DUSAGE_DYNAMIC))
    {
        ObjectCore().Refuse("LockRect: surface %u is in the default pool and not dynamic", LogId());
        return D3DERR_INVALIDCALL;
    }
    // One lock at a time per surface. The flag belongs to the surface, so other levels and faces
    // of the same texture can be locked meanwhile.
    if (m_locked)
    {
        ObjectCore().Refuse("LockRect: surface %u is already locked", LogId());
        return D3DERR_INVALIDCALL;
    }
    const Gfx::FormatInfo& format = m_store->Format();
    std::size_t offset = 0;
    if (rect)
    {
        // Right and bottom are exclusive, so 64 is valid on a 64-pixel level. Empty and inverted
        // rectangles are refused.
        if (rect->left < 0 || rect->top < 0 || rect->right > std::int32_t(level->width) ||
            rect->bottom > std::int32_t(level->height) || rect->left >= rect->right || rect->top >= rect->bottom)
        {
            ObjectCore().Refuse("LockRect: rectangle outside surface %u", LogId());
            return D3DERR_INVALIDCALL;
        }
        // The pitch spans one row of blocks, so the corner is first turned into block units,
        // rounding down. For DXT1 with a pitch of 128, left 8 and top 4 give 1 * 128 + 2 * 8 = 144
        // bytes.
        offset = std::size_t(rect->top / std::int32_t(format.block)) * level->pitch +
                 std::size_t(rect->left / std::int32_t(format.block)) * format.bytesPerElement;
    }
    locked->Pitch = std::int32_t(level->pitch);
    locked->pBits = level->bytes.data() + offset;
    m_locked = true;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect()
{
    if (!m_locked)
    {
        ObjectCore().Refuse("UnlockRect: surface %u is not locked", LogId());
        return D3DERR_INVALIDCALL;
    }
    m_locked = false;
    return D3D_OK;
}

IDirect3DBaseTexture9::IDirect3DBaseTexture9(Gfx::ObjectType type, IDirect3DDevice9* device, DWORD width,
                                             DWORD height, DWORD levels, DWORD faces, DWORD usage, DWORD format,
                                             DWORD pool, const Gfx::FormatInfo& info)
    : IUnknownObject(type, pool, device), m_usage(usage), m_format(format), m_faces(faces)
{
    // The level count must already be worked out here: with 0 the loop below would create no
    // surfaces.
    m_store.Init(info, width, height, levels, faces);
    // Faces outside, levels inside: Surface computes its index from this order, so the two must
    // change together.
    for (DWORD face = 0; face < faces; ++face)
        for (DWORD level = 0; level < levels; ++level)
        {
            D3DSURFACE_DESC desc;
            desc.Format = format;
            desc.Type = D3DRTYPE_SURFACE;
            desc.Usage = usage;
            desc.Pool = pool;
            desc.Width = m_store.Get(face, level)->width;
            desc.Height = m_store.Get(face, level)->height;
            m_surfaces.push_back(new IDirect3DSurface9(this, &m_store, face, level, desc));
        }
}

IDirect3DBaseTexture9::~IDirect3DBaseTexture9()
{
    // Deleted directly, because Release on a level surface would go back to the texture that is
    // being destroyed.
    for (IDirect3DSurface9* surface : m_surfaces)
        delete surface;
}

IDirect3DSurface9* IDirect3DBaseTexture9::Surface(DWORD face, DWORD level) const
{
    if (face >= m_faces || level >= m_store.LevelCount())
        return nullptr;
    // On a cube with 7 levels, face 2 level 3 is entry 2 * 7 + 3 = 17.
    return m_surfaces[std::size_t(face) * m_store.LevelCount() + level];
}

HRESULT IDirect3DBaseTexture9::LockLevel(DWORD face, DWORD level, D3DLOCKED_RECT* locked, const RECT* rect,
                                         DWORD flags)
{
    IDirect3DSurface9* surface = Surface(face, level);
    if (!surface)
    {
        ObjectCore().Refuse("LockRect: texture %u has no face %u level %u", Id(), face, level);
        return D3DERR_INVALIDCALL;
    }
    return surface->LockRect(locked, rect, flags);
}

HRESULT IDirect3DBaseTexture9::UnlockLevel(DWORD face, DWORD level)
{
    IDirect3DSurface9* surface = Surface(face, level);
    return surface ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}

IDirect3DTexture9::IDirect3DTexture9(IDirect3DDevice9* device, DWORD width, DWORD height, DWORD levels, DWORD usage,
                                     DWORD format, DWORD pool, const Gfx::FormatInfo& info)
    : IDirect3DBaseTexture9(Gfx::ObjectType::Texture, device, width, height, levels, 1, usage, format, pool, info)
{
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(DWORD level, IDirect3DSurface9** surface)
{
    IDirect3DSurface9* found = Surface(0, level);
    if (!surface || !found)
        return D3DERR_INVALIDCALL;
    // The reference lands on the texture, so a held level keeps the whole texture alive until the
    // caller releases it. It is taken only after both checks, so a failed call leaves no reference
    // behind.
    found->AddRef();
    *surface = found;
    return D3D_OK;
}

HRESULT IDirect3DTexture9::GetLevelDesc(DWORD level, D3DSURFACE_DESC* desc) const
{
    IDirect3DSurface9* found = Surface(0, level);
    return found ? found->GetDesc(desc) : D3DERR_INVALIDCALL;
}

IDirect3DCubeTexture9::IDirect3DCubeTexture9(IDirect3DDevice9* device, DWORD edge, DWORD levels, DWORD usage,
                                             DWORD format, DWORD pool, const Gfx::FormatInfo& info)
    : IDirect3DBaseTexture9(Gfx::ObjectType::CubeTexture, device, edge, edge, levels, 6, usage, format, pool, info)
{
}

HRESULT IDirect3DCubeTexture9::GetCubeMapSurface(DWORD face, DWORD level, IDirect3DSurface9** surface)
{
    IDirect3DSurface9* found = Surface(face, level);
    if (!surface || !found)
        return D3DERR_INVALIDCALL;
    found->AddRef();
    *surface = found;
    return D3D_OK;
}

BufferObject::BufferObject(Gfx::ObjectType type, IDirect3DDevice9* device, DWORD length, DWORD usage, DWORD format,
                           DWORD pool)
    : IUnknownObject(type, pool, device), m_bytes(length, 0), m_usage(usage), m_format(format)
{
}

// The result pointer is set to null before the range and flag checks, so a refused lock does not
// leave the caller with an old address.
HRESULT BufferObject::Lock(DWORD offset, DWORD size, void** data, DWORD flags)
{
    if (!data)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    const DWORD total = Size();
    // Zero for both means the whole buffer. A zero size at any other offset stays an empty range.
    if (size == 0 && offset == 0)
        size = total;
    // Written without offset + size, which could wrap: 16 plus 0xFFFFFFFF is 15 in 32 bits and
    // would pass. Testing the offset first keeps the subtraction from wrapping.
    if (offset > total || size > total - offset)
    {
        ObjectCore().Refuse("Lock: %u bytes at %u outside buffer %u of %u bytes", size, offset, Id(), total);
        return D3DERR_INVALIDCALL;
    }
    if ((flags & D3DLOCK_DISCARD) && !(m_usage & D3DUSAGE_DYNAMIC))
    {
        ObjectCore().Refuse("Lock: DISCARD on buffer %u, which is not dynamic", Id());
        return D3DERR_INVALIDCALL;
    }
    // A discard gives up the old contents, so while recording the whole buffer is overwritten, not
    // just the locked range. Code that still counts on the old data then reads the fill value.
    if ((flags & D3DLOCK_DISCARD) && ObjectCore().Recording())
        std::fill(m_bytes.begin(), m_bytes.end(), Gfx::kDiscardPoison);
    // A count rather than a flag: locks on a buffer may overlap, and each needs its own Unlock.
    ++m_locks;
    *data = m_bytes.data() + offset;
    return D3D_OK;
}

HRESULT BufferObject::Unlock()
{
    if (m_locks == 0)
    {
        ObjectCore().Refuse("Unlock: buffer %u is not locked", Id());
        return D3DERR_INVALIDCALL;
    }
    --m_locks;
    return D3D_OK;
}

HRESULT BufferObject::GetDesc(D3DBUFFER_DESC* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = m_format;
    desc->Type = Type() == Gfx::ObjectType::VertexBuffer ? D3DRTYPE_VERTEXBUFFER : D3DRTYPE_INDEXBUFFER;
    desc->Usage = m_usage;
    desc->Pool = Pool();
    desc->Size = Size();
    return D3D_OK;
}

HRESULT IDirect3DQuery9::Issue(DWORD flags)
{
    if (flags != D3DISSUE_END)
        return D3DERR_INVALIDCALL;
    m_issued = true;
    return D3D_OK;
}

// Answers at once with D3D_OK, so a caller polling for completion stops at its first call. Without
// a pointer, or with fewer than 4 bytes of room, nothing is written and the answer is the same.
HRESULT IDirect3DQuery9::GetData(void* data, DWORD size, DWORD flags)
{
    (void)flags;
    if (data && size >= sizeof(std::int32_t))
    {
        const std::int32_t done = 1;
        std::memcpy(data, &done, sizeof(done));
    }
    return D3D_OK;
}
} // namespace D3D9
