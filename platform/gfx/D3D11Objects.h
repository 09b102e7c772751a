#pragma once

#include "platform/gfx/D3D11Types.h"
#include "platform/gfx/GfxCore.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

// The Direct3D 11 and DXGI front end of the software device: the factory with its adapters and
// outputs (the core's adapters; output 0 lists the adapter's modes, later outputs its other
// outputs' modes), the device, its one immediate context, the swap chain, textures, views,
// buffers and queries. Objects are reference counted as the interface's are and registered with
// the device core while they live; a view holds its resource, the context holds what is bound to
// it, a swap chain holds its device and its factory. Only the immediate context's calls are
// watched by the core's concurrency detector: the device is free-threaded.
//
// Formats kept in memory: 8-bit four-channel colours, 16-bit float or unorm four-channel
// colours, 32-bit and 16-bit floats, alpha bytes and the 24-bit depth with stencil.
namespace D3D11
{
class ID3D11Device;
class IDXGIFactory;

class IUnknownObject
{
public:
    IUnknownObject(const IUnknownObject&) = delete;
    IUnknownObject& operator=(const IUnknownObject&) = delete;

    UINT AddRef();
    UINT Release();
    std::uint32_t Id() const { return m_id; }
    Gfx::ObjectType Type() const { return m_type; }
    UINT RefCount() const { return m_refs.load(); }
    // The name the device's draw report gives the object (a resource's name, say).
    void SetDebugName(const char* name);

protected:
    explicit IUnknownObject(Gfx::ObjectType type);
    virtual ~IUnknownObject();

private:
    std::atomic<UINT> m_refs{1};
    std::uint32_t m_id = 0;
    Gfx::ObjectType m_type;
};

// The bytes of a format, false for one the device does not keep.
bool DescribeFormat(UINT format, Gfx::FormatInfo& out);

class ID3D11Resource : public IUnknownObject
{
protected:
    using IUnknownObject::IUnknownObject;
};

class ID3D11Texture2D final : public ID3D11Resource
{
public:
    ID3D11Texture2D(const D3D11_TEXTURE2D_DESC& desc, const Gfx::FormatInfo& format);
    void GetDesc(D3D11_TEXTURE2D_DESC* desc) const { *desc = m_desc; }
    const D3D11_TEXTURE2D_DESC& Desc() const { return m_desc; }
    Gfx::PixelStore& Store() { return m_store; }
    // A staging texture that a copy read from stays busy while the core keeps staging textures
    // busy (Gfx::Core::SetStagingBusy), until the next present: the present count of the copy.
    std::uint64_t busyAt = ~std::uint64_t(0);
    bool mapped = false;

private:
    D3D11_TEXTURE2D_DESC m_desc;
    Gfx::PixelStore m_store;
};

class ID3D11Buffer final : public ID3D11Resource
{
public:
    explicit ID3D11Buffer(const D3D11_BUFFER_DESC& desc);
    void GetDesc(D3D11_BUFFER_DESC* desc) const { *desc = m_desc; }
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }
    bool mapped = false;
    // The map type of the last Map that succeeded (0 before the first).
    UINT lastMapType = 0;
    UINT mapCount = 0;
    // The n-th Map of this buffer from now (1 = the next) fails with E_FAIL; 0 never.
    UINT failMapIn = 0;

private:
    D3D11_BUFFER_DESC m_desc;
    std::vector<std::uint8_t> m_bytes;
};

// A render-target or depth-stencil view of one texture; it holds the texture.
class ID3D11View : public IUnknownObject
{
public:
    // Adds a reference to the texture handed out.
    void GetResource(ID3D11Resource** resource) const;
    ID3D11Texture2D* Texture() const { return m_texture; }

protected:
    explicit ID3D11View(ID3D11Texture2D* texture);
    ~ID3D11View() override;

private:
    ID3D11Texture2D* m_texture;
};

// Each view keeps the description it was made with; one made without a description has its
// texture's format and covers all of it.
class ID3D11RenderTargetView final : public ID3D11View
{
public:
    ID3D11RenderTargetView(ID3D11Texture2D* texture, const D3D11_RENDER_TARGET_VIEW_DESC& desc)
        : ID3D11View(texture), m_desc(desc)
    {
    }
    void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) const { *desc = m_desc; }
    const D3D11_RENDER_TARGET_VIEW_DESC& Desc() const { return m_desc; }

private:
    D3D11_RENDER_TARGET_VIEW_DESC m_desc;
};

