/*
 * Reads compiled effect packs and merges them into shared lists of techniques, pass variants,
 * bindings, variables, sampler states and device shaders. LoadPacks fetches the files and hands
 * each image to LoadPack, where PackReader first checks the whole image into a Staged copy. Only
 * then does the merge run, turning the pack's own indices into library indices: sampler states and
 * variables come first, because bindings refer to them, and passes need both bindings and shaders.
 * Afterwards SelectVariant picks a pass by technique and switch bits.
 */
#include "render/device_d3d9/EffectLibrary.h"

#include "core/Log.h"
#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/GraphicsDevice.h"
#include "render/records/ShaderCache.h"
#include "render/records/ShaderVars.h"
#include "resources/Blob.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"

#include <cstdio>
#include <cstring>

using namespace D3D9;

namespace
{
// Byte sizes of one record of each table in a pack. PackReader::Read uses them both to add up the
// tables and to step through them, so each must cover the highest offset read from its record: a
// pass has 8 + 2 + 2 + 32 * 4 = 140 bytes of fields in its 144.
constexpr u32 kSamplerSize = 48;
constexpr u32 kVariableSize = 24;
constexpr u32 kShaderSize = 20;
constexpr u32 kBindingSize = 8;
constexpr u32 kPassSize = 144;
constexpr u32 kTechniqueSize = 272;
// Stands for no bytecode in a shader record. It is tested before the offset checks, which it would
// fail, since 0xFFFFFFFF is not a multiple of 4.
constexpr u32 kNoBytecode = 0xFFFFFFFFu;
constexpr u16 kNone16 = 0xFFFF;

// Pack numbers are little-endian and are put together byte by byte, so neither the host's byte
// order nor the alignment of p matters: the bytes 34 12 give 0x1234.
u16 Read16(const u8* p)
{
    return u16(p[0] | p[1] << 8);
}
u32 Read32(const u8* p)
{
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}
u64 Read64(const u8* p)
{
    return u64(Read32(p)) | u64(Read32(p + 4)) << 32;
}

// A shader record as the pack holds it: bytecode is a byte offset into the bytecode block, and
// firstConstant and firstSampler index the pack's own binding lists until LoadPack adds the
// library's bases.
struct ShaderRecord
{
    u32 bytecode = kNoBytecode;
    u32 firstConstant = 0;
    u16 firstSampler = 0;
    u16 samplerMask = 0;
    u8 constantCount = 0;
    u8 samplerCount = 0;
    u8 extra = 0;
    u32 tokens = 0; // the stream's length, checked
};

// One pack read and checked, before anything of it joins the library.
struct Staged
{
    Array<EffectSamplerState> samplers{MemoryTag::TitleMisc};
    Array<EffectVariable> variables{MemoryTag::TitleMisc};
    Array<ShaderRecord> shaders[2]; // vertex, pixel
    // In the order of EffectBindingList, so one index serves here, in listCounts and in
    // m_bindings.
    Array<EffectBinding> bindings[4];
    Array<EffectPassVariant> passes{MemoryTag::TitleMisc};
    Array<u16> passShaders{MemoryTag::TitleMisc}; // vertex, pixel index per pass
    Array<EffectTechnique> techniques{MemoryTag::TitleMisc};
    // Each technique's first pass, counted within the pack; parallel to techniques.
    Array<u32> techniqueFirst{MemoryTag::TitleMisc};
    Array<u32> bytecode{MemoryTag::Graphics}; // aligned copy of the bytecode block
};

class PackReader
{
public:
    PackReader(const u8* data, u64 size) : m_data(data), m_size(size) {}

    // False with the reason in `why` when the pack must be skipped.
    bool Read(Staged& out, const char*& why);

private:
    // Copies a zero-ended string out of the pool. The search for the end stops at the pool's last
    // byte, so a string without a zero is refused rather than read past the pool; an offset at or
    // beyond the pool's size fails too.
    bool String(u64 offset, ::String& out) const
    {
        if (offset >= m_poolSize)
            return false;
        const u8* start = m_pool + offset;
        const void* end = std::memchr(start, 0, std::size_t(m_poolSize - offset));
        if (!end)
            return false;
        out.Assign(reinterpret_cast<const char*>(start), s32(static_cast<const u8*>(end) - start));
        return true;
    }

