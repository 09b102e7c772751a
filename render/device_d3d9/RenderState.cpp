/*
 * Keeps two 32-word blocks of render states, wanted and current, and sends the device only what
 * differs. A scene starts with BeginScene, which puts the defaults in both blocks and marks
 * everything for sending; the blend and stencil helpers write wanted words, and ApplyChanged
 * compares the blocks, turns differing words into change bits, sets the states behind them and
 * copies those words to the current block. A word's index is its meaning, so the default table,
 * the bit table and the calls in ApplyChanged have to agree on it.
 */
#include "render/device_d3d9/RenderState.h"

#include "platform/gfx/D3D9Device.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

using namespace D3D9;

namespace
{
const s32 kDefaults[RenderDeviceState::kWords] = {3, 3, 0, 2, 1, 1, 15, 1, 1, 4, 0, 0, -1, -1, 8, 1,
                                                   1, 1, 0, 0, 0, 0, 0, 0, 0, -1, -1, 8, 1, 1, 1, -1};

// The change-mask bit of each word; 0 for the words that take no part.
constexpr u32 kBits[RenderDeviceState::kWords] = {
    0x1,       0x2,       0x8,       0x40,       0x80,       0x100,      0x200,      0x400,
    0x800,     0x1000,    0x2000,    0x4000,     0x8000,     0x10000,    0x20000,    0x40000,
    0x40000,   0x40000,   0,         0,          0,          0,          0,          0x1000000,
    0x2000000, 0x4000000, 0x8000000, 0x10000000, 0x20000000, 0x20000000, 0x20000000, 0};

// The words that take part in the change mask, one bit each.
constexpr u32 kCountedWords = []
{
    u32 words = 0;
    for (u32 word = 0; word < RenderDeviceState::kWords; ++word)
        words |= (kBits[word] != 0 ? 1u : 0u) << word;
    return words;
}();

// One bit per word whose wanted value differs from the current one, four words to a compare.
u32 DifferingWords(const s32* wanted, const s32* current)
{
    u32 differing = 0;
    for (u32 word = 0; word < RenderDeviceState::kWords; word += 4)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wanted + word));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + word));
        // Each lane that compares equal gives one bit. If only word 5 differs, the second group
        // gives 1101, which inverts to 0010 and shifts by 4 to 0x20.
        const u32 equal = u32(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b))));
        differing |= (~equal & 0xFu) << word;
    }
    return differing;
}

void Set(RenderDeviceState& state, u32 word, u32 renderState)
{
    state.current[word] = state.wanted[word];
    state.device->SetRenderState(renderState, u32(state.wanted[word]));
}
} // namespace

