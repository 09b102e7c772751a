/*
 * Brings up Direct3D 9 for one window and tears it down again. The constructor works in a fixed
 * order: default settings, interfaces borrowed from the window record or created, the display mode
 * list, the full-screen and windowed settings, the hardware check, the device, and last the
 * helpers that need a device. What it decides is stored in the two settings sets, because later
 * resets read them again. An event query acts as the GPU fence and is released and remade around a
 * reset. Whether the interfaces were borrowed or created decides what the destructor releases.
 */
#include "render/device_d3d9/GraphicsDevice.h"

#include "app/LWApp.h"
#include "platform/PlatformMessageBox.h"
#include "platform/PlatformThread.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D9Device.h"
#include "core/Memory.h"
#include "core/BlockPool.h"
#include "render/device_d3d9/EffectLibrary.h"

#include <new>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace D3D9;

// The present parameters are replaced as a whole before three of their fields are set, so a field
// not named here, such as the back buffer size, goes back to its type's default and keeps nothing
// from earlier use.
void DeviceCreationSettings::SetDefaults()
{
    adapter = 0;
    deviceType = D3DDEVTYPE_HAL;
    adapterFormat = D3DFMT_X8R8G8B8;
    behaviourFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    presentParameters = D3DPRESENT_PARAMETERS{};
    presentParameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    presentParameters.BackBufferCount = 2;
    presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    windowRect = RECT{0, 0, 0, 0};
}

// std::exit unwinds no stack and destroys no half-built object, so whatever the constructor has
// acquired by then is given back here only if the caller released it first.
void GraphicsDevice::Fail(const char* caption, const char* text)
{
    Platform::ShowMessageBox(text, caption, 0);
    std::exit(-1);
}

