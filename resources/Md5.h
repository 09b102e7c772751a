#pragma once

#include "core/Types.h"

// Running state of one MD5 digest (RFC 1321).
struct Md5Context
{
    u32 bitsLow;
    u32 bitsHigh;
    u32 state[4]; // A, B, C, D
    u8 block[64];
};

// MD5 message digest, exactly as RFC 1321 defines it. Seals the index files of the asset cache.
namespace Md5
{
void Init(Md5Context& context);
void Update(Md5Context& context, const void* bytes, u32 count);
// Pads, appends the bit length and writes the 16-byte digest; the context must be initialised again before reuse.
void Final(Md5Context& context, u8 digest[16]);
// The compression function over one 64-byte block.
void Transform(Md5Context& context, const u8* block);
} // namespace Md5
