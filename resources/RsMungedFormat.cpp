/*
 * Converts the fixed-size header of a munged file between bytes and fields, and decides whether a
 * file suits a type. Numbers are stored high byte first. ForType fills the fields taken from the
 * descriptor, Write lays a header out, and Parse reads it back from the same offsets. Parse
 * rejects nothing and only records whether the magic matched, so IsValidFor must pass before the
 * other fields are relied on.
 */
#include "resources/RsMungedFormat.h"

#include "resources/RsTypeDescriptor.h"

#include <cstring>

namespace
{
constexpr char kMagic[4] = {'l', 'w', 'c', 'f'};

u16 MungedU16(const u8* p)
{
    return u16((u32(p[0]) << 8) | u32(p[1]));
}

u32 MungedU32(const u8* p)
{
    // The bytes 00 00 01 02 give 258.
    return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | u32(p[3]);
}

void PutU16(u8* p, u16 value)
{
    p[0] = u8(value >> 8);
    p[1] = u8(value);
}

void PutU32(u8* p, u32 value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = u8(value >> (24 - 8 * i));
}
} // namespace

RsMungedHeader RsMungedHeader::ForType(const RsTypeDescriptor& descriptor)
{
    RsMungedHeader header;
    header.typeVersion = descriptor.version;
    header.nameHash = descriptor.nameHash;
    header.attributeSignature = descriptor.attributeSignature;
    return header;
}

RsMungedHeader RsMungedHeader::Parse(const u8 bytes[kSize])
{
    RsMungedHeader header;
    header.magicOk = std::memcmp(bytes, kMagic, 4) == 0;
    header.version = MungedU16(bytes + 4);
    header.platform = MungedU16(bytes + 6);
    header.typeVersion = MungedU32(bytes + 8);
    header.nameHash = MungedU32(bytes + 12);
    header.attributeSignature = MungedU32(bytes + 16);
    // Compression takes only the last byte of the four at offset 20; Write leaves the other three
    // zero.
    header.compression = bytes[23];
    header.mainSize = MungedU32(bytes + 24);
    header.storedSize = MungedU32(bytes + 28);
    header.tailSize = MungedU32(bytes + 32);
    for (u32 i = 0; i < 4; ++i)
        header.entryHeader[i] = MungedU32(bytes + 36 + 4 * i);
    return header;
}

void RsMungedHeader::Write(u8 bytes[kSize]) const
{
    // Clears the bytes that no field covers, so equal fields give equal bytes.
    std::memset(bytes, 0, kSize);
    std::memcpy(bytes, kMagic, 4);
    PutU16(bytes + 4, version);
    PutU16(bytes + 6, platform);
    PutU32(bytes + 8, typeVersion);
    PutU32(bytes + 12, nameHash);
    PutU32(bytes + 16, attributeSignature);
    bytes[23] = compression;
    PutU32(bytes + 24, mainSize);
    PutU32(bytes + 28, storedSize);
    PutU32(bytes + 32, tailSize);
    for (u32 i = 0; i < 4; ++i)
        PutU32(bytes + 36 + 4 * i, entryHeader[i]);
}

bool RsMungedHeader::IsValidFor(const RsTypeDescriptor& descriptor, u16 expectedPlatform) const
{
    if (!magicOk || version != kVersion || platform != expectedPlatform || typeVersion != descriptor.version)
        return false;
    if (compression != kStored && compression != kZlib)
        return false;
    // Types with the flag accept a differing attribute signature; the type version must match all
    // the same.
    if (attributeSignature != descriptor.attributeSignature &&
        !descriptor.HasFlag(RsTypeFlag::kAnyAttributeSignature))
        return false;
    return nameHash == descriptor.nameHash;
}

u8 RsMungedHeader::ChooseCompression(u32 mainSize, u32 typeKind, bool compression)
{
    if (!compression)
        return kStored;
    // A main part of exactly kLargestStoredMain bytes is still stored, unless the type is binary.
    return (mainSize > kLargestStoredMain || typeKind == RsTypeKind::kBinary) ? kZlib : kStored;
}
