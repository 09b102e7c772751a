#pragma once

#include "platform/gfx/D3D9Types.h"
#include "platform/gfx/GfxCore.h"

#include <atomic>
#include <string>
#include <vector>

// The objects of the Direct3D 9 front end of the software device: reference counted as the
// interface's objects are (AddRef, Release; an object is destroyed when its count reaches 0),
// registered with the device core while they live. A surface that belongs to a texture shares
// the texture's count, as the interface's level surfaces do.
namespace D3D9
{
class IDirect3DDevice9;
class IDirect3DBaseTexture9;

class IUnknownObject
{
public:
    IUnknownObject(const IUnknownObject&) = delete;
    IUnknownObject& operator=(const IUnknownObject&) = delete;

    virtual DWORD AddRef();
    virtual DWORD Release();
    // The core's id of the object, as the draw log names it.
    std::uint32_t Id() const { return m_id; }
    // The name the device's draw report gives the object (a resource's name, say).
    void SetDebugName(const char* name) { Gfx::Core::Get().NameObject(m_id, name); }
    Gfx::ObjectType Type() const { return m_type; }
    DWORD RefCount() const { return m_refs.load(); }
    DWORD Pool() const { return m_pool; }
    IDirect3DDevice9* Device() const { return m_device; }
    // The device went away first: the object stays valid memory but no device uses it.
    void Orphan() { m_device = nullptr; }

protected:
    IUnknownObject(Gfx::ObjectType type, DWORD pool, IDirect3DDevice9* device);
    virtual ~IUnknownObject();

private:
    std::atomic<DWORD> m_refs{1};
    std::uint32_t m_id = 0;
    Gfx::ObjectType m_type;
    DWORD m_pool;
    IDirect3DDevice9* m_device;
};

// The bytes of a texture level, a cube face level or a stand-alone surface.
class IDirect3DSurface9 final : public IUnknownObject
{
public:
    // A stand-alone surface owning its bytes (back buffers, off-screen surfaces).
    IDirect3DSurface9(IDirect3DDevice9* device, const D3DSURFACE_DESC& desc, const Gfx::FormatInfo& format);
    // A level of a texture; its count is the texture's.
    IDirect3DSurface9(IDirect3DBaseTexture9* container, Gfx::PixelStore* store, DWORD face, DWORD level,
                      const D3DSURFACE_DESC& desc);

    DWORD AddRef() override;
    DWORD Release() override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();