class ID3D11DepthStencilView final : public ID3D11View
{
public:
    ID3D11DepthStencilView(ID3D11Texture2D* texture, const D3D11_DEPTH_STENCIL_VIEW_DESC& desc)
        : ID3D11View(texture), m_desc(desc)
    {
    }
    void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) const { *desc = m_desc; }
    const D3D11_DEPTH_STENCIL_VIEW_DESC& Desc() const { return m_desc; }

private:
    D3D11_DEPTH_STENCIL_VIEW_DESC m_desc;
};

// A view of a texture as a shader input; the texture must be made for it.
class ID3D11ShaderResourceView final : public ID3D11View
{
public:
    ID3D11ShaderResourceView(ID3D11Texture2D* texture, const D3D11_SHADER_RESOURCE_VIEW_DESC& desc)
        : ID3D11View(texture), m_desc(desc)
    {
    }
    void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) const { *desc = m_desc; }
    const D3D11_SHADER_RESOURCE_VIEW_DESC& Desc() const { return m_desc; }

private:
    D3D11_SHADER_RESOURCE_VIEW_DESC m_desc;
};

// A compiled shader. The software device runs no shaders: the bytecode's text up to its first
// zero byte (at most 63 characters) is the shader's label in the draw log.
class ID3D11Shader : public IUnknownObject
{
public:
    const std::string& Label() const { return m_label; }

protected:
    ID3D11Shader(Gfx::ObjectType type, const void* bytecode, std::size_t size);

private:
    std::string m_label;
};

class ID3D11VertexShader final : public ID3D11Shader
{
public:
    ID3D11VertexShader(const void* bytecode, std::size_t size)
        : ID3D11Shader(Gfx::ObjectType::VertexShader, bytecode, size)
    {
    }
};

class ID3D11PixelShader final : public ID3D11Shader
{
public:
    ID3D11PixelShader(const void* bytecode, std::size_t size)
        : ID3D11Shader(Gfx::ObjectType::PixelShader, bytecode, size)
    {
    }
};

// The element descriptions an input layout was made from, semantic names copied.
class ID3D11InputLayout final : public IUnknownObject
{
public:
    struct Element
    {
        std::string semantic;
        D3D11_INPUT_ELEMENT_DESC desc; // its SemanticName is null
    };
    explicit ID3D11InputLayout(std::vector<Element> elements)
        : IUnknownObject(Gfx::ObjectType::InputLayout), m_elements(std::move(elements))
    {
    }
    const std::vector<Element>& Elements() const { return m_elements; }

private:
    std::vector<Element> m_elements;
};

class ID3D11Query final : public IUnknownObject
{
public:
    ID3D11Query() : IUnknownObject(Gfx::ObjectType::Query) {}
    bool ended = false;
};

// An immutable rasteriser, depth-stencil or blend state: its description as it was made. The
// device makes a new object for every creation call, equal descriptions included, so that a
// caller's own sharing of state objects shows in the live count.
template <typename Desc>
class ID3D11StateObject final : public IUnknownObject
{
public:
    explicit ID3D11StateObject(const Desc& desc) : IUnknownObject(Gfx::ObjectType::State), m_desc(desc) {}
    void GetDesc(Desc* desc) const { *desc = m_desc; }
    const Desc& Description() const { return m_desc; }

private:
    Desc m_desc;
};
using ID3D11RasterizerState = ID3D11StateObject<D3D11_RASTERIZER_DESC>;
using ID3D11DepthStencilState = ID3D11StateObject<D3D11_DEPTH_STENCIL_DESC>;
using ID3D11BlendState = ID3D11StateObject<D3D11_BLEND_DESC>;
using ID3D11SamplerState = ID3D11StateObject<D3D11_SAMPLER_DESC>;

// The event markers and named regions of the immediate context, for tools that read a frame's
// events: a marker is kept as the frame's last (the report writes it), regions only nest.
class ID3DUserDefinedAnnotation final : public IUnknownObject
{
public:
    ID3DUserDefinedAnnotation() : IUnknownObject(Gfx::ObjectType::Annotation) {}

    // The depth of nesting after the call; EndEvent without a BeginEvent answers -1.
    std::int32_t BeginEvent(const char16_t* name);
    std::int32_t EndEvent();
    void SetMarker(const char16_t* name);
    // Whether a tool listens: always, so that the markers reach the report.
    BOOL GetStatus() const { return 1; }

private:
    ~ID3DUserDefinedAnnotation() override = default;
    std::int32_t m_depth = 0;
};