    const u8* m_data;
    u64 m_size;
    // The pool is what the record tables leave of the data block. Read sets it before the first
    // String call.
    const u8* m_pool = nullptr;
    u64 m_poolSize = 0;
};

// Checks the header's sizes, then walks the record tables in file order. The text in why is set
// ahead of each group of checks, so at a failed return it names the one that failed. On false, out
// may be partly filled and must be dropped.
bool PackReader::Read(Staged& out, const char*& why)
{
    why = "short header";
    if (m_size < EffectLibrary::kHeaderSize)
        return false;
    why = "not an effect pack";
    if (std::memcmp(m_data, "bswl", 4) != 0)
        return false;
    why = "version is not 6";
    if (Read32(m_data + 4) != EffectLibrary::kVersion)
        return false;
    // The 13 words after the magic and the version end at 8 + 13 * 4 = 60, which is kHeaderSize,
    // so the size check above covers them.
    u32 h[13];
    for (u32 i = 0; i < 13; ++i)
        h[i] = Read32(m_data + 8 + 4 * i);
    const u32 T = h[0], P = h[1], S = h[2], V = h[3], VC = h[4], VS = h[5], PC = h[6], PSm = h[7], NV = h[8],
              NP = h[9];
    const u64 dataSize = h[10];
    const u64 bytecodeSize = h[11];
    why = "shorter than its blocks";
    // Both sizes are held in 64 bits, so their sum cannot wrap, and the subtraction cannot go
    // below zero because the header check came first. Bytes after the two blocks are accepted.
    if (dataSize + bytecodeSize > m_size - EffectLibrary::kHeaderSize)
        return false;
    // The counts come from the file, so the products are taken in 64 bits. One technique, one
    // pass, one shader of each stage, two variables and three bindings need 272 + 144 + 40 + 48 +
    // 24 = 528 bytes. Once the sum fits the data block, the loops below can read the tables
    // without bounds checks of their own.
    const u64 records = u64(S) * kSamplerSize + u64(V) * kVariableSize + (u64(NV) + NP) * kShaderSize +
                        (u64(VC) + VS + PC + PSm) * kBindingSize + u64(P) * kPassSize + u64(T) * kTechniqueSize;
    why = "records beyond the data block";
    if (records > dataSize)
        return false;
    const u8* at = m_data + EffectLibrary::kHeaderSize;
    m_pool = at + records;
    m_poolSize = dataSize - records;
    const u8* bytecode = at + dataSize;
    why = "bytecode block not whole tokens";
    if (bytecodeSize % 4 != 0)
        return false;
    out.bytecode.Resize(u32(bytecodeSize / 4));
    if (bytecodeSize)
        std::memcpy(out.bytecode.Data(), bytecode, std::size_t(bytecodeSize));

    why = "bad sampler-state name";
    // The pointer at runs on from table to table through the loops below, so their order is the
    // file's order, and a loop may end early only by failing the pack.
    for (u32 i = 0; i < S; ++i, at += kSamplerSize)
    {
        EffectSamplerState s;
        if (!String(Read64(at), s.name))
            return false;
        s.addressU = Read32(at + 8);
        s.addressV = Read32(at + 12);
        s.addressW = Read32(at + 16);
        s.border = Read32(at + 20);
        s.mag = Read32(at + 24);
        s.min = Read32(at + 28);
        s.mip = Read32(at + 32);
        s.anisotropy = at[38];
        s.srgb = at[40];
        out.samplers.Add(static_cast<EffectSamplerState&&>(s));
    }
    why = "bad variable";
    for (u32 i = 0; i < V; ++i, at += kVariableSize)
    {
        EffectVariable v;
        // Both strings must be readable whatever the type is: a variable that is not a texture
        // still needs a valid offset for its second string.
        if (!String(Read64(at), v.name) || !String(Read64(at + 8), v.second) || at[16] > 3)
            return false;
        v.type = at[16];
        v.registers = at[17];
        out.variables.Add(static_cast<EffectVariable&&>(v));
    }
    const u32 listCounts[4] = {VC, VS, PC, PSm};
    for (u32 kind = 0; kind < 2; ++kind)
        for (u32 i = 0; i < (kind == 0 ? NV : NP); ++i, at += kShaderSize)
        {
            ShaderRecord r;
            r.bytecode = Read32(at);
            r.firstConstant = Read32(at + 8);
            r.firstSampler = Read16(at + 12);
            r.samplerMask = Read16(at + 14);
            r.constantCount = at[16];
            r.samplerCount = at[17];
            r.extra = at[18];
            why = "shader binding range beyond its list";
            // Kind 0 uses lists 0 and 1, kind 1 lists 2 and 3. A range may end exactly at the end
            // of its list: with 10 constants, first 7 and count 3 pass, while count 4 is refused.
            if (u64(r.firstConstant) + r.constantCount > listCounts[kind * 2] ||
                u64(r.firstSampler) + r.samplerCount > listCounts[kind * 2 + 1])
                return false;
            if (r.bytecode != kNoBytecode)
            {
                why = "shader bytecode outside its block or malformed";
                if (r.bytecode % 4 != 0 || r.bytecode >= bytecodeSize)
                    return false;
                // Tokens left from this offset to the end of the block, the parser's limit: offset
                // 40 in a block of 100 bytes leaves 15. The values 0xFFFE and 0xFFFF are the high
                // halves of the Direct3D 9 version tokens for vertex and pixel shaders.
                const u32 room = u32((bytecodeSize - r.bytecode) / 4);
                r.tokens = ParseShaderTokens(out.bytecode.Data() + r.bytecode / 4, room, kind == 0 ? 0xFFFE : 0xFFFF,
                                             nullptr);
                if (r.tokens == 0)
                    return false;
            }
            out.shaders[kind].Add(r);
        }
    for (u32 list = 0; list < 4; ++list)
    {
        const bool vertex = list < 2;
        const bool sampler = list % 2 == 1;
        for (u32 i = 0; i < listCounts[list]; ++i, at += kBindingSize)
        {
            EffectBinding b;
            b.variable = Read16(at);
            b.reg = Read16(at + 2);
            b.samplerState = Read16(at + 6);
            why = "binding of an unknown variable or sampler state";
            // LoadPack indexes its variable map and the staged sampler states with these numbers
            // unchecked, so they have to be proved here. 0xFFFF means that the binding names no
            // sampler state.
            if (b.variable >= V || (b.samplerState != kNone16 && b.samplerState >= S))
                return false;
            // Registers the device has: 256 vertex and 224 pixel float constants, 16 integer and
            // 16 boolean constants, 4 vertex and 16 pixel samplers.
            why = "binding beyond the device's registers";
            const EffectVariable& v = out.variables[b.variable];
            if (sampler)
            {
                if (b.reg >= (vertex ? 4u : 16u))
                    return false;
            }
            else
            {
                // A variable may end on the last register: a pixel float of 4 registers fits at
                // 220, as 220 + 4 = 224, and is refused at 221.
                const u32 limit = v.type == 1 || v.type == 2 ? (vertex ? 256u : 224u) : 16u;
                if (u32(b.reg) + v.registers > limit)
                    return false;
            }
            out.bindings[list].Add(b);
        }
    }
    why = "bad pass";
    for (u32 i = 0; i < P; ++i, at += kPassSize)
    {
        EffectPassVariant pass;
        if (!String(Read64(at), pass.name))
            return false;
        const u16 vs = Read16(at + 8);
        const u16 ps = Read16(at + 10);
        // Both indices are required. A pass without a shader in one stage still points to a
        // record, namely one without bytecode.
        if (vs >= NV || ps >= NP)
            return false;
        for (u32 w = 0; w < 32; ++w)
            pass.states[w] = s32(Read32(at + 12 + 4 * w));
        out.passes.Add(static_cast<EffectPassVariant&&>(pass));
        out.passShaders.Add(vs);
        out.passShaders.Add(ps);
    }
    for (u32 i = 0; i < T; ++i, at += kTechniqueSize)
    {
        EffectTechnique t;
        why = "bad technique name";
        if (!String(Read64(at), t.name))
            return false;
        t.switchCount = Read32(at + 264);
        const u32 first = Read32(at + 268);
        why = "technique passes beyond the pack";
        // Each combination of switches has a pass of its own, so n switches own 2^n passes in a
        // row: 3 switches starting at pass 8 take passes 8 to 15. The limit of 31 is tested first,
        // which keeps the shift in range, and it also keeps the name offsets, 8 bytes each from
        // offset 8, clear of the count at 264.
        if (t.switchCount > 31 || u64(first) + (u64(1) << t.switchCount) > P)
            return false;
        why = "bad switch name";
        for (u32 s = 0; s < t.switchCount; ++s)
        {
            ::String name;
            if (!String(Read64(at + 8 + 8 * s), name))
                return false;
            t.switchNames.Add(static_cast<::String&&>(name));
        }
        out.techniques.Add(static_cast<EffectTechnique&&>(t));
        out.techniqueFirst.Add(first);
    }
    return true;
}

// Linear, case-sensitive search; -1 when nothing matches. The merge keeps names unique in the
// lists searched here, so the first match is the only one.
template <class T>
s32 FindByName(const Array<T>& list, const char* name)
{
    for (u32 i = 0; i < list.Count(); ++i)
        if (std::strcmp(list[i].name.CStr(), name) == 0)
            return s32(i);
    return -1;
}
} // namespace

