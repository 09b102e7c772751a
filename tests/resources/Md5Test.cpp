/*
 * Compares MD5 digests, as hex text, with published vectors and with each other. A digest takes
 * Init, one or more Update calls and Final on the same context. How the message is cut into
 * updates must not change the result, so two tests feed the same bytes in pieces and in one call.
 */
#include "resources/Md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// Each snprintf writes two digits and a terminator that the next one overwrites; the last
// terminator lands in text[32], hence 33 characters.
std::string Hex(const u8 digest[16])
{
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

// The one-call form that the tests on pieces compare against.
std::string DigestOf(const void* data, u32 size)
{
    Md5Context context;
    Md5::Init(context);
    Md5::Update(context, data, size);
    u8 digest[16];
    Md5::Final(context, digest);
    return Hex(digest);
}

struct VectorCase
{
    const char* message;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const VectorCase kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5Test, RfcVectors)
{
    for (const VectorCase& c : kVectors)
    {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(DigestOf(c.message, u32(std::strlen(c.message))), c.digest);
    }
}

TEST(Md5Test, PiecesAcrossBlockBoundariesAndOddAddressesMatchOneCall)
{
    // 1 + 63 + 64 + 65 bytes: the buffer fills exactly, a whole block passes through, then one spills over.
    u8 storage[1 + 193];
    u8* message = storage + 1; // not 4-byte aligned
    for (u32 i = 0; i < 193; ++i)
        message[i] = u8(i * 7 + 3);
    const std::string whole = DigestOf(message, 193);

    const u32 pieces[] = {1, 63, 64, 65};
    Md5Context context;
    Md5::Init(context);
    u32 at = 0;
    for (u32 piece : pieces)
    {
        Md5::Update(context, message + at, piece);
        at += piece;
    }
    u8 digest[16];
    Md5::Final(context, digest);
    EXPECT_EQ(Hex(digest), whole);
}

// MD5 padding adds at least one byte plus an 8-byte length: 55 + 1 + 8 = 64 just fits a block, and
// 56 does not. 119 and 120 are the same two cases after one full block.
TEST(Md5Test, LengthsAroundThePaddingBoundary)
{
    // 55 bytes pad within one block, 56 need a second one: compare with digests made one byte at a time.
    for (u32 length : {55u, 56u, 63u, 64u, 119u, 120u})
    {
        SCOPED_TRACE(length);
        std::string message(length, 'q');
        Md5Context context;
        Md5::Init(context);
        for (char c : message)
            Md5::Update(context, &c, 1);
        u8 digest[16];
        Md5::Final(context, digest);
        EXPECT_EQ(Hex(digest), DigestOf(message.data(), length));
    }
}
} // namespace
