#pragma once

#include "core/Types.h"

class Texture;

// What a DDS header says about the image: the engine's format (0 where the rules leave it), the
// geometry (0 bitmap, 1 cube), the size and the level count (at least 1).
struct DDSInfo
{
    u32 format = 0;
    u32 geometry = 0;
    u32 width = 0;
    u32 height = 0;
    u32 mipCount = 0;
};

// Reading texture images stored as DDS files.
namespace DDS
{
constexpr u32 kHeaderSize = 128;

// True when the file is a DDS of an accepted pixel format; volume textures and files shorter
// than the header are refused.
[[nodiscard]] bool ParseHeader(const u8* file, u64 size, DDSInfo& info);
// The pixel-format rules over a complete header; true when the format is accepted.
[[nodiscard]] bool ParsePixelFormat(const u8* header, u32& format);
// Makes the device texture of `texture` from the file (the file's own size, format and levels)
// and wraps it with `flags`; false, with `texture` unchanged, when the file or the device refuses.
[[nodiscard]] bool CreateTexture(Texture& texture, const u8* file, u64 size, u32 flags);
} // namespace DDS
