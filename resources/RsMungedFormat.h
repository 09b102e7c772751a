#pragma once

#include "core/Types.h"

struct RsTypeDescriptor;

// The 64-byte header of a munged asset file ("~c"), one resource per file, every number
// big-endian. The data after it is one stream (one zlib stream for kind 2) of the tail part
// followed by the main part.
//
//   0 magic "lwcf" | 4 u16 format version | 6 u16 platform | 8 u32 type version
//  12 u32 type name hash | 16 u32 attribute signature | 20 three zero bytes | 23 u8 compression
//  24 u32 main size | 28 u32 stored size | 32 u32 tail size | 36 four u32 entry-header words
//  52 twelve zero bytes
struct RsMungedHeader
{
    static constexpr u32 kSize = 64;
    static constexpr u16 kVersion = 6;
    static constexpr u16 kPlatform = 0; // this system's platform
    static constexpr u8 kStored = 1;
    static constexpr u8 kZlib = 2;
    // Main parts above this size are compressed.
    static constexpr u32 kLargestStoredMain = 4095;

    bool magicOk = true;
    u16 version = kVersion;
    u16 platform = kPlatform;
    u32 typeVersion = 0;
    u32 nameHash = 0;
    u32 attributeSignature = 0;
    u8 compression = kStored;
    u32 mainSize = 0;
    u32 storedSize = 0;
    u32 tailSize = 0;
    u32 entryHeader[4] = {};

    // A header for the type's current version, name hash and signature.
    static RsMungedHeader ForType(const RsTypeDescriptor& descriptor);
    static RsMungedHeader Parse(const u8 bytes[kSize]);
    void Write(u8 bytes[kSize]) const;

    // Magic, format version, platform, type version, a known compression kind, the attribute
    // signature (unless the type accepts any) and the name hash all match.
    bool IsValidFor(const RsTypeDescriptor& descriptor, u16 expectedPlatform) const;

    // Kind 2 for a main part above 4095 bytes or a binary type, kind 1 otherwise; always kind 1
    // when the munge parameters switch compression off.
    static u8 ChooseCompression(u32 mainSize, u32 typeKind, bool compression);
};
