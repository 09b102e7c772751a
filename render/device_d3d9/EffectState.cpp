/*
 * Turns variable values into Direct3D 9 calls and leaves out what the device is known to hold
 * already. BindLibrary gives each variable's row a slot with its kind and, for floats and ints, a
 * share of one constant block. SwitchBits yields the bits that choose a pass, SetVariant takes
 * that pass, and Commit sends its shaders, constants and samplers. Slots remember per stage what
 * was uploaded where, and sampler records mirror the texture stages. Both hold true only while
 * device state changes through this object, so any outside change calls for Invalidate.
 */
#include "render/device_d3d9/EffectState.h"

#include "core/Memory.h"
#include "platform/gfx/D3D9Device.h"
#include "render/device_d3d9/EffectLibrary.h"
#include "render/records/Texture.h"

#include <cstring>

using namespace D3D9;

namespace
{
// Sampler state numbers from Direct3D 9's D3DSAMPLERSTATETYPE, used beside the D3DSAMP_ names
// below.
constexpr DWORD kSampAddressV = 2;
constexpr DWORD kSampAddressW = 3;
constexpr DWORD kSampBorderColor = 4;
constexpr DWORD kSampMagFilter = 5;
constexpr DWORD kSampMinFilter = 6;
constexpr DWORD kSampMipFilter = 7;

// The stage's upload record of a slot: due when the shader changed since the last upload
// (the stamp), the pass keeps the variable in another register, or the value changed.
template <bool Pixel>
struct StageFields
{
    // References into the slot, chosen by stage at compile time. Each stage keeps its own record,
    // so an upload for the vertex stage leaves the pixel stage still due.
    u32& stamp;
    u8& lastRegister;
    u16& dirty;

    explicit StageFields(EffectVarSlot& slot)
        : stamp(Pixel ? slot.psStamp : slot.vsStamp), lastRegister(Pixel ? slot.psRegister : slot.vsRegister),
          dirty(Pixel ? slot.psDirty : slot.vsDirty)
    {
    }
    bool Due(u32 version, u16 reg) const { return stamp != version || lastRegister != reg || dirty != 0; }
    void Uploaded(u32 version, u16 reg)
    {
        // A byte is enough, because the pack reader keeps any variable that has registers at
        // register 255 or below.
        lastRegister = u8(reg);
        stamp = version;
        dirty = 0;
    }
};

// The entries of one of the variant's binding lists, clamped to the library's list.
struct BindingRange
{
    const EffectBinding* begin;
    const EffectBinding* end;
};

BindingRange VariantBindings(const Array<EffectBinding>& bindings, const EffectPassVariant& variant, u32 list)
{
    // With 100 bindings in the list, a first of 98 and a count of 5 give the two entries 98 and
    // 99; a first beyond the list gives an empty range.
    const u32 first = variant.first[list] < bindings.Count() ? variant.first[list] : bindings.Count();
    const u32 end = first + variant.counts[list] < bindings.Count() ? first + variant.counts[list] : bindings.Count();
    return BindingRange{bindings.Data() + first, bindings.Data() + end};
}
} // namespace

// Neither pointer is owned: the destructor frees only the constant block. The library may be null,
// which leaves the slots with names alone.
EffectState::EffectState(EffectLibrary* library, IDirect3DDevice9* device) : m_library(library), m_device(device)
{
    BindLibrary();
}

EffectState::~EffectState()
{
    if (m_constants)
        Memory::Free(m_constants);
}