EffectLibrary::EffectLibrary()
{
    for (Array<EffectBinding>& list : m_bindings)
        list.Init(MemoryTag::TitleMisc);
    m_techniques.AddDefault();
}

EffectLibrary::~EffectLibrary()
{
    Clear();
}

u32 EffectLibrary::LoadPacks(const char* const* paths, u32 count, IDirect3DDevice9* device)
{
    const RsTypeDescriptor* raw = &Rs_BuiltinType(RsBuiltinType::Blob);
    Array<u32> handles(MemoryTag::Graphics);
    for (u32 i = 0; i < count; ++i)
    {
        // While blobs cannot load, the handle is null but is still added, so that handles and
        // paths keep the same index.
        u32 handle = BlobList::CanLoad() ? RsHandleWord::FromName(paths[i], raw) : RsHandleWord::kNull;
        if (BlobList::CanLoad() && !RsHandleWord::IsValid(handle) && paths[i] && paths[i][0])
        {
            char disc[256];
            std::snprintf(disc, sizeof(disc), "d:\\%s", paths[i]);
            handle = RsHandleWord::FromName(disc, raw);
        }
        handles.Add(handle);
    }
    // The callback captures nothing: what it needs, and the count of merged packs, travel in this
    // struct through the user pointer.
    struct Load
    {
        EffectLibrary* library;
        const char* const* paths;
        IDirect3DDevice9* device;
        u32 loaded;
    } load = {this, paths, device, 0};
    // The library keeps its own copy of what it merged, so each pack's row goes at once.
    BlobList::LoadInOrder(handles.Data(), paths, count, kLoadPriority, true, "Effect pack",
                          [](void* user, u32 i, const Blob& data)
                          {
                              Load& l = *static_cast<Load*>(user);
                              l.loaded += l.library->LoadPack(data.data, data.size, l.paths[i], l.device) ? 1 : 0;
                          },
                          &load);
    for (u32 handle : handles)
        RsHandleWord::UnloadIfUnused(handle, raw);
    return load.loaded;
}