    IDirect3DBaseTexture9* Container() const { return m_container; }
    const D3DSURFACE_DESC& Desc() const { return m_desc; }
    Gfx::PixelStore::Level* Bytes() const { return m_store->Get(m_face, m_level); }
    std::uint32_t LogId() const;

private:
    IDirect3DBaseTexture9* m_container = nullptr;
    Gfx::PixelStore m_ownStore;
    Gfx::PixelStore* m_store = nullptr;
    DWORD m_face = 0;
    DWORD m_level = 0;
    D3DSURFACE_DESC m_desc;
    bool m_locked = false;
};

class IDirect3DBaseTexture9 : public IUnknownObject
{
public:
    DWORD GetLevelCount() const { return m_store.LevelCount(); }
    DWORD Usage() const { return m_usage; }
    DWORD Format() const { return m_format; }
    const Gfx::PixelStore& Store() const { return m_store; }
    // A level surface; no reference is added.
    IDirect3DSurface9* Surface(DWORD face, DWORD level) const;

protected:
    IDirect3DBaseTexture9(Gfx::ObjectType type, IDirect3DDevice9* device, DWORD width, DWORD height, DWORD levels,
                          DWORD faces, DWORD usage, DWORD format, DWORD pool, const Gfx::FormatInfo& info);
    ~IDirect3DBaseTexture9() override;
    HRESULT LockLevel(DWORD face, DWORD level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT UnlockLevel(DWORD face, DWORD level);

private:
    DWORD m_usage;
    DWORD m_format;
    DWORD m_faces;
    Gfx::PixelStore m_store;
    std::vector<IDirect3DSurface9*> m_surfaces;
};

class IDirect3DTexture9 final : public IDirect3DBaseTexture9
{
public:
    IDirect3DTexture9(IDirect3DDevice9* device, DWORD width, DWORD height, DWORD levels, DWORD usage, DWORD format,
                      DWORD pool, const Gfx::FormatInfo& info);
    HRESULT GetSurfaceLevel(DWORD level, IDirect3DSurface9** surface);
    HRESULT GetLevelDesc(DWORD level, D3DSURFACE_DESC* desc) const;
    HRESULT LockRect(DWORD level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
    {
        return LockLevel(0, level, locked, rect, flags);
    }
    HRESULT UnlockRect(DWORD level) { return UnlockLevel(0, level); }
};

class IDirect3DCubeTexture9 final : public IDirect3DBaseTexture9
{
public:
    IDirect3DCubeTexture9(IDirect3DDevice9* device, DWORD edge, DWORD levels, DWORD usage, DWORD format, DWORD pool,
                          const Gfx::FormatInfo& info);
    HRESULT GetCubeMapSurface(DWORD face, DWORD level, IDirect3DSurface9** surface);
    HRESULT LockRect(DWORD face, DWORD level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
    {
        return LockLevel(face, level, locked, rect, flags);
    }
    HRESULT UnlockRect(DWORD face, DWORD level) { return UnlockLevel(face, level); }
};

// Vertex and index buffers: bytes with a lock that checks its range and flags.
class BufferObject : public IUnknownObject
{
public:
    HRESULT Lock(DWORD offset, DWORD size, void** data, DWORD flags);
    HRESULT Unlock();
    HRESULT GetDesc(D3DBUFFER_DESC* desc) const;
    DWORD Size() const { return DWORD(m_bytes.size()); }
    DWORD Usage() const { return m_usage; }
    DWORD Format() const { return m_format; }
    const std::uint8_t* Bytes() const { return m_bytes.data(); }

protected:
    BufferObject(Gfx::ObjectType type, IDirect3DDevice9* device, DWORD length, DWORD usage, DWORD format, DWORD pool);

private:
    std::vector<std::uint8_t> m_bytes;
    DWORD m_usage;
    DWORD m_format;
    std::uint32_t m_locks = 0;
};

class IDirect3DVertexBuffer9 final : public BufferObject
{
public:
    IDirect3DVertexBuffer9(IDirect3DDevice9* device, DWORD length, DWORD usage, DWORD pool)
        : BufferObject(Gfx::ObjectType::VertexBuffer, device, length, usage, 0, pool)
    {
    }
};

class IDirect3DIndexBuffer9 final : public BufferObject
{
public:
    IDirect3DIndexBuffer9(IDirect3DDevice9* device, DWORD length, DWORD usage, DWORD format, DWORD pool)
        : BufferObject(Gfx::ObjectType::IndexBuffer, device, length, usage, format, pool)
    {
    }
};

class IDirect3DVertexDeclaration9 final : public IUnknownObject
{
public:
    IDirect3DVertexDeclaration9(IDirect3DDevice9* device, std::vector<D3DVERTEXELEMENT9> elements)
        : IUnknownObject(Gfx::ObjectType::Declaration, Gfx::kPoolNone, device), m_elements(std::move(elements))
    {
    }
    // The elements without the end marker.
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_elements; }

private:
    std::vector<D3DVERTEXELEMENT9> m_elements;
};

// A shader: its label (from the comment block of its token stream) and its token count.
class ShaderObject : public IUnknownObject
{
public:
    const std::string& Label() const { return m_label; }
    DWORD TokenCount() const { return m_tokens; }

protected:
    ShaderObject(Gfx::ObjectType type, IDirect3DDevice9* device, std::string label, DWORD tokens)
        : IUnknownObject(type, Gfx::kPoolNone, device), m_label(std::move(label)), m_tokens(tokens)
    {
    }

private:
    std::string m_label;
    DWORD m_tokens;
};

class IDirect3DVertexShader9 final : public ShaderObject
{
public:
    IDirect3DVertexShader9(IDirect3DDevice9* device, std::string label, DWORD tokens)
        : ShaderObject(Gfx::ObjectType::VertexShader, device, std::move(label), tokens)
    {
    }
};

class IDirect3DPixelShader9 final : public ShaderObject
{
public:
    IDirect3DPixelShader9(IDirect3DDevice9* device, std::string label, DWORD tokens)
        : ShaderObject(Gfx::ObjectType::PixelShader, device, std::move(label), tokens)
    {
    }
};

// An event query: the software device has finished everything by the time it is asked.
class IDirect3DQuery9 final : public IUnknownObject
{
public:
    explicit IDirect3DQuery9(IDirect3DDevice9* device)
        : IUnknownObject(Gfx::ObjectType::Query, Gfx::kPoolNone, device)
    {
    }
    HRESULT Issue(DWORD flags);
    HRESULT GetData(void* data, DWORD size, DWORD flags);

private:
    bool m_issued = false;
};

// The byte layout the software device keeps for a format; false for formats it does not know.
bool DescribeFormat(DWORD format, Gfx::FormatInfo& out);

// Shader-model-3 token streams: a version token, comment blocks and instructions, an end
// token. The label is carried by a comment block whose first token is kLabelTag, followed by
// the label's text and a terminating zero.
constexpr DWORD kShaderEndToken = 0x0000FFFF;
constexpr DWORD kLabelTag = MakeFourCC('Q', 'L', 'B', 'L');
constexpr DWORD kMaxShaderTokens = 1u << 16;
// Walks the stream: the token count up to and including the end token and the label; 0 when
// the stream is malformed, is not of the given version kind (0xFFFE vertex, 0xFFFF pixel) or
// runs past `maxTokens` (the room the caller knows the stream has).
DWORD ParseShaderTokens(const DWORD* tokens, DWORD maxTokens, DWORD kind, std::string* label);
} // namespace D3D9