// Rebuilds the slots from the library. Values set earlier are lost: constants restart at zero and
// textures are dropped. The variant goes too, since it points into the library's list, so Commit
// does nothing until the next SetVariant.
void EffectState::BindLibrary()
{
    if (m_constants)
        Memory::Free(m_constants);
    m_constants = nullptr;
    m_constantWords = 0;
    m_variant = nullptr;
    for (u32 row = 0; row < ShaderVars::kCount; ++row)
    {
        m_slots[row] = EffectVarSlot{};
        m_slots[row].name = ShaderVars::Get(row)->name;
    }
    if (!m_library)
        return;
    m_boundGeneration = m_library->Generation();
    // 1: one zeroed block for the registers of every float and int variable.
    u32 words = 0;
    // A register is four 32-bit words: a float of 4 registers and an int of 1 need 20 words, or 80
    // bytes. Variables without a row are counted although they take no share below, so the block
    // can be larger than needed but not smaller.
    for (const EffectVariable& v : m_library->Variables())
        if (v.type == ShaderVars::kFloat || v.type == ShaderVars::kInt)
            words += u32(v.registers) * 4;
    if (words)
    {
        m_constants = static_cast<u32*>(Memory::Alloc(words * 4, MemoryTag::Graphics));
        // If the allocation fails, the float and int slots are left without registers, and both
        // SwitchBits and Commit pass over them.
        if (m_constants)
        {
            std::memset(m_constants, 0, words * 4);
            m_constantWords = words;
        }
    }
    // 4: each variable's slot takes its kind and registers (variables no row names stay unbound).
    u32 next = 0;
    for (const EffectVariable& v : m_library->Variables())
    {
        if (v.row < 0)
            continue;
        EffectVarSlot& slot = m_slots[u32(v.row)];
        slot.kind = v.type;
        slot.count = v.registers;
        if ((v.type == ShaderVars::kFloat || v.type == ShaderVars::kInt) && m_constants)
        {
            // Shares follow each other in library order: after a float of 4 registers, the next
            // variable starts at word 16.
            slot.registers = m_constants + next;
            next += u32(v.registers) * 4;
        }
    }
    // 6: switch variables that no library variable uses become one-register bools.
    for (EffectTechnique& t : m_library->MutableTechniques())
    {
        // Equal counts mean that the names were resolved before, so the lookup runs once per
        // technique and its result stays in the library. A name without a row is stored as a
        // negative number, which keeps the positions equal to the switch numbers.
        if (t.switchRows.Count() != t.switchNames.Count())
        {
            t.switchRows.Resize(0);
            for (const String& name : t.switchNames)
                t.switchRows.Add(ShaderVars::Find(name.CStr()));
        }
        // Without a kind, SwitchBits would read such a switch as off whatever its value. Slots
        // that a library variable already took keep their kind.
        for (s32 row : t.switchRows)
            if (row >= 0 && m_slots[u32(row)].kind == EffectVarSlot::kUnused)
            {
                m_slots[u32(row)].kind = ShaderVars::kBool;
                m_slots[u32(row)].count = 1;
            }
    }
    Invalidate();
}

// Sets bit i when the variable of switch i is not zero: switches 0 and 2 on give 0b101 = 5, the
// offset SelectVariant adds to the technique's first variant. Floats and ints are judged by their
// first component; a switch without a row, or on a texture, counts as off.
u32 EffectState::SwitchBits(u32 technique) const
{
    if (!m_library || technique == 0 || technique >= m_library->Techniques().Count())
        return 0;
    const EffectTechnique& t = m_library->Techniques()[technique];
    u32 bits = 0;
    for (u32 i = 0; i < t.switchRows.Count() && i < 32; ++i)
    {
        const s32 row = t.switchRows[i];
        if (row < 0)
            continue;
        const EffectVarSlot& slot = m_slots[u32(row)];
        bool on = false;
        if (slot.kind == ShaderVars::kBool)
            on = slot.boolValue != 0;
        else if (slot.kind == ShaderVars::kFloat && slot.registers)
        {
            // The registers are stored as u32, so the bits are copied into a float before the
            // test. That way -0.0 counts as off, though its bits are not all zero.
            float f = 0.0f;
            std::memcpy(&f, slot.registers, 4);
            on = f != 0.0f;
        }
        else if (slot.kind == ShaderVars::kInt && slot.registers)
            on = slot.registers[0] != 0;
        if (on)
            bits |= 1u << i;
    }
    return bits;
}

// Only notes the pass; the device is not touched until Commit. Setting the same pass again keeps
// m_applied, so its shaders are not compared anew.
void EffectState::SetVariant(const EffectPassVariant* variant)
{
    if (variant == m_variant)
        return;
    m_variant = variant;
    m_applied = false;
}

// Shaders go first, because a changed shader raises its stage's version, and the constant and
// sampler steps test the slots against that version. The variant must come from the bound library,
// as its ranges are read from that library's lists.
void EffectState::Commit()
{
    const EffectPassVariant* v = m_variant;
    if (!v || !m_device)
        return;
    if (!m_applied)
    {
        // After Invalidate the remembered pointers are null, and a pass may hold a null shader as
        // well, so equal pointers prove nothing until m_shadersKnown is set.
        if (!m_shadersKnown || v->vertexShader != m_vertexShader)
        {
            // The new version makes the stage's slots due again, since the previous shader may
            // have kept other variables in the same registers.
            ++m_vsVersion;
            m_vertexShader = v->vertexShader;
            m_device->SetVertexShader(v->vertexShader);
        }
        if (!m_shadersKnown || v->pixelShader != m_pixelShader)
        {
            ++m_psVersion;
            m_pixelShader = v->pixelShader;
            m_device->SetPixelShader(v->pixelShader);
        }
        m_shadersKnown = true;
        m_applied = true;
    }
    CommitConstants<false>();
    CommitSamplers<false>();
    CommitConstants<true>();
    CommitSamplers<true>();
}

