/*
 * Implements both ends of a Flash texture. One class records commands into its owner under a
 * texture handle: bind, release, add or remove a handler, update a rectangle. The other holds the
 * engine texture itself, with a one-byte-a-texel memory copy when that texture is dynamic. On the
 * recording end, each new binding first releases the old one, then takes a fresh handle and
 * replays the remembered handlers. On the other end, rectangles are merged into the memory copy
 * and Upload writes the whole copy to the device. Renderer and texture are linked both ways, so
 * Detach and the destructor each have to undo that link.
 */
#include "ui/flash_render/GTextureLW.h"

#include "core/Log.h"
#include "ui/UiResources.h"
#include "ui/flash_render/FlashDevice.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"
#include "ui/flash_render/GRendererGenericImpl.h"

#include <algorithm>
#include <cstring>

GTextureLW::GTextureLW(GFxRendererWrapperLW* owner) : m_owner(owner), m_pending(MemoryTag::Container)
{
}

// Goes through m_owner to record the release, so the owner must still be alive when the texture is
// destroyed.
GTextureLW::~GTextureLW()
{
    ReleaseBinding();
    m_pending.Free();
}

GRenderer* GTextureLW::GetRenderer() const
{
    return m_owner;
}

// The release carries both the engine texture and the resource handle; each bind path fills in
// only its own one, and the other stays null or kNone. Clearing all three afterwards makes a
// second call do nothing.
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
    // The release needs the old handle, so it comes before the new one is allocated. The bind is
    // recorded before the handlers, which are recorded against m_handle and so need it set.
    ReleaseBinding();
    m_handle = m_owner->AllocTextureHandle();
    m_engineTexture = texture;
    m_owner->RecordBindEngineTexture(m_handle, texture);
    AddPendingHandlers();
    return true;
}

// m_engineTexture stays null on this path; the resource handle is kept instead and is what
// ReleaseBinding later passes on. When nothing is acquired the new handle is still kept, so
// m_handle is not zero although the call returns false.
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

namespace
{
// Rounds up to whole 4096-byte pages: 5000 bytes become 8192, while 4096 and 0 stay as they are.
// The cap at 0x7FFFFFFF lets callers double the result without overflowing 32 bits.
u32 RoundUpToPage(u64 bytes)
{
    const u64 rounded = (bytes + 4095u) & ~u64(4095u);
    return rounded > 0x7FFFFFFFu ? 0x7FFFFFFFu : u32(rounded);
}

// One row of an image as four-byte texels in the layout of the kit's four-byte images: alpha
// images become white with that alpha, colour images opaque.
void ExpandRow(const u8* source, u32 width, int format, u8* out)
{
    for (u32 x = 0; x < width; ++x)
    {
        u8* texel = out + size_t(x) * 4;
        if (format == GTexture::Format_RGB)
        {
            texel[0] = source[x * 3];
            texel[1] = source[x * 3 + 1];
            texel[2] = source[x * 3 + 2];
            texel[3] = 255;
        }
        else
        {
            // Every format other than Format_RGB lands here and is read as one byte a texel: a
            // source byte of 128 gives 255, 255, 255, 128.
            texel[0] = texel[1] = texel[2] = 255;
            texel[3] = source[x];
        }
    }
}
} // namespace

// Makes a dynamic one-byte texture. With no device, a size of zero or less, or a failed creation,
// a null texture is bound and the result is still true, so the texture has a handle either way.
bool GTextureLW::InitTexture(int width, int height, int, int, int, int)
{
    FlashDevice* device = FlashDevice::Get();
    FlashEngineTexture* texture = nullptr;
    if (device != nullptr && width > 0 && height > 0)
    {
        FlashDeviceBorrow borrow;
        device->MakeRoom(2 * RoundUpToPage(u64(width) * u64(height)));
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
        const u32 width = u32(image->width), height = u32(image->height);
        device->MakeRoom(2 * RoundUpToPage(u64(width) * height * 4));
        texture = device->CreateTexture(0, FlashDevice::kFormat8888, width, height);
        if (texture != nullptr && image->data != nullptr && image->format == GTexture::Format_RGBA)
        {
            // Four-byte images go straight to the device; the image's own pitch is passed because
            // its rows may be longer than width * 4.
            device->WriteRows(texture, image->data, width * 4, height, u32(image->pitch));
        }
        else if (texture != nullptr && image->data != nullptr)
        {
            // Rows of one or three bytes a texel would fill only part of each four-byte row.
            Array<u8> converted(MemoryTag::Flash);
            converted.Resize(width * height * 4);
            for (u32 y = 0; y < height; ++y)
                ExpandRow(image->data + size_t(y) * u32(image->pitch), width, image->format,
                          converted.Data() + size_t(y) * width * 4);
            // The converted rows are packed without padding, so the pitch equals the row size.
            device->WriteRows(texture, converted.Data(), width * 4, height, width * 4);
        }
    }
    BindEngineTexture(texture);
    return true;
}

