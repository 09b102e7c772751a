/*
 * Stores shader-variable values in the slots of a context's effect state. The float setters go
 * through StoreSlotFloats to StoreSlotWords, which compares with the stored words and marks the
 * slot for both shader stages only on a difference. Bools and textures compare a single field
 * instead, and skinning matrices are written without comparing. The camera matrix takes its own
 * path through the context.
 */
#include "render/device_d3d9/ShaderVarSetters.h"

#include "render/device_d3d9/EffectState.h"
#include "render/device_d3d9/RenderContext.h"
#include "render/records/SHEnvironment.h"
#include "render/records/Texture.h"

#include <emmintrin.h>

#include <cstring>

namespace
{
// Since `row` is unsigned, one upper bound check also turns away a negative number cast to it.
EffectVarSlot* SetterSlot(RenderContext& context, u32 row)
{
    return row < ShaderVars::kCount ? &context.Effects().Slot(row) : nullptr;
}

void MarkSlotChanged(EffectVarSlot& slot)
{
    slot.vsDirty = 1;
    slot.psDirty = 1;
}

// Copies whole registers (four words each) that differ; answers whether any did. Most stores
// are a register or a matrix, too short for a library compare to pay off.
bool CopyChangedRegisters(u32* registers, const void* words, u32 registerCount)
{
    bool changed = false;
    auto* to = reinterpret_cast<__m128i*>(registers);
    const auto* from = static_cast<const u8*>(words);
    for (u32 i = 0; i < registerCount; ++i)
    {
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 16));
        const __m128i old = _mm_loadu_si128(to + i);
        // The mask is 0xFFFF when all 16 bytes match. Comparing bits rather than floats means an
        // unchanged NaN counts as equal, while 0.0 and -0.0 count as different.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(value, old)) != 0xFFFF)
        {
            _mm_storeu_si128(to + i, value);
            changed = true;
        }
    }
    return changed;
}

// Stores up to the slot's register words; marks the slot only when a word differs.
void StoreSlotWords(EffectVarSlot& slot, const void* words, u32 wordCount)
{
    if (!slot.registers)
        return;
    // Limits the write to the slot's own storage. Six words into a two-register slot (capacity 8)
    // store one whole register, then a tail of 2 words or 8 bytes; the last two words keep their
    // old values.
    const u32 capacity = u32(slot.count) * 4;
    const u32 stored = wordCount < capacity ? wordCount : capacity;
    bool changed = CopyChangedRegisters(slot.registers, words, stored / 4);
    // A part register: only its given words.
    const u32 whole = stored & ~3u;
    const std::size_t tail = std::size_t(stored - whole) * 4;
    if (tail != 0 && std::memcmp(slot.registers + whole, static_cast<const u32*>(words) + whole, tail) != 0)
    {
        std::memcpy(slot.registers + whole, static_cast<const u32*>(words) + whole, tail);
        changed = true;
    }
    if (changed)
        MarkSlotChanged(slot);
}

void StoreSlotFloats(RenderContext& context, u32 row, const float* values, u32 count)
{
    if (EffectVarSlot* slot = SetterSlot(context, row))
        StoreSlotWords(*slot, values, count);
}
} // namespace

namespace ShaderVars
{
void SetBool(RenderContext& context, u32 row, bool value)
{
    EffectVarSlot* slot = SetterSlot(context, row);
    if (!slot)
        return;
    // A float slot takes the flag as 1.0 or 0.0 in its first word, leaving the others.
    if (slot->kind == kFloat)
    {
        const float f = value ? 1.0f : 0.0f;
        StoreSlotWords(*slot, &f, 1);
        return;
    }
    const u32 word = value ? 1u : 0u;
    if (slot->boolValue != word)
    {
        slot->boolValue = word;
        MarkSlotChanged(*slot);
    }
}

void SetIntAsFloat(RenderContext& context, u32 row, s32 value)
{
    // Exact up to 16777216 in magnitude; beyond that a float can't hold every integer, so 16777217
    // is stored as 16777216.
    const float f = float(value);
    StoreSlotFloats(context, row, &f, 1);
}

void SetFloat(RenderContext& context, u32 row, float value)
{
    StoreSlotFloats(context, row, &value, 1);
}

void SetFloat2(RenderContext& context, u32 row, float x, float y)
{
    const float v[2] = {x, y};
    StoreSlotFloats(context, row, v, 2);
}

void SetVector(RenderContext& context, u32 row, float x, float y, float z)
{
    const float v[3] = {x, y, z};
    StoreSlotFloats(context, row, v, 3);
}

void SetFloatArray(RenderContext& context, u32 row, const float* words, u32 wordCount)
{
    if (words)
        StoreSlotFloats(context, row, words, wordCount);
}

void SetMatrix(RenderContext& context, u32 row, const float* matrix)
{
    if (!matrix)
        return;
    if (row == kCamWorldToProject)
    {
        mat4 m;
        std::memcpy(m.m, matrix, sizeof(m.m));
        context.SetCameraMatrix(m);
        return;
    }
    // A slot of three registers takes just the first 12 floats.
    StoreSlotFloats(context, row, matrix, 16);
}

void SetSkinningMatrices(RenderContext& context, const float* palette, u32 paletteSize, const u16* bones,
                         u32 boneCount)
{
    static const float kIdentity3x4[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EffectVarSlot* slot = SetterSlot(context, kSkinningMatrices);
    if (!slot || !slot->registers)
        return;
    // An entry fills three registers, so a slot of 8 holds 2 entries and the last two registers
    // stay untouched.
    const u32 capacity = slot->count / 3u;
    const u32 n = boneCount < capacity ? boneCount : capacity;
    float* out = reinterpret_cast<float*>(slot->registers);
    for (u32 i = 0; i < n; ++i)
    {
        // A null palette or bone list also gives the identity, so neither is read.
        const bool inside = palette && bones && bones[i] < paletteSize;
        std::memcpy(out + i * 12, inside ? palette + std::size_t(bones[i]) * 12 : kIdentity3x4, 48);
    }
    MarkSlotChanged(*slot);
}

void SetTexture(RenderContext& context, u32 row, const Texture* texture)
{
    EffectVarSlot* slot = SetterSlot(context, row);
    if (!slot || slot->kind != kTexture)
        return;
    // The slot gets the bare `internal` pointer and no reference is added, so a texture whose
    // `internal` is replaced has to be set again.
    TextureInternal* value = texture ? texture->internal : nullptr;
    if (slot->texture != value)
    {
        slot->texture = value;
        MarkSlotChanged(*slot);
    }
}
void SetEnvironmentLighting(RenderContext& context, const SHEnvironment* environment)
{
    SHEnvironment::Constant constants[SHEnvironment::kConstantCount];
    if (environment)
        environment->GetConstants(constants);
    else
        SHEnvironment::GetZeroConstants(constants);
    for (const SHEnvironment::Constant& constant : constants)
    {
        // Skipped before the cast to u32, which would turn -1 into 4294967295.
        if (constant.row < 0)
            continue;
        // Other counts write three words, so the register's fourth word keeps its value.
        if (constant.count == 4)
            SetFloatArray(context, u32(constant.row), constant.words, 4);
        else
            SetVector(context, u32(constant.row), constant.words[0], constant.words[1], constant.words[2]);
    }
}
} // namespace ShaderVars
