/*
 * Converts spherical-harmonic lighting between its reflected arrays, its stored bytes and the
 * constants the shaders take. Stored data enters through FromStored, and GetConstants then folds
 * each channel's nine coefficients into shader words. GetZeroConstants fills the same layout
 * without lighting.
 */
#include "render/records/SHEnvironment.h"

#include "reflection/ContainerAttributes.h"
#include "render/records/ShaderVars.h"

#include <cstring>

namespace
{
constexpr float kSHk0 = 0.28209478f;
constexpr float kSHk1 = 0.32573497f;
constexpr float kSHk2 = 0.07884789f;
constexpr float kSHk3 = 0.27313709f;
constexpr float kSHk4 = 0.2365436777472496f;
constexpr float kSHk5 = 0.13656855f;

struct SHRows
{
    s32 a[3], b[3], c;
};

// Looked up once: the table never changes.
const SHRows& ShaderRowsSH()
{
    static const SHRows rows = {
        {ShaderVars::Find("g_vSHLightA_r"), ShaderVars::Find("g_vSHLightA_g"), ShaderVars::Find("g_vSHLightA_b")},
        {ShaderVars::Find("g_vSHLightB_r"), ShaderVars::Find("g_vSHLightB_g"), ShaderVars::Find("g_vSHLightB_b")},
        ShaderVars::Find("g_vSHLightC_rgb")};
    return rows;
}
} // namespace

void SHEnvironment::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ArrayAttribute<float>("Red", false, QUILL_MEMBER_POSITION(SHEnvironment, Red), kCoefficients));
    list.Add(new ArrayAttribute<float>("Green", false, QUILL_MEMBER_POSITION(SHEnvironment, Green), kCoefficients));
    list.Add(new ArrayAttribute<float>("Blue", false, QUILL_MEMBER_POSITION(SHEnvironment, Blue), kCoefficients));
}

QUILL_RECORD_DEFINE(SHEnvironment, &SHEnvironment::DeclareAttributes)

void SHEnvironment::Write(std::vector<u8>& out, bool bigEndian) const
{
    // Appends to `out`, keeping what it holds. For 1.0f, bits 0x3F800000, big-endian gives 3F 80
    // 00 00 and little-endian 00 00 80 3F.
    for (const float* channel : {Red, Green, Blue})
        for (u32 i = 0; i < kCoefficients; ++i)
        {
            u32 bits;
            std::memcpy(&bits, &channel[i], 4);
            for (int b = 0; b < 4; ++b)
                out.push_back(u8(bits >> (bigEndian ? 24 - 8 * b : 8 * b)));
        }
}

SHEnvironment SHEnvironment::FromStored(const u8* data)
{
    SHEnvironment sh;
    float* channels[3] = {sh.Red, sh.Green, sh.Blue};
    for (u32 c = 0; c < 3; ++c)
        for (u32 i = 0; i < kCoefficients; ++i)
        {
            // Green's coefficient 2 (c = 1, i = 2) starts at byte 4 * (9 + 2) = 44. Assembling
            // single bytes makes the read independent of alignment and of the host's byte order.
            const u8* p = data + 4 * (c * kCoefficients + i);
            const u32 bits = u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
            std::memcpy(&channels[c][i], &bits, 4);
        }
    return sh;
}

void SHEnvironment::GetConstants(Constant (&out)[kConstantCount]) const
{
    const SHRows& rows = ShaderRowsSH();
    const float* channels[3] = {Red, Green, Blue};
    for (u32 c = 0; c < 3; ++c)
    {
        const float* k = channels[c];
        Constant& a = out[2 * c];
        Constant& b = out[2 * c + 1];
        // The linear terms are taken in the order 3, 1, 2. Coefficient 6 is used twice: its
        // function has the form 3z² - 1, so the constant part is subtracted here and the squared
        // part goes into B with kSHk4, three times kSHk2.
        a = Constant{rows.a[c], 4, {-kSHk1 * k[3], -kSHk1 * k[1], kSHk1 * k[2], kSHk0 * k[0] - kSHk2 * k[6]}};
        b = Constant{rows.b[c], 4, {kSHk3 * k[4], -kSHk3 * k[5], kSHk4 * k[6], -kSHk3 * k[7]}};
    }
    // Coefficient 8 is the only one left, so the three channels share one constant.
    out[6] = Constant{rows.c, 3, {kSHk5 * Red[8], kSHk5 * Green[8], kSHk5 * Blue[8], 0.0f}};
}

void SHEnvironment::GetZeroConstants(Constant (&out)[kConstantCount])
{
    // Rows and word counts must stay equal to those of GetConstants, so that either result can be
    // uploaded the same way.
    const SHRows& rows = ShaderRowsSH();
    for (u32 c = 0; c < 3; ++c)
    {
        out[2 * c] = Constant{rows.a[c], 4, {}};
        out[2 * c + 1] = Constant{rows.b[c], 4, {}};
    }
    out[6] = Constant{rows.c, 3, {}};
}