// The library does not change until the reader has accepted the whole pack, so a refused one
// leaves nothing to undo. From then on no step fails the pack; a shader that cannot be created is
// kept as null.
bool EffectLibrary::LoadPack(const u8* data, u64 size, const char* name, IDirect3DDevice9* device)
{
    Staged staged;
    const char* why = "";
    if (!data || !PackReader(data, size).Read(staged, why))
    {
        Log::Get().Printf(kLogAlways, 0, "Effect pack \"%s\" skipped: %s", name, why);
        return false;
    }

    // Sampler states: the first pack that names one wins.
    for (EffectSamplerState& s : staged.samplers)
        if (FindByName(m_samplers, s.name.CStr()) < 0)
            m_samplers.Add(s);
    // Variables: unique by name, the record with the most registers wins.
    Array<u16> variableIndex(MemoryTag::TitleMisc);
    for (const EffectVariable& v : staged.variables)
    {
        s32 found = FindByName(m_variables, v.name.CStr());
        if (found < 0)
        {
            found = s32(m_variables.Count());
            m_variables.Add(v);
        }
        else if (v.registers > m_variables[u32(found)].registers)
            m_variables[u32(found)] = v;
        // A new or replacing record arrives with row and samplerState at their defaults, so both
        // are worked out again each time a name turns up.
        EffectVariable& kept = m_variables[u32(found)];
        // A variable the fixed table does not name stays unbound.
        kept.row = s16(ShaderVars::Find(kept.name.CStr()));
        if (kept.type == 2)
            kept.samplerState = s16(FindByName(m_samplers, kept.second.CStr()));
        // Maps the pack's variable number to the library's. If the library holds A and B and the
        // pack lists B and C, the map becomes 1, 2.
        variableIndex.Add(u16(found));
    }
    // Bindings: file-local variable and sampler-state indices become library indices.
    u32 listBase[4];
    for (u32 list = 0; list < 4; ++list)
    {
        // Taken before this pack's bindings are appended. Added to a shader's first index it gives
        // the library index: 40 bindings already present and a firstConstant of 5 give 45.
        listBase[list] = m_bindings[list].Count();
        for (EffectBinding b : staged.bindings[list])
        {
            b.variable = variableIndex[b.variable];
            const s16 row = m_variables[b.variable].row;
            b.row = row < 0 ? kNone16 : u16(row);
            if (b.samplerState != kNone16)
            {
                // Looked up by name, because an earlier pack may have supplied the state at
                // another index.
                const s32 found = FindByName(m_samplers, staged.samplers[b.samplerState].name.CStr());
                b.samplerState = found < 0 ? kNone16 : u16(found);
            }
            m_bindings[list].Add(b);
        }
    }
    // Shaders; a record without bytecode, or one the device refuses, is a null shader.
    Array<IDirect3DVertexShader9*> vertexShaders(MemoryTag::TitleMisc);
    Array<IDirect3DPixelShader9*> pixelShaders(MemoryTag::TitleMisc);
    for (const ShaderRecord& r : staged.shaders[0])
    {
        IDirect3DVertexShader9* shader = nullptr;
        if (r.bytecode != kNoBytecode && device)
            (void)device->CreateVertexShader(staged.bytecode.Data() + r.bytecode / 4, &shader);
        // Added even when null, so that shader positions stay in step with the pack's records and
        // the passes can index by them.
        vertexShaders.Add(shader);
    }
    for (const ShaderRecord& r : staged.shaders[1])
    {
        IDirect3DPixelShader9* shader = nullptr;
        if (r.bytecode != kNoBytecode && device)
            (void)device->CreatePixelShader(staged.bytecode.Data() + r.bytecode / 4, &shader);
        pixelShaders.Add(shader);
    }
    // Passes.
    for (u32 i = 0; i < staged.passes.Count(); ++i)
    {
        EffectPassVariant& pass = staged.passes[i];
        const u16 vs = staged.passShaders[2 * i];
        const u16 ps = staged.passShaders[2 * i + 1];
        const ShaderRecord& vr = staged.shaders[0][vs];
        const ShaderRecord& pr = staged.shaders[1][ps];
        pass.vertexShader = vertexShaders[vs];
        pass.pixelShader = pixelShaders[ps];
        pass.first[kVertexConstants] = listBase[kVertexConstants] + vr.firstConstant;
        pass.first[kVertexSamplers] = listBase[kVertexSamplers] + vr.firstSampler;
        pass.first[kPixelConstants] = listBase[kPixelConstants] + pr.firstConstant;
        pass.first[kPixelSamplers] = listBase[kPixelSamplers] + pr.firstSampler;
        pass.counts[kVertexConstants] = vr.constantCount;
        pass.counts[kVertexSamplers] = vr.samplerCount;
        pass.counts[kPixelConstants] = pr.constantCount;
        pass.counts[kPixelSamplers] = pr.samplerCount;
        pass.vertexSamplerMask = vr.samplerMask;
        pass.pixelSamplerMask = pr.samplerMask;
        pass.pixelExtra = pr.extra;
        pass.vertexExtra = vr.extra;
        m_variants.Add(pass);
    }
    // Techniques.
    for (u32 i = 0; i < staged.techniques.Count(); ++i)
    {
        EffectTechnique& t = staged.techniques[i];
        // By now m_variants ends with this pack's passes, so its count less their number is where
        // they begin: 18 variants, 8 of them from this pack, and a first pass of 4 give 18 - 8 + 4
        // = 14. Techniques must therefore be merged after the passes.
        t.firstVariant = m_variants.Count() - staged.passes.Count() + staged.techniqueFirst[i];
        m_techniques.Add(static_cast<EffectTechnique&&>(t));
    }
    // These two lists hold the one reference per shader that Clear releases; the variants only
    // borrow the pointers.
    for (IDirect3DVertexShader9* shader : vertexShaders)
        m_vertexShaders.Add(shader);
    for (IDirect3DPixelShader9* shader : pixelShaders)
        m_pixelShaders.Add(shader);
    ++m_generation;
    return true;
}

