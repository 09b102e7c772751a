#pragma once

#include "core/Types.h"
#include "platform/gfx/D3D11Objects.h"

// The state objects of the render-state blocks, found by their 32-bit keys. Each render context
// keeps a small cache per kind (rasteriser, depth-stencil, blend) that needs no lock; a miss
// there asks the process-wide cache of the kind, which makes the object on its own miss. Both
// trust the key: two descriptions with one key share one object.
namespace Dx11StateCaches
{
// The object for a key, made from `desc` on the device when no cache has it; null when it
// cannot be made. Adds a reference for the caller. Any thread; the object is made outside the
// kind's lock, and a second object made for the same key meanwhile is dropped.
D3D11::ID3D11RasterizerState* FindShared(D3D11::ID3D11Device* device, u32 key,
                                         const D3D11::D3D11_RASTERIZER_DESC& desc);
D3D11::ID3D11DepthStencilState* FindShared(D3D11::ID3D11Device* device, u32 key,
                                           const D3D11::D3D11_DEPTH_STENCIL_DESC& desc);
D3D11::ID3D11BlendState* FindShared(D3D11::ID3D11Device* device, u32 key, const D3D11::D3D11_BLEND_DESC& desc);
// Releases every object of the three process-wide caches (rasteriser, depth-stencil, blend) and
// empties them. The device's destruction calls it.
void ReleaseShared();
// Objects in the process-wide cache of each kind.
u32 SharedCount();
} // namespace Dx11StateCaches

// The per-context cache of one kind: eight entries, the one unused for longest replaced first
// (an empty one before it). Used by the thread that holds the device.
template <typename State>
class Dx11ContextStateCache final
{
public:
    static constexpr u32 kEntries = 8;

    Dx11ContextStateCache() = default;
    ~Dx11ContextStateCache() { Release(); }
    Dx11ContextStateCache(const Dx11ContextStateCache&) = delete;
    Dx11ContextStateCache& operator=(const Dx11ContextStateCache&) = delete;

    // The object of the key (borrowed: the entry holds it until it is replaced).
    template <typename Desc>
    State* Find(D3D11::ID3D11Device* device, u32 key, const Desc& desc)
    {
        for (Entry& entry : m_entries)
            ++entry.age;
        for (Entry& entry : m_entries)
            if (entry.object && entry.key == key)
            {
                entry.age = 0;
                return entry.object;
            }
        u32 victim = 0;
        u32 oldest = m_entries[0].age;
        for (u32 i = 1; i < kEntries; ++i)
            if (!m_entries[i].object || m_entries[i].age > oldest)
            {
                victim = i;
                oldest = m_entries[i].age;
            }
        Entry& entry = m_entries[victim];
        if (entry.object)
            entry.object->Release();
        entry.key = key;
        entry.age = 0;
        entry.object = Dx11StateCaches::FindShared(device, key, desc);
        return entry.object;
    }
    void Release()
    {
        for (Entry& entry : m_entries)
        {
            if (entry.object)
                entry.object->Release();
            entry = Entry();
        }
    }
    // For tests: the key of an entry, and whether it holds an object.
    u32 KeyAt(u32 index) const { return m_entries[index].key; }
    bool HoldsAt(u32 index) const { return m_entries[index].object != nullptr; }

private:
    struct Entry
    {
        u32 key = 0;
        State* object = nullptr;
        u32 age = 0;
    };
    Entry m_entries[kEntries];
};