// The immediate context: the bound targets and what the passes of a frame ask of it.
class ID3D11DeviceContext final : public IUnknownObject
{
public:
    explicit ID3D11DeviceContext(ID3D11Device* device);

    // The context's annotation (IID_ID3DUserDefinedAnnotation), one more reference each time;
    // E_NOINTERFACE, with null, for any other interface.
    HRESULT QueryInterface(const IID& iid, void** object);

    void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]);
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, std::uint8_t stencil);
    // Copies a whole subresource (the slices one after another, each with all its levels) into a
    // subresource of another texture at (0, 0, 0); no source box is taken. Refused unless both
    // are levels of one size of two-dimensional textures of one format family.
    void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                               ID3D11Resource* source, UINT sourceSubresource, const void* sourceBox);
    // Binds the first `count` targets (at most 8) and the depth view; the rest are unbound.
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth);
    // Adds a reference to each view handed out.
    void OMGetRenderTargets(UINT count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depth);
    // Dynamic buffers (discarded or appended to) and staging textures (a subresource's bytes at
    // its pitch; with D3D11_MAP_FLAG_DO_NOT_WAIT a busy one answers DXGI_ERROR_WAS_STILL_DRAWING).
    HRESULT Map(ID3D11Resource* resource, UINT subresource, UINT mapType, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped);
    void Unmap(ID3D11Resource* resource, UINT subresource);
    void End(ID3D11Query* query);
    // S_FALSE until the query has ended; the software device finishes its work at once.
    HRESULT GetData(ID3D11Query* query, void* data, UINT size, UINT flags);
    // The state objects, held while bound; each call is counted as a render-state call.
    void RSSetState(ID3D11RasterizerState* state);
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef);
    // A null factor is (1, 1, 1, 1).
    void OMSetBlendState(ID3D11BlendState* state, const float blendFactor[4], UINT sampleMask);
    // What tests read back: the bound objects (null for the default state) and values.
    ID3D11RasterizerState* BoundRasterizerState() const { return m_rasterizer; }
    ID3D11DepthStencilState* BoundDepthStencilState() const { return m_depthStencil; }
    UINT BoundStencilRef() const { return m_stencilRef; }
    ID3D11BlendState* BoundBlendState() const { return m_blend; }
    UINT BoundSampleMask() const { return m_sampleMask; }
    // The first viewport and scissor rectangle are kept (and recorded with each draw).
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
    void RSSetScissorRects(UINT count, const RECT* rects);
    const D3D11_VIEWPORT& BoundViewport() const { return m_viewport; }
    const RECT& BoundScissor() const { return m_scissor; }
    void IASetPrimitiveTopology(UINT topology);
    UINT BoundTopology() const { return m_topology; }
    UINT TopologyCalls() const { return m_topologyCalls; }
    // Buffers made without the vertex (or index) binding are refused, as are index formats other
    // than 16 and 32-bit unsigned.
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets);
    void IASetIndexBuffer(ID3D11Buffer* buffer, UINT format, UINT offset);
    void IASetInputLayout(ID3D11InputLayout* layout);
    ID3D11InputLayout* BoundInputLayout() const { return m_inputLayout; }
    ID3D11Buffer* BoundVertexBuffer(UINT slot) const { return slot < kStreams ? m_streams[slot].buffer : nullptr; }
    ID3D11Buffer* BoundIndexBuffer() const { return m_indexBuffer; }
    void VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
    void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
    void VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers);
    void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers);
    // The pixel stage's view in a slot (stage 0 vertex, 1 pixel).
    ID3D11ShaderResourceView* BoundResource(UINT stage, UINT slot) const;
    ID3D11SamplerState* BoundSampler(UINT stage, UINT slot) const;
    // Draws are checked (a topology, an index buffer holding the indices, a vertex buffer in slot
    // 0) and recorded in the core's frame log; nothing is rasterised. A record's first render
    // states are the cull mode, depth function, depth write mask and target 0's blend switch.
    static constexpr UINT kLogCullMode = 0;
    static constexpr UINT kLogDepthFunc = 1;
    static constexpr UINT kLogDepthWrite = 2;
    static constexpr UINT kLogBlendEnable = 3;
    void Draw(UINT vertexCount, UINT startVertex);
    void DrawIndexed(UINT indexCount, UINT startIndex, std::int32_t baseVertex);
    void DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex, UINT startInstance);
    void DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex, std::int32_t baseVertex,
                              UINT startInstance);
    // Null unbinds; no class instances are taken.
    void VSSetShader(ID3D11VertexShader* shader, const void* classInstances, UINT instanceCount);
    void PSSetShader(ID3D11PixelShader* shader, const void* classInstances, UINT instanceCount);
    ID3D11VertexShader* BoundVertexShader() const { return m_vertexShader; }
    ID3D11PixelShader* BoundPixelShader() const { return m_pixelShader; }
    // A constant buffer in a slot of a stage (0 vertex, 1 pixel).
    void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers);
    void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers);
    ID3D11Buffer* BoundConstantBuffer(UINT stage, UINT slot) const;
    // Unbinds everything.
    void ClearState();
    void Flush() {}