GraphicsDevice::GraphicsDevice(s32 width, s32 height, u32& flags, WindowRecord* window)
{
    // 1-2
    m_fullScreen.SetDefaults();
    m_windowed.SetDefaults();
    // A device already in the window record is borrowed. GetDirect3D adds a reference to the
    // interface object but none to the device, which is why the destructor later releases just the
    // interface. With m_ownsInterfaces false, the hardware check and CreateDevice below are
    // skipped.
    if (window && window->device)
    {
        m_device = window->device;
        m_device->GetDirect3D(&m_d3d);
        m_ownsInterfaces = false;
    }
    // 3
    m_window = window && window->window ? window->window : Platform::GetForegroundWindow();
    m_fullScreen.presentParameters.hDeviceWindow = m_window;
    m_windowed.presentParameters.hDeviceWindow = m_window;
    // 4
    if (!m_d3d)
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_d3d)
        Fail("Graphics Device Error", "The graphics interface could not be created.\nThe game must now exit.\n");
    // 5
    const u32 modeCount = m_d3d->GetAdapterModeCount(m_fullScreen.adapter, D3DFMT_X8R8G8B8);
    for (u32 i = 0; i < modeCount; ++i)
    {
        D3DDISPLAYMODE found;
        // A mode that cannot be read, or is smaller than 640 by 480 in either direction, is left
        // out: 800 by 450 fails on its height.
        if (Failed(m_d3d->EnumAdapterModes(m_fullScreen.adapter, D3DFMT_X8R8G8B8, i, &found)) || found.Width < 640 ||
            found.Height < 480)
            continue;
        const DisplayMode mode{found.Width, found.Height, found.RefreshRate, 0};
        // A mode equal to one already listed is dropped, so an index into the list names one
        // distinct size and rate.
        if (FindDisplayMode(m_displayModes, mode) < 0)
            m_displayModes.Add(mode);
    }
    // 6
    D3DPRESENT_PARAMETERS& full = m_fullScreen.presentParameters;
    // Zero when there is no window record. The nearest-mode search then favours low rates: between
    // 1920x1080 at 60 and at 144 Hz the distances are 60 and 144, and 60 Hz wins.
    const u32 wantedRefresh = window ? window->refreshRate : 0;
    if (m_displayModes.Count() > 0)
    {
        m_currentDisplayMode = FindNearestDisplayMode(m_displayModes, u32(width), u32(height), wantedRefresh);
        const DisplayMode& mode = m_displayModes[u32(m_currentDisplayMode)];
        full.BackBufferWidth = mode.width;
        full.BackBufferHeight = mode.height;
        full.FullScreen_RefreshRateInHz = mode.refreshRate;
    }
    else
    {
        m_currentDisplayMode = 0;
        full.BackBufferWidth = full.BackBufferHeight = full.FullScreen_RefreshRateInHz = 0;
        // Without a usable mode full screen is impossible. flags is the caller's own variable, so
        // clearing the bit here also turns the caller to windowed mode.
        flags &= ~kFlagFullScreen;
    }
    // 7
    m_windowed.presentParameters.FullScreen_RefreshRateInHz = 0;
    // Read before the window is shown and held in a local, since step 11 overwrites m_windowed as
    // a whole. It becomes the place the window returns to after full screen.
    const Platform::Rect rect = Platform::GetWindowRect(m_window);
    const RECT windowRect{rect.left, rect.top, rect.right, rect.bottom};
    full.Windowed = 0;
    full.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    // 8
    if (flags & kFlagReference)
        m_fullScreen.deviceType = m_windowed.deviceType = D3DDEVTYPE_REF;
    else
    {
        m_fullScreen.behaviourFlags |= D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED;
        m_windowed.behaviourFlags |= D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED;
    }
    // 9
    if (m_ownsInterfaces)
    {
        // Checked before CreateDevice, when the interface object is the one thing to give back.
        if (!MeetsMinimumSpec(m_d3d, m_fullScreen))
        {
            m_d3d->Release();
            m_d3d = nullptr;
            Fail("Video Card Below Minimum Spec",
                 "The Ironsong engine needs a GPU that supports shader model 3.0.\nThe game must now exit.\n");
        }
        const u32 adapters = m_d3d->GetAdapterCount();
        for (u32 i = 0; i < adapters; ++i)
        {
            D3DADAPTER_IDENTIFIER9 identifier;
            // The first adapter with exactly this description replaces adapter 0 and switches to
            // the reference device type; an adapter whose identifier cannot be read is passed
            // over.
            if (!Failed(m_d3d->GetAdapterIdentifier(i, 0, &identifier)) &&
                std::strcmp(identifier.Description, "NVIDIA NVPerfHUD") == 0)
            {
                m_fullScreen.adapter = i;
                m_fullScreen.deviceType = D3DDEVTYPE_REF;
                break;
            }
        }
        if (m_fullScreen.deviceType != D3DDEVTYPE_HAL)
            for (DeviceCreationSettings* set : {&m_fullScreen, &m_windowed})
                set->behaviourFlags = (set->behaviourFlags & ~D3DCREATE_HARDWARE_VERTEXPROCESSING) |
                                      D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    }
    // 10
    if (!(flags & kFlagNoDisplay))
        Platform::ShowWindow(m_window, Platform::SW_SHOW);
    // 11
    m_windowed = m_fullScreen;
    // The copy above brings over the adapter, device type and behaviour flags settled so far, so
    // both sets suit the same device. From here on just the differences are written: the requested
    // size instead of a listed mode, no vertical sync wait and no fixed refresh rate.
    m_windowed.presentParameters.BackBufferWidth = u32(width);
    m_windowed.presentParameters.BackBufferHeight = u32(height);
    m_windowed.windowRect = windowRect;
    m_windowed.presentParameters.Windowed = 1;
    m_windowed.presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    m_windowed.presentParameters.FullScreen_RefreshRateInHz = 0;
    // 12
    DeviceCreationSettings& active = (flags & kFlagFullScreen) ? m_fullScreen : m_windowed;
    if (m_ownsInterfaces)
    {
        // The stored set is passed, not a copy, so values Direct3D fills in, such as a back buffer
        // size left at 0, are there for later resets.
        const HRESULT hr = m_d3d->CreateDevice(active.adapter, active.deviceType, m_window, active.behaviourFlags,
                                               &active.presentParameters, &m_device);
        if (Failed(hr) || !m_device)
        {
            char text[160];
            std::snprintf(text, sizeof(text), "The graphics device could not be created (0x%08X).\nThe game must now exit.\n",
                          u32(hr));
            Fail("Graphics Device Error", text);
        }
    }
    // 13
    D3DCAPS9 caps;
    // The full-screen set serves in windowed mode too, because both sets share adapter and device
    // type since step 11.
    if (Failed(m_d3d->GetDeviceCaps(m_fullScreen.adapter, m_fullScreen.deviceType, &caps)))
        Fail("Graphics Device Error", "The graphics device's capabilities could not be read.\nThe game must now exit.\n");
    m_r16fTargets = !Failed(m_d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, m_fullScreen.adapterFormat,
                                                     D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R16F));
    // 14
    if (flags & kFlagFullScreen)
    {
        const Platform::Rect clip{0, 0, s32(full.BackBufferWidth), s32(full.BackBufferHeight)};
        Platform::ClipCursorToRect(&clip);
    }
    // 15: the Flash renderer reads the device and the parameters of the set in use.
    if (window)
    {
        // Both pointers are borrowed by the record, and the second points inside this object.
        // GraphicsManager clears them before it deletes the device.
        window->device = m_device;
        window->presentParameters = &active.presentParameters;
    }
    // 16
    if (void* block = Memory::Alloc(sizeof(EffectLibrary), MemoryTag::TitleMisc))
        m_effectLibrary = new (block) EffectLibrary();
    CreateQuery();
    // 17: conversion buffers for the vertex-buffer code; one block now, more from the heap
    // (kept for reuse) while they are in use.
    if (void* block = Memory::AllocAligned(sizeof(BlockPool), alignof(BlockPool), MemoryTag::Graphics))
    {
        m_scratchPool = new (block) BlockPool();
        m_scratchPool->Init(1, kScratchBlockSize, 16, true, true, MemoryTag::Blendshapes);
    }
    if (!m_query)
        Fail("Graphics Device Error", "The graphics device's event query could not be created.\nThe game must now exit.\n");
}

