#include "ui/flash_render/GTextureLW.h"

#include "ui/UiResources.h"
#include "ui/flash_render/FlashDevice.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"

#include <cstring>

GTextureLW::GTextureLW(GFxRendererWrapperLW* owner) : m_owner(owner), m_pending(MemoryTag::Container)
{
}

GTextureLW::~GTextureLW()
{
    ReleaseBinding();
    m_pending.Free();
}

GRenderer* GTextureLW::GetRenderer() const
{
    return m_owner;
}

void GTextureLW::ReleaseBinding()
{
    if (m_handle != 0)
        m_owner->RecordReleaseTexture(m_handle, m_engineTexture, m_resourceHandle);
    m_handle = 0;
    m_engineTexture = nullptr;
    m_resourceHandle = RsHandle::kNone;
}

void GTextureLW::AddPendingHandlers()
{
    // Every binding gets all the handlers the kit has added and not removed, so they still hear
    // about the texture after it was initialised again.
    for (ChangeHandler* handler : m_pending)
        m_owner->RecordHandler(GFxRendererWrapperLW::kOpAddHandler, m_handle, handler);
}

bool GTextureLW::BindEngineTexture(FlashEngineTexture* texture)
{
    ReleaseBinding();
    m_handle = m_owner->AllocTextureHandle();
    m_engineTexture = texture;
    m_owner->RecordBindEngineTexture(m_handle, texture);
    AddPendingHandlers();
    return true;
}

bool GTextureLW::BindResourceTexture(u32 resourceHandle)
{
    ReleaseBinding();
    m_handle = m_owner->AllocTextureHandle();
    void* resource = UiResources::Acquire(resourceHandle, "Texture");
    if (resource == nullptr)
        return false; // a handle with nothing bound: drawing with it draws untextured
    // The engine's texture resource is its engine texture record.
    m_resourceHandle = resourceHandle;
    m_owner->RecordBindEngineTexture(m_handle, static_cast<FlashEngineTexture*>(resource));
    AddPendingHandlers();
    return true;
}

bool GTextureLW::InitTexture(int width, int height, int, int, int, int)
{
    FlashDevice* device = FlashDevice::Get();
    FlashEngineTexture* texture = nullptr;
    if (device != nullptr && width > 0 && height > 0)
    {
        FlashDeviceBorrow borrow;
        texture = device->CreateTexture(FlashDevice::kFlagDynamic | FlashDevice::kFlagKeepAccess,
                                        FlashDevice::kFormatA8, u32(width), u32(height));
    }
    BindEngineTexture(texture);
    return true;
}

bool GTextureLW::InitTextureFromImage(const GImage* image, int, int)
{
    FlashDevice* device = FlashDevice::Get();
    FlashEngineTexture* texture = nullptr;
    if (device != nullptr && image != nullptr && image->width > 0 && image->height > 0)
    {
        FlashDeviceBorrow borrow;
        texture = device->CreateTexture(0, FlashDevice::kFormat8888, u32(image->width), u32(image->height));
        if (texture != nullptr && image->data != nullptr)
        {
            const u32 rowBytes = u32(image->width) * (image->format == GTexture::Format_RGBA ? 4u : 1u);
            device->WriteRows(texture, image->data, rowBytes, u32(image->height), u32(image->pitch));
        }
    }
    BindEngineTexture(texture);
    return true;
}

void GTextureLW::Update(int, int rectCount, const UpdateRect* rects, const GImage* image)
{
    if (m_handle != 0)
        m_owner->RecordUpdateTexture(m_handle, rectCount, rects, image);
}

void GTextureLW::AddChangeHandler(ChangeHandler* handler)
{
    m_pending.Add(handler);
    if (m_handle != 0)
        m_owner->RecordHandler(GFxRendererWrapperLW::kOpAddHandler, m_handle, handler);
}