private:
    ~ID3D11DeviceContext() override;
    HRESULT MapTexture(ID3D11Texture2D* texture, UINT subresource, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped);

    ID3D11Device* m_device;                            // not held: the device holds its context
    ID3DUserDefinedAnnotation* m_annotation = nullptr; // made when first asked for, held
    ID3D11RenderTargetView* m_targets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    ID3D11DepthStencilView* m_depth = nullptr;
    ID3D11RasterizerState* m_rasterizer = nullptr;
    ID3D11DepthStencilState* m_depthStencil = nullptr;
    UINT m_stencilRef = 0;
    ID3D11BlendState* m_blend = nullptr;
    float m_blendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    UINT m_sampleMask = 0xFFFFFFFFu;

    static constexpr UINT kStreams = D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;
    struct Stream
    {
        ID3D11Buffer* buffer = nullptr;
        UINT stride = 0;
        UINT offset = 0;
    };
    void SetResources(UINT stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views);
    void SetSamplers(UINT stage, UINT start, UINT count, ID3D11SamplerState* const* samplers);
    // False, with the refusal recorded, when a draw cannot run.
    bool CheckDraw(const char* call, bool indexed, UINT count, UINT start);
    void RecordDraw(bool indexed, UINT count, UINT start, std::int32_t baseVertex, UINT instances);

    D3D11_VIEWPORT m_viewport;
    RECT m_scissor;
    UINT m_topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    UINT m_topologyCalls = 0;
    Stream m_streams[kStreams];
    ID3D11Buffer* m_indexBuffer = nullptr;
    ID3D11InputLayout* m_inputLayout = nullptr;
    UINT m_indexFormat = 0;
    UINT m_indexOffset = 0;
    ID3D11ShaderResourceView* m_resources[2][D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    ID3D11SamplerState* m_samplers[2][D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
    static constexpr UINT kConstantSlots = 14;
    void SetConstantBuffers(UINT stage, UINT start, UINT count, ID3D11Buffer* const* buffers);
    ID3D11VertexShader* m_vertexShader = nullptr;
    ID3D11PixelShader* m_pixelShader = nullptr;
    ID3D11Buffer* m_constants[2][kConstantSlots] = {};
};

class ID3D11Device final : public IUnknownObject
{
public:
    explicit ID3D11Device(UINT featureLevel);

    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const void* initialData, ID3D11Texture2D** texture);
    // Views of the whole texture; no view description is taken.
    // Without a description a view takes the texture's format, which must then not be typeless;
    // with one, its format must be the texture's or, for a typeless texture, one of its family.
    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* viewDesc,
                                   ID3D11RenderTargetView** view);
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* viewDesc,
                                   ID3D11DepthStencilView** view);
    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* viewDesc,
                                     ID3D11ShaderResourceView** view);
    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const void* initialData, ID3D11Buffer** buffer);
    HRESULT CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query);
    // Refused without elements, bytecode, a semantic name or a known element format; a slot past
    // the streams and a step rate on per-vertex data are refused too.
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                              std::size_t size, ID3D11InputLayout** layout);
    // Refused (E_INVALIDARG) for a value outside its enumeration.
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state);
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state);
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state);
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state);
    // Refused for empty bytecode.
    HRESULT CreateVertexShader(const void* bytecode, std::size_t size, const void* linkage,
                               ID3D11VertexShader** shader);
    HRESULT CreatePixelShader(const void* bytecode, std::size_t size, const void* linkage, ID3D11PixelShader** shader);
    // Adds a reference.
    void GetImmediateContext(ID3D11DeviceContext** context);
    UINT GetFeatureLevel() const { return m_featureLevel; }

private:
    ~ID3D11Device() override;

    UINT m_featureLevel;
    ID3D11DeviceContext* m_context = nullptr;
};