// The query and the effect library go before the device reference is dropped, so nothing made from
// the device is released after it.
GraphicsDevice::~GraphicsDevice()
{
    if (m_scratchPool)
    {
        m_scratchPool->~BlockPool();
        Memory::Free(m_scratchPool);
        m_scratchPool = nullptr;
    }
    ReleaseQuery();
    if (m_effectLibrary)
    {
        m_effectLibrary->~EffectLibrary();
        Memory::Free(m_effectLibrary);
        m_effectLibrary = nullptr;
    }
    if (m_ownsInterfaces)
    {
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
    }
    else if (m_d3d)
        m_d3d->Release(); // the reference GetDirect3D added
    m_device = nullptr;
    m_d3d = nullptr;
    m_displayModes.Free();
}

// Requires shader model 3.0, separate write masks for render targets, two-sided stencil, blending
// on the back buffer format and cube maps that can be rendered to. Caps that cannot be read count
// as not meeting it.
bool GraphicsDevice::MeetsMinimumSpec(IDirect3D9* d3d, const DeviceCreationSettings& settings)
{
    D3DCAPS9 caps;
    if (Failed(d3d->GetDeviceCaps(settings.adapter, settings.deviceType, &caps)))
        return false;
    if (caps.VertexShaderVersion < D3DVS_VERSION(3, 0) || caps.PixelShaderVersion < D3DPS_VERSION(3, 0) ||
        !(caps.PrimitiveMiscCaps & D3DPMISCCAPS_INDEPENDENTWRITEMASKS) || !(caps.StencilCaps & D3DSTENCILCAPS_TWOSIDED))
        return false;
    return !Failed(d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, settings.adapterFormat,
                                          D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE,
                                          settings.presentParameters.BackBufferFormat)) &&
           !Failed(d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, settings.adapterFormat,
                                          D3DUSAGE_RENDERTARGET, D3DRTYPE_CUBETEXTURE, D3DFMT_A8R8G8B8));
}

// One hertz weighs as much as one pixel. For 1280x720 at 60 Hz, a 1280x800 mode at 60 Hz lies at
// 80 and a 1360x768 mode at 60 Hz at 80 + 48 = 128, so the first is chosen. The 64-bit sum of
// three 32-bit distances cannot overflow. An empty list gives -1, so check the count before
// indexing with the result.
s32 GraphicsDevice::FindNearestDisplayMode(const Array<DisplayMode>& modes, u32 width, u32 height, u32 refresh)
{
    const auto distance = [](u32 a, u32 b) { return a > b ? u64(a - b) : u64(b - a); };
    s32 best = -1;
    u64 bestDistance = ~u64(0);
    for (u32 i = 0; i < modes.Count(); ++i)
    {
        const u64 d = distance(modes[i].width, width) + distance(modes[i].height, height) +
                      distance(modes[i].refreshRate, refresh);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = s32(i);
        }
    }
    return best;
}

s32 GraphicsDevice::FindDisplayMode(const Array<DisplayMode>& modes, const DisplayMode& mode)
{
    for (u32 i = 0; i < modes.Count(); ++i)
        if (modes[i] == mode)
            return s32(i);
    return -1;
}

// Waits for the marker issued by the previous call, then issues a new one behind the commands sent
// since. The CPU can therefore run ahead by the work between two calls, but no further.
void GraphicsDevice::WaitForGpu()
{
    if (!m_query)
        return;
    // The flush flag sends queued commands to the GPU, without which the marker might never be
    // reached. S_FALSE alone means pending; an error such as a lost device ends the loop instead
    // of hanging it.
    while (m_query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
        Platform::SleepMs(0);
    m_query->Issue(D3DISSUE_END);
    m_queryIndex = 0;
}

void GraphicsDevice::ReleaseQuery()
{
    if (m_query)
        m_query->Release();
    m_query = nullptr;
}

// Does nothing while a query exists, so calling it twice leaks none. A failure leaves null: the
// constructor treats that as fatal, but after a reset WaitForGpu merely stops waiting.
void GraphicsDevice::CreateQuery()
{
    if (!m_device || m_query)
        return;
    if (Failed(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &m_query)))
        m_query = nullptr;
    m_queryIndex = 0;
}