void GTextureLW::RemoveChangeHandler(ChangeHandler* handler)
{
    m_pending.Remove(handler);
    if (m_handle != 0)
        m_owner->RecordHandler(GFxRendererWrapperLW::kOpRemoveHandler, m_handle, handler);
}

GTextureGenericImpl::GTextureGenericImpl(GRenderer* renderer)
    : m_handlers(MemoryTag::Flash), m_renderer(renderer), m_systemCopy(MemoryTag::Flash)
{
}

GTextureGenericImpl::~GTextureGenericImpl()
{
    if (m_ownsEngineTexture != 0 && m_engineTexture != nullptr && FlashDevice::Get() != nullptr)
        FlashDevice::Get()->ReleaseTexture(m_engineTexture);
}

void GTextureGenericImpl::AddChangeHandler(ChangeHandler* handler)
{
    if (handler != nullptr)
        m_handlers.Add(handler);
}

void GTextureGenericImpl::RemoveChangeHandler(ChangeHandler* handler)
{
    m_handlers.Remove(handler);
}

void GTextureGenericImpl::SendEvent(int event)
{
    for (u32 i = 0; i < m_handlers.Count(); ++i)
        m_handlers[i]->OnChange(m_renderer, event);
}

bool GTextureGenericImpl::InitFromEngineTexture(FlashEngineTexture* texture)
{
    if (m_detached)
        return false;
    FlashDevice* device = FlashDevice::Get();
    if (m_ownsEngineTexture != 0 && m_engineTexture != nullptr && m_engineTexture != texture && device != nullptr)
        device->ReleaseTexture(m_engineTexture);
    m_engineTexture = texture;
    m_ownsEngineTexture = 0;
    m_width = 0;
    m_height = 0;
    m_dataSurvivesReset = 1;
    m_systemCopy.Free();
    if (texture != nullptr && device != nullptr)
    {
        const FlashDevice::TextureInfo info = device->GetTextureInfo(texture);
        m_width = info.width;
        m_height = info.height;
        if ((info.flags & FlashDevice::kFlagDynamic) != 0)
        {
            m_dataSurvivesReset = 0;
            m_systemCopy.Resize(u32(m_width) * u32(m_height), true); // one byte a texel, zeroed
        }
    }
    SendEvent(ChangeHandler::Event_DataChange);
    return true;
}

void GTextureGenericImpl::PrepareUpdate()
{
    if (m_engineTexture != nullptr && FlashDevice::Get() != nullptr)
        FlashDevice::Get()->Unbind(m_engineTexture);
}

void GTextureGenericImpl::UpdateRect(s32 x, s32 y, s32 width, s32 height, const u8* rows)
{
    if (m_systemCopy.IsEmpty() || x < 0 || y < 0 || width <= 0 || height <= 0)
        return;
    // Rows and columns that fall outside the texture are not copied.
    const s32 columns = x >= m_width ? 0 : (width < m_width - x ? width : m_width - x);
    for (s32 row = 0; row < height && y + row < m_height && columns > 0; ++row)
        std::memcpy(m_systemCopy.Data() + size_t(y + row) * size_t(m_width) + size_t(x),
                    rows + size_t(row) * size_t(width), size_t(columns));
}

void GTextureGenericImpl::Upload()
{
    FlashDevice* device = FlashDevice::Get();
    if (m_engineTexture == nullptr || device == nullptr || m_systemCopy.IsEmpty())
        return;
    device->WriteRows(m_engineTexture, m_systemCopy.Data(), u32(m_width), u32(m_height), u32(m_width));
}

void GTextureGenericImpl::Detach()
{
    m_detached = true;
    if (m_ownsEngineTexture != 0 && m_engineTexture != nullptr && FlashDevice::Get() != nullptr)
        FlashDevice::Get()->ReleaseTexture(m_engineTexture);
    m_engineTexture = nullptr;
    m_width = 0;
    m_height = 0;
    SendEvent(ChangeHandler::Event_RendererReleased);
    m_renderer = nullptr;
}
