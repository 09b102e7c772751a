/*
 * Builds and tears down the record that holds the Direct3D 11 device, its context, the swap chain
 * and the objects made with them. Create goes through numbered steps whose order matters: display
 * modes are listed first, the full-screen settings are built from the best one, the windowed
 * settings are copied from those, and one of the two makes the device. Most failures leave a null
 * member instead of stopping, so the later steps and methods test what they use. Destroy undoes it
 * in one place, and the remaining methods set debug markers and pace the CPU against the GPU.
 */
#include "render/device_d3d11/Dx11Device.h"

#include "app/LWApp.h"
#include "core/Memory.h"
#include "platform/PlatformThread.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D11Objects.h"
#include "render/device_d3d11/Dx11StateCache.h"

#include <new>

namespace
{
template <typename Object>
void ReleaseDx11(Object*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

// Subtracts the smaller from the larger, since an unsigned difference would wrap to a huge value.
u32 AbsDifference(u32 a, u32 b)
{
    return a > b ? a - b : b - a;
}
} // namespace

void Dx11Device::InitSettings(SwapChainSettings& settings)
{
    // Starts from a fresh value so that fields not set below hold their defaults, whatever the
    // caller passed in.
    settings = SwapChainSettings{};
    D3D11::DXGI_SWAP_CHAIN_DESC& desc = settings.desc;
    desc.BufferDesc.RefreshRate = {60, 1};
    desc.BufferDesc.Format = D3D11::DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = D3D11::DXGI_USAGE_SHADER_INPUT | D3D11::DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 2;
    desc.Windowed = 1;
    desc.SwapEffect = D3D11::DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = D3D11::DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
}

// The smallest sum of differences wins. For 1920x1080 at 60, a 1920x1080 mode at 144 scores 84 and
// a 1680x1050 mode at 60 scores 240 + 30 = 270, so the first is taken. Equal sums keep the earlier
// mode. An empty list also gives 0, so the caller must test for that first.
u32 Dx11Device::FindBestDisplayMode(const Array<DisplayMode>& modes, u32 width, u32 height, u32 refresh)
{
    u32 best = 0;
    u64 bestSum = ~u64(0);
    for (u32 i = 0; i < modes.Count(); ++i)
    {
        const DisplayMode& mode = modes[i];
        const u64 sum = u64(AbsDifference(mode.width, width)) + AbsDifference(mode.height, height) +
                        AbsDifference(mode.refreshRate, refresh);
        if (sum < bestSum)
        {
            bestSum = sum;
            best = i;
        }
    }
    return best;
}

void Dx11Device::ListDisplayModes()
{
    D3D11::IDXGIAdapter1* adapter = nullptr;
    if (D3D11::Failed(factory->EnumAdapters1(0, &adapter)))
        return;
    D3D11::IDXGIOutput* output = nullptr;
    for (u32 index = 0; adapter->EnumOutputs(index, &output) != D3D11::DXGI_ERROR_NOT_FOUND; ++index)
    {
        if (!output)
            continue;
        constexpr u32 kListFlags = D3D11::DXGI_ENUM_MODES_INTERLACED | D3D11::DXGI_ENUM_MODES_SCALING;
        u32 count = 0;
        // The list is asked for twice: with no array to get the count, then with one of that size
        // to be filled.
        if (!D3D11::Failed(output->GetDisplayModeList(D3D11::DXGI_FORMAT_R8G8B8A8_UNORM, kListFlags, &count, nullptr)) &&
            count > 0)
        {
            Array<D3D11::DXGI_MODE_DESC> found(MemoryTag::Graphics);
            found.Resize(count);
            if (D3D11::Failed(
                    output->GetDisplayModeList(D3D11::DXGI_FORMAT_R8G8B8A8_UNORM, kListFlags, &count, found.Data())))
                count = 0;
            // Only the first output's modes are offered; the others' are read and passed over.
            for (u32 i = 0; i < count && index == 0; ++i)
            {
                const D3D11::DXGI_MODE_DESC& desc = found[i];
                // A zero denominator would divide by zero in the next statement.
                if (desc.Width < 640 || desc.Height < 480 || desc.RefreshRate.Denominator == 0)
                    continue;
                // The refresh rate is rounded down to whole hertz: 60000/1001 becomes 59.
                const DisplayMode mode{desc.Width, desc.Height, desc.RefreshRate.Numerator / desc.RefreshRate.Denominator,
                                       index};
                // Modes that differ only in scaling, scanline order or a fraction of a hertz
                // become the same entry here; the first one found is kept.
                bool known = false;
                for (const DisplayMode& listed : displayModes)
                    known = known || listed == mode;
                if (known)
                    continue;
                // Both arrays grow together, so an index into displayModes finds its full
                // description in modeDescs.
                displayModes.Add(mode);
                modeDescs.Add(desc);
            }
        }
        // Also sets the pointer to null, so the test at the top of the loop never sees the
        // previous output.
        ReleaseDx11(output);
    }
    ReleaseDx11(adapter);
}

// Null comes back only when the record itself cannot be allocated. In other cases the caller gets
// a record whose device may be null, and must look. The flags are changed too: full screen is
// cleared when there are no display modes.
Dx11Device* Dx11Device::Create(s32 width, s32 height, u32& flags, WindowRecord* windowRecord)
{
    void* block = Memory::Alloc(sizeof(Dx11Device), MemoryTag::Graphics);
    if (!block)
    {
        if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
        return nullptr;
    }
    Dx11Device* record = new (block) Dx11Device();
    record->shaderPacks.SetInputLayouts(&record->inputLayouts);
    // 1
    InitSettings(record->fullScreen);
    InitSettings(record->windowed);
    record->window =
        windowRecord && windowRecord->window ? windowRecord->window : Platform::GetForegroundWindow();
    record->fullScreen.desc.OutputWindow = record->window;
    record->windowed.desc.OutputWindow = record->window;
    record->fullScreen.desc.Windowed = 0;
    record->windowed.desc.Windowed = 1;
    // 2
    (void)D3D11::CreateDXGIFactory1(&record->factory);
    // 3
    if (!(flags & kFlagNoDevice) && record->factory)
        record->ListDisplayModes();
    // 4
    SwapChainSettings& full = record->fullScreen;
    if (record->displayModes.IsEmpty())
    {
        // Also reached when no device is wanted, as the modes are not listed then. Clearing the
        // flag makes the later steps pick the windowed settings and leave the cursor free.
        flags &= ~kFlagFullScreen;
        record->currentMode = 0;
        full.adapter = full.output = 0;
        full.desc.BufferDesc.Width = full.desc.BufferDesc.Height = 0;
    }
    else
    {
        // Without a window record the wanted rate is 0, which favours the lowest refresh rate
        // among modes of equal size.
        const u32 refresh = windowRecord ? windowRecord->refreshRate : 0;
        record->currentMode = FindBestDisplayMode(record->displayModes, u32(width), u32(height), refresh);
        const DisplayMode& mode = record->displayModes[record->currentMode];
        full.adapter = 0;
        full.output = mode.output;
        full.desc.BufferDesc.Width = mode.width;
        full.desc.BufferDesc.Height = mode.height;
    }
    // 5
    full.desc.BufferDesc.RefreshRate = {0, 0};
    // Read before the window is shown or the swap chain is made; it is stored in the windowed
    // settings further down.
    const Platform::Rect rect = Platform::GetWindowRect(record->window);
    // 6
    for (SwapChainSettings* settings : {&record->fullScreen, &record->windowed})
    {
        if (flags & kFlagVSync)
            settings->syncInterval = 1;
        if (flags & kFlagReference)
        {
            settings->creationFlags |= D3D11::D3D11_CREATE_DEVICE_SINGLETHREADED;
            settings->driverType = D3D11::D3D_DRIVER_TYPE_REFERENCE;
        }
    }
    // 7
    if (!(flags & kFlagNoDevice))
        (void)Platform::ShowWindow(record->window, Platform::SW_SHOW);
    // 8
    record->windowed = record->fullScreen;
    // The copy above replaced everything set in the windowed record so far, including its own size
    // and refresh rate. Sync interval, driver type and creation flags therefore come from the
    // full-screen settings, and only what follows differs.
    record->windowed.desc.BufferDesc.Width = u32(width);
    record->windowed.desc.BufferDesc.Height = u32(height);
    record->windowed.windowRect[0] = rect.left;
    record->windowed.windowRect[1] = rect.top;
    record->windowed.windowRect[2] = rect.right;
    record->windowed.windowRect[3] = rect.bottom;
    // Has to follow the copy, which brought over the 0 of the full-screen settings.
    record->windowed.desc.Windowed = 1;
    // 9
    if (!(flags & kFlagNoDevice) && !record->device && record->factory)
    {
        SwapChainSettings& active = (flags & kFlagFullScreen) ? record->fullScreen : record->windowed;
        D3D11::IDXGIAdapter1* adapter = nullptr;
        // Adapter 0 leaves the pointer null, which makes Direct3D use the default adapter.
        if (active.adapter > 0)
            (void)record->factory->EnumAdapters1(active.adapter, &adapter);
        // Tried in this order; the level the device was made with ends up in featureLevel.
        static const u32 kLevels[] = {D3D11::D3D_FEATURE_LEVEL_11_0, D3D11::D3D_FEATURE_LEVEL_10_1,
                                      D3D11::D3D_FEATURE_LEVEL_10_0};
        const u32 driverType = (flags & kFlagReference) ? u32(D3D11::D3D_DRIVER_TYPE_REFERENCE) : u32(active.driverType);
        (void)D3D11::D3D11CreateDeviceAndSwapChain(adapter, driverType, nullptr, active.creationFlags, kLevels, 3,
                                                   D3D11::D3D11_SDK_VERSION, &active.desc, &record->swapChain,
                                                   &record->device, &record->featureLevel, &record->context);
        ReleaseDx11(adapter);
    }
    // 10
    if (void* counter = Memory::Alloc(sizeof(u32), MemoryTag::Graphics))
        record->counter = new (counter) u32(0);
    else if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
        callback();
    // Without a swap chain there is no parent to take the factory back from: the one made above
    // is kept, so that the adapter can still be read.
    if (record->swapChain)
    {
        // Released first because GetParent overwrites the pointer with a new reference. The window
        // association below has to be made on the factory that owns the swap chain, which need not
        // be the one created earlier.
        ReleaseDx11(record->factory);
        (void)record->swapChain->GetParent(&record->factory);
    }
    if (record->factory)
        (void)record->factory->MakeWindowAssociation(
            record->window, D3D11::DXGI_MWA_NO_WINDOW_CHANGES | D3D11::DXGI_MWA_NO_ALT_ENTER);
    // 11
    if (flags & kFlagFullScreen)
    {
        // The size is that of the chosen mode and never 0 by 0, because the flag was cleared if no
        // mode was found.
        const Platform::Rect clip{0, 0, s32(full.desc.BufferDesc.Width), s32(full.desc.BufferDesc.Height)};
        Platform::ClipCursorToRect(&clip);
    }
    // 12: the shader-pack registry joins the record with the shader packs.
    if (!record->device)
        return record;
    // 13
    D3D11::D3D11_QUERY_DESC query;
    (void)record->device->CreateQuery(&query, &record->eventQuery);
    // One description serves both constant buffers, one for each shader stage; they are dynamic so
    // that the CPU can rewrite them.
    D3D11::D3D11_BUFFER_DESC constants;
    constants.ByteWidth = kConstantBufferBytes;
    constants.Usage = D3D11::D3D11_USAGE_DYNAMIC;
    constants.BindFlags = D3D11::D3D11_BIND_CONSTANT_BUFFER;
    constants.CPUAccessFlags = D3D11::D3D11_CPU_ACCESS_WRITE;
    (void)record->device->CreateBuffer(&constants, nullptr, &record->vertexConstants);
    (void)record->device->CreateBuffer(&constants, nullptr, &record->pixelConstants);
    record->bufferSet = 0;
    return record;
}

// Objects made from the device go first, then context, device, swap chain and factory. Null
// members are skipped, so a record whose device was never made can be passed as well.
void Dx11Device::Destroy(Dx11Device* record)
{
    if (!record)
        return;
    ReleaseDx11(record->eventQuery);
    ReleaseDx11(record->annotation);
    Dx11StateCaches::ReleaseShared();
    record->inputLayouts.Release();
    ReleaseDx11(record->vertexConstants);
    ReleaseDx11(record->pixelConstants);
    record->shaderPacks.Unload();
    for (D3D11::IUnknownObject*& object : record->extraObjects)
        ReleaseDx11(object);
    // The counter is a plain number in its own allocation, so freeing the memory is enough.
    if (record->counter)
        Memory::Free(record->counter);
    record->counter = nullptr;
    ReleaseDx11(record->context);
    ReleaseDx11(record->device);
    ReleaseDx11(record->swapChain);
    ReleaseDx11(record->factory);
    // Create built the record with placement new in a block from Memory::Alloc, so the destructor
    // is called by hand before the block is freed.
    record->~Dx11Device();
    Memory::Free(record);
}

void Dx11Device::SetMarker(const char16_t* text)
{
    // The annotation interface is fetched on first use and kept until Destroy. If the query fails
    // the pointer stays null, the marker is dropped and the next call tries again.
    if (!annotation && context)
        (void)context->QueryInterface(D3D11::IID_ID3DUserDefinedAnnotation, reinterpret_cast<void**>(&annotation));
    if (annotation)
        annotation->SetMarker(text);
}

// Waits for the point marked by the previous call, not for the work just submitted, and then marks
// a new one. The first call only marks; the second waits until the GPU has passed that mark. The
// CPU thus stays at most one interval ahead.
void Dx11Device::WaitForGpu()
{
    if (!context || !eventQuery)
        return;
    // S_FALSE means the GPU has not got there yet; any other result, errors included, ends the
    // wait. The flags of 0 let GetData submit queued commands, without which the mark might never
    // reach the GPU.
    while (eventQueryEnded && context->GetData(eventQuery, nullptr, 0, 0) == D3D11::S_FALSE)
        Platform::YieldProcessor();
    // An event query has no Begin; End alone places the mark in the command stream.
    context->End(eventQuery);
    eventQueryEnded = true;
}
