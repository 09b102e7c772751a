/*
 * Turns stored texture headers and bodies into texture objects and writes live textures back out
 * in the same layout. Loading and releasing go through the graphics manager; while there is none,
 * a load answers null and a release does nothing. The stored header is a run of 32-bit words, with
 * environment data behind it when the tag word says so. The reader takes the words as
 * little-endian, while the writer picks the byte order from the target platform.
 */
#include "render/device_d3d9/TextureRsMgr.h"

#include "core/Memory.h"
#include "platform/gfx/D3DX.h"
#include "render/device_d3d9/GraphicsManager.h"
#include "render/device_d3d9/Texture.h"

#include <cstring>
#include <new>

namespace
{
// Builds the word byte by byte, so neither the host's byte order nor the alignment of `p` matters:
// bytes 78 56 34 12 give 0x12345678. The caller must already know that four bytes exist at
// `offset`.
u32 StoredWord(const u8* p, u64 offset)
{
    return u32(p[offset]) | u32(p[offset + 1]) << 8 | u32(p[offset + 2]) << 16 | u32(p[offset + 3]) << 24;
}

// For 0x12345678 the big-endian shifts are 24, 16, 8, 0 and append 12 34 56 78; the little-endian
// ones append 78 56 34 12.
void AppendStoredWord(std::vector<u8>& out, u32 value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(u8(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
}
} // namespace

bool ReadStoredTextureHeader(const u8* header, u64 size, StoredTextureHeader& out)
{
    out = StoredTextureHeader{};
    // The size test has to come before the first StoredWord, which does no bounds check.
    if (!header || size < StoredTextureHeader::kSize || StoredWord(header, 0) != 0)
        return false;
    out.geometry = StoredWord(header, 4);
    out.format = StoredWord(header, 8);
    out.flags = StoredWord(header, 12);
    // Each size takes a whole stored word but only its low 16 bits are kept (0x00010400 becomes
    // 0x0400); the level count keeps 8 bits.
    out.width = u16(StoredWord(header, 16));
    out.height = u16(StoredWord(header, 20));
    out.mipCount = u8(StoredWord(header, 24));
    if (StoredWord(header, 28) == StoredTextureHeader::kTagEnvM)
    {
        if (size < StoredTextureHeader::kSize + Texture::kEnvDataSize)
            return false;
        // Points into the caller's header bytes, so those must outlive any use of `out.envData`.
        out.envData = header + StoredTextureHeader::kSize;
    }
    return true;
}

Texture* TextureRsMgr::LoadInstance(const u8* header, u64 headerSize, const u8* body, u64 bodySize, Texture* existing)
{
    GraphicsManager* manager = GraphicsManager::Get();
    if (!manager)
        return nullptr;
    Texture* loaded = manager->CreateTextureFromFile(header, headerSize, body, bodySize);
    if (!loaded)
        return nullptr;
    loaded->ResetAccess();
    if (!existing)
        return loaded;
    // The row's object takes the loaded contents; the new record leaves with the old ones.
    manager->SwapTextureInto(loaded, existing);
    // Has to follow the swap: released earlier, the newly loaded contents would go instead of the
    // old ones.
    manager->ReleaseTexture(loaded, true);
    return existing;
}

Texture* TextureRsMgr::GetPlaceholder(Texture* current, s32 handle)
{
    GraphicsManager* manager = GraphicsManager::Get();
    if (current)
    {
        if (!(current->flags & kTEXFLAG_Placeholder) && manager)
        {
            Texture* slot = current;
            manager->ReleaseTexture(slot, false);
        }
        return current;
    }
    void* block = Memory::Alloc(sizeof(Texture), MemoryTag::Texture);
    if (!block)
        return nullptr;
    // The object is built in a Memory::Alloc block, so a plain delete must not be used on it.
    Texture* placeholder = new (block) Texture();
    placeholder->flags = kTEXFLAG_Placeholder;
    placeholder->handle = handle;
    return placeholder;
}

bool TextureRsMgr::WriteInstance(Texture& texture, u32 platform, std::vector<u8>& header, std::vector<u8>& body)
{
    const bool bigEndian = platform >= 1 && platform <= 3;
    texture.ResetAccess();
    header.clear();
    body.clear();
    // The order must match the offsets ReadStoredTextureHeader uses: the leading 0 it insists on,
    // geometry at 4, up to mipCount at 24 and the tag at 28.
    const u32 words[] = {0, texture.geometry, texture.format, texture.flags, texture.width, texture.height,
                         texture.mipCount};
    for (u32 word : words)
        AppendStoredWord(header, word, bigEndian);
    AppendStoredWord(header, texture.envData ? StoredTextureHeader::kTagEnvM : StoredTextureHeader::kTagTxtr,
                     bigEndian);
    // Written word by word, because a plain copy would keep the source byte order on a big-endian
    // target.
    if (texture.envData)
        for (u32 i = 0; i < Texture::kEnvDataSize; i += 4)
            AppendStoredWord(header, StoredWord(texture.envData, i), bigEndian);
    if (texture.flags & kTEXFLAG_NoData)
    {
        AppendStoredWord(body, 0, bigEndian);
        return true;
    }
    auto* object = static_cast<D3D9::IDirect3DBaseTexture9*>(texture.DeviceObject());
    D3D9::ID3DXBuffer* buffer = nullptr;
    // On this failure `header` is already filled and `body` is empty, so callers must go by the
    // result.
    if (!object || D3D9::Failed(D3D9::D3DXSaveTextureToFileInMemory(&buffer, D3D9::D3DXIFF_DDS, object, nullptr)))
        return false;
    // The body is a length word and then the DDS bytes: a 1000-byte image makes 1004 bytes. The
    // buffer is released only after its bytes are copied.
    AppendStoredWord(body, buffer->GetBufferSize(), bigEndian);
    const u8* bytes = static_cast<const u8*>(buffer->GetBufferPointer());
    body.insert(body.end(), bytes, bytes + buffer->GetBufferSize());
    buffer->Release();
    return true;
}

void TextureRsMgr::Destroy(Texture* texture)
{
    if (GraphicsManager* manager = GraphicsManager::Get())
        manager->ReleaseTexture(texture, true);
}

u32 TextureRsMgr::GetInstanceSize(const Texture* texture)
{
    return texture ? texture->DataSize() + 84 : 0;
}
