#pragma once

#include "core/Types.h"

#include <vector>

class Texture;

// The header part of a stored texture, as read: every word little-endian.
struct StoredTextureHeader
{
    static constexpr u32 kTagEnvM = 0x456E764D; // "EnvM": lighting-environment data follows
    static constexpr u32 kTagTxtr = 0x54787472; // "Txtr"
    static constexpr u32 kSize = 32;            // without the environment section

    u32 geometry = 0;
    u32 format = 0;
    u32 flags = 0;
    u16 width = 0;
    u16 height = 0;
    u8 mipCount = 0;
    const u8* envData = nullptr; // points into the header part; null without "EnvM"
};

// False when the part is shorter than its words (or than the environment section it announces)
// or its reserved first word is not 0.
[[nodiscard]] bool ReadStoredTextureHeader(const u8* header, u64 size, StoredTextureHeader& out);
// The DDS image of a stored texture's body (the image length, then the image); false when the
// length is 0 or runs past the body.
[[nodiscard]] bool ReadStoredTextureImage(const u8* body, u64 size, const u8*& image, u32& length);

// The texture resource type's manager: builds textures from their stored form, keeps one object
// per resource for as long as anything may point at it (an unload leaves a placeholder in it, a
// reload fills the same object again) and writes textures back. Runs on the thread that owns the
// device.
class TextureRsMgr final
{
public:
    // The texture munger's parameters (TextureMungeParams.h).
    struct TextureParams;
    struct Tweak;
    class MungeParams;
    struct TexturePtrData;

    // Builds the texture and swaps it into `existing` (the row's placeholder) when there is one,
    // so that pointers already held see it; the result is the object that holds the texture,
    // or null (the placeholder keeps standing) when the stored form or the image is refused.
    static Texture* LoadInstance(const u8* header, u64 headerSize, const u8* body, u64 bodySize, Texture* existing);
    // The object that stands for an unloaded texture: a placeholder unchanged; a loaded texture
    // releases its device data and stays behind as the placeholder; without one, a new
    // placeholder carrying the handle.
    static Texture* GetPlaceholder(Texture* current, s32 handle);
    // The stored form: every word byte-swapped for platforms 1 to 3. A prepared image is written
    // in place of the device texture (with its extra word, which `extraWord` receives, 0 when
    // none) and dropped. False when the texture has nothing to save.
    static bool WriteInstance(Texture& texture, u32 platform, std::vector<u8>& header, std::vector<u8>& body,
                              u32* extraWord = nullptr);
    // A forced release through the pool.
    static void Destroy(Texture* texture);
    // While a thread waits for a texture or mesh load: the device-memory heap's service step,
    // when the calling thread owns the device and has not lent it out.
    static void ServiceDevice();
    // 0 for null, else the data size of one face plus 84.
    static u32 GetInstanceSize(const Texture* texture);

    // Binds the "Texture" resource type to this manager (the header part is the entry's tail, the
    // body its data), before the resource system starts (again after each restart).
    static void RegisterResourceType();
};
