/*
 * Converts textures between their stored bytes and live objects, and serves the resource system's
 * requests for the texture type. Loading builds a new texture through the device resource layer
 * and, when the row already has an object, swaps the contents into it so that pointers already
 * held stay valid. Unloading goes the other way: the manager finds the row's object in its handle
 * map and that object becomes the placeholder. Writing fills a header part and a body part, taking
 * the image from prepared data if there is any and otherwise saving the device texture as DDS.
 */
#include "render/records/TextureRsMgr.h"

#include "core/CriticalSection.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "platform/gfx/D3DX.h"
#include "render/records/DeviceMemoryHeap.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/DeviceResourceLayer.h"
#include "render/records/Texture.h"
#include "render/records/TextureMungeParams.h"
#include "resources/File.h"
#include "resources/MemFile.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsCacheHelper.h"
#include "resources/RsHandleWord.h"
#include "resources/RsMungedFormat.h"
#include "resources/RsTypeDescriptor.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"

#include <cstring>
#include <new>
#include <unordered_map>

namespace
{
// Assembling the word byte by byte makes the result independent of the host's byte order and of
// alignment. Bytes 4D 76 6E 45 give 0x456E764D, the "EnvM" tag. Nothing is checked here, so the
// caller must know that four bytes exist at offset.
u32 StoredWord(const u8* p, u64 offset)
{
    return u32(p[offset]) | u32(p[offset + 1]) << 8 | u32(p[offset + 2]) << 16 | u32(p[offset + 3]) << 24;
}

// For 0x54787472 this appends 72 74 78 54, or 54 78 74 72 when bigEndian is set.
void AppendStoredWord(std::vector<u8>& out, u32 value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(u8(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
}
} // namespace

bool ReadStoredTextureHeader(const u8* header, u64 size, StoredTextureHeader& out)
{
    // Clearing first keeps values of an earlier call from surviving a refusal. A header refused
    // for a short environment section still leaves the basic fields filled, so only the return
    // value tells whether out is usable.
    out = StoredTextureHeader{};
    if (!header || size < StoredTextureHeader::kSize || StoredWord(header, 0) != 0)
        return false;
    out.geometry = StoredWord(header, 4);
    out.format = StoredWord(header, 8);
    out.flags = StoredWord(header, 12);
    // Sizes and the mip count take a full word each in storage, but only the low 16 or 8 bits are
    // kept.
    out.width = u16(StoredWord(header, 16));
    out.height = u16(StoredWord(header, 20));
    out.mipCount = u8(StoredWord(header, 24));
    // Any other tag is accepted and simply means that no environment data follows.
    if (StoredWord(header, 28) == StoredTextureHeader::kTagEnvM)
    {
        if (size < StoredTextureHeader::kSize + Texture::kEnvDataSize)
            return false;
        // This borrows the caller's bytes, so the header buffer must outlive any use of envData.
        out.envData = header + StoredTextureHeader::kSize;
    }
    return true;
}

bool ReadStoredTextureImage(const u8* body, u64 size, const u8*& image, u32& length)
{
    image = nullptr;
    length = 0;
    if (!body || size < 4)
        return false;
    const u32 stored = StoredWord(body, 0);
    // The subtraction cannot wrap because size is at least 4 here. With size 104, lengths 1 to 100
    // pass and 101 is refused; bytes after the image are ignored.
    if (stored == 0 || stored > size - 4)
        return false;
    image = body + 4;
    length = stored;
    return true;
}

Texture* TextureRsMgr::LoadInstance(const u8* header, u64 headerSize, const u8* body, u64 bodySize, Texture* existing)
{
    DeviceResourceLayer& layer = DeviceResourceLayer::Get();
    if (!layer.HasManager())
        return nullptr;
    Texture* loaded = layer.CreateTextureFromFile(header, headerSize, body, bodySize);
    if (!loaded)
        return nullptr;
    loaded->ResetAccess();
    if (!existing)
        return loaded;
    // The row's object takes the loaded contents; the new record leaves with the old ones.
    layer.SwapTextureInto(loaded, existing);
    // This must come after the swap: released earlier, loaded would take the fresh texture with
    // it.
    layer.ReleaseTexture(loaded, true);
    return existing;
}

Texture* TextureRsMgr::GetPlaceholder(Texture* current, s32 handle)
{
    DeviceResourceLayer& layer = DeviceResourceLayer::Get();
    if (current)
    {
        if (!(current->flags & kTEXFLAG_Placeholder) && layer.HasManager())
        {
            // Passing a copy keeps current intact for the return below, whatever the call does to
            // its argument.
            Texture* slot = current;
            layer.ReleaseTexture(slot, false);
        }
        return current;
    }
    // Allocation and construction are separate steps here, and Destroy undoes them in the same way
    // when there is no device manager. Change the two together.
    void* block = Memory::Alloc(sizeof(Texture), MemoryTag::Texture);
    if (!block)
        return nullptr;
    Texture* placeholder = new (block) Texture();
    // The frame is set far in the past so that a placeholder does not look recently used. Unsigned
    // wrap is expected: at frame 5 the stored value is 0xF0000005, and the difference is still
    // 0x10000000.
    for (Texture::UsageRecord& record : placeholder->usage)
        record = Texture::UsageRecord{0x80000000u, Texture::RenderFrame() - 0x10000000u};
    placeholder->flags = kTEXFLAG_Placeholder;
    placeholder->handle = handle;
    return placeholder;
}

bool TextureRsMgr::WriteInstance(Texture& texture, u32 platform, std::vector<u8>& header, std::vector<u8>& body,
                                 u32* extraWord)
{
    const bool bigEndian = platform >= 1 && platform <= 3;
    texture.ResetAccess();
    header.clear();
    body.clear();
    if (extraWord)
        *extraWord = 0;
    const TexturePrepared* prepared = texture.prepared;
    // The order must match the offsets in ReadStoredTextureHeader: these seven words fill bytes 0
    // to 27 and the tag follows at 28, which makes 32 in all. The first word must be 0 or the
    // reader refuses the header. The format comes from the prepared image when there is one, since
    // its bytes form the body.
    const u32 words[] = {0,
                         texture.geometry,
                         prepared ? prepared->format : texture.format,
                         texture.flags,
                         texture.width,
                         texture.height,
                         texture.mipCount};
    for (u32 word : words)
        AppendStoredWord(header, word, bigEndian);
    AppendStoredWord(header, texture.envData ? StoredTextureHeader::kTagEnvM : StoredTextureHeader::kTagTxtr,
                     bigEndian);
    // The data is held as little-endian words and reordered for the target one word at a time, so
    // its size must be a multiple of 4.
    if (texture.envData)
        for (u32 i = 0; i < Texture::kEnvDataSize; i += 4)
            AppendStoredWord(header, StoredWord(texture.envData, i), bigEndian);
    if (texture.flags & kTEXFLAG_NoData)
    {
        // The body is then just a zero length, which ReadStoredTextureImage reports as no image.
        AppendStoredWord(body, 0, bigEndian);
        return true;
    }
    if (prepared)
    {
        // A prepared image always adds this word after any environment data, as 0 when the flag is
        // clear. Without environment data the header part is then 36 bytes, against 32 on the
        // device path below.
        const u32 extra = (texture.flags & kTEXFLAG_ExtraWord) ? prepared->extraWord : 0;
        AppendStoredWord(header, extra, bigEndian);
        AppendStoredWord(body, prepared->bytes.Count(), bigEndian);
        body.insert(body.end(), prepared->bytes.begin(), prepared->bytes.end());
        // Dropped only after its bytes and extra word have been copied out; prepared must not be
        // used past this point.
        texture.DropPrepared();
        if (extraWord)
            *extraWord = extra;
        return true;
    }
    auto* object = static_cast<D3D9::IDirect3DBaseTexture9*>(texture.DeviceObject());
    D3D9::ID3DXBuffer* buffer = nullptr;
    // On failure the header part is already filled, so a caller must discard both parts when this
    // returns false.
    if (!object || D3D9::Failed(D3D9::D3DXSaveTextureToFileInMemory(&buffer, D3D9::D3DXIFF_DDS, object, nullptr)))
        return false;
    AppendStoredWord(body, buffer->GetBufferSize(), bigEndian);
    const u8* bytes = static_cast<const u8*>(buffer->GetBufferPointer());
    body.insert(body.end(), bytes, bytes + buffer->GetBufferSize());
    // The buffer owns the bytes, so it is released only after they have been copied into body.
    buffer->Release();
    return true;
}

void TextureRsMgr::Destroy(Texture* texture)
{
    if (DeviceResourceLayer& layer = DeviceResourceLayer::Get(); layer.HasManager())
        layer.ReleaseTexture(texture, true);
    else if (texture && (texture->flags & kTEXFLAG_Placeholder))
    {
        // A placeholder holds no device object, so it goes with its row even after the device
        // (the resource system stops last).
        texture->Destroy();
        texture->~Texture();
        Memory::Free(texture);
    }
}

u32 TextureRsMgr::GetInstanceSize(const Texture* texture)
{
    return texture ? texture->DataSize() + 84 : 0;
}

namespace
{
// Writes all of bytes to a file; false when it takes fewer.
bool WriteAllTextureBytes(File* file, const std::vector<u8>& bytes)
{
    // An empty part counts as written even without a file.
    return bytes.empty() || (file && file->Write(bytes.data(), u32(bytes.size())) == s32(bytes.size()));
}

} // namespace

void TextureRsMgr::ServiceDevice()
{
    const TextureDeviceLayer* layer = TextureDeviceLayer::Get();
    DeviceMemoryHeap* heap = DeviceMemoryHeap::Get();
    if (layer && heap && layer->IsDeviceOwnerThread())
        heap->Service();
}

namespace
{
// The resource system's side of textures: every operation runs on the thread that owns the
// device (the type is an owner-thread type).
class TextureResourceManager final : public DeviceRsManager
{
public:
    TextureResourceManager() : DeviceRsManager(MemoryTag::Texture) {}

    void Destroy(const RsTypeDescriptor* descriptor, void* instance) override
    {
        (void)descriptor;
        auto* texture = static_cast<Texture*>(instance);
        {
            // The entry is removed before the texture goes, so CreatePlaceholder cannot hand out a
            // dying object. The lock ends with this block and is not held during the release. The
            // map is keyed by handle and only the pointer is known, hence the search.
            ScopedLock lock(m_lock);
            for (auto it = m_objects.begin(); it != m_objects.end(); ++it)
                if (it->second == texture)
                {
                    m_objects.erase(it);
                    break;
                }
        }
        TextureRsMgr::Destroy(texture);
    }
    void* Load(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsEntryHeader& header, File* preamble,
               File* data, RsFile* file) override
    {
        (void)header, (void)file;
        auto* headerPart = dynamic_cast<MemFile*>(preamble);
        auto* body = dynamic_cast<MemFile*>(data);
        const u32 row = context ? context->GetRow() : RsCacheHelper::kNoRow;
        Texture* existing = nullptr;
        if (row != RsCacheHelper::kNoRow && Rs_InstanceMgr::Get())
            existing = static_cast<Texture*>(Rs_InstanceMgr::Get()->GetInstance(row, descriptor, true));
        Texture* loaded = nullptr;
        // Both parts are read straight from memory, from the current position onward, so bytes
        // already consumed are skipped. A File that is not a MemFile gives null above and the load
        // is refused.
        if (headerPart && body)
            loaded = TextureRsMgr::LoadInstance(
                headerPart->GetData() + headerPart->Tell(), u64(headerPart->GetSize() - headerPart->Tell()),
                body->GetData() + body->Tell(), u64(body->GetSize() - body->Tell()), existing);
        if (!loaded)
            Log::Get().Printf(kLogAlways, 0, "Texture \"%s\" refused; its placeholder stays",
                              row != RsCacheHelper::kNoRow ? Rs_InstanceMgr::Get()->GetResourceName(row) : "");
        else if (row != RsCacheHelper::kNoRow)
            loaded->NameDeviceObject(Rs_InstanceMgr::Get()->GetResourceName(row));
        return loaded;
    }
    void Write(RsCacheHelper* context, const RsTypeDescriptor* descriptor, const RsMungeParams* params,
               const void* object, RsEntryHeader& header, File* tail, File* main) override
    {
        (void)context, (void)descriptor, (void)params;
        std::vector<u8> headerPart;
        std::vector<u8> body;
        // The const is cast away because writing changes the texture: a prepared image is dropped,
        // so a second write would save the device texture instead.
        auto* texture = static_cast<Texture*>(const_cast<void*>(object));
        u32 extraWord = 0;
        // Both parts are complete in memory before either file is touched, and the entry header is
        // filled only after both writes succeed.
        if (!texture ||
            !TextureRsMgr::WriteInstance(*texture, RsMungedHeader::kPlatform, headerPart, body, &extraWord) ||
            !WriteAllTextureBytes(tail, headerPart) || !WriteAllTextureBytes(main, body))
            return;
        header.words[0] = texture->flags;
        header.words[1] = extraWord;
    }
    u32 GetInstanceSize(const RsTypeDescriptor* descriptor, const void* instance) override
    {
        (void)descriptor;
        return TextureRsMgr::GetInstanceSize(static_cast<const Texture*>(instance));
    }
    // The resource system asks for a placeholder after it has taken the row's object out, so
    // the object of each handle is remembered here: an unload turns that same object into the
    // placeholder instead of leaving holders with a destroyed one.
    void* CreatePlaceholder(u32 handle, const RsTypeDescriptor* descriptor) override
    {
        (void)descriptor;
        // Held across the lookup and the store, so two calls for one handle cannot each create a
        // placeholder.
        ScopedLock lock(m_lock);
        auto found = m_objects.find(handle);
        Texture* placeholder =
            TextureRsMgr::GetPlaceholder(found != m_objects.end() ? found->second : nullptr, s32(handle));
        // A failed allocation is not remembered, so the next request for this handle tries again.
        if (placeholder)
            m_objects[handle] = placeholder;
        return placeholder;
    }

private:
    CriticalSection m_lock;
    std::unordered_map<u32, Texture*> m_objects; // handle word -> the one object of that row
};

TextureResourceManager s_textureResourceManager;
} // namespace

void TextureRsMgr::RegisterResourceType()
{
    // Munge-parameter files name the class, so its type is known before any is read.
    (void)MungeParams::StaticType();
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::Texture);
    // The descriptor keeps a plain pointer, which is why the manager is a static object. It is set
    // before registration so that a descriptor found through the registry already has its manager.
    descriptor.manager = &s_textureResourceManager;
    RsHandleWord::BindHandleTypes<Texture>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, nullptr, nullptr, nullptr);
}
