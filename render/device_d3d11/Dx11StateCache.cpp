/*
 * Shares Direct3D 11 rasterizer, depth-stencil and blend state objects between callers that ask
 * with the same key, using one locked table per kind. The table holds one reference to each object
 * and every successful find adds one that the caller has to release. The description is read only
 * when the key is not found, so equal keys must stand for equal descriptions.
 */
#include "render/device_d3d11/Dx11StateCache.h"

#include "core/CriticalSection.h"
#include "core/HashTable.h"

using namespace D3D11;

namespace
{
// The bucket of a key: (k * m >> 24) ^ m ^ k * m, masked by the table.
struct KeyBucket
{
    u32 operator()(u32 key) const
    {
        // The product wraps at 32 bits, and its top byte is folded into the low bits that the
        // table's mask keeps. Key 1 gives 0x5b, as the two equal constants cancel out.
        const u32 mixed = key * 0x5bd1e995u;
        return (mixed >> 24) ^ 0x5bd1e995u ^ mixed;
    }
};

HRESULT CreateState(ID3D11Device* device, const D3D11_RASTERIZER_DESC& desc, ID3D11RasterizerState** state)
{
    return device->CreateRasterizerState(&desc, state);
}
HRESULT CreateState(ID3D11Device* device, const D3D11_DEPTH_STENCIL_DESC& desc, ID3D11DepthStencilState** state)
{
    return device->CreateDepthStencilState(&desc, state);
}
HRESULT CreateState(ID3D11Device* device, const D3D11_BLEND_DESC& desc, ID3D11BlendState** state)
{
    return device->CreateBlendState(&desc, state);
}

template <typename State>
class SharedCache final
{
public:
    static SharedCache& Get()
    {
        // Each State type has its own static, created on first use.
        static SharedCache s_cache;
        return s_cache;
    }

    template <typename Desc>
    State* Find(ID3D11Device* device, u32 key, const Desc& desc)
    {
        {
            // The reference is added under the lock, so ReleaseAll cannot drop the object between
            // the lookup and the AddRef. The lock is let go before the device creates anything,
            // which is why the key is looked up again afterwards.
            ScopedLock lock(m_lock);
            if (State** found = m_table.Find(key))
            {
                (*found)->AddRef();
                return *found;
            }
        }
        if (!device)
            return nullptr;
        State* made = nullptr;
        if (Failed(CreateState(device, desc, &made)) || !made)
            return nullptr;
        ScopedLock lock(m_lock);
        if (State** found = m_table.Find(key))
        {
            // Another thread entered the key while this one made its object.
            made->Release();
            (*found)->AddRef();
            return *found;
        }
        // The reference from creation now belongs to the table; the AddRef below is the caller's.
        m_table.Set(key, made);
        made->AddRef();
        return made;
    }
    void ReleaseAll()
    {
        ScopedLock lock(m_lock);
        // Only the table's reference goes, so an object a caller still holds lives on, and a later
        // find of its key makes a new one.
        for (auto& entry : m_table)
            entry.value->Release();
        m_table.Clear();
    }
    u32 Count()
    {
        ScopedLock lock(m_lock);
        return m_table.Count();
    }

private:
    SharedCache() = default;

    CriticalSection m_lock;
    HashTable<u32, State*, KeyBucket> m_table{MemoryTag::Graphics};
};
} // namespace

namespace Dx11StateCaches
{
ID3D11RasterizerState* FindShared(ID3D11Device* device, u32 key, const D3D11_RASTERIZER_DESC& desc)
{
    return SharedCache<ID3D11RasterizerState>::Get().Find(device, key, desc);
}

ID3D11DepthStencilState* FindShared(ID3D11Device* device, u32 key, const D3D11_DEPTH_STENCIL_DESC& desc)
{
    return SharedCache<ID3D11DepthStencilState>::Get().Find(device, key, desc);
}

ID3D11BlendState* FindShared(ID3D11Device* device, u32 key, const D3D11_BLEND_DESC& desc)
{
    return SharedCache<ID3D11BlendState>::Get().Find(device, key, desc);
}

void ReleaseShared()
{
    SharedCache<ID3D11RasterizerState>::Get().ReleaseAll();
    SharedCache<ID3D11DepthStencilState>::Get().ReleaseAll();
    SharedCache<ID3D11BlendState>::Get().ReleaseAll();
}

u32 SharedCount()
{
    // The tables are locked one after another, so the sum is not a snapshot of a single moment
    // while other threads add states.
    return SharedCache<ID3D11RasterizerState>::Get().Count() + SharedCache<ID3D11DepthStencilState>::Get().Count() +
           SharedCache<ID3D11BlendState>::Get().Count();
}
} // namespace Dx11StateCaches