namespace RenderState
{
const s32* DefaultBlock()
{
    return kDefaults;
}

void SetDefaults(s32* block)
{
    std::memcpy(block, kDefaults, sizeof(kDefaults));
}

void BeginScene(RenderDeviceState& state)
{
    SetDefaults(state.current);
    SetDefaults(state.wanted);
    // The current block is only assumed to hold the defaults, so the full mask makes the next
    // apply send every state without comparing.
    state.mask = RenderDeviceState::kAll;
    state.activePass = nullptr;
}

void ApplyChanged(RenderDeviceState& state)
{
    // Returning here leaves the mask as it is, so a full send asked for by BeginScene waits until
    // a pass and a device are there.
    if (!state.activePass || !state.device)
        return;
    u32 working = state.mask;
    // Takes the lowest set bit each round and clears it. With only depth writes turned off, word 8
    // differs, kBits[8] adds 0x800, and just D3DRS_ZWRITEENABLE is set below.
    if (state.mask != RenderDeviceState::kAll)
        for (u32 words = DifferingWords(state.wanted, state.current) & kCountedWords; words != 0; words &= words - 1)
            working |= kBits[std::countr_zero(words)];
    // Stencil reference and cull mode go at once.
    if (working & 0x4000)
        Set(state, 11, D3DRS_STENCILREF);
    if (working & 0x2)
        Set(state, 1, D3DRS_CULLMODE);
    working &= ~u32(0x4002);
    if (working == 0)
    {
        state.mask = 0;
        return;
    }
    if (working & 0x1)
        Set(state, 0, D3DRS_FILLMODE);
    if (working & 0x8)
        Set(state, 2, D3DRS_ALPHABLENDENABLE);
    if (working & 0x40)
        Set(state, 3, D3DRS_SRCBLEND);
    if (working & 0x80)
        Set(state, 4, D3DRS_DESTBLEND);
    if (working & 0x100)
        Set(state, 5, D3DRS_BLENDOP);
    if (working & 0x1E00)
    {
        if (working & 0x200)
        {
            Set(state, 6, D3DRS_COLORWRITEENABLE);
            state.writeMasks[0] = u32(state.wanted[6]);
        }
        if (working & 0x400)
            Set(state, 7, D3DRS_ZENABLE);
        if (working & 0x800)
            Set(state, 8, D3DRS_ZWRITEENABLE);
        if (working & 0x1000)
            Set(state, 9, D3DRS_ZFUNC);
    }
    if (working & 0x7A000)
    {
        if (working & 0x2000)
            Set(state, 10, D3DRS_STENCILENABLE);
        if (working & 0x8000)
            Set(state, 12, D3DRS_STENCILMASK);
        if (working & 0x10000)
            Set(state, 13, D3DRS_STENCILWRITEMASK);
        if (working & 0x20000)
            Set(state, 14, D3DRS_STENCILFUNC);
        if (working & 0x40000)
        {
            Set(state, 15, D3DRS_STENCILPASS);
            Set(state, 16, D3DRS_STENCILFAIL);
            Set(state, 17, D3DRS_STENCILZFAIL);
        }
    }
    if (working & 0x3D000000)
    {
        if (working & 0x1000000)
            Set(state, 23, D3DRS_TWOSIDEDSTENCILMODE);
        if (working & 0x10000000)
            Set(state, 27, D3DRS_CCW_STENCILFUNC);
        if (working & 0x20000000)
        {
            Set(state, 28, D3DRS_CCW_STENCILPASS);
            Set(state, 29, D3DRS_CCW_STENCILFAIL);
            Set(state, 30, D3DRS_CCW_STENCILZFAIL);
        }
    }
    // The back-face reference and masks are compared but have no state of their own.
    for (u32 word = 24; word <= 26; ++word)
        state.current[word] = state.wanted[word];
    state.mask = 0;
}

void SetBlendMode(s32* w, u32 preset)
{
    // blend enable, flag, Z write, source, destination, operation
    struct Preset
    {
        s32 enable, flag, zWrite, source, dest, op;
    };
    static const Preset kPresets[] = {
        {0, 0, 1, 2, 1, 1}, // 1 opaque
        {}, {},             // 2, 3: binary alpha (below)
        {1, 1, 0, 5, 6, 1}, // 4 alpha
        {1, 1, 0, 5, 2, 1}, // 5 additive
        {1, 1, 0, 1, 3, 1}, // 6 multiply
        {1, 1, 0, 5, 2, 3}, // 7 subtractive
        {1, 1, 0, 2, 6, 1}, // 8 premultiplied alpha
        {1, 0, 0, 2, 2, 4}, // 9 min
    };
    if (preset == 2 || preset == 3)
    {
        // Blending is off, so the factors and operation in words 3 to 5 are left as they were;
        // only these two presets also turn the depth test on.
        w[2] = 0;
        w[18] = 0;
        w[7] = 1;
        w[8] = 1;
        return;
    }
    if (preset < 1 || preset > 9)
        return;
    const Preset& p = kPresets[preset - 1];
    w[2] = p.enable;
    w[18] = p.flag;
    w[8] = p.zWrite;
    w[3] = p.source;
    w[4] = p.dest;
    w[5] = p.op;
}

void SetStencilMode(s32* w, s32 reference, u32 mode, bool depthTargetBound)
{
    if (!depthTargetBound)
        mode = 0;
    // enable, reference, mask, write mask, function, pass, fail, z fail
    const s32 kModes[5][8] = {
        {0, 0, -1, -1, 8, 1, 1, 1},          {1, reference, -1, 255, 8, 3, 1, 1}, {1, reference, 255, 0, 3, 1, 1, 1},
        {1, 0, 255, 255, 8, 7, 1, 1},        {1, 0, 255, 255, 8, 8, 1, 1},
    };
    if (mode > 4)
        return;
    for (u32 i = 0; i < 8; ++i)
        w[10 + i] = kModes[mode][i];
    w[23] = mode != 0 ? 1 : 0;
    // Entry 0 is the enable flag, which has its own word 23 here, so copying starts at 1: the
    // reference goes to word 24 and the stencil fail operation to word 29.
    for (u32 i = 1; i < 8; ++i)
        w[23 + i] = kModes[mode][i];
}
} // namespace RenderState
