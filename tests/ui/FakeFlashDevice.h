/*
 * Stands in for the graphics device under the Flash layer, keeping textures as plain byte arrays.
 * Texture handles are pointers to its own Texture records, cast to the engine's opaque type and
 * cast back on each call. Creating and releasing keep a set of live textures and two counters up
 * to date under a lock, while the reset callbacks and the lost flag are open for tests to read,
 * set or trigger.
 */
#pragma once

#include "ui/flash_render/FlashDevice.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

// Engine textures in memory for the Flash layer: each knows its flags, size and bytes; the
// device counts the live ones, holds the reset callbacks and can be made lost.
class FakeFlashDevice final : public FlashDevice
{
public:
    struct Texture
    {
        u32 flags = 0;
        u32 format = 0;
        u16 width = 0;
        u16 height = 0;
        std::vector<u8> bytes;
        int uploads = 0;
        int unbinds = 0;
    };

    FlashEngineTexture* CreateTexture(u32 flags, u32 format, u32 width, u32 height) override
    {
        std::lock_guard guard(m_lock);
        auto* texture = new Texture{flags, format, u16(width), u16(height), {}, 0, 0};
        // The bytes start as zeros, four per pixel for kFormat8888 and one for other formats: a 16
        // by 8 texture takes 512 or 128 bytes.
        texture->bytes.assign(size_t(width) * height * (format == kFormat8888 ? 4 : 1), 0);
        m_live.insert(texture);
        ++created;
        return reinterpret_cast<FlashEngineTexture*>(texture);
    }
    TextureInfo GetTextureInfo(const FlashEngineTexture* texture) const override
    {
        const Texture* t = reinterpret_cast<const Texture*>(texture);
        return TextureInfo{t->flags, t->width, t->height};
    }
    // Copies row by row, stepping the source by pitch and the texture by its own row size, which
    // may differ. What does not fit is left out: for a texture 4 pixels wide in kFormat8888, a row
    // of 20 bytes is cut to 16, and rows past the height are skipped. One call counts as one
    // upload however many rows it brings.
    bool WriteRows(FlashEngineTexture* texture, const u8* data, u32 rowBytes, u32 rows, u32 pitch) override
    {
        Texture* t = Of(texture);
        const u32 texturePitch = t->width * (t->format == kFormat8888 ? 4u : 1u);
        for (u32 row = 0; row < rows && row < t->height; ++row)
            std::copy(data + size_t(row) * pitch, data + size_t(row) * pitch + std::min(rowBytes, texturePitch),
                      t->bytes.begin() + std::ptrdiff_t(size_t(row) * texturePitch));
        ++t->uploads;
        return true;
    }
    void Unbind(FlashEngineTexture* texture) override { ++Of(texture)->unbinds; }
    // The record is deleted here, so the handle must not be used afterwards, not even to read its
    // counters.
    void ReleaseTexture(FlashEngineTexture* texture) override
    {
        std::lock_guard guard(m_lock);
        Texture* t = Of(texture);
        m_live.erase(t);
        delete t;
        ++released;
    }
    bool IsDeviceLost() const override { return lost; }
    void GetScreenSize(u32& width, u32& height) const override
    {
        width = screenWidth;
        height = screenHeight;
    }
    // Nothing is checked for duplicates: a set added twice is called twice and has to be removed
    // twice.
    void AddResetCallbacks(ResetCallback before, ResetCallback after, void* context) override
    {
        callbacks.push_back({before, after, context});
    }
    // All three values must match, since the same functions may be registered for several
    // contexts. The first match is removed and the others keep their order; a set that is not
    // registered is ignored.
    void RemoveResetCallbacks(ResetCallback before, ResetCallback after, void* context) override
    {
        for (size_t i = 0; i < callbacks.size(); ++i)
            if (callbacks[i].before == before && callbacks[i].after == after && callbacks[i].context == context)
            {
                callbacks.erase(callbacks.begin() + std::ptrdiff_t(i));
                return;
            }
    }
    // What the device layer does around a reset: every before-callback, then every after-callback.
    void Reset()
    {
        // The list is walked directly, so a callback must not add or remove callbacks during a
        // reset: that would invalidate the loop.
        for (const Callbacks& c : callbacks)
            c.before(c.context);
        for (const Callbacks& c : callbacks)
            c.after(c.context);
    }
    // Turns a handle back into its record and drops const, so tests can inspect a texture through
    // whichever handle they hold. The handle must come from CreateTexture.
    static Texture* Of(const FlashEngineTexture* texture)
    {
        return reinterpret_cast<Texture*>(const_cast<FlashEngineTexture*>(texture));
    }
    size_t Live() const
    {
        std::lock_guard guard(m_lock);
        return m_live.size();
    }
    // Frees what was not released, so a test that looks for leaks has to ask Live() before the
    // device goes.
    ~FakeFlashDevice() override
    {
        for (Texture* t : m_live)
            delete t;
    }

    struct Callbacks
    {
        ResetCallback before;
        ResetCallback after;
        void* context;
    };
    std::vector<Callbacks> callbacks;
    bool lost = false;
    u32 screenWidth = 1280;
    u32 screenHeight = 720;
    int created = 0;
    int released = 0;

private:
    // Mutable so that Live() can lock while const. It covers the live set and the changes to the
    // two counters, not the callbacks or a texture's contents.
    mutable std::mutex m_lock;
    std::set<Texture*> m_live;
};
