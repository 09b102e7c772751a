/*
 * Feeds the Flash kit from engine resources: files are opened as blobs behind a thin adapter, and
 * imported images are bound to texture resources. The adapter owns its engine file and gives fixed
 * fallback answers once that is gone. Image creation falls back to the kit's default whenever a
 * step towards the resource fails.
 */
#include "ui/flash/FlashFileAccess.h"

#include "core/String.h"
#include "resources/File.h"
#include "ui/UiResources.h"
#include "ui/flash/FlashPaths.h"
#include "ui/flash_render/FlashDevice.h"
#include "ui/flash_render/GTextureLW.h"

#include <cstring>

GFile* FlashFileOpener::OpenFile(const char* path)
{
    String mapped(MemoryTag::Flash);
    FlashPaths::MapPath(path, mapped);
    // An empty result means the path rules gave no resource name, so the open fails before any
    // lookup.
    if (mapped.IsEmpty())
        return nullptr;
    File* inner = UiResources::OpenBlobFile(mapped.CStr());
    if (inner == nullptr)
        return nullptr;
    return new GDelegatedFile_LW(inner);
}

GDelegatedFile_LW::GDelegatedFile_LW(File* inner) : m_inner(inner)
{
}

GDelegatedFile_LW::~GDelegatedFile_LW()
{
    delete m_inner;
}

const char* GDelegatedFile_LW::GetFilePath()
{
    return m_inner != nullptr ? m_inner->GetName() : "";
}

int64_t GDelegatedFile_LW::LTell()
{
    return m_inner != nullptr ? m_inner->Tell() : 0;
}

int64_t GDelegatedFile_LW::LGetLength()
{
    return m_inner != nullptr ? m_inner->GetSize() : 0;
}

int GDelegatedFile_LW::Write(const uint8_t* data, int count)
{
    return m_inner != nullptr && count >= 0 ? m_inner->Write(data, u32(count)) : -1;
}

int GDelegatedFile_LW::Read(uint8_t* buffer, int count)
{
    // A negative count is refused first, since the cast to u32 would turn -1 into 4294967295.
    return m_inner != nullptr && count >= 0 ? m_inner->Read(buffer, u32(count)) : -1;
}

int GDelegatedFile_LW::SkipBytes(int count)
{
    // Moves relative to the current position and answers the count asked for, not a measured
    // distance.
    if (m_inner == nullptr || m_inner->Seek(s64(count), 1) == -1)
        return -1;
    return count;
}

int GDelegatedFile_LW::BytesAvailable()
{
    // At position 30 of 100 bytes this gives 70; after Close both terms are 0.
    return int(LGetLength() - LTell());
}

bool GDelegatedFile_LW::Flush()
{
    if (m_inner != nullptr)
        m_inner->Flush();
    return true;
}

int64_t GDelegatedFile_LW::LSeek(int64_t offset, int origin)
{
    return m_inner != nullptr ? m_inner->Seek(offset, u32(origin)) : -1;
}

bool GDelegatedFile_LW::Close()
{
    delete m_inner;
    // Clearing the pointer keeps the destructor from deleting the file again and makes IsValid
    // false.
    m_inner = nullptr;
    m_error = 0;
    return true;
}

GImageInfo* FlashImageCreator::CreateImage(const CreateInfo& info)
{
    if (info.kind != 2 || info.filePath == nullptr || info.renderer == nullptr)
        return DefaultCreateImage(info);
    const char* slash = std::strrchr(info.filePath, '/');
    const char* backslash = std::strrchr(info.filePath, '\\');
    // The later separator wins, so mixed paths work: "art/icons\star.dds" from source "hud" cuts
    // at the backslash and gives "UI/Flash/hud/star.dds".
    const char* separator = slash > backslash ? slash : backslash;
    if (separator == nullptr)
        return DefaultCreateImage(info);
    const String name = String::FromFormat("UI/Flash/%s/%s", info.sourceName, separator + 1);
    const u32 handle = UiResources::Lookup(name.CStr(), "Texture");
    void* resource = UiResources::Acquire(handle, "Texture");
    if (resource == nullptr)
        return DefaultCreateImage(info);
    GTexture* created = info.renderer->CreateTexture();
    // The cast is unchecked, so the renderer passed in must create GTextureLW textures.
    auto* proxy = static_cast<GTextureLW*>(created);
    GImageInfo* image = nullptr;
    if (proxy != nullptr && proxy->BindResourceTexture(handle))
    {
        FlashDevice* device = FlashDevice::Get();
        const FlashDevice::TextureInfo size = device != nullptr
                                                  ? device->GetTextureInfo(static_cast<FlashEngineTexture*>(resource))
                                                  : FlashDevice::TextureInfo();
        image = new GImageInfo(proxy, size.width, size.height);
    }
    // Reached whether or not the binding worked, so the acquisition and the local texture
    // reference are both given up before the fallback runs. The resource stays acquired until its
    // size has been read.
    UiResources::Release(handle, "Texture");
    GRelease(created);
    return image != nullptr ? image : DefaultCreateImage(info);
}
