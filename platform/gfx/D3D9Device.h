/*
 * Declares a Direct3D 9 device that works as a state machine: the Set calls take bindings, states
 * and constants piece by piece, while the draw calls pass only a primitive type, ranges and
 * counts, so a draw depends on what was set before it. IDirect3D9 is the entry point and its
 * CreateDevice hands out the device. Objects made for a device are linked to it through Attach and
 * Detach, because either side may go first. CallRecords stands apart from both and is reached
 * through a static accessor.
 */
#pragma once

#include "platform/gfx/D3D9Objects.h"

#include <vector>

// The Direct3D 9 front end of the software device: the interface object with its adapters,
// modes, capabilities and format checks, and the device with its scene, presentation, reset,
// targets, states, streams, shaders, constants and draws. Calls a real device refuses are
// refused here too: recorded in the core (Gfx::Core::Errors) and answered with the failure
// code. Every draw is recorded in the core's frame log in Record mode.
namespace D3D9
{
// Declared ahead because the two classes name each other: the device keeps a pointer to its
// interface, and the interface's CreateDevice hands out devices.
class IDirect3D9;

// The arguments of one device creation. The parameters are held by value, so a caller who later
// changes its own structure does not alter the record.
struct CreateDeviceRecord
{
    DWORD adapter = 0;
    DWORD deviceType = 0;
    HWND window = nullptr;
    DWORD behaviourFlags = 0;
    D3DPRESENT_PARAMETERS params;
};

// What the front end was asked at creation and reset, for tests.
struct CallRecords
{
    std::vector<CreateDeviceRecord> creates;
    // Indexes here do not line up with resetResults. After one refused and then one successful
    // reset, resets has one entry and resetResults two, so resets[0] belongs to resetResults[1].
    std::vector<D3DPRESENT_PARAMETERS> resets; // successful resets only
    std::vector<HRESULT> resetResults;        // every reset's answer
    static CallRecords& Get();
    void Clear();
};

// The device shares the counted base of its own resources, but that base skips Attach for the
// Device type, so a device is not put in its own child list.
class IDirect3DDevice9 final : public IUnknownObject
{
public:
    IDirect3DDevice9(IDirect3D9* d3d, const CreateDeviceRecord& creation);
    DWORD Release() override;

