#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Types.h"
#include "platform/gfx/D3D9Types.h"

namespace D3D9
{
class IDirect3D9;
class IDirect3DDevice9;
class IDirect3DQuery9;
} // namespace D3D9
class BlockPool;
class EffectLibrary;
struct ShaderId;
struct WindowRecord;

// One of the two sets of creation settings between which the device is reset.
struct DeviceCreationSettings
{
    u32 adapter = 0;
    u32 deviceType = D3D9::D3DDEVTYPE_HAL;
    u32 adapterFormat = D3D9::D3DFMT_X8R8G8B8;
    u32 behaviourFlags = D3D9::D3DCREATE_HARDWARE_VERTEXPROCESSING;
    D3D9::D3DPRESENT_PARAMETERS presentParameters;
    D3D9::RECT windowRect;

    void SetDefaults();
};

struct DisplayMode
{
    u32 width = 0;
    u32 height = 0;
    u32 refreshRate = 0;
    u32 reserved = 0;

    bool operator==(const DisplayMode& other) const
    {
        return width == other.width && height == other.height && refreshRate == other.refreshRate &&
               reserved == other.reserved;
    }
};

// The program's Direct3D 9 interfaces: the interface object and the device, the full-screen
// mode list, the two settings sets, the lost flag and the GPU event query. Created and destroyed
// by the graphics manager, on the thread that owns the device.
class GraphicsDevice final
{
public:
    static constexpr u32 kFlagReference = 0x2;
    static constexpr u32 kFlagFullScreen = 0x4;
    static constexpr u32 kFlagNoDisplay = 0x8;
    static constexpr u32 kScratchBlockSize = 105600;

    // Never fails softly: below the minimum requirements, or when the device, its caps or its
    // query cannot be had, it shows a message and ends the process with exit code 255.
    GraphicsDevice(s32 width, s32 height, u32& flags, WindowRecord* window);
    ~GraphicsDevice();
    GraphicsDevice(const GraphicsDevice&) = delete;
    GraphicsDevice& operator=(const GraphicsDevice&) = delete;

    static bool MeetsMinimumSpec(D3D9::IDirect3D9* d3d, const DeviceCreationSettings& settings);
    // The mode nearest to the size and rate (sum of the absolute differences; the first on ties).
    static s32 FindNearestDisplayMode(const Array<DisplayMode>& modes, u32 width, u32 height, u32 refresh);
    static s32 FindDisplayMode(const Array<DisplayMode>& modes, const DisplayMode& mode);

    void WaitForGpu();
    // The event query, released before a reset and made again after it.
    void ReleaseQuery();
    void CreateQuery();

    D3D9::IDirect3DDevice9* Device() const { return m_device; }
    D3D9::IDirect3D9* Direct3D() const { return m_d3d; }
    D3D9::HWND Window() const { return m_window; }
    DeviceCreationSettings& FullScreenSettings() { return m_fullScreen; }
    DeviceCreationSettings& WindowedSettings() { return m_windowed; }
    const Array<DisplayMode>& DisplayModes() const { return m_displayModes; }
    s32 CurrentDisplayMode() const { return m_currentDisplayMode; }
    void SetCurrentDisplayMode(s32 index) { m_currentDisplayMode = index; }
    bool IsLost() const { return m_lost; }
    void SetLost(bool lost) { m_lost = lost; }
    bool SupportsR16FTargets() const { return m_r16fTargets; }
    bool OwnsInterfaces() const { return m_ownsInterfaces; }
    EffectLibrary* GetEffectLibrary() const { return m_effectLibrary; }
    // The technique table: effect-name record -> library technique index (0: none).
    void RegisterTechnique(const ShaderId* name, u32 technique) { m_techniques.Set(name, technique); }
    u32 FindTechnique(const ShaderId* name) const
    {
        const u32* found = name ? m_techniques.Find(name) : nullptr;
        return found ? *found : 0;
    }
    void ClearTechniques() { m_techniques.Clear(); }
    // Blocks of kScratchBlockSize bytes for short-lived conversions; any thread.
    // Null when its memory could not be had.
    BlockPool* ScratchPool() const { return m_scratchPool; }

private:
    [[noreturn]] static void Fail(const char* caption, const char* text);

    D3D9::HWND m_window = nullptr;
    DeviceCreationSettings m_fullScreen;
    DeviceCreationSettings m_windowed;
    bool m_lost = false;
    bool m_r16fTargets = false;
    D3D9::IDirect3D9* m_d3d = nullptr;
    D3D9::IDirect3DDevice9* m_device = nullptr;
    bool m_ownsInterfaces = true;
    Array<DisplayMode> m_displayModes{MemoryTag::Graphics};
    s32 m_currentDisplayMode = 0;
    EffectLibrary* m_effectLibrary = nullptr;
    HashTable<const ShaderId*, u32> m_techniques{MemoryTag::Graphics};
    BlockPool* m_scratchPool = nullptr; // its lists are 32-byte aligned, so it lives on its own
    s32 m_queryIndex = 0;
    D3D9::IDirect3DQuery9* m_query = nullptr;
};