template <bool Pixel>
void EffectState::CommitConstants()
{
    constexpr u32 list = Pixel ? kPixelConstants : kVertexConstants;
    const BindingRange range = VariantBindings(m_library->Bindings(EffectBindingList(list)), *m_variant, list);
    const u32 version = Pixel ? m_psVersion : m_vsVersion;
    for (const EffectBinding* b = range.begin; b != range.end; ++b)
    {
        if (b->row >= ShaderVars::kCount)
            continue; // a variable no row names stays unbound
        EffectVarSlot& slot = m_slots[b->row];
        StageFields<Pixel> fields(slot);
        if (!fields.Due(version, b->reg))
            continue;
        const s32* words = reinterpret_cast<const s32*>(slot.registers);
        switch (slot.kind)
        {
        case ShaderVars::kBool:
        {
            const s32 value = s32(slot.boolValue);
            Pixel ? m_device->SetPixelShaderConstantB(b->reg, &value, 1)
                  : m_device->SetVertexShaderConstantB(b->reg, &value, 1);
            break;
        }
        case ShaderVars::kFloat:
            // The count is in registers of four words, which is also the unit the device call
            // expects.
            if (words)
                Pixel ? m_device->SetPixelShaderConstantF(b->reg, reinterpret_cast<const float*>(words), slot.count)
                      : m_device->SetVertexShaderConstantF(b->reg, reinterpret_cast<const float*>(words), slot.count);
            break;
        case ShaderVars::kInt:
            if (words)
                Pixel ? m_device->SetPixelShaderConstantI(b->reg, words, slot.count)
                      : m_device->SetVertexShaderConstantI(b->reg, words, slot.count);
            break;
        default:
            break;
        }
        // Marked even when nothing could be sent, so that a slot without registers is not tried
        // again at each Commit.
        fields.Uploaded(version, b->reg);
    }
}

// Records and mask bits count from 0 in both sets, while the device numbers vertex textures from
// D3DVERTEXTEXTURESAMPLER0: vertex sampler 2 has record 2, bit 2 and stage
// D3DVERTEXTEXTURESAMPLER0 + 2.
EffectState::StageSet EffectState::Stages(bool pixel)
{
    if (pixel)
        return StageSet{m_pixelSamplers, &m_pixelSamplerMask, 0, kPixelStages};
    return StageSet{m_vertexSamplers, &m_vertexSamplerMask, D3DVERTEXTEXTURESAMPLER0, kVertexStages};
}

template <bool Pixel>
void EffectState::CommitSamplers()
{
    constexpr u32 list = Pixel ? kPixelSamplers : kVertexSamplers;
    const BindingRange range = VariantBindings(m_library->Bindings(EffectBindingList(list)), *m_variant, list);
    const Array<EffectSamplerState>& samplerStates = m_library->SamplerStates();
    const StageSet set = Stages(Pixel);
    const u32 version = Pixel ? m_psVersion : m_vsVersion;
    for (const EffectBinding* b = range.begin; b != range.end; ++b)
    {
        if (b->row >= ShaderVars::kCount || b->reg >= set.count)
            continue;
        EffectVarSlot& slot = m_slots[b->row];
        StageFields<Pixel> fields(slot);
        if (!fields.Due(version, b->reg))
            continue;
        // A binding without a sampler state carries 0xFFFF, which falls outside the list and gives
        // null.
        const EffectSamplerState* samplerState =
            b->samplerState < samplerStates.Count() ? &samplerStates[b->samplerState] : nullptr;
        SetSampler(set, b->reg, samplerState, slot.kind == ShaderVars::kTexture ? slot.texture : nullptr);
        fields.Uploaded(version, b->reg);
    }
    // Stages the previous pass used and this one does not are emptied.
    const u32 wanted = Pixel ? m_variant->pixelSamplerMask : m_variant->vertexSamplerMask;
    if (wanted == *set.mask)
        return;
    for (u32 i = 0; i < set.count; ++i)
    {
        const u32 bit = 1u << i;
        EffectSamplerRecord& record = set.records[i];
        // Empties a stage whose bit is in the mask but not wanted: mask 0b1101 with wanted 0b0101
        // empties stage 3 only. A stage already known to be empty is passed over.
        if (!(*set.mask & bit) || (wanted & bit) || (record.bound && !record.texture && !record.deviceTexture))
            continue;
        m_device->SetTexture(set.base + i, nullptr);
        record = EffectSamplerRecord{};
        record.bound = true;
        *set.mask &= ~bit;
    }
}

