/*
 * Answers Direct3D 9 calls without a driver: calls are checked, state is kept in members, clears
 * and copies are carried out on bytes in memory, and a draw ends as a record, with no pixels
 * produced here. An IDirect3D9 reports on the adapters that Core lists and creates the device,
 * whose first Reset builds the back buffers and the default state. After that, setters store
 * state, draws are accepted between BeginScene and EndScene, and Present closes the frame in Core.
 * Core is shared state: it holds the counters, the frame being recorded, the refusal messages and
 * the count of creations. The device counts references on what is bound to it, and Reset succeeds
 * only once the default pool holds nothing but its back buffers.
 */
#include "platform/gfx/D3D9Device.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace D3D9
{
namespace
{
using Guard = Gfx::Core::CallGuard;
// Tells an empty slot from a bad argument: GetRenderTarget and GetDepthStencilSurface return it
// when the call was proper but nothing is bound.
constexpr HRESULT D3DERR_NOTFOUND = HRESULT(0x88760866u);

Gfx::Core& Core()
{
    return Gfx::Core::Get();
}

// Puts an object in a binding slot and moves the slot's reference to it; a null object just
// empties the slot.
template <class T>
void Bind(T*& slot, T* object)
{
    // The new object is referenced before the old one is released. When both are the same object
    // and the slot holds its last reference, the other order would destroy it before it is stored
    // again.
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

// Indices or vertices a draw of `count` primitives of `type` reads.
DWORD ElementsOfPrimitives(DWORD type, DWORD count)
{
    switch (type)
    {
    case D3DPT_POINTLIST:
        return count;
    case D3DPT_LINELIST:
        return count * 2;
    case D3DPT_LINESTRIP:
        return count + 1;
    case D3DPT_TRIANGLELIST:
        return count * 3;
    // The first triangle takes three elements and each later one adds one, so 10 triangles read 12
    // elements here against 30 as a list.
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return count + 2;
    // An unknown type counts as zero elements, which DrawPrimitive and DrawIndexedPrimitive turn
    // into a refusal.
    default:
        return 0;
    }
}

// Null for an index past the list, so every caller has to test the result. The pointer leads into
// the adapter list itself and is meant for use within the call, not for keeping.
const Gfx::AdapterDesc* FindAdapter(DWORD adapter)
{
    const std::vector<Gfx::AdapterDesc>& adapters = Core().Adapters();
    return adapter < adapters.size() ? &adapters[adapter] : nullptr;
}

// The refusals belong to one adapter, so CheckDeviceFormat can answer differently for the same
// format on another adapter.
bool IsRefused(const Gfx::AdapterDesc& adapter, DWORD format)
{
    return std::find(adapter.refusedFormats.begin(), adapter.refusedFormats.end(), format) !=
           adapter.refusedFormats.end();
}

// Counts the levels down to 1x1 by halving both sides until neither exceeds 1. For 256x64 the
// width needs eight halvings, which gives 9 levels.
DWORD FullMipCount(DWORD width, DWORD height)
{
    DWORD levels = 1;
    while (width > 1 || height > 1)
    {
        width >>= 1;
        // The shorter side may reach 0 while the longer one is still being halved. That does no
        // harm, because the loop only asks whether a side is above 1.
        height >>= 1;
        ++levels;
    }
    return levels;
}
} // namespace

// One set of records serves the whole process, built on first use. CreateDevice and Reset append
// to it whichever device they work for, so counts carry over from one device to the next until
// Clear is called.
CallRecords& CallRecords::Get()
{
    static CallRecords s_records;
    return s_records;
}

void CallRecords::Clear()
{
    creates.clear();
    resets.clear();
    // Cleared apart from resets because the two lists differ in length: resets takes accepted
    // parameters only, while resetResults takes the answer of every Reset, refused ones too.
    resetResults.clear();
}

IDirect3D9* Direct3DCreate9(DWORD sdkVersion)
{
    // A caller built for another SDK version gets null instead of an object, so the result has to
    // be tested before use.
    return sdkVersion == D3D_SDK_VERSION ? new IDirect3D9() : nullptr;
}

void D3DPERF_SetMarker(DWORD, const char16_t* name)
{
    Gfx::Core::Get().SetMarker(name);
}

DWORD IDirect3D9::Release()
{
    // The count is copied to a local because m_refs may not be read once the object has deleted
    // itself. A device holds a reference of its own, so the object stays alive while a device
    // still uses it.
    const DWORD left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

DWORD IDirect3D9::GetAdapterCount() const
{
    return DWORD(Core().Adapters().size());
}

HRESULT IDirect3D9::GetAdapterIdentifier(DWORD adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) const
{
    const Gfx::AdapterDesc* found = FindAdapter(adapter);
    if (!found || !identifier)
        return D3DERR_INVALIDCALL;
    *identifier = D3DADAPTER_IDENTIFIER9{};
    // The structure was zeroed just before, and snprintf cuts a description that is too long and
    // still ends it with a zero.
    std::snprintf(identifier->Description, sizeof(identifier->Description), "%s", found->description.c_str());
    std::snprintf(identifier->Driver, sizeof(identifier->Driver), "quill-software");
    // Display names count from 1 while adapters count from 0, so adapter 0 is reported as
    // DISPLAY1.
    std::snprintf(identifier->DeviceName, sizeof(identifier->DeviceName), "\\\\.\\DISPLAY%u", adapter + 1);
    return D3D_OK;
}

DWORD IDirect3D9::GetAdapterModeCount(DWORD adapter, DWORD format) const
{
    const Gfx::AdapterDesc* found = FindAdapter(adapter);
    // Modes are listed for X8R8G8B8 alone. EnumAdapterModes applies the same test, so a caller
    // looping up to this count is not refused on the way; change both together.
    return found && format == D3DFMT_X8R8G8B8 ? DWORD(found->modes.size()) : 0;
}

HRESULT IDirect3D9::EnumAdapterModes(DWORD adapter, DWORD format, DWORD index, D3DDISPLAYMODE* mode) const
{
    const Gfx::AdapterDesc* found = FindAdapter(adapter);
    if (!found || !mode || format != D3DFMT_X8R8G8B8 || index >= found->modes.size())
        return D3DERR_INVALIDCALL;
    // The index was checked against the mode list above. The format handed back is the one asked
    // for, since the adapter's modes carry none.
    const Gfx::DisplayModeDesc& desc = found->modes[index];
    *mode = D3DDISPLAYMODE{desc.width, desc.height, desc.refresh, format};
    return D3D_OK;
}

HRESULT IDirect3D9::GetDeviceCaps(DWORD adapter, DWORD deviceType, D3DCAPS9* caps) const
{
    const Gfx::AdapterDesc* found = FindAdapter(adapter);
    // An unknown adapter, a missing output and a device type other than HAL or REF are all the
    // same error, and caps is left untouched by it.
    if (!found || !caps || (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF))
        return D3DERR_INVALIDCALL;
    *caps = D3DCAPS9{};
    // The structure was zeroed first, so each capability not set below reads as zero, meaning
    // unsupported. Some values come from the adapter's description and the others are the same for
    // every adapter.
    caps->DeviceType = deviceType;
    caps->AdapterOrdinal = adapter;
    caps->PrimitiveMiscCaps = found->primitiveMiscCaps;
    caps->StencilCaps = found->stencilCaps;
    caps->MaxTextureWidth = 8192;
    caps->MaxTextureHeight = 8192;
    caps->MaxAnisotropy = 16;
    // Reported from the constant that also sizes the device's target slots, so a caller that
    // trusts the caps stays within what SetRenderTarget accepts. The vertex constant limit below
    // follows the same rule.
    caps->NumSimultaneousRTs = kMaxRenderTargets;
    caps->VertexShaderVersion = found->vertexShaderVersion;
    caps->MaxVertexShaderConst = kVertexFloatConstants;
    caps->PixelShaderVersion = found->pixelShaderVersion;
    return D3D_OK;
}

// Separates two kinds of no: INVALIDCALL for a question that makes no sense, such as an unknown
// adapter, and NOTAVAILABLE for a proper question about a format that cannot be used that way.
HRESULT IDirect3D9::CheckDeviceFormat(DWORD adapter, DWORD deviceType, DWORD, DWORD usage, DWORD resourceType,
                                      DWORD format) const
{
    const Gfx::AdapterDesc* found = FindAdapter(adapter);
    Gfx::FormatInfo info;
    if (!found || (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF))
        return D3DERR_INVALIDCALL;
    // DescribeFormat fills info and must succeed before the usage tests below read it.
    if (!DescribeFormat(format, info) || IsRefused(*found, format))
        return D3DERR_NOTAVAILABLE;
    // Blending after the pixel shader is asked about like a render target, since both need a
    // colour format that can be written texel by texel. Depth formats and formats stored in larger
    // blocks therefore fail.
    const bool colourUse = (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING)) != 0;
    if (colourUse && (info.depth || info.block != 1))
        return D3DERR_NOTAVAILABLE;
    // Depth use needs a depth format and is turned down for cube textures, in line with
    // CreateCubeTexture, which refuses both.
    if ((usage & D3DUSAGE_DEPTHSTENCIL) && (!info.depth || resourceType == D3DRTYPE_CUBETEXTURE))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// Checks the arguments, builds the device and lets Reset do the rest, so that a new device and a
// reset one go through the same parameter rules. Failures past the first check leave *device null.
HRESULT IDirect3D9::CreateDevice(DWORD adapter, DWORD deviceType, HWND window, DWORD behaviourFlags,
                                 D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device)
{
    if (!device || !params)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    // The parameters are copied before Reset fills in missing sizes and formats, so creates shows
    // what the caller asked for. The record is stored before the checks below, so refused attempts
    // appear as well.
    CreateDeviceRecord record{adapter, deviceType, window, behaviourFlags, *params};
    CallRecords::Get().creates.push_back(record);
    if (!FindAdapter(adapter) || (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF))
    {
        Core().Refuse("CreateDevice: adapter %u, device type %u", adapter, deviceType);
        return D3DERR_INVALIDCALL;
    }
    // Either window will do: Reset prefers hDeviceWindow and falls back on the one given here.
    // With neither it would have no client area to take a size from.
    if (!window && !params->hDeviceWindow)
    {
        Core().Refuse("CreateDevice: no window");
        return D3DERR_INVALIDCALL;
    }
    // A true answer makes this creation fail on purpose of the caller's settings in Core. It is
    // asked after validation, here and in the device's other create calls, so refused calls are
    // not counted.
    if (Core().CountCreate())
        return D3DERR_NOTAVAILABLE;
    IDirect3DDevice9* created = new IDirect3DDevice9(this, record);
    // Reset writes the completed parameters back through params, so the caller sees the
    // back-buffer size and format that were chosen.
    if (created->Reset(params) != D3D_OK)
    {
        created->Release();
        return D3DERR_INVALIDCALL;
    }
    // A successful Reset has just added one entry to each list, so taking the last of both removes
    // exactly that pair and leaves earlier entries alone.
    CallRecords::Get().resets.pop_back(); // the creation is not a reset
    CallRecords::Get().resetResults.pop_back();
    *device = created;
    return D3D_OK;
}

IDirect3DDevice9::IDirect3DDevice9(IDirect3D9* d3d, const CreateDeviceRecord& creation)
    : IUnknownObject(Gfx::ObjectType::Device, Gfx::kPoolNone, nullptr), m_d3d(d3d), m_creation(creation)
{
    // Held until the destructor, because GetDeviceCaps and GetDirect3D go through m_d3d for the
    // device's whole life, even after the application has released its own reference.
    m_d3d->AddRef();
    // The constant files get their full size once, here. SetConstants copies into them without
    // resizing and works out the integers per register from these sizes. SetDefaultState does not
    // touch them, so constants outlast a Reset.
    m_vsFloat.assign(kVertexFloatConstants * 4, 0.0f);
    m_psFloat.assign(kPixelFloatConstants * 4, 0.0f);
    m_vsInt.assign(kIntConstants * 4, 0);
    m_psInt.assign(kIntConstants * 4, 0);
    m_vsBool.assign(kBoolConstants, 0);
    m_psBool.assign(kBoolConstants, 0);
    Core().DeviceCreated();
}

IDirect3DDevice9::~IDirect3DDevice9()
{
    // The device first gives up the references it owns, and only then cuts off what is still in
    // m_children. Those objects may outlive the device because the application still holds them.
    ReleaseBindings();
    ReleaseBackBuffers();
    for (IUnknownObject* child : m_children)
        child->Orphan();
    m_children.clear();
    // This may be the last reference, so nothing after it may use m_d3d.
    m_d3d->Release();
    Core().UnregisterObject(Id());
    Core().DeviceDestroyed();
}

DWORD IDirect3DDevice9::Release()
{
    // The guard is a local variable and not a member, so it stays valid until the return even when
    // the base class destroys the device.
    Guard guard;
    return IUnknownObject::Release();
}

// The list does not own its entries: no reference is taken, so an object has to be detached before
// it goes away or the destructor would call Orphan on a dead pointer.
void IDirect3DDevice9::Attach(IUnknownObject* object)
{
    m_children.push_back(object);
}

void IDirect3DDevice9::Detach(IUnknownObject* object)
{
    auto found = std::find(m_children.begin(), m_children.end(), object);
    // The last entry is moved into the gap, which avoids shifting the rest but changes the order,
    // so nothing may rely on the order of m_children. An object that is not listed is ignored.
    if (found != m_children.end())
    {
        *found = m_children.back();
        m_children.pop_back();
    }
}

HRESULT IDirect3DDevice9::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) const
{
    if (!parameters)
        return D3DERR_INVALIDCALL;
    parameters->AdapterOrdinal = m_creation.adapter;
    parameters->DeviceType = m_creation.deviceType;
    // This is the window given to CreateDevice, even when back buffers are sized from
    // hDeviceWindow.
    parameters->hFocusWindow = m_creation.window;
    parameters->BehaviorFlags = m_creation.behaviourFlags;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDirect3D(IDirect3D9** d3d)
{
    if (!d3d)
        return D3DERR_INVALIDCALL;
    // The caller gets a reference of its own and has to release it.
    m_d3d->AddRef();
    *d3d = m_d3d;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) const
{
    return m_d3d->GetDeviceCaps(m_creation.adapter, m_creation.deviceType, caps);
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() const
{
    Guard guard;
    // A lost device is reported as ready for Reset straight away. The state lasts until a Reset
    // succeeds; Present reports the same state as DEVICELOST.
    return m_lost ? D3DERR_DEVICENOTRESET : D3D_OK;
}

void IDirect3DDevice9::ReleaseBackBuffers()
{
    // Drops only the reference of the list. A back buffer that is also bound as a target survives
    // this, which is why Reset and the destructor call ReleaseBindings first.
    for (IDirect3DSurface9* surface : m_backBuffers)
        surface->Release();
    m_backBuffers.clear();
}

bool IDirect3DDevice9::CreateBackBuffers()
{
    Gfx::FormatInfo info;
    // The format is judged before any surface is made, so a false answer leaves the list empty and
    // not half filled.
    if (!DescribeFormat(m_params.BackBufferFormat, info) || info.depth || info.block != 1)
        return false;
    D3DSURFACE_DESC desc;
    desc.Format = m_params.BackBufferFormat;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    // Back buffers count as default-pool objects, which is why Reset allows for
    // m_backBuffers.size() of them when it looks for leftovers.
    desc.Pool = D3DPOOL_DEFAULT;
    desc.Width = m_params.BackBufferWidth;
    desc.Height = m_params.BackBufferHeight;
    for (DWORD i = 0; i < m_params.BackBufferCount; ++i)
        m_backBuffers.push_back(new IDirect3DSurface9(this, desc, info));
    return true;
}

// Empties every slot that holds a reference and leaves plain values such as offsets, strides and
// render states alone. Running it twice is harmless, since Bind accepts slots that are already
// null.
void IDirect3DDevice9::ReleaseBindings()
{
    // The cast is needed because Bind cannot deduce its type from a bare nullptr. The loop
    // variable is a reference to the pointer, so the slot itself becomes null.
    for (IDirect3DSurface9*& target : m_targets)
        Bind(target, static_cast<IDirect3DSurface9*>(nullptr));
    Bind(m_depth, static_cast<IDirect3DSurface9*>(nullptr));
    for (IDirect3DBaseTexture9*& texture : m_textures)
        Bind(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
    for (IDirect3DVertexBuffer9*& stream : m_streams)
        Bind(stream, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    Bind(m_indices, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    Bind(m_declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    Bind(m_vertexShader, static_cast<IDirect3DVertexShader9*>(nullptr));
    Bind(m_pixelShader, static_cast<IDirect3DPixelShader9*>(nullptr));
}

// Puts all plain state back to its starting values. It reads m_params for the depth switch, the
// viewport and the scissor, so Reset stores the new parameters first.
void IDirect3DDevice9::SetDefaultState()
{
    // States not named below stay at zero, so the fill has to come before the single assignments.
    std::fill(std::begin(m_renderStates), std::end(m_renderStates), 0u);
    m_renderStates[D3DRS_FILLMODE] = 3;
    m_renderStates[D3DRS_CULLMODE] = 3;
    m_renderStates[D3DRS_SRCBLEND] = 2;
    m_renderStates[D3DRS_DESTBLEND] = 1;
    m_renderStates[D3DRS_BLENDOP] = 1;
    m_renderStates[D3DRS_COLORWRITEENABLE] = 15;
    m_renderStates[D3DRS_ZENABLE] = m_params.EnableAutoDepthStencil ? 1 : 0;
    m_renderStates[D3DRS_ZWRITEENABLE] = 1;
    m_renderStates[D3DRS_ZFUNC] = 4;
    m_renderStates[D3DRS_STENCILFAIL] = 1;
    m_renderStates[D3DRS_STENCILZFAIL] = 1;
    m_renderStates[D3DRS_STENCILPASS] = 1;
    m_renderStates[D3DRS_STENCILFUNC] = 8;
    m_renderStates[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    m_renderStates[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    m_renderStates[D3DRS_CCW_STENCILFAIL] = 1;
    m_renderStates[D3DRS_CCW_STENCILZFAIL] = 1;
    m_renderStates[D3DRS_CCW_STENCILPASS] = 1;
    m_renderStates[D3DRS_CCW_STENCILFUNC] = 8;
    for (auto& sampler : m_samplerStates)
    {
        std::fill(std::begin(sampler), std::end(sampler), 0u);
        sampler[1] = sampler[2] = sampler[3] = 1; // wrap
        sampler[5] = sampler[6] = 1;              // point filters
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    std::fill(std::begin(m_streamOffsets), std::end(m_streamOffsets), 0u);
    std::fill(std::begin(m_streamStrides), std::end(m_streamStrides), 0u);
    // The neutral value is 1 and not 0, which SetStreamSourceFreq would refuse.
    std::fill(std::begin(m_streamFrequencies), std::end(m_streamFrequencies), 1u);
    // Covers the whole back buffer with the full depth range, matching the target that Reset binds
    // to slot 0.
    m_viewport = D3DVIEWPORT9{0, 0, m_params.BackBufferWidth, m_params.BackBufferHeight, 0.0f, 1.0f};
    m_scissor = RECT{0, 0, std::int32_t(m_params.BackBufferWidth), std::int32_t(m_params.BackBufferHeight)};
}

// Checks that nothing stands in the way, completes the parameters, then rebuilds back buffers and
// state. CreateDevice uses it for the first set-up, when the back-buffer list is still empty.
HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* params)
{
    Guard guard;
    CallRecords& records = CallRecords::Get();
    // Every return goes through this, so resetResults gets exactly one entry for each call,
    // whether it was refused or accepted.
    const auto answer = [&](HRESULT hr)
    {
        records.resetResults.push_back(hr);
        return hr;
    };
    if (!params)
        return answer(D3DERR_INVALIDCALL);
    if (m_inScene)
    {
        Core().Refuse("Reset: inside a scene");
        return answer(D3DERR_INVALIDCALL);
    }
    // Objects of the default pool must all be gone; the device's own back buffers may only be
    // held by the device itself.
    for (IDirect3DSurface9* surface : m_backBuffers)
    {
        // One reference belongs to m_backBuffers and one to each target slot that shows the
        // surface. Back buffer 0 bound to slot 0 may have 2; a caller still holding one from
        // GetBackBuffer makes it 3, and the reset is refused.
        DWORD held = 1;
        for (IDirect3DSurface9* target : m_targets)
            held += target == surface ? 1 : 0;
        if (surface->RefCount() > held)
        {
            Core().Refuse("Reset: back buffer %u still referenced", surface->Id());
            return answer(D3DERR_INVALIDCALL);
        }
    }
    // Objects that live only through a binding have to go before the default pool is counted, or
    // they would block the reset. A refusal from here on therefore leaves the device with nothing
    // bound.
    ReleaseBindings();
    std::uint32_t defaultPool = 0;
    for (std::size_t type = 0; type < std::size_t(Gfx::ObjectType::Count); ++type)
        defaultPool += Core().LiveCount(Gfx::ObjectType(type), Gfx::kPoolDefault);
    // The back buffers are in the count themselves. With 1 back buffer and 2 textures alive the
    // sum is 3, which exceeds 1, and the message speaks of 2 objects.
    if (defaultPool > m_backBuffers.size())
    {
        Core().Refuse("Reset: %zu default-pool objects alive", std::size_t(defaultPool - m_backBuffers.size()));
        // The device counts as lost from now on, so Present and TestCooperativeLevel report it
        // until the caller has released the objects and a Reset succeeds.
        m_lost = true;
        return answer(D3DERR_INVALIDCALL);
    }

    // Work goes on in a copy, so a refusal below leaves the caller's parameters as they were
    // passed.
    D3DPRESENT_PARAMETERS wanted = *params;
    if (wanted.BackBufferCount == 0)
        wanted.BackBufferCount = 1;
    if (wanted.BackBufferCount > 3)
    {
        Core().Refuse("Reset: %u back buffers", wanted.BackBufferCount);
        return answer(D3DERR_INVALIDCALL);
    }
    HWND window = wanted.hDeviceWindow ? wanted.hDeviceWindow : m_creation.window;
    // A windowed device may leave size and format open. A missing size comes from the client area,
    // held to at least 1 so that a window with no client area still gives a valid surface.
    if (wanted.Windowed)
    {
        const Platform::Rect client = Platform::GetClientRect(window);
        if (wanted.BackBufferWidth == 0)
            wanted.BackBufferWidth = DWORD(std::max(client.right - client.left, 1));
        if (wanted.BackBufferHeight == 0)
            wanted.BackBufferHeight = DWORD(std::max(client.bottom - client.top, 1));
        if (wanted.BackBufferFormat == D3DFMT_UNKNOWN)
            wanted.BackBufferFormat = D3DFMT_X8R8G8B8;
    }
    else
    {
        const Gfx::AdapterDesc* adapter = FindAdapter(m_creation.adapter);
        bool found = false;
        // Full screen takes nothing from the window: width and height must match a listed mode
        // exactly, while a refresh rate of 0 accepts any. Without an adapter the list is empty and
        // no mode is found.
        for (const Gfx::DisplayModeDesc& mode : adapter ? adapter->modes : std::vector<Gfx::DisplayModeDesc>{})
            found = found ||
                    (mode.width == wanted.BackBufferWidth && mode.height == wanted.BackBufferHeight &&
                     (wanted.FullScreen_RefreshRateInHz == 0 || mode.refresh == wanted.FullScreen_RefreshRateInHz));
        if (!found)
        {
            Core().Refuse("Reset: no full-screen mode %ux%u@%u", wanted.BackBufferWidth, wanted.BackBufferHeight,
                          wanted.FullScreen_RefreshRateInHz);
            return answer(D3DERR_INVALIDCALL);
        }
    }
    // Concerns full screen only, because the windowed branch has already replaced an unknown
    // format.
    if (wanted.BackBufferFormat == D3DFMT_UNKNOWN)
    {
        Core().Refuse("Reset: back-buffer format 0");
        return answer(D3DERR_INVALIDCALL);
    }

    // The old back buffers go only after the checks above have passed, so those refusals leave
    // them in place. CreateBackBuffers and SetDefaultState read m_params, so it has to be stored
    // before either runs.
    ReleaseBackBuffers();
    m_params = wanted;
    *params = wanted;
    if (!CreateBackBuffers())
    {
        Core().Refuse("Reset: back-buffer format %u", wanted.BackBufferFormat);
        return answer(D3DERR_INVALIDCALL);
    }
    // Slot 0 takes a second reference beside the one in m_backBuffers, which the reference check
    // at the start of the next Reset expects.
    Bind(m_targets[0], m_backBuffers[0]);
    SetDefaultState();
    m_lost = false;
    // What is recorded are the completed parameters, with chosen sizes and formats, unlike the
    // record in creates.
    records.resets.push_back(wanted);
    return answer(D3D_OK);
}

HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*)
{
    Guard guard;
    if (m_inScene)
    {
        Core().Refuse("Present: inside a scene");
        return D3DERR_INVALIDCALL;
    }
    // A request to lose the device is taken only while it is not lost, so one that arrives during
    // a loss stays in Core until after a successful Reset.
    if (!m_lost && Core().TakeLoseRequest())
        m_lost = true;
    if (m_lost)
    {
        // A lost frame is closed as well, but it does not count as a present and does not wait for
        // the display.
        Core().EndFrame("lost");
        return D3DERR_DEVICELOST;
    }
    // Counted before EndFrame, so that the present belongs to the frame it finishes.
    ++Core().Current().counters.presents;
    Core().EndFrame("ok");
    Core().WaitForDisplayTick();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::BeginScene()
{
    Guard guard;
    if (m_inScene)
    {
        Core().Refuse("BeginScene: already inside a scene");
        return D3DERR_INVALIDCALL;
    }
    // While this is set, Present and Reset are refused and draws are let through, so every
    // BeginScene needs its EndScene before the frame can be presented.
    m_inScene = true;
    ++Core().Current().counters.scenes;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene()
{
    Guard guard;
    if (!m_inScene)
    {
        Core().Refuse("EndScene: no scene begun");
        return D3DERR_INVALIDCALL;
    }
    m_inScene = false;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const RECT* rects, DWORD flags, DWORD color, float z, DWORD stencil)
{
    Guard guard;
    // A count without rectangles and rectangles without a count are both errors; neither means the
    // whole viewport.
    if ((count != 0) != (rects != nullptr))
        return D3DERR_INVALIDCALL;
    // Tested before any target is written, so a refused clear changes nothing. It also lets the
    // depth part below use m_depth without testing it again.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_depth)
    {
        Core().Refuse("Clear: depth or stencil without a depth surface");
        return D3DERR_INVALIDCALL;
    }
    // Each rectangle, held to the viewport and the level, goes to the writer whole (a full-screen
    // clear per pixel was the stand-in's largest cost per frame).
    const auto clearArea = [&](Gfx::PixelStore::Level& level, const auto& writeRect)
    {
        // Right and bottom are exclusive. An 800x600 viewport on a 512x512 level gives 0..512 both
        // ways, and a rectangle from 500 to 600 is then cut to 500..512.
        RECT area{std::int32_t(m_viewport.X), std::int32_t(m_viewport.Y), std::int32_t(m_viewport.X + m_viewport.Width),
                  std::int32_t(m_viewport.Y + m_viewport.Height)};
        area.right = std::min(area.right, std::int32_t(level.width));
        area.bottom = std::min(area.bottom, std::int32_t(level.height));
        const DWORD parts = count ? count : 1;
        for (DWORD r = 0; r < parts; ++r)
        {
            RECT part = area;
            if (count)
            {
                part.left = std::max(part.left, rects[r].left);
                part.top = std::max(part.top, rects[r].top);
                part.right = std::min(part.right, rects[r].right);
                part.bottom = std::min(part.bottom, rects[r].bottom);
            }
            // Empty and inverted parts must not reach the writers: the depth writer turns the
            // width into an unsigned size, and a negative one would become huge.
            if (part.left < part.right && part.top < part.bottom)
                writeRect(level, part);
        }
    };
    if (flags & D3DCLEAR_TARGET)
        for (IDirect3DSurface9* target : m_targets)
        {
            // Slots without a surface and surfaces without bytes are passed over, so the other
            // targets are still cleared.
            Gfx::PixelStore::Level* level = target ? target->Bytes() : nullptr;
            if (!level)
                continue;
            Core().NoteWrite(target->LogId(), Gfx::Core::kWrittenByClear);
            Gfx::FormatInfo info;
            DescribeFormat(target->Desc().Format, info);
            std::uint8_t colour[4];
            std::memcpy(colour, &color, 4);
            clearArea(*level,
                      [&](Gfx::PixelStore::Level& l, const RECT& part)
                      {
                          Gfx::PixelStore::FillColour(l, std::uint32_t(part.left), std::uint32_t(part.top),
                                                      std::uint32_t(part.right), std::uint32_t(part.bottom), colour,
                                                      info.bytesPerElement);
                      });
        }
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
        Core().NoteWrite(m_depth->LogId(), Gfx::Core::kWrittenByClear);
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
        if (Gfx::PixelStore::Level* level = m_depth->Bytes())
            clearArea(*level,
                      [&](Gfx::PixelStore::Level& l, const RECT& part)
                      {
                          // The first row's depths are written one by one and copied into the others
                          // (a fill of every depth word one at a time was most of a frame's clears).
                          const std::size_t span = std::size_t(part.right - part.left);
                          // Starts as null for each rectangle, so a row is copied only from a row
                          // of the same rectangle and width.
                          const float* firstRow = nullptr;
                          for (std::int32_t y = part.top; y < part.bottom; ++y)
                          {
                              // Depth and stencil are indexed by element and not by byte pitch. On
                              // a level 640 wide, row 2 from column 10 starts at element 1290.
                              const std::ptrdiff_t left = std::ptrdiff_t(y) * l.width + part.left;
                              const std::ptrdiff_t right = std::ptrdiff_t(y) * l.width + part.right;
                              if (flags & D3DCLEAR_ZBUFFER)
                              {
                                  float* row = l.depth.data() + left;
                                  if (firstRow)
                                      std::memcpy(row, firstRow, span * sizeof(float));
                                  else
                                  {
                                      std::fill(row, row + span, z);
                                      firstRow = row;
                                  }
                              }
                              // Stencil is filled separately, so either plane can be cleared while
                              // the other keeps its values. The value is cut to 8 bits: 0x1FF
                              // stores 0xFF.
                              if (flags & D3DCLEAR_STENCIL)
                                  std::fill(l.stencil.begin() + left, l.stencil.begin() + right,
                                            std::uint8_t(stencil));
                          }
                      });
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetBackBuffer(DWORD swapChain, DWORD index, DWORD, IDirect3DSurface9** surface)
{
    Guard guard;
    // There is one swap chain, number 0.
    if (!surface || swapChain != 0 || index >= m_backBuffers.size())
        return D3DERR_INVALIDCALL;
    // The caller owns this reference and has to release it before Reset, which refuses while a
    // back buffer is held from outside.
    m_backBuffers[index]->AddRef();
    *surface = m_backBuffers[index];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    Guard guard;
    if (!surface || index >= kMaxRenderTargets)
        return D3DERR_INVALIDCALL;
    *surface = m_targets[index];
    // The output is already null at this point, so a caller that ignores the result does not keep
    // an old pointer.
    if (!*surface)
        return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    Guard guard;
    // Counted before the checks, so refused calls show up in the counters too; the other setters
    // that count do the same.
    ++Core().Current().counters.targetCalls;
    // Slot 0 has to keep a surface, while the others may be emptied with null. The block for slot
    // 0 below relies on this when it reads the surface's size.
    if (index >= kMaxRenderTargets || (index == 0 && !surface))
    {
        Core().Refuse("SetRenderTarget: slot %u with %s", index, surface ? "a surface" : "none");
        return D3DERR_INVALIDCALL;
    }
    if (surface && !(surface->Desc().Usage & D3DUSAGE_RENDERTARGET))
    {
        Core().Refuse("SetRenderTarget: surface %u is not a render target", surface->LogId());
        return D3DERR_INVALIDCALL;
    }
    Bind(m_targets[index], surface);
    if (index == 0)
    {
        // Changing the main target sets viewport and scissor to its full size, so a caller that
        // wants others has to set them after this call.
        m_viewport = D3DVIEWPORT9{0, 0, surface->Desc().Width, surface->Desc().Height, 0.0f, 1.0f};
        m_scissor = RECT{0, 0, std::int32_t(surface->Desc().Width), std::int32_t(surface->Desc().Height)};
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    Guard guard;
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = m_depth;
    if (!m_depth)
        return D3DERR_NOTFOUND;
    m_depth->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    Guard guard;
    ++Core().Current().counters.targetCalls;
    // Null is allowed and takes the depth surface away, after which Clear refuses depth and
    // stencil flags.
    if (surface && !(surface->Desc().Usage & D3DUSAGE_DEPTHSTENCIL))
    {
        Core().Refuse("SetDepthStencilSurface: surface %u is not a depth surface", surface->LogId());
        return D3DERR_INVALIDCALL;
    }
    Bind(m_depth, surface);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* viewport)
{
    Guard guard;
    if (!viewport)
        return D3DERR_INVALIDCALL;
    // Kept as given; Clear holds it to the size of each level it writes.
    m_viewport = *viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* viewport) const
{
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = m_viewport;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect)
{
    Guard guard;
    if (!rect)
        return D3DERR_INVALIDCALL;
    m_scissor = *rect;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetScissorRect(RECT* rect) const
{
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = m_scissor;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                      const RECT* destRect, DWORD)
{
    Guard guard;
    if (!source || !dest || source == dest)
        return D3DERR_INVALIDCALL;
    // Pixels are copied as raw bytes with no conversion, so both surfaces must have the same
    // format.
    if (!(dest->Desc().Usage & D3DUSAGE_RENDERTARGET) || source->Desc().Format != dest->Desc().Format)
    {
        Core().Refuse("StretchRect: destination %u is not a render target of the source's format", dest->LogId());
        return D3DERR_INVALIDCALL;
    }
    Gfx::PixelStore::Level* from = source->Bytes();
    Gfx::PixelStore::Level* to = dest->Bytes();
    Gfx::FormatInfo info;
    if (!from || !to || !DescribeFormat(source->Desc().Format, info) || info.depth || info.block != 1)
        return D3DERR_INVALIDCALL;
    const RECT s = sourceRect ? *sourceRect : RECT{0, 0, std::int32_t(from->width), std::int32_t(from->height)};
    const RECT d = destRect ? *destRect : RECT{0, 0, std::int32_t(to->width), std::int32_t(to->height)};
    // Both rectangles must lie inside their levels and hold at least one texel. The copy below
    // computes addresses directly from them and divides by the destination's width and height.
    if (s.left < 0 || s.top < 0 || s.right > std::int32_t(from->width) || s.bottom > std::int32_t(from->height) ||
        d.left < 0 || d.top < 0 || d.right > std::int32_t(to->width) || d.bottom > std::int32_t(to->height) ||
        s.left >= s.right || s.top >= s.bottom || d.left >= d.right || d.top >= d.bottom)
        return D3DERR_INVALIDCALL;
    Core().NoteWrite(dest->LogId(), Gfx::Core::kWrittenByCopy);
    // Nearest texel: a copy when the sizes agree.
    for (std::int32_t y = d.top; y < d.bottom; ++y)
        for (std::int32_t x = d.left; x < d.right; ++x)
        {
            // Multiplying before dividing keeps the fraction until the end. Stretching 4 texels to
            // 8, column 5 reads 5 * 4 / 8 = 2; with equal sizes the result is just x shifted by
            // the two left edges.
            const std::int32_t sx = s.left + (x - d.left) * (s.right - s.left) / (d.right - d.left);
            const std::int32_t sy = s.top + (y - d.top) * (s.bottom - s.top) / (d.bottom - d.top);
            std::memcpy(to->bytes.data() + std::size_t(y) * to->pitch + std::size_t(x) * info.bytesPerElement,
                        from->bytes.data() + std::size_t(sy) * from->pitch + std::size_t(sx) * info.bytesPerElement,
                        info.bytesPerElement);
        }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest)
{
    Guard guard;
    // The copy below assigns the whole level, so size and format have to be equal beforehand.
    if (!target || !dest || dest->Desc().Pool != D3DPOOL_SYSTEMMEM || target->Desc().Format != dest->Desc().Format ||
        target->Desc().Width != dest->Desc().Width || target->Desc().Height != dest->Desc().Height)
    {
        Core().Refuse("GetRenderTargetData: destination must be a system-memory surface of the same size and format");
        return D3DERR_INVALIDCALL;
    }
    *dest->Bytes() = *target->Bytes();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(DWORD state, DWORD value)
{
    Guard guard;
    ++Core().Current().counters.renderStateCalls;
    // States index the array directly. GetRenderState also accepts the numbers below ZENABLE,
    // which read as the zero that SetDefaultState stored.
    if (state < D3DRS_ZENABLE || state >= kRenderStateCount)
    {
        Core().Refuse("SetRenderState: state %u", state);
        return D3DERR_INVALIDCALL;
    }
    m_renderStates[state] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(DWORD state, DWORD* value) const
{
    if (!value || state >= kRenderStateCount)
        return D3DERR_INVALIDCALL;
    *value = m_renderStates[state];
    return D3D_OK;
}

// Maps a sampler number to a place in the sampler and texture arrays: pixel samplers keep their
// number, and vertex samplers, which are numbered far higher, follow directly after.
// D3DVERTEXTEXTURESAMPLER0 + 1 becomes kPixelSamplerCount + 1. On false, slot is not written.
bool IDirect3DDevice9::ValidateSampler(DWORD sampler, DWORD& slot) const
{
    if (sampler < kPixelSamplerCount)
        slot = sampler;
    else if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler < D3DVERTEXTEXTURESAMPLER0 + kVertexSamplerCount)
        slot = kPixelSamplerCount + sampler - D3DVERTEXTEXTURESAMPLER0;
    else
        return false;
    return true;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, DWORD type, DWORD value)
{
    Guard guard;
    ++Core().Current().counters.samplerStateCalls;
    DWORD slot = 0;
    if (!ValidateSampler(sampler, slot) || type == 0 || type >= kSamplerStateCount)
    {
        Core().Refuse("SetSamplerState: sampler %u state %u", sampler, type);
        return D3DERR_INVALIDCALL;
    }
    m_samplerStates[slot][type] = value;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, DWORD type, DWORD* value) const
{
    DWORD slot = 0;
    if (!value || !ValidateSampler(sampler, slot) || type == 0 || type >= kSamplerStateCount)
        return D3DERR_INVALIDCALL;
    *value = m_samplerStates[slot][type];
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture)
{
    Guard guard;
    ++Core().Current().counters.textureCalls;
    DWORD slot = 0;
    if (!ValidateSampler(sampler, slot))
    {
        Core().Refuse("SetTexture: sampler %u", sampler);
        return D3DERR_INVALIDCALL;
    }
    // A null texture empties the slot. The reference keeps a texture alive while it is bound, even
    // if the application has released it.
    Bind(m_textures[slot], texture);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTexture(DWORD sampler, IDirect3DBaseTexture9** texture)
{
    Guard guard;
    DWORD slot = 0;
    if (!texture || !ValidateSampler(sampler, slot))
        return D3DERR_INVALIDCALL;
    *texture = m_textures[slot];
    // An empty slot is a success with a null texture here, unlike GetRenderTarget, which answers
    // NOTFOUND.
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(DWORD width, DWORD height, DWORD levels, DWORD usage, DWORD format, DWORD pool,
                                        IDirect3DTexture9** texture, void*)
{
    Guard guard;
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    Gfx::FormatInfo info;
    const bool targetUse = (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0;
    // DescribeFormat has to come before the tests that read info. Targets must be in the default
    // pool, and depth usage and depth formats need each other: one without the other is refused.
    if (format == D3DFMT_UNKNOWN || !DescribeFormat(format, info) || width == 0 || height == 0 ||
        (targetUse && pool != D3DPOOL_DEFAULT) || ((usage & D3DUSAGE_DEPTHSTENCIL) != 0) != info.depth ||
        ((usage & D3DUSAGE_RENDERTARGET) && info.block != 1) || pool > D3DPOOL_SCRATCH)
    {
        Core().Refuse("CreateTexture: %ux%u format %u usage 0x%x pool %u", width, height, format, usage, pool);
        return D3DERR_INVALIDCALL;
    }
    if (Core().CountCreate())
        return D3DERR_OUTOFVIDEOMEMORY;
    // Zero asks for the full chain and a larger number is cut to it: for 64x64, both 0 and 12 give
    // 7 levels.
    const DWORD full = FullMipCount(width, height);
    *texture = new IDirect3DTexture9(this, width, height, levels == 0 || levels > full ? full : levels, usage, format,
                                     pool, info);
    if (targetUse)
        Core().MarkTarget((*texture)->Id());
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateCubeTexture(DWORD edge, DWORD levels, DWORD usage, DWORD format, DWORD pool,
                                            IDirect3DCubeTexture9** texture, void*)
{
    Guard guard;
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    Gfx::FormatInfo info;
    // Cube textures have no depth form, so a depth format and depth usage are each refused by
    // themselves.
    if (format == D3DFMT_UNKNOWN || !DescribeFormat(format, info) || edge == 0 || info.depth ||
        ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || info.block != 1)) ||
        (usage & D3DUSAGE_DEPTHSTENCIL) || pool > D3DPOOL_SCRATCH)
    {
        Core().Refuse("CreateCubeTexture: edge %u format %u usage 0x%x pool %u", edge, format, usage, pool);
        return D3DERR_INVALIDCALL;
    }
    if (Core().CountCreate())
        return D3DERR_OUTOFVIDEOMEMORY;
    const DWORD full = FullMipCount(edge, edge);
    *texture =
        new IDirect3DCubeTexture9(this, edge, levels == 0 || levels > full ? full : levels, usage, format, pool, info);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(DWORD width, DWORD height, DWORD format, DWORD multiSample, DWORD,
                                                    std::int32_t, IDirect3DSurface9** surface, void*)
{
    Guard guard;
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    Gfx::FormatInfo info;
    if (!DescribeFormat(format, info) || !info.depth || width == 0 || height == 0 || multiSample > 16)
    {
        Core().Refuse("CreateDepthStencilSurface: %ux%u format %u", width, height, format);
        return D3DERR_INVALIDCALL;
    }
    if (Core().CountCreate())
        return D3DERR_OUTOFVIDEOMEMORY;
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    // SetDepthStencilSurface accepts a surface by this flag.
    desc.Usage = D3DUSAGE_DEPTHSTENCIL;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.MultiSampleType = multiSample;
    desc.Width = width;
    desc.Height = height;
    *surface = new IDirect3DSurface9(this, desc, info);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(DWORD width, DWORD height, DWORD format, DWORD pool,
                                                      IDirect3DSurface9** surface, void*)
{
    Guard guard;
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    Gfx::FormatInfo info;
    // Plain surfaces may live in any pool but the managed one. One in system memory can serve as
    // the destination of GetRenderTargetData.
    if (format == D3DFMT_UNKNOWN || !DescribeFormat(format, info) || info.depth || width == 0 || height == 0 ||
        pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH)
    {
        Core().Refuse("CreateOffscreenPlainSurface: %ux%u format %u pool %u", width, height, format, pool);
        return D3DERR_INVALIDCALL;
    }
    if (Core().CountCreate())
        return D3DERR_OUTOFVIDEOMEMORY;
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    *surface = new IDirect3DSurface9(this, desc, info);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexBuffer(DWORD length, DWORD usage, DWORD, DWORD pool,
                                             IDirect3DVertexBuffer9** buffer, void*)
{
    Guard guard;
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Dynamic usage and the managed pool exclude each other, here and in CreateIndexBuffer.
    if (length == 0 || pool > D3DPOOL_SCRATCH || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
    {
        Core().Refuse("CreateVertexBuffer: %u bytes usage 0x%x pool %u", length, usage, pool);
        return D3DERR_INVALIDCALL;
    }
    if (Core().CountCreate())
        return D3DERR_OUTOFVIDEOMEMORY;
    *buffer = new IDirect3DVertexBuffer9(this, length, usage, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateIndexBuffer(DWORD length, DWORD usage, DWORD format, DWORD pool,
                                            IDirect3DIndexBuffer9** buffer, void*)
{
    Guard guard;
    if (!buffer)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // The format is held to these two because the draw code treats everything other than INDEX32
    // as two bytes per index.
    if (length == 0 || pool > D3DPOOL_SCRATCH || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
    {
        Core().Refuse("CreateIndexBuffer: %u bytes usage 0x%x format %u pool %u", length, usage, format, pool);
        return D3DERR_INVALIDCALL;
    }
    if (Core().CountCreate())
        return D3DERR_OUTOFVIDEOMEMORY;
    *buffer = new IDirect3DIndexBuffer9(this, length, usage, format, pool);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration)
{
    Guard guard;
    if (!elements || !declaration)
        return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    std::vector<D3DVERTEXELEMENT9> list;
    for (DWORD i = 0;; ++i)
    {
        // Tested before the element is read, so a list without an end marker is read for 64
        // elements and no further.
        if (i == 64)
        {
            Core().Refuse("CreateVertexDeclaration: no end marker within 64 elements");
            return D3DERR_INVALIDCALL;
        }
        // The end marker is recognised first, since its stream number would otherwise fail the
        // range check. It is not stored, so the list holds real elements only.
        if (elements[i].Stream == 0xFF)
            break;
        if (elements[i].Stream >= kStreamCount || elements[i].Type >= D3DDECLTYPE_UNUSED)
        {
            Core().Refuse("CreateVertexDeclaration: element %u stream %u type %u", i, elements[i].Stream,
                          elements[i].Type);
            return D3DERR_INVALIDCALL;
        }
        list.push_back(elements[i]);
    }
    if (Core().CountCreate())
        return E_OUTOFMEMORY;
    *declaration = new IDirect3DVertexDeclaration9(this, std::move(list));
    return D3D_OK;
}

// Shared by both shader kinds; the guard is taken here and not in the two callers. The caller's
// name is passed along so that a refusal names the right call.
template <class Shader>
HRESULT IDirect3DDevice9::CreateShader(const DWORD* tokens, DWORD kind, const char* what, Shader** shader)
{
    Guard guard;
    if (!shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    std::string label;
    // One pass both checks the stream and collects the label; a count of zero means the tokens
    // were not accepted.
    const DWORD count = ParseShaderTokens(tokens, kMaxShaderTokens, kind, &label);
    if (count == 0)
    {
        Core().Refuse("%s: malformed token stream", what);
        return D3DERR_INVALIDCALL;
    }
    if (Core().CountCreate())
        return E_OUTOFMEMORY;
    *shader = new Shader(this, std::move(label), count);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexShader(const DWORD* tokens, IDirect3DVertexShader9** shader)
{
    return CreateShader(tokens, 0xFFFE, "CreateVertexShader", shader);
}

HRESULT IDirect3DDevice9::CreatePixelShader(const DWORD* tokens, IDirect3DPixelShader9** shader)
{
    return CreateShader(tokens, 0xFFFF, "CreatePixelShader", shader);
}

HRESULT IDirect3DDevice9::CreateQuery(DWORD type, IDirect3DQuery9** query)
{
    Guard guard;
    // The type is judged before the pointer, so a call with a null query gets the right answer
    // about support.
    if (type != D3DQUERYTYPE_EVENT)
        return D3DERR_NOTAVAILABLE;
    if (!query) // asks whether the type is supported
        return D3D_OK;
    *query = nullptr;
    if (Core().CountCreate())
        return E_OUTOFMEMORY;
    *query = new IDirect3DQuery9(this);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    Guard guard;
    ++Core().Current().counters.declarationCalls;
    Bind(m_declaration, declaration);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSource(DWORD stream, IDirect3DVertexBuffer9* buffer, DWORD offset, DWORD stride)
{
    Guard guard;
    ++Core().Current().counters.streamCalls;
    // A null buffer empties the stream whatever the offset. An offset equal to the size is still
    // accepted.
    if (stream >= kStreamCount || (buffer && offset > buffer->Size()))
    {
        Core().Refuse("SetStreamSource: stream %u offset %u", stream, offset);
        return D3DERR_INVALIDCALL;
    }
    Bind(m_streams[stream], buffer);
    m_streamOffsets[stream] = offset;
    m_streamStrides[stream] = stride;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetStreamSourceFreq(DWORD stream, DWORD setting)
{
    Guard guard;
    ++Core().Current().counters.streamCalls;
    // The top two bits are left out of the test, so 0x80000000 alone is refused while 0x40000004
    // passes. The setting is stored whole, with those bits.
    if (stream >= kStreamCount || (setting & 0x3FFFFFFF) == 0)
    {
        Core().Refuse("SetStreamSourceFreq: stream %u setting 0x%x", stream, setting);
        return D3DERR_INVALIDCALL;
    }
    m_streamFrequencies[stream] = setting;
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    Guard guard;
    ++Core().Current().counters.streamCalls;
    Bind(m_indices, buffer);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader)
{
    Guard guard;
    ++Core().Current().counters.shaderCalls;
    Bind(m_vertexShader, shader);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader)
{
    Guard guard;
    ++Core().Current().counters.shaderCalls;
    Bind(m_pixelShader, shader);
    return D3D_OK;
}

// Common path of the six constant setters. Exactly one of floats and ints is given, and limit is
// the number of registers in that file.
HRESULT IDirect3DDevice9::SetConstants(std::vector<float>* floats, std::vector<std::int32_t>* ints, DWORD limit,
                                       DWORD start, const void* data, DWORD count, const char* what)
{
    Guard guard;
    Gfx::Counters& counters = Core().Current().counters;
    ++counters.constantCalls;
    counters.constantRegisters += count;
    // Comparing count with limit - start avoids a sum that could wrap, and the test before it
    // keeps the subtraction from going below zero. With a limit of 256, 10 registers from 250 fail
    // because only 6 are left.
    if (!data || start > limit || count > limit - start)
    {
        Core().Refuse("%s: registers %u..%u beyond %u", what, start, start + count, limit);
        return D3DERR_INVALIDCALL;
    }
    if (floats)
        std::memcpy(floats->data() + std::size_t(start) * 4, data, std::size_t(count) * 16);
    else
    {
        const std::size_t width = ints->size() / limit; // 4 for integer vectors, 1 for booleans
        std::memcpy(ints->data() + start * width, data, count * width * 4);
    }
    return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(DWORD start, const float* data, DWORD count)
{
    return SetConstants(&m_vsFloat, nullptr, kVertexFloatConstants, start, data, count, "SetVertexShaderConstantF");
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantI(DWORD start, const std::int32_t* data, DWORD count)
{
    return SetConstants(nullptr, &m_vsInt, kIntConstants, start, data, count, "SetVertexShaderConstantI");
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantB(DWORD start, const std::int32_t* data, DWORD count)
{
    return SetConstants(nullptr, &m_vsBool, kBoolConstants, start, data, count, "SetVertexShaderConstantB");
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(DWORD start, const float* data, DWORD count)
{
    return SetConstants(&m_psFloat, nullptr, kPixelFloatConstants, start, data, count, "SetPixelShaderConstantF");
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantI(DWORD start, const std::int32_t* data, DWORD count)
{
    return SetConstants(nullptr, &m_psInt, kIntConstants, start, data, count, "SetPixelShaderConstantI");
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantB(DWORD start, const std::int32_t* data, DWORD count)
{
    return SetConstants(nullptr, &m_psBool, kBoolConstants, start, data, count, "SetPixelShaderConstantB");
}

// A draw needs an open scene and a declaration; shaders and streams may be missing. RecordDraw
// uses m_declaration without a test, so this has to pass first.
bool IDirect3DDevice9::CheckDraw(const char* what) const
{
    if (!m_inScene)
    {
        Core().Refuse("%s: outside BeginScene/EndScene", what);
        return false;
    }
    if (!m_declaration)
    {
        Core().Refuse("%s: no vertex declaration", what);
        return false;
    }
    return true;
}

// Copies the whole state into the frame's record, by id and value, so later state changes do not
// alter it. For indexed draws start is the first index, otherwise the first vertex.
void IDirect3DDevice9::RecordDraw(bool indexed, DWORD type, DWORD count, DWORD start, DWORD baseVertex,
                                  DWORD vertexCount)
{
    Gfx::Core& core = Core();
    ++core.Current().counters.draws;
    // Draws are counted in every frame, but the costly copy is made only while recording.
    if (!core.Recording())
        return;
    Gfx::DrawRecord& draw = core.Current().draws.emplace_back();
    draw.indexed = indexed;
    draw.primitiveType = type;
    draw.primitiveCount = count;
    draw.start = start;
    draw.baseVertex = baseVertex;
    draw.vertexCount = vertexCount;
    for (DWORD i = 0; i < kMaxRenderTargets; ++i)
        draw.targets[i] = m_targets[i] ? m_targets[i]->LogId() : 0;
    draw.depth = m_depth ? m_depth->LogId() : 0;
    draw.viewport[0] = std::int32_t(m_viewport.X);
    draw.viewport[1] = std::int32_t(m_viewport.Y);
    draw.viewport[2] = std::int32_t(m_viewport.Width);
    draw.viewport[3] = std::int32_t(m_viewport.Height);
    draw.depthRange[0] = m_viewport.MinZ;
    draw.depthRange[1] = m_viewport.MaxZ;
    draw.declaration = m_declaration->Id();
    draw.indices = m_indices ? m_indices->Id() : 0;
    draw.dynamicIndices = indexed && m_indices && (m_indices->Usage() & D3DUSAGE_DYNAMIC) != 0;
    for (DWORD i = 0; i < kStreamCount; ++i)
        draw.streams[i] = Gfx::StreamRecord{m_streams[i] ? m_streams[i]->Id() : 0, m_streamOffsets[i],
                                            m_streamStrides[i], m_streamFrequencies[i]};
    if (m_vertexShader)
        draw.vertexLabel = m_vertexShader->Label();
    if (m_pixelShader)
        draw.pixelLabel = m_pixelShader->Label();
    if (m_streams[0] && core.ReportsDrawLines())
    {
        // Vertices read by the draw, with end exclusive. An indexed draw takes the range from the
        // indices it really uses; if that cannot be found, both become 0 and the range is empty.
        std::uint32_t low = start, end = start + vertexCount;
        const DWORD indexSize = m_indices && m_indices->Format() == D3DFMT_INDEX32 ? 4 : 2;
        if (indexed && (!m_indices || !Gfx::Core::IndexSpan(m_indices->Bytes(), m_indices->Size(), indexSize, start,
                                                            ElementsOfPrimitives(type, count), low, end)))
            low = end = 0;
        const std::uint64_t base = indexed ? baseVertex : 0;
        draw.vertexDigest = Gfx::Core::VertexDigest(m_streams[0]->Bytes(), m_streams[0]->Size(), m_streamOffsets[0],
                                                    m_streamStrides[0], base + low, base + end);
    }
    if (core.ReportsDrawLines())
        for (const Gfx::Core::ReportedConstant& constant : core.ReportedConstants())
        {
            // Each reported constant names its stage, which decides the file it is read from. The
            // size is divided by 4 because the file is counted in registers.
            const std::vector<float>& file = constant.pixel ? m_psFloat : m_vsFloat;
            Gfx::Core::AppendConstant(draw.constants, file.data(), file.size() / 4, constant.reg);
        }
    for (DWORD i = 0; i < Gfx::kLogSamplerSlots; ++i)
    {
        draw.textures[i] = m_textures[i] ? m_textures[i]->Id() : 0;
        // Read before NoteDrawWrites at the end, so a texture that is also a target of this draw
        // shows who wrote it earlier and not the draw itself.
        draw.textureWriters[i] = Core().LastWriter(draw.textures[i]);
    }
    std::copy(std::begin(m_renderStates), std::end(m_renderStates), draw.renderStates);
    if (core.RecordsVertexConstants())
        draw.vertexConstants = m_vsFloat;
    draw.colourWriteMask = m_renderStates[D3DRS_COLORWRITEENABLE];
    // Id 0 is passed when neither depth nor stencil can change, so a draw that only tests depth is
    // not noted as writing the surface.
    const bool writesDepth = m_renderStates[D3DRS_ZWRITEENABLE] != 0 || m_renderStates[D3DRS_STENCILENABLE] != 0;
    core.NoteDrawWrites(draw.targets, kMaxRenderTargets, writesDepth ? draw.depth : 0);
}

HRESULT IDirect3DDevice9::DrawPrimitive(DWORD type, DWORD startVertex, DWORD primitiveCount)
{
    Guard guard;
    if (!CheckDraw("DrawPrimitive"))
        return D3DERR_INVALIDCALL;
    const DWORD vertices = ElementsOfPrimitives(type, primitiveCount);
    if (vertices == 0)
    {
        Core().Refuse("DrawPrimitive: primitive type %u count %u", type, primitiveCount);
        return D3DERR_INVALIDCALL;
    }
    // The base vertex is 0 because startVertex already holds the whole offset.
    RecordDraw(false, type, primitiveCount, startVertex, 0, vertices);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitive(DWORD type, std::int32_t baseVertex, DWORD, DWORD vertexCount,
                                               DWORD startIndex, DWORD primitiveCount)
{
    Guard guard;
    if (!CheckDraw("DrawIndexedPrimitive"))
        return D3DERR_INVALIDCALL;
    const DWORD indices = ElementsOfPrimitives(type, primitiveCount);
    if (!m_indices || indices == 0)
    {
        Core().Refuse("DrawIndexedPrimitive: %s, primitive type %u count %u", m_indices ? "indices" : "no indices",
                      type, primitiveCount);
        return D3DERR_INVALIDCALL;
    }
    const DWORD indexSize = m_indices->Format() == D3DFMT_INDEX32 ? 4 : 2;
    // Worked out in 64 bits so that a large start index cannot wrap and pass the check. Ten listed
    // triangles from index 30 with 2-byte indices end at (30 + 30) * 2 = 120 bytes.
    const std::uint64_t end = (std::uint64_t(startIndex) + indices) * indexSize;
    if (end > m_indices->Size())
    {
        Core().Refuse("DrawIndexedPrimitive: indices %u..%u beyond index buffer %u", startIndex, startIndex + indices,
                      m_indices->Id());
        return D3DERR_INVALIDCALL;
    }
    RecordDraw(true, type, primitiveCount, startIndex, DWORD(baseVertex), vertexCount);
    return D3D_OK;
}
} // namespace D3D9
