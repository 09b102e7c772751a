#include "core/BuildStamp.h"

namespace
{
// The tags are the four characters read as one little-endian word.
constexpr u32 Tag(char a, char b, char c, char d)
{
    return u32(u8(a)) | u32(u8(b)) << 8 | u32(u8(c)) << 16 | u32(u8(d)) << 24;
}
} // namespace

volatile u32 BuildStamp::g_block[4] = {Tag('p', 'm', 't', 's'), BuildStamp::kBuildNumber, BuildStamp::kChangeNumber,
                                       Tag('P', 'M', 'T', 'S')};

u32 BuildStamp::GetBuildNumber()
{
    return g_block[1];
}

u32 BuildStamp::GetChangeNumber()
{
    return g_block[2];
}

void BuildStamp::MarkStarted()
{
    g_block[0] = 1;
    g_block[3] = 2;
}