void EffectState::SetSampler(const StageSet& set, u32 index, const EffectSamplerState* samplerState,
                             TextureInternal* texture)
{
    EffectSamplerRecord& record = set.records[index];
    const u32 stage = set.base + index;
    const u32 bit = 1u << index;
    // The match is on the TextureInternal pointer and not on its device object. A texture whose
    // object is replaced in place must first be dropped from the records, as UnbindTexture does.
    if (record.bound && record.samplerState == samplerState && record.texture == texture)
        return;
    IUnknownObject* object = texture ? texture->object : nullptr;
    // Covers both no texture and a texture that has no device object yet. The record does not take
    // the texture in, so a later call with it is no match and binds the object once there is one.
    if (!object)
    {
        m_device->SetTexture(stage, nullptr);
        record = EffectSamplerRecord{};
        record.bound = true;
        *set.mask &= ~bit;
        return;
    }
    if (object != record.deviceTexture)
        m_device->SetTexture(stage, static_cast<IDirect3DBaseTexture9*>(object));
    if (texture != record.texture)
        m_device->SetSamplerState(stage, D3DSAMP_SRGBTEXTURE,
                                  (texture->isSRGB && samplerState && samplerState->srgb) ? 1 : 0);
    // Without a sampler state the stage keeps the addressing and filters it last had.
    if (samplerState && samplerState != record.samplerState)
    {
        const EffectSamplerState& s = *samplerState;
        m_device->SetSamplerState(stage, D3DSAMP_ADDRESSU, s.addressU);
        m_device->SetSamplerState(stage, kSampAddressV, s.addressV);
        m_device->SetSamplerState(stage, kSampAddressW, s.addressW);
        m_device->SetSamplerState(stage, kSampBorderColor, s.border);
        m_device->SetSamplerState(stage, kSampMagFilter, s.mag);
        m_device->SetSamplerState(stage, kSampMinFilter, s.min);
        m_device->SetSamplerState(stage, kSampMipFilter, s.mip);
        // The smaller of the two values: 16 with a limit of 8 sets 8.
        m_device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY,
                                  s.anisotropy < m_maxAnisotropy ? s.anisotropy : m_maxAnisotropy);
    }
    // Updated last, because the tests above compare with what the stage held before.
    record.samplerState = samplerState;
    record.texture = texture;
    record.bound = true;
    record.deviceTexture = object;
    *set.mask |= bit;
}

// Forgets what the stages hold without calling the device. Cleared records make SetSampler send
// everything again.
void EffectState::ClearSamplers()
{
    for (EffectSamplerRecord& record : m_vertexSamplers)
        record = EffectSamplerRecord{};
    for (EffectSamplerRecord& record : m_pixelSamplers)
        record = EffectSamplerRecord{};
    // Full masks claim that every stage is in use, so the next Commit empties those its pass does
    // not want: with 4 stages the mask is 0b1111.
    m_vertexSamplerMask = (1u << kVertexStages) - 1;
    m_pixelSamplerMask = (1u << kPixelStages) - 1;
}

// Keeps the variables' values but assumes nothing about the device: the next Commit sets both
// shaders and uploads again each variable its pass binds.
void EffectState::Invalidate()
{
    m_shadersKnown = false;
    m_vertexShader = nullptr;
    m_pixelShader = nullptr;
    ++m_vsVersion;
    ++m_psVersion;
    m_applied = false;
    ClearSamplers();
    for (EffectVarSlot& slot : m_slots)
    {
        slot.vsDirty = 1;
        slot.psDirty = 1;
    }
}

// Lets go of the textures in both the slots and the device stages; constants and shaders stay as
// they are. Without a device only the bookkeeping is reset.
void EffectState::ResetBindings()
{
    for (EffectVarSlot& slot : m_slots)
        if (slot.kind == ShaderVars::kTexture)
        {
            slot.texture = nullptr;
            slot.psDirty = 1;
        }
    ClearSamplers();
    if (!m_device)
        return;
    for (u32 i = 0; i < kVertexStages; ++i)
        m_device->SetTexture(D3DVERTEXTEXTURESAMPLER0 + i, nullptr);
    for (u32 i = 0; i < kPixelStages; ++i)
        m_device->SetTexture(i, nullptr);
}

// Removes each pointer this object holds to the texture, in slots and sampler records, and takes
// it off the device stages that the records show it on. The slots are marked dirty so that the
// next Commit looks at their stages again.
void EffectState::UnbindTexture(const TextureInternal* texture)
{
    if (!texture)
        return;
    for (EffectVarSlot& slot : m_slots)
        if (slot.kind == ShaderVars::kTexture && slot.texture == texture)
        {
            slot.texture = nullptr;
            slot.vsDirty = 1;
            slot.psDirty = 1;
        }
    // The same texture can sit in several stages of both sets, so the search goes on after a hit.
    for (bool pixel : {false, true})
    {
        const StageSet set = Stages(pixel);
        for (u32 i = 0; i < set.count; ++i)
            if (set.records[i].texture == texture)
            {
                set.records[i] = EffectSamplerRecord{};
                if (m_device)
                    m_device->SetTexture(set.base + i, nullptr);
                *set.mask &= ~(1u << i);
            }
    }
}
