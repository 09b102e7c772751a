/*
 * Stores shader variable values in one byte block, at the offsets the variable table gives, and
 * texture pointers in an array by row. A write that is accepted marks its row and raises the
 * constants or the textures flag, even when the value is the same as before; a write of the wrong
 * kind is dropped without a mark.
 */
#include "render/device_d3d11/Dx11ShaderVarBlock.h"

#include <cstring>

void Dx11ShaderVarBlock::SetWords(u32 row, const void* words, u32 bytes)
{
    const ShaderVars::Row* entry = ShaderVars::Get(row);
    if (!entry || entry->type == ShaderVars::kTexture || !words)
        return;
    // A long write is cut so that it cannot run into the next entry, and a short one leaves the
    // remaining bytes as they were.
    std::memcpy(m_values + entry->offset, words, bytes < entry->size ? bytes : entry->size);
    m_dirty[row] = 1;
    constantsChanged = true;
}

void Dx11ShaderVarBlock::SetVector3(u32 row, float x, float y, float z)
{
    const float v[3] = {x, y, z};
    SetWords(row, v, sizeof(v));
}

void Dx11ShaderVarBlock::SetVector4(u32 row, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    SetWords(row, v, sizeof(v));
}

void Dx11ShaderVarBlock::SetTexture(u32 row, const Texture* texture)
{
    const ShaderVars::Row* entry = ShaderVars::Get(row);
    if (!entry || entry->type != ShaderVars::kTexture)
        return;
    // No reference is taken here, so the texture has to outlive the entry or be removed with
    // UnbindTexture.
    m_textures[row] = texture;
    m_dirty[row] = 1;
    // A texture reaches the device with the resource bindings, not with the constants.
    texturesChanged = true;
}

void Dx11ShaderVarBlock::ClearTextures()
{
    UnbindTexture(nullptr);
}

void Dx11ShaderVarBlock::UnbindTexture(const Texture* texture)
{
    for (u32 row = 0; row < ShaderVars::kCount; ++row)
        if (m_textures[row] && (!texture || m_textures[row] == texture))
        {
            m_textures[row] = nullptr;
            m_dirty[row] = 1;
            texturesChanged = true;
        }
}

const u8* Dx11ShaderVarBlock::Value(u32 row) const
{
    const ShaderVars::Row* entry = ShaderVars::Get(row);
    if (!entry || entry->type == ShaderVars::kTexture)
        return nullptr;
    return m_values + entry->offset;
}

const Dx11ShaderVarBlock::Texture* Dx11ShaderVarBlock::TextureAt(u32 row) const
{
    return row < ShaderVars::kCount ? m_textures[row] : nullptr;
}

void Dx11ShaderVarBlock::ClearDirty()
{
    // The three changed flags are left as they are.
    std::memset(m_dirty, 0, sizeof(m_dirty));
}
