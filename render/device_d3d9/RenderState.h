#pragma once

#include "core/Types.h"

namespace D3D9
{
class IDirect3DDevice9;
}

// A render context's view of the device's render states: the block the active pass wants, the
// block the device has, and the change mask. Callers never set render states on the device;
// they write the wanted block, and ApplyChanged sets only the words that differ, in groups.
struct RenderDeviceState
{
    static constexpr u32 kWords = 32;
    static constexpr u32 kAll = 0xFFFFFFFFu;

    D3D9::IDirect3DDevice9* device = nullptr;
    const s32* activePass = nullptr; // the pass's block; null: no pass, nothing is applied
    s32 wanted[kWords] = {};
    u32 mask = kAll; // kAll: every word must be set
    s32 current[kWords] = {};
    u32 writeMasks[4] = {15, 15, 15, 15};
};

namespace RenderState
{
// The default block (also the block that stands in for a missing pass).
const s32* DefaultBlock();
void SetDefaults(s32* block);
// The start of a scene: the device has the defaults, everything is to be set, no pass.
void BeginScene(RenderDeviceState& state);
// Sets the render states whose words differ between the wanted and the current block (every
// one after BeginScene) and records them as current.
void ApplyChanged(RenderDeviceState& state);
// Blend presets 0-9 (kBLEND values; 8 is premultiplied alpha) on the wanted block; 0 and other
// values change nothing.
void SetBlendMode(s32* wanted, u32 preset);
// Stencil modes 0-4 on the front and back words of the wanted block; without a depth target the
// mode is 0; modes above 4 change nothing.
void SetStencilMode(s32* wanted, s32 reference, u32 mode, bool depthTargetBound);
} // namespace RenderState