void GTextureLW::Update(int, int rectCount, const UpdateRect* rects, const GImage* image)
{
    if (m_handle == 0 || image == nullptr)
        return;
    // Only one-byte images are sent: the player reads width x height bytes a rectangle, so wider
    // rows would shift every later bulk offset of the frame. Told once for each texture.
    if (!GFxRendererWrapperLW::IsOneByteImage(image->format))
    {
        if (!m_formatLogged)
            Log::Get().Printf(kLogGui, kLogWarning,
                              "Flash texture update of image format %d refused: only one-byte images", image->format);
        m_formatLogged = true;
        return;
    }
    m_owner->RecordUpdateTexture(m_handle, rectCount, rects, image);
}

// Remembered even while there is no handle; the next binding then records it through
// AddPendingHandlers.
void GTextureLW::AddChangeHandler(ChangeHandler* handler)
{
    m_pending.Add(handler);
    if (m_handle != 0)
        m_owner->RecordHandler(GFxRendererWrapperLW::kOpAddHandler, m_handle, handler);
}

// Taking it off the list keeps later bindings from adding it again; the recorded command covers
// the current one.
void GTextureLW::RemoveChangeHandler(ChangeHandler* handler)
{
    m_pending.Remove(handler);
    if (m_handle != 0)
        m_owner->RecordHandler(GFxRendererWrapperLW::kOpRemoveHandler, m_handle, handler);
}

GTextureGenericImpl::GTextureGenericImpl(GRendererGenericImpl* renderer)
    : m_handlers(MemoryTag::Flash), m_renderer(renderer), m_systemCopy(MemoryTag::Flash)
{
}

// After Detach m_renderer is null, so a detached texture neither defers a release nor unlinks
// itself a second time.
GTextureGenericImpl::~GTextureGenericImpl()
{
    GRendererGenericImpl* renderer = m_renderer;
    if (m_ownsEngineTexture != 0 && m_engineTexture != nullptr)
    {
        // While the renderer lives the release waits for its render-thread point.
        if (renderer != nullptr)
            renderer->DeferRelease(m_engineTexture);
        else if (FlashDevice::Get() != nullptr)
            FlashDevice::Get()->ReleaseTexture(m_engineTexture);
    }
    if (renderer != nullptr)
        renderer->UnlinkTexture(this);
    m_systemCopy.Free();
    m_handlers.Free();
}

GRenderer* GTextureGenericImpl::GetRenderer() const
{
    return m_renderer;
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

// Asks the handlers in order and stops at the first that says it recreated the texture; false when
// none did, or there are none.
bool GTextureGenericImpl::Recreate()
{
    for (u32 i = 0; i < m_handlers.Count(); ++i)
        if (m_handlers[i]->Recreate(m_renderer))
            return true;
    return false;
}

// Takes the texture as borrowed: the ownership flag is cleared, and a previously owned, different
// texture is released first. A null texture is accepted and leaves a size of zero, and handlers
// still hear of the change. Once detached, the call is refused.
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
            // This copy exists only for dynamic textures, and its being empty is what turns
            // UpdateRect and Upload into no-ops for the others.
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
    if (m_systemCopy.IsEmpty() || width <= 0 || height <= 0)
        return;
    // Rows and columns that fall outside the texture are not copied.
    const s64 skipX = x < 0 ? -s64(x) : 0;
    const s64 skipY = y < 0 ? -s64(y) : 0;
    const s64 left = s64(x) + skipX, top = s64(y) + skipY;
    // With x = -3, width 10 and a texture 100 wide, skipX is 3, left is 0 and 7 columns are
    // copied; with x = 95, 5 are. A rectangle wholly outside gives zero or a negative count, and
    // the loop copies nothing. The 64-bit sums keep extreme coordinates from overflowing.
    const s64 columns = std::min(s64(width) - skipX, s64(m_width) - left);
    const s64 lines = std::min(s64(height) - skipY, s64(m_height) - top);
    for (s64 row = 0; row < lines && columns > 0; ++row)
        std::memcpy(m_systemCopy.Data() + size_t(top + row) * size_t(m_width) + size_t(left),
                    rows + size_t(row + skipY) * size_t(width) + size_t(skipX), size_t(columns));
}

void GTextureGenericImpl::Upload()
{
    FlashDevice* device = FlashDevice::Get();
    if (m_engineTexture == nullptr || device == nullptr || m_systemCopy.IsEmpty())
        return;
    device->WriteRows(m_engineTexture, m_systemCopy.Data(), u32(m_width), u32(m_height), u32(m_width));
}

// Cuts the texture off from its renderer. The flag is set first so that a handler reacting to the
// event cannot initialise the texture again, and m_renderer is cleared only after the event, since
// SendEvent passes it to the handlers.
void GTextureGenericImpl::Detach()
{
    GRendererGenericImpl* renderer = m_renderer;
    m_detached = true;
    // A texture released on another thread at this moment keeps its count at zero and is only
    // unlinked; its destructor then finds no renderer.
    const bool held = TryAddRef();
    if (held)
    {
        if (m_ownsEngineTexture != 0 && m_engineTexture != nullptr && FlashDevice::Get() != nullptr)
            FlashDevice::Get()->ReleaseTexture(m_engineTexture);
        m_engineTexture = nullptr;
        m_width = 0;
        m_height = 0;
        SendEvent(ChangeHandler::Event_RendererReleased);
    }
    m_renderer = nullptr;
    if (renderer != nullptr)
        renderer->UnlinkTexture(this);
    // Must stay last: this may drop the final reference and destroy the object.
    if (held)
        Release();
}