    HRESULT GetDirect3D(IDirect3D9** d3d);
    HRESULT GetDeviceCaps(D3DCAPS9* caps) const;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) const;
    HRESULT TestCooperativeLevel() const;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params);
    HRESULT Present(const RECT* source, const RECT* dest, HWND window, const void* dirty);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, DWORD color, float z, DWORD stencil);

    HRESULT GetBackBuffer(DWORD swapChain, DWORD index, DWORD type, IDirect3DSurface9** surface);
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
    HRESULT SetViewport(const D3DVIEWPORT9* viewport);
    HRESULT GetViewport(D3DVIEWPORT9* viewport) const;
    HRESULT SetScissorRect(const RECT* rect);
    HRESULT GetScissorRect(RECT* rect) const;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, DWORD filter);
    HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest);

    HRESULT SetRenderState(DWORD state, DWORD value);
    HRESULT GetRenderState(DWORD state, DWORD* value) const;
    HRESULT SetSamplerState(DWORD sampler, DWORD type, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, DWORD type, DWORD* value) const;
    HRESULT SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture);
    HRESULT GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture);

    HRESULT CreateTexture(DWORD width, DWORD height, DWORD levels, DWORD usage, DWORD format, DWORD pool,
                          IDirect3DTexture9** texture, void* shared);
    HRESULT CreateCubeTexture(DWORD edge, DWORD levels, DWORD usage, DWORD format, DWORD pool,
                              IDirect3DCubeTexture9** texture, void* shared);
    HRESULT CreateDepthStencilSurface(DWORD width, DWORD height, DWORD format, DWORD multiSample, DWORD quality,
                                      std::int32_t discard, IDirect3DSurface9** surface, void* shared);
    HRESULT CreateOffscreenPlainSurface(DWORD width, DWORD height, DWORD format, DWORD pool,
                                        IDirect3DSurface9** surface, void* shared);
    HRESULT CreateVertexBuffer(DWORD length, DWORD usage, DWORD fvf, DWORD pool, IDirect3DVertexBuffer9** buffer,
                               void* shared);
    HRESULT CreateIndexBuffer(DWORD length, DWORD usage, DWORD format, DWORD pool, IDirect3DIndexBuffer9** buffer,
                              void* shared);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration);
    HRESULT CreateVertexShader(const DWORD* tokens, IDirect3DVertexShader9** shader);
    HRESULT CreatePixelShader(const DWORD* tokens, IDirect3DPixelShader9** shader);
    HRESULT CreateQuery(DWORD type, IDirect3DQuery9** query);

    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
    HRESULT SetStreamSource(DWORD stream, IDirect3DVertexBuffer9* buffer, DWORD offset, DWORD stride);
    HRESULT SetStreamSourceFreq(DWORD stream, DWORD setting);
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer);
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
    HRESULT SetVertexShaderConstantF(DWORD start, const float* data, DWORD count);
    HRESULT SetVertexShaderConstantI(DWORD start, const std::int32_t* data, DWORD count);
    HRESULT SetVertexShaderConstantB(DWORD start, const std::int32_t* data, DWORD count);
    HRESULT SetPixelShaderConstantF(DWORD start, const float* data, DWORD count);
    HRESULT SetPixelShaderConstantI(DWORD start, const std::int32_t* data, DWORD count);
    HRESULT SetPixelShaderConstantB(DWORD start, const std::int32_t* data, DWORD count);
    // The stored constants (tests read them back): 4 floats a register.
    const float* VertexConstants() const { return m_vsFloat.data(); }
    // Register n starts at float n * 4, so register 5 is floats 20 to 23. The pointer leads into
    // the device's own vector and must not be kept past the device's life.
    const float* PixelConstants() const { return m_psFloat.data(); }

    HRESULT DrawPrimitive(DWORD type, DWORD startVertex, DWORD primitiveCount);
    HRESULT DrawIndexedPrimitive(DWORD type, std::int32_t baseVertex, DWORD minIndex, DWORD vertexCount,
                                 DWORD startIndex, DWORD primitiveCount);

    // The parameters of the last creation or successful reset.
    const D3DPRESENT_PARAMETERS& PresentParameters() const { return m_params; }
    bool InScene() const { return m_inScene; }
    bool IsLost() const { return m_lost; }

    // Objects of this device register here so that the device can orphan them when it goes.
    void Attach(IUnknownObject* object);
    // Called from the base destructor, when the derived part of the object is already gone, just
    // as Attach is called from the base constructor before that part exists. Both may therefore
    // use the pointer only as an identity or through IUnknownObject, and must not cast it to the
    // derived type.
    void Detach(IUnknownObject* object);

