#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "platform/flash/GKitInterfaces.h"

class GFxRendererWrapperLW;
class GRendererGenericImpl;
struct FlashEngineTexture;

// The texture the kit sees: it makes its engine texture at once (with the device borrowed) and
// turns everything else (binding, updates, change handlers, release) into commands of the
// recorder's current frame, addressed by its texture handle.
class GTextureLW final : public GTexture
{
public:
    explicit GTextureLW(GFxRendererWrapperLW* owner);
    ~GTextureLW() override;

    bool InitTexture(int width, int height, int format, int mipLevels, int targetWidth, int targetHeight) override;
    bool InitTextureFromImage(const GImage* image, int targetWidth, int targetHeight) override;
    void Update(int level, int rectCount, const UpdateRect* rects, const GImage* image) override;
    GRenderer* GetRenderer() const override;
    bool IsDataValid() const override { return true; }
    uintptr_t GetUserData() const override { return m_userData; }
    void SetUserData(uintptr_t data) override { m_userData = data; }
    void AddChangeHandler(ChangeHandler* handler) override;
    void RemoveChangeHandler(ChangeHandler* handler) override;

    // Releases the old binding, takes a new handle and binds the engine texture to it.
    bool BindEngineTexture(FlashEngineTexture* texture);
    // The same for the texture of a texture resource, which the proxy holds one acquisition of
    // until the release is played; false (a handle with nothing bound) when it cannot be had.
    bool BindResourceTexture(u32 resourceHandle);

    s32 GetHandle() const { return m_handle; }
    FlashEngineTexture* GetEngineTexture() const { return m_engineTexture; }
    u32 GetResourceHandle() const { return m_resourceHandle; }

private:
    void ReleaseBinding();
    void AddPendingHandlers();

    GFxRendererWrapperLW* m_owner;
    s32 m_handle = 0;
    uintptr_t m_userData = 0;
    FlashEngineTexture* m_engineTexture = nullptr;
    u32 m_resourceHandle = 0xFFFFFFF0u;
    bool m_formatLogged = false;
    Array<ChangeHandler*> m_pending; // every handler added and not removed, in order
};

// The texture behind a handle on the playing side: it wraps an engine texture (not its own when
// it came from a proxy) and, for a dynamic one, keeps a one-byte system-memory copy that
// updates write and uploads copy into the engine texture. Made by the generic renderer, whose
// texture list holds it until it is destroyed or detached; without a renderer (a recorder that
// only does the texture work) it stands alone.
class GTextureGenericImpl final : public GTexture
{
public:
    explicit GTextureGenericImpl(GRendererGenericImpl* renderer);
    ~GTextureGenericImpl() override;

    bool InitTexture(int, int, int, int, int, int) override { return false; }
    bool InitTextureFromImage(const GImage*, int, int) override { return false; }
    void Update(int, int, const UpdateRect*, const GImage*) override {}
    GRenderer* GetRenderer() const override;
    bool IsDataValid() const override { return m_engineTexture != nullptr; }
    uintptr_t GetUserData() const override { return m_userData; }
    void SetUserData(uintptr_t data) override { m_userData = data; }
    void AddChangeHandler(ChangeHandler* handler) override;
    void RemoveChangeHandler(ChangeHandler* handler) override;

    FlashEngineTexture* GetEngineTexture() const { return m_engineTexture; }
    // Wraps the engine texture; a dynamic one gets a zeroed copy. Sends event 0. False when
    // detached from its renderer.
    bool InitFromEngineTexture(FlashEngineTexture* texture);
    void PrepareUpdate();
    // Copies `height` rows of `width` bytes to (x, y) of the copy; parts outside (on any side)
    // are cut off.
    void UpdateRect(s32 x, s32 y, s32 width, s32 height, const u8* rows);
    void Upload();
    void SendEvent(int event);
    // Asks the handlers in order to make the texture again; true at the first that did.
    bool Recreate();
    // The renderer lets the texture go: an owned engine texture is released, the size becomes 0,
    // the handlers hear event 2 and the texture leaves the renderer's list. A texture whose last
    // reference is going at the same time is only unlinked.
    void Detach();

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    bool DataSurvivesReset() const { return m_dataSurvivesReset != 0; }
    const Array<u8>& GetSystemCopy() const { return m_systemCopy; }
    u32 GetHandlerCount() const { return m_handlers.Count(); }

private:
    friend class GRendererGenericImpl;

    GTextureGenericImpl* m_previous = nullptr; // the renderer's texture list
    GTextureGenericImpl* m_next = nullptr;
    bool m_linked = false;
    uintptr_t m_userData = 0;
    Array<ChangeHandler*> m_handlers;
    GRendererGenericImpl* m_renderer;
    int m_width = 0;
    int m_height = 0;
    FlashEngineTexture* m_engineTexture = nullptr;
    u8 m_dataSurvivesReset = 1;
    u8 m_ownsEngineTexture = 0;
    bool m_detached = false;
    Array<u8> m_systemCopy;
};
