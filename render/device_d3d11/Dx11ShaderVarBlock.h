#pragma once

#include "core/Types.h"
#include "render/device_d3d11/Dx11GraphicsManager.h"
#include "render/records/ShaderVars.h"

// The values of a render context's shader variables in the Direct3D 11 build: every entry of the
// shared variable table at its byte offset (texture entries in a pointer table beside it), a
// dirty byte per entry, and the flags that say what a draw must send again. It never calls the
// device; the render context sends from it.
class Dx11ShaderVarBlock final
{
public:
    using Texture = Dx11GraphicsManager::Target;

    // Writes min(bytes, the entry's size) at the entry's offset and marks it; ignored for a row
    // past the table and for texture rows.
    void SetWords(u32 row, const void* words, u32 bytes);
    void SetVector3(u32 row, float x, float y, float z);
    void SetVector4(u32 row, float x, float y, float z, float w);
    // A texture row only; null is none.
    void SetTexture(u32 row, const Texture* texture);
    // Every texture entry that holds a texture becomes none.
    void ClearTextures();
    // Every texture entry that holds `texture` becomes none.
    void UnbindTexture(const Texture* texture);

    // The stored bytes of a row (null past the table or for a texture row), its texture.
    const u8* Value(u32 row) const;
    const Texture* TextureAt(u32 row) const;
    bool IsDirty(u32 row) const { return row < ShaderVars::kCount && m_dirty[row] != 0; }
    void ClearDirty();

    // What the next draw must send: all three after the targets change.
    bool shadersChanged = true;
    bool texturesChanged = true;
    bool constantsChanged = true;
    // Odd; advanced by 2 at every full unbind of the shader resources.
    u32 generation = 1;
    // Samplers and shader resources bound at the last send, vertex then pixel stage.
    u32 samplerCounts[2] = {};
    u32 resourceCounts[2] = {};

private:
    u8 m_values[ShaderVars::kBlockSize] = {};
    const Texture* m_textures[ShaderVars::kCount] = {};
    u8 m_dirty[ShaderVars::kCount] = {};
};