private:
    // Private, so outside code can neither delete a device nor put one on the stack and has to end
    // it through Release.
    ~IDirect3DDevice9() override;
    bool CreateBackBuffers();
    void ReleaseBackBuffers();
    void SetDefaultState();
    void ReleaseBindings();
    // Direct3D numbers vertex samplers from 257 (D3DVERTEXTEXTURESAMPLER0), so a sampler number
    // cannot index the arrays below directly. The slot is the array position, and it holds a
    // usable value only when the answer is true.
    bool ValidateSampler(DWORD sampler, DWORD& slot) const;
    HRESULT SetConstants(std::vector<float>* floats, std::vector<std::int32_t>* ints, DWORD limit, DWORD start,
                         const void* data, DWORD count, const char* what);
    // The body is not in this header, so the template can be instantiated only where its
    // definition is visible.
    template <class Shader>
    HRESULT CreateShader(const DWORD* tokens, DWORD kind, const char* what, Shader** shader);
    bool CheckDraw(const char* what) const;
    // The base vertex is unsigned here but signed in DrawIndexedPrimitive. A negative one passed
    // on wraps, so that -4 arrives as 4294967292, and has to be read back as a signed value.
    void RecordDraw(bool indexed, DWORD type, DWORD count, DWORD start, DWORD baseVertex, DWORD vertexCount);

    IDirect3D9* m_d3d;
    CreateDeviceRecord m_creation;
    D3DPRESENT_PARAMETERS m_params;
    // Plain pointers: clearing the vector frees no surface, so references held through it must be
    // released first.
    std::vector<IDirect3DSurface9*> m_backBuffers;
    bool m_inScene = false;
    bool m_lost = false;

    IDirect3DSurface9* m_targets[kMaxRenderTargets] = {};
    IDirect3DSurface9* m_depth = nullptr;
    D3DVIEWPORT9 m_viewport;
    RECT m_scissor;
    // The zeros only make the arrays defined and are not Direct3D's own defaults; colour writing,
    // for one, starts there as 0xF. State numbers come from the caller and must be checked against
    // kRenderStateCount before they index this array.
    DWORD m_renderStates[kRenderStateCount] = {};
    DWORD m_samplerStates[kPixelSamplerCount + kVertexSamplerCount][kSamplerStateCount] = {};
    IDirect3DBaseTexture9* m_textures[kPixelSamplerCount + kVertexSamplerCount] = {};
    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    IDirect3DVertexBuffer9* m_streams[kStreamCount] = {};
    DWORD m_streamOffsets[kStreamCount] = {};
    DWORD m_streamStrides[kStreamCount] = {};
    DWORD m_streamFrequencies[kStreamCount] = {};
    IDirect3DIndexBuffer9* m_indices = nullptr;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    // The constant vectors start empty and need their full size before a register is read or
    // written. Resizing one may move its storage, which would break pointers already given out by
    // VertexConstants or PixelConstants.
    std::vector<float> m_vsFloat;
    std::vector<float> m_psFloat;
    std::vector<std::int32_t> m_vsInt;
    std::vector<std::int32_t> m_psInt;
    std::vector<std::int32_t> m_vsBool;
    std::vector<std::int32_t> m_psBool;
    // Plain pointers to objects that live by their own reference counts. An entry has to leave
    // before its object is destroyed, or the device would follow a dangling pointer when it
    // orphans its children.
    std::vector<IUnknownObject*> m_children;
};

// Keeps its own count instead of deriving from IUnknownObject, so it does not pass through that
// base's registration in the core. The count starts at 1, which is the creator's reference, and
// the private destructor leaves Release as the way to end it.
class IDirect3D9 final
{
public:
    IDirect3D9() = default;
    IDirect3D9(const IDirect3D9&) = delete;
    IDirect3D9& operator=(const IDirect3D9&) = delete;

    DWORD AddRef() { return ++m_refs; }
    DWORD Release();

    DWORD GetAdapterCount() const;
    HRESULT GetAdapterIdentifier(DWORD adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) const;
    DWORD GetAdapterModeCount(DWORD adapter, DWORD format) const;
    HRESULT EnumAdapterModes(DWORD adapter, DWORD format, DWORD index, D3DDISPLAYMODE* mode) const;
    HRESULT GetDeviceCaps(DWORD adapter, DWORD deviceType, D3DCAPS9* caps) const;
    HRESULT CheckDeviceFormat(DWORD adapter, DWORD deviceType, DWORD adapterFormat, DWORD usage, DWORD resourceType,
                              DWORD format) const;
    HRESULT CreateDevice(DWORD adapter, DWORD deviceType, HWND window, DWORD behaviourFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device);

private:
    ~IDirect3D9() = default;
    DWORD m_refs = 1;
};

// The interface object; null for an SDK version other than D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(DWORD sdkVersion);
// An event marker of the frame being drawn, for tools that read a frame's events; the report
// writes the frame's last one. The colour is not kept.
void D3DPERF_SetMarker(DWORD colour, const char16_t* name);
} // namespace D3D9