class IDXGIOutput final : public IUnknownObject
{
public:
    IDXGIOutput(UINT adapter, UINT output);
    // Formats 28 and 87 list the output's modes (each again at centred scaling with
    // DXGI_ENUM_MODES_SCALING); any other format lists none. With a null list only the count is
    // written; a count too small for the list answers DXGI_ERROR_MORE_DATA.
    HRESULT GetDisplayModeList(UINT format, UINT flags, UINT* count, DXGI_MODE_DESC* modes) const;

private:
    UINT m_adapter;
    UINT m_output;
};

class IDXGIAdapter1 final : public IUnknownObject
{
public:
    explicit IDXGIAdapter1(UINT ordinal);
    HRESULT EnumOutputs(UINT index, IDXGIOutput** output);
    HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) const;
    UINT Ordinal() const { return m_ordinal; }

private:
    UINT m_ordinal;
};

// The factory; it serves as both IDXGIFactory and IDXGIFactory1.
class IDXGIFactory final : public IUnknownObject
{
public:
    IDXGIFactory();
    HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter);
    HRESULT MakeWindowAssociation(HWND window, UINT flags);
    HWND AssociatedWindow() const { return m_window; }
    UINT AssociationFlags() const { return m_associationFlags; }

private:
    ~IDXGIFactory() override;

    HWND m_window = nullptr;
    UINT m_associationFlags = 0;
};
using IDXGIFactory1 = IDXGIFactory;

// The swap chain: its back buffer (buffer 0; the others are never seen), windowed or full-screen
// state and the window it presents to. Calls are recorded for tests.
class IDXGISwapChain final : public IUnknownObject
{
public:
    IDXGISwapChain(ID3D11Device* device, IDXGIFactory* factory, const DXGI_SWAP_CHAIN_DESC& desc);

    // Adds a reference to the buffer.
    HRESULT GetBuffer(UINT index, ID3D11Texture2D** buffer);
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) const;
    // Refused while anything but the swap chain holds the back buffer. A width or height of 0
    // takes the window's client size; a count of 0 keeps the count, format 0 the format.
    HRESULT ResizeBuffers(UINT count, UINT width, UINT height, UINT format, UINT flags);
    // Windowed, the window's client area takes the mode's size at its place; in full screen the
    // output takes the mode.
    HRESULT ResizeTarget(const DXGI_MODE_DESC* mode);
    HRESULT SetFullscreenState(BOOL fullScreen, IDXGIOutput* output);
    HRESULT GetFullscreenState(BOOL* fullScreen, IDXGIOutput** output) const;
    // Ends the core's frame and waits for the display's tick, as presenting does.
    HRESULT Present(UINT syncInterval, UINT flags);
    // Adds a reference.
    HRESULT GetParent(IDXGIFactory** factory);

    // What tests read back.
    UINT LastSyncInterval() const { return m_lastSyncInterval; }
    const DXGI_MODE_DESC& TargetMode() const { return m_targetMode; }

private:
    ~IDXGISwapChain() override;
    bool MakeBackBuffer();

    ID3D11Device* m_device;
    IDXGIFactory* m_factory;
    DXGI_SWAP_CHAIN_DESC m_desc;
    ID3D11Texture2D* m_backBuffer = nullptr;
    DXGI_MODE_DESC m_targetMode;
    UINT m_lastSyncInterval = 0;
};

// What D3D11CreateDeviceAndSwapChain was asked, for tests.
struct CreateRecord
{
    std::int32_t adapter = -1; // the adapter's ordinal, -1 for none
    UINT driverType = 0;
    UINT flags = 0;
    std::vector<UINT> featureLevels;
    DXGI_SWAP_CHAIN_DESC desc;
};
std::vector<CreateRecord>& CreateRecords();

HRESULT CreateDXGIFactory1(IDXGIFactory1** factory);
// Fails (E_FAIL, every out pointer null) when the core's creation-failure control says so. A null
// adapter takes the first; without adapters, or for a level list without 10.0 to 11.0,
// DXGI_ERROR_UNSUPPORTED. A width or height of 0 takes the window's client size.
HRESULT D3D11CreateDeviceAndSwapChain(IDXGIAdapter1* adapter, UINT driverType, void* software, UINT flags,
                                      const UINT* featureLevels, UINT levelCount, UINT sdkVersion,
                                      const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                      ID3D11Device** device, UINT* featureLevel, ID3D11DeviceContext** context);
} // namespace D3D11