// Shaders are released through their own lists and not through the variants, since several
// variants can share one pointer and would release it more than once.
void EffectLibrary::Clear()
{
    ++m_generation;
    for (IDirect3DVertexShader9* shader : m_vertexShaders)
        if (shader)
            shader->Release();
    for (IDirect3DPixelShader9* shader : m_pixelShaders)
        if (shader)
            shader->Release();
    m_vertexShaders.Resize(0);
    m_pixelShaders.Resize(0);
    m_techniques.Resize(1);
    m_variants.Resize(0);
    m_samplers.Resize(0);
    m_variables.Resize(0);
    for (Array<EffectBinding>& list : m_bindings)
        list.Resize(0);
}

// Bits beyond the technique's switches are masked off: with 3 switches, 0b1101 leaves 5, which
// picks the variant at firstVariant + 5. The result is null for entry 0 or an index out of range.
// It points into m_variants, so it must not be kept across a merge or Clear.
const EffectPassVariant* EffectLibrary::SelectVariant(u32 technique, u32 switchBits) const
{
    if (technique == 0 || technique >= m_techniques.Count())
        return nullptr;
    const EffectTechnique& t = m_techniques[technique];
    const u64 index = u64(t.firstVariant) + (switchBits & ((u64(1) << t.switchCount) - 1));
    return index < m_variants.Count() ? &m_variants[u32(index)] : nullptr;
}

void EffectLibrary::RegisterTechniques(GraphicsDevice& device) const
{
    for (u32 i = 1; i < m_techniques.Count(); ++i)
        device.RegisterTechnique(ShaderCache::Get(m_techniques[i].name.CStr()), i);
}

// The search starts at 1, which leaves 0 free to mean absent. Technique names are not made unique
// by the merge; of two equal ones the first loaded is returned.
u32 EffectLibrary::FindTechnique(const char* name) const
{
    for (u32 i = 1; i < m_techniques.Count(); ++i)
        if (std::strcmp(m_techniques[i].name.CStr(), name) == 0)
            return i;
    return 0;
}

s32 EffectLibrary::FindVariable(const char* name) const
{
    return FindByName(m_variables, name);
}
