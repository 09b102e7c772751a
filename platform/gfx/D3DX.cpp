/*
 * Moves images between DDS files held in memory and the software device's textures, and copies one
 * surface to another with scaling and format conversion. Loading goes from ReadDdsImageInfo, which
 * checks the header and the data size, through the device's create call to UploadImage; that step
 * does no bounds checks, so it must not run before the header check has passed. Saving runs the
 * other way: WriteDdsHeader first, then each level appended. One format table serves both
 * directions. Surface copies go row by row when format and size match, and otherwise texel by
 * texel through a float colour.
 */
#include "platform/gfx/D3DX.h"

#include "platform/gfx/D3D9Device.h"

#include <cmath>
#include <cstring>

namespace D3D9
{
namespace
{
constexpr DWORD kDdsMagic = MakeFourCC('D', 'D', 'S', ' ');
// The 4-byte magic plus the 124-byte header. Field offsets in this code count from the magic, so
// they are 4 higher than offsets within the header itself.
constexpr std::size_t kDdsHeaderBytes = 128;
constexpr DWORD kPfAlphaPixels = 0x1;
constexpr DWORD kPfAlpha = 0x2;
constexpr DWORD kPfFourCC = 0x4;
constexpr DWORD kPfRgb = 0x40;
constexpr DWORD kPfLuminance = 0x20000;
constexpr DWORD kCaps2Cube = 0x200;
// Already contains the cube bit 0x200 next to the six face bits 0x400 to 0x8000.
constexpr DWORD kCaps2CubeAllFaces = 0xFE00;
constexpr DWORD kCaps2Volume = 0x200000;

// A format's DDS pixel format: flags, code, bit count and the four masks.
struct DdsPixelFormat
{
    DWORD format;
    DWORD flags;
    DWORD fourCC;
    DWORD bits;
    DWORD r, g, b, a;
};

// Read in both directions: by format when writing a header, by flags, bit count and masks when
// reading one. Each format has one row, and no two rows may describe the same pixel layout, since
// the reader stops at the first match. Luminance formats keep their mask in the red column.
const DdsPixelFormat kDdsFormats[] = {
    {D3DFMT_A8R8G8B8, kPfRgb | kPfAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {D3DFMT_X8R8G8B8, kPfRgb, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A8B8G8R8, kPfRgb | kPfAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {D3DFMT_X8B8G8R8, kPfRgb, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {D3DFMT_A2R10G10B10, kPfRgb | kPfAlphaPixels, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {D3DFMT_G16R16, kPfRgb, 0, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {D3DFMT_R8G8B8, kPfRgb, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_A4R4G4B4, kPfRgb | kPfAlphaPixels, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000},
    {D3DFMT_A1R5G5B5, kPfRgb | kPfAlphaPixels, 0, 16, 0x7C00, 0x03E0, 0x001F, 0x8000},
    {D3DFMT_X1R5G5B5, kPfRgb, 0, 16, 0x7C00, 0x03E0, 0x001F, 0},
    {D3DFMT_R5G6B5, kPfRgb, 0, 16, 0xF800, 0x07E0, 0x001F, 0},
    {D3DFMT_A8, kPfAlpha, 0, 8, 0, 0, 0, 0xFF},
    {D3DFMT_L8, kPfLuminance, 0, 8, 0xFF, 0, 0, 0},
    {D3DFMT_L16, kPfLuminance, 0, 16, 0xFFFF, 0, 0, 0},
    {D3DFMT_A8L8, kPfLuminance | kPfAlphaPixels, 0, 16, 0xFF, 0, 0, 0xFF00},
    {D3DFMT_DXT1, kPfFourCC, D3DFMT_DXT1, 0, 0, 0, 0, 0},
    {D3DFMT_DXT2, kPfFourCC, D3DFMT_DXT2, 0, 0, 0, 0, 0},
    {D3DFMT_DXT3, kPfFourCC, D3DFMT_DXT3, 0, 0, 0, 0, 0},
    {D3DFMT_DXT4, kPfFourCC, D3DFMT_DXT4, 0, 0, 0, 0, 0},
    {D3DFMT_DXT5, kPfFourCC, D3DFMT_DXT5, 0, 0, 0, 0, 0},
    {D3DFMT_ATI2, kPfFourCC, D3DFMT_ATI2, 0, 0, 0, 0, 0},
    // Formats without masks are written as their format number in the code field.
    {D3DFMT_A16B16G16R16, kPfFourCC, D3DFMT_A16B16G16R16, 0, 0, 0, 0, 0},
    {D3DFMT_Q16W16V16U16, kPfFourCC, D3DFMT_Q16W16V16U16, 0, 0, 0, 0, 0},
    {D3DFMT_R16F, kPfFourCC, D3DFMT_R16F, 0, 0, 0, 0, 0},
    {D3DFMT_G16R16F, kPfFourCC, D3DFMT_G16R16F, 0, 0, 0, 0, 0},
    {D3DFMT_A16B16G16R16F, kPfFourCC, D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0},
    {D3DFMT_R32F, kPfFourCC, D3DFMT_R32F, 0, 0, 0, 0, 0},
    {D3DFMT_G32R32F, kPfFourCC, D3DFMT_G32R32F, 0, 0, 0, 0, 0},
    {D3DFMT_A32B32G32R32F, kPfFourCC, D3DFMT_A32B32G32R32F, 0, 0, 0, 0, 0},
};

// Assembles a little-endian word byte by byte, so p needs no alignment and the host's byte order
// does not matter. The caller guarantees that offset + 3 is inside the data.
DWORD ReadWord(const std::uint8_t* p, std::size_t offset)
{
    return DWORD(p[offset]) | DWORD(p[offset + 1]) << 8 | DWORD(p[offset + 2]) << 16 | DWORD(p[offset + 3]) << 24;
}

// Overwrites four existing bytes, low byte first; it does not grow the vector, so out must already
// reach offset + 4.
void PutWord(std::vector<std::uint8_t>& out, std::size_t offset, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// Expects h at the start of the file, magic included, with at least the whole 128-byte header
// readable. Returns D3DFMT_UNKNOWN when no row matches, which the caller's Describe check is left
// to turn down.
DWORD FormatOfPixelFormat(const std::uint8_t* h)
{
    const DWORD flags = ReadWord(h, 80);
    const DWORD fourCC = ReadWord(h, 84);
    const DWORD bits = ReadWord(h, 88);
    const DWORD r = ReadWord(h, 92), g = ReadWord(h, 96), b = ReadWord(h, 100), a = ReadWord(h, 104);
    for (const DdsPixelFormat& f : kDdsFormats)
    {
        // With a code present, the code alone decides; bit count and masks are ignored, as they
        // carry no meaning for such formats.
        if (flags & kPfFourCC)
        {
            if ((f.flags & kPfFourCC) && f.fourCC == fourCC)
                return f.format;
            continue;
        }
        // An alpha mask counts only if the flags announce alpha. A 32-bit header with mask
        // 0xFF000000 but no alpha flag is therefore read as X8R8G8B8, not A8R8G8B8.
        const DWORD alpha = (flags & (kPfAlphaPixels | kPfAlpha)) ? a : 0;
        // The alpha-pixels flag is left out of the flag comparison because the alpha mask already
        // tells the rows apart; a header that sets the flag with a zero mask still matches the X
        // format.
        if (!(f.flags & kPfFourCC) && (f.flags & ~kPfAlphaPixels) == (flags & ~kPfAlphaPixels) && f.bits == bits &&
            f.r == r && f.g == g && f.b == b && f.a == alpha)
            return f.format;
    }
    return D3DFMT_UNKNOWN;
}

// Narrows DescribeFormat to colour formats. Every size calculation passes through here, so depth
// formats are refused for loading, saving and copying alike.
bool Describe(DWORD format, Gfx::FormatInfo& info)
{
    return DescribeFormat(format, info) && !info.depth;
}

// Counts the levels down to 1x1. Or-ing the sizes keeps the highest bit of the larger one: 256x64
// gives 320, which first shifts to zero at 9, so there are 9 levels.
DWORD FullLevels(DWORD width, DWORD height)
{
    DWORD levels = 1;
    while ((width | height) >> levels)
        ++levels;
    return levels;
}

// Copies one level's rows between a tightly packed image and the device's padded store.
void CopyRows(Gfx::PixelStore::Level& level, const std::uint8_t* packed, std::uint8_t* unpacked, std::size_t rowBytes)
{
    // Exactly one of packed and unpacked is used: a non-null packed means image to store, null
    // means store to image. A row here is a row of elements, thus a row of blocks for compressed
    // formats.
    for (std::uint32_t row = 0; row < level.rows; ++row)
    {
        // Stored rows start pitch bytes apart while packed rows follow each other without gaps,
        // which rules out one memcpy for the whole level.
        std::uint8_t* stored = level.bytes.data() + std::size_t(row) * level.pitch;
        if (packed)
            std::memcpy(stored, packed + row * rowBytes, rowBytes);
        else
            std::memcpy(unpacked + row * rowBytes, stored, rowBytes);
    }
}

// Fills a texture's faces and levels from the image data after the header; the image may hold
// more levels than the texture takes.
void UploadImage(IDirect3DBaseTexture9* texture, const DdsImageInfo& info, const std::uint8_t* data)
{
    std::size_t offset = kDdsHeaderBytes;
    for (DWORD face = 0; face < info.faces; ++face)
        for (DWORD level = 0; level < info.levels; ++level)
        {
            // Halving stops at 1 for the shorter side: an 8x2 image has levels 8x2, 4x1, 2x1 and
            // 1x1. ReadDdsImageInfo sums sizes with the same rule, and the two must agree.
            const DWORD w = info.width >> level ? info.width >> level : 1;
            const DWORD h = info.height >> level ? info.height >> level : 1;
            const std::size_t bytes = DdsLevelBytes(info.format, w, h);
            if (level < texture->GetLevelCount())
            {
                Gfx::PixelStore::Level* stored = texture->Surface(face, level)->Bytes();
                // Dividing by the stored row count gives the packed row size. An 8x8 DXT1 level
                // has 32 bytes in 2 block rows, so 16 bytes a row.
                CopyRows(*stored, data + offset, nullptr, bytes / stored->rows);
            }
            // Advances for skipped levels too, because each face carries its full chain in the
            // file and the next face starts after it.
            offset += bytes;
        }
}

// Half floats to and from single precision (normals, subnormals, infinities; NaN stays NaN).
float HalfToFloat(std::uint16_t h)
{
    // Moves the sign from bit 15 to bit 31; further down it is only tested for being non-zero.
    const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1F;
    const std::uint32_t mantissa = h & 0x3FF;
    float value;
    // Exponent 0 has no implied leading one, which covers zero and subnormals: mantissa 1 is
    // 2^-24. Other finite values add the leading one as 0x400; 0x3C00 has exponent 15, so 1024 *
    // 2^-10 = 1.
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    // Negating at the end also preserves negative zero.
    return sign ? -value : value;
}

std::uint16_t FloatToHalf(float f)
{
    std::uint32_t bits;
    // Copies the bits because reading a float through an integer pointer would break the aliasing
    // rules.
    std::memcpy(&bits, &f, 4);
    const std::uint16_t sign = std::uint16_t((bits >> 16) & 0x8000);
    const float magnitude = std::fabs(f);
    // NaN has to be dealt with before the range tests, since every comparison with it is false and
    // it would fall through to the normal path.
    if (std::isnan(f))
        return std::uint16_t(sign | 0x7E00);
    // The largest half is 65504 and the next step would be 65536. Their midpoint, 65520, rounds to
    // even and so to infinity; anything below still rounds to 65504 or less.
    if (magnitude >= 65520.0f)
        return std::uint16_t(sign | 0x7C00);
    // Below 2^-14 the result is subnormal and counts steps of 2^-24. If rounding reaches 1024, the
    // bits are 0x0400, which is exactly the smallest normal half, so no separate carry is needed.
    if (magnitude < std::ldexp(1.0f, -14))
        return std::uint16_t(sign | std::uint16_t(std::lrint(magnitude * std::ldexp(1.0f, 24))));
    int exponent = 0;
    const float fraction = std::frexp(magnitude, &exponent); // 0.5 <= fraction < 1
    std::uint32_t mantissa = std::uint32_t(std::lrint(fraction * 2048.0f)); // 11 bits with the leading one
    // Rounding can carry out of the 11 bits: 1.9999 has fraction 0.99995, which gives 2048.
    // Halving the mantissa and raising the exponent yields 0x4000, which is 2.
    if (mantissa == 2048)
    {
        mantissa = 1024;
        ++exponent;
    }
    // frexp's exponent is one above the usual one, hence 14 in place of the half bias 15. For 1.0
    // it is 1, giving 15 << 10 = 0x3C00; the mask drops the leading one.
    return std::uint16_t(sign | std::uint16_t((exponent + 14) << 10) | (mantissa & 0x3FF));
}

// Maps the full range of a field onto 0 to 1 with both ends exact: in 5 bits, 31 gives 1.0.
float Unorm(std::uint32_t value, std::uint32_t bits)
{
    return float(value) / float((1u << bits) - 1);
}

// Clamps first so that the result cannot exceed its field, which lets callers shift and or fields
// together without masking. It rounds to nearest: 0.5 in 8 bits is 127.5 and becomes 128.
std::uint32_t ToUnorm(float value, std::uint32_t bits)
{
    const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
    return std::uint32_t(std::lrint(clamped * float((1u << bits) - 1)));
}

// The common colour between any two convertible formats, in red, green, blue, alpha order. The
// opaque alpha default matters: ReadTexel leaves c[3] alone for formats such as R5G6B5 and L8.
struct Rgba
{
    float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

std::uint16_t Read16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

// Keeps the low 16 bits of v and drops the rest.
void Write16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Reads the texel at p of a convertible format; false for a format without a conversion.
bool ReadTexel(DWORD format, const std::uint8_t* p, Rgba& out)
{
    float* c = out.c;
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
        c[0] = Unorm(p[2], 8), c[1] = Unorm(p[1], 8), c[2] = Unorm(p[0], 8);
        // The fourth byte is touched only for A8R8G8B8; an R8G8B8 texel has just three, and the
        // last one may end the buffer.
        c[3] = format == D3DFMT_A8R8G8B8 ? Unorm(p[3], 8) : 1.0f;
        return true;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        c[0] = Unorm(p[0], 8), c[1] = Unorm(p[1], 8), c[2] = Unorm(p[2], 8);
        c[3] = format == D3DFMT_A8B8G8R8 ? Unorm(p[3], 8) : 1.0f;
        return true;
    case D3DFMT_A4R4G4B4:
    {
        // The fields from the top are alpha, red, green, blue: 0xF80A gives alpha 1, red 8/15,
        // green 0 and blue 10/15.
        const std::uint32_t v = Read16(p);
        c[0] = Unorm((v >> 8) & 15, 4), c[1] = Unorm((v >> 4) & 15, 4), c[2] = Unorm(v & 15, 4);
        c[3] = Unorm(v >> 12, 4);
        return true;
    }
    case D3DFMT_R5G6B5:
    {
        const std::uint32_t v = Read16(p);
        c[0] = Unorm(v >> 11, 5), c[1] = Unorm((v >> 5) & 63, 6), c[2] = Unorm(v & 31, 5);
        return true;
    }
    case D3DFMT_A8:
        c[0] = c[1] = c[2] = 0.0f, c[3] = Unorm(p[0], 8);
        return true;
    case D3DFMT_L8:
        c[0] = c[1] = c[2] = Unorm(p[0], 8);
        return true;
    case D3DFMT_A8L8:
        c[0] = c[1] = c[2] = Unorm(p[0], 8), c[3] = Unorm(p[1], 8);
        return true;
    case D3DFMT_L16:
        c[0] = c[1] = c[2] = Unorm(Read16(p), 16);
        return true;
    case D3DFMT_R16F:
        // Channels the format lacks read as 1, as Direct3D 9 samples them; the same goes for R32F.
        c[0] = HalfToFloat(Read16(p)), c[1] = c[2] = 1.0f;
        return true;
    case D3DFMT_A16B16G16R16F:
        for (int i = 0; i < 4; ++i)
            c[i] = HalfToFloat(Read16(p + 2 * i));
        return true;
    case D3DFMT_R32F:
        // Uses memcpy because p is a byte address with no promise of float alignment.
        std::memcpy(&c[0], p, 4);
        c[1] = c[2] = 1.0f;
        return true;
    case D3DFMT_A32B32G32R32F:
        std::memcpy(c, p, 16);
        return true;
    // This result is what Convertible relies on, so a format added here must be added to
    // WriteTexel as well.
    default:
        return false;
    }
}

// The reverse of ReadTexel. Channels the target cannot hold are dropped: luminance formats take
// red alone, with no weighting of green and blue, and A8 takes alpha alone.
void WriteTexel(DWORD format, const Rgba& in, std::uint8_t* p)
{
    const float* c = in.c;
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
        p[0] = std::uint8_t(ToUnorm(c[2], 8)), p[1] = std::uint8_t(ToUnorm(c[1], 8)), p[2] = std::uint8_t(ToUnorm(c[0], 8));
        // Three-byte texels stop here, as a fourth byte would land in the next texel. X formats
        // get 0xFF in their spare byte, which reads as opaque if the data is later taken as
        // A8R8G8B8.
        if (format != D3DFMT_R8G8B8)
            p[3] = format == D3DFMT_A8R8G8B8 ? std::uint8_t(ToUnorm(c[3], 8)) : 0xFF;
        break;
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        p[0] = std::uint8_t(ToUnorm(c[0], 8)), p[1] = std::uint8_t(ToUnorm(c[1], 8)), p[2] = std::uint8_t(ToUnorm(c[2], 8));
        p[3] = format == D3DFMT_A8B8G8R8 ? std::uint8_t(ToUnorm(c[3], 8)) : 0xFF;
        break;
    case D3DFMT_A4R4G4B4:
        Write16(p, ToUnorm(c[3], 4) << 12 | ToUnorm(c[0], 4) << 8 | ToUnorm(c[1], 4) << 4 | ToUnorm(c[2], 4));
        break;
    case D3DFMT_R5G6B5:
        Write16(p, ToUnorm(c[0], 5) << 11 | ToUnorm(c[1], 6) << 5 | ToUnorm(c[2], 5));
        break;
    case D3DFMT_A8:
        p[0] = std::uint8_t(ToUnorm(c[3], 8));
        break;
    case D3DFMT_L8:
        p[0] = std::uint8_t(ToUnorm(c[0], 8));
        break;
    case D3DFMT_A8L8:
        p[0] = std::uint8_t(ToUnorm(c[0], 8)), p[1] = std::uint8_t(ToUnorm(c[3], 8));
        break;
    case D3DFMT_L16:
        Write16(p, ToUnorm(c[0], 16));
        break;
    case D3DFMT_R16F:
        // Float targets are not clamped to 0..1, so values outside that range survive apart from
        // the limits of the half format.
        Write16(p, FloatToHalf(c[0]));
        break;
    case D3DFMT_A16B16G16R16F:
        for (int i = 0; i < 4; ++i)
            Write16(p + 2 * i, FloatToHalf(c[i]));
        break;
    case D3DFMT_R32F:
        std::memcpy(p, &c[0], 4);
        break;
    case D3DFMT_A32B32G32R32F:
        std::memcpy(p, c, 16);
        break;
    default:
        break;
    }
}

// Asks ReadTexel itself, so there is no second list of formats to keep in step. The scratch texel
// has 16 bytes because the widest format, A32B32G32R32F, reads that many.
bool Convertible(DWORD format)
{
    Rgba scratch;
    const std::uint8_t zero[16] = {};
    return ReadTexel(format, zero, scratch);
}

// Blends the four texels around x, y, where whole numbers are texel centres. The format must have
// passed Convertible, as the result of ReadTexel is not looked at here.
Rgba Sample(const Gfx::PixelStore::Level& level, DWORD format, std::uint32_t texelBytes, float x, float y)
{
    const auto at = [&](std::int64_t tx, std::int64_t ty) {
        // Coordinates outside the level are clamped to the edge texel, so neighbours at the border
        // repeat it and never index outside the bytes.
        tx = tx < 0 ? 0 : (tx >= std::int64_t(level.width) ? std::int64_t(level.width) - 1 : tx);
        ty = ty < 0 ? 0 : (ty >= std::int64_t(level.height) ? std::int64_t(level.height) - 1 : ty);
        Rgba texel;
        ReadTexel(format, level.bytes.data() + std::size_t(ty) * level.pitch + std::size_t(tx) * texelBytes, texel);
        return texel;
    };
    // Needs floor and not a cast: x = -0.25 must give -1 with weight 0.75, whereas truncation
    // would give 0 and a negative weight.
    const float fx = std::floor(x), fy = std::floor(y);
    const float ax = x - fx, ay = y - fy;
    const Rgba t00 = at(std::int64_t(fx), std::int64_t(fy)), t10 = at(std::int64_t(fx) + 1, std::int64_t(fy));
    const Rgba t01 = at(std::int64_t(fx), std::int64_t(fy) + 1), t11 = at(std::int64_t(fx) + 1, std::int64_t(fy) + 1);
    Rgba out;
    for (int i = 0; i < 4; ++i)
        out.c[i] = (t00.c[i] * (1 - ax) + t10.c[i] * ax) * (1 - ay) + (t01.c[i] * (1 - ax) + t11.c[i] * ax) * ay;
    return out;
}
} // namespace

// The packed size of one level, rounded up to whole blocks: a 5x5 DXT5 level takes 2x2 blocks of
// 16 bytes, 64 in all. Returns 0 for a format that Describe refuses.
std::size_t DdsLevelBytes(DWORD format, DWORD width, DWORD height)
{
    Gfx::FormatInfo info;
    if (!Describe(format, info))
        return 0;
    const std::size_t columns = (width + info.block - 1) / info.block;
    const std::size_t rows = (height + info.block - 1) / info.block;
    return columns * rows * info.bytesPerElement;
}

// Accepts an image only if its layout is one the device can hold and its data is complete. On
// false, info may be partly filled and should not be used.
bool ReadDdsImageInfo(const void* data, std::size_t size, DdsImageInfo& info)
{
    info = DdsImageInfo{};
    const std::uint8_t* p = static_cast<const std::uint8_t*>(data);
    // The size test comes before the first read, and every later header read stays inside those
    // 128 bytes.
    if (!p || size < kDdsHeaderBytes || ReadWord(p, 0) != kDdsMagic)
        return false;
    const DWORD caps2 = ReadWord(p, 112);
    if (caps2 & kCaps2Volume)
        return false;
    info.format = FormatOfPixelFormat(p);
    info.height = ReadWord(p, 12);
    info.width = ReadWord(p, 16);
    // Files without mipmaps may store 0 as their count, which means the one level that is there.
    info.levels = ReadWord(p, 28) ? ReadWord(p, 28) : 1;
    // The cube bit is taken to mean six faces whichever face bits are set, so the size test below
    // demands data for all six.
    info.faces = (caps2 & kCaps2Cube) ? 6 : 1;
    Gfx::FormatInfo format;
    // The order matters: the limits on width and height are tested before FullLevels, which keeps
    // its shift count small. Cube faces must be square.
    if (!Describe(info.format, format) || info.width == 0 || info.height == 0 || info.width > 16384 ||
        info.height > 16384 || info.levels > FullLevels(info.width, info.height) ||
        (info.faces == 6 && info.width != info.height))
        return false;
    std::size_t needed = kDdsHeaderBytes;
    for (DWORD face = 0; face < info.faces; ++face)
        for (DWORD level = 0; level < info.levels; ++level)
            needed += DdsLevelBytes(info.format, info.width >> level ? info.width >> level : 1,
                                    info.height >> level ? info.height >> level : 1);
    // Extra bytes after the last level are accepted and ignored.
    return needed <= size;
}

// Produces the header alone; the caller appends the levels. On false, out is left as it was, since
// the checks come before it is assigned.
bool WriteDdsHeader(DWORD format, DWORD width, DWORD height, DWORD levels, bool cube, std::vector<std::uint8_t>& out)
{
    const DdsPixelFormat* pf = nullptr;
    for (const DdsPixelFormat& f : kDdsFormats)
        if (f.format == format)
            pf = &f;
    Gfx::FormatInfo info;
    if (!pf || !Describe(format, info))
        return false;
    // Zeroes the whole header, so the reserved and unused fields need no writes of their own.
    out.assign(kDdsHeaderBytes, 0);
    const bool compressed = info.block != 1;
    PutWord(out, 0, kDdsMagic);
    // The header's size field does not count the magic, hence 124 and not 128; the 32 at offset 76
    // is likewise the size of the pixel format record.
    PutWord(out, 4, 124);
    // caps, height, width, pixel format and mip count, and the linear size or the pitch
    PutWord(out, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | (compressed ? 0x80000 : 0x8));
    PutWord(out, 12, height);
    PutWord(out, 16, width);
    // Compressed images state the bytes of the whole top level, others the bytes of one row,
    // matching the flag chosen above. At 256x256, DXT1 gives 32768 and A8R8G8B8 gives 1024.
    PutWord(out, 20, DWORD(compressed ? DdsLevelBytes(format, width, height) : width * info.bytesPerElement));
    PutWord(out, 28, levels);
    PutWord(out, 76, 32);
    PutWord(out, 80, pf->flags);
    PutWord(out, 84, pf->fourCC);
    PutWord(out, 88, pf->bits);
    PutWord(out, 92, pf->r);
    PutWord(out, 96, pf->g);
    PutWord(out, 100, pf->b);
    PutWord(out, 104, pf->a);
    // Every file is marked as a texture (0x1000); 0x8 says there is more than one surface and
    // 0x400000 that there are mipmaps.
    PutWord(out, 108, 0x1000 | ((levels > 1 || cube) ? 0x8 : 0) | (levels > 1 ? 0x400000 : 0));
    PutWord(out, 112, cube ? kCaps2Cube | kCaps2CubeAllFaces : 0);
    return true;
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, DWORD size,
                                            std::int32_t width, std::int32_t height, std::int32_t mipLevels,
                                            DWORD usage, DWORD format, DWORD pool, DWORD, DWORD, DWORD, void*, void*,
                                            IDirect3DTexture9** texture)
{
    // Checked apart from the other arguments, because from here on the output is cleared and a
    // caller that gets an error finds null there.
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    DdsImageInfo info;
    // Cube files are refused here and go through the cube function, so UploadImage never meets
    // more faces than the texture has.
    if (!device || !ReadDdsImageInfo(data, size, info) || info.faces != 1)
        return D3DXERR_INVALIDDATA;
    // The file's own size and format; this library does not resize or convert on load.
    if ((width > 0 && DWORD(width) != info.width) || (height > 0 && DWORD(height) != info.height) ||
        (format != D3DFMT_UNKNOWN && format != info.format))
        return D3DERR_INVALIDCALL;
    // Zero, a negative count or a count above the file's takes all levels in the file. With 9 in
    // the file, asking for 3 gives 3 and asking for 12 gives 9; missing levels are not generated.
    const DWORD levels = mipLevels > 0 && DWORD(mipLevels) < info.levels ? DWORD(mipLevels) : info.levels;
    const HRESULT result = device->CreateTexture(info.width, info.height, levels, usage, info.format, pool, texture, nullptr);
    if (Failed(result))
        return result;
    // Writes into the level stores directly, without LockRect, so lock rules for the pool or usage
    // do not come into play.
    UploadImage(*texture, info, static_cast<const std::uint8_t*>(data));
    return D3D_OK;
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, DWORD size,
                                                std::int32_t edge, std::int32_t mipLevels, DWORD usage, DWORD format,
                                                DWORD pool, DWORD, DWORD, DWORD, void*, void*,
                                                IDirect3DCubeTexture9** texture)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    DdsImageInfo info;
    if (!device || !ReadDdsImageInfo(data, size, info) || info.faces != 6)
        return D3DXERR_INVALIDDATA;
    // A single edge is enough to compare, as ReadDdsImageInfo has already made sure that the faces
    // are square.
    if ((edge > 0 && DWORD(edge) != info.width) || (format != D3DFMT_UNKNOWN && format != info.format))
        return D3DERR_INVALIDCALL;
    const DWORD levels = mipLevels > 0 && DWORD(mipLevels) < info.levels ? DWORD(mipLevels) : info.levels;
    const HRESULT result = device->CreateCubeTexture(info.width, levels, usage, info.format, pool, texture, nullptr);
    if (Failed(result))
        return result;
    UploadImage(*texture, info, static_cast<const std::uint8_t*>(data));
    return D3D_OK;
}

HRESULT D3DXSaveTextureToFileInMemory(ID3DXBuffer** buffer, DWORD fileFormat, IDirect3DBaseTexture9* texture,
                                      const void*)
{
    if (!buffer || !texture || fileFormat != D3DXIFF_DDS)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    const bool cube = texture->Type() == Gfx::ObjectType::CubeTexture;
    const DWORD faces = cube ? 6 : 1;
    const Gfx::PixelStore::Level* top = texture->Surface(0, 0) ? texture->Surface(0, 0)->Bytes() : nullptr;
    std::vector<std::uint8_t> bytes;
    if (!top || !WriteDdsHeader(texture->Format(), top->width, top->height, texture->GetLevelCount(), cube, bytes))
        return D3DERR_INVALIDCALL;
    // Faces outside, levels inside: the same order in which UploadImage walks the file, so a saved
    // texture can be loaded again.
    for (DWORD face = 0; face < faces; ++face)
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level)
        {
            Gfx::PixelStore::Level* stored = texture->Surface(face, level)->Bytes();
            const std::size_t levelBytes = DdsLevelBytes(texture->Format(), stored->width, stored->height);
            // Remembers the end as an offset and not a pointer, because the resize may move the
            // vector's storage.
            const std::size_t at = bytes.size();
            bytes.resize(at + levelBytes);
            // Null for packed selects the direction from store to image.
            CopyRows(*stored, nullptr, bytes.data() + at, levelBytes / stored->rows);
        }
    *buffer = new ID3DXBuffer(static_cast<std::vector<std::uint8_t>&&>(bytes));
    return D3D_OK;
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const void*, const RECT* destRect,
                                   IDirect3DSurface9* source, const void*, const RECT* sourceRect, DWORD filter, DWORD)
{
    // Works on whole surfaces; a rectangle on either side is refused and not ignored.
    if (!dest || !source || destRect || sourceRect)
        return D3DERR_INVALIDCALL;
    Gfx::PixelStore::Level* to = dest->Bytes();
    const Gfx::PixelStore::Level* from = source->Bytes();
    const DWORD toFormat = dest->Desc().Format;
    const DWORD fromFormat = source->Desc().Format;
    Gfx::FormatInfo toInfo, fromInfo;
    if (!to || !from || !Describe(toFormat, toInfo) || !Describe(fromFormat, fromInfo))
        return D3DERR_INVALIDCALL;
    // Equal format and size need no decoding, so this path also serves compressed and other
    // formats that ReadTexel cannot convert.
    if (toFormat == fromFormat && to->width == from->width && to->height == from->height)
    {
        const std::size_t rowBytes = DdsLevelBytes(toFormat, to->width, to->height) / to->rows;
        // Goes row by row since the two surfaces may differ in pitch; only the used bytes of a row
        // are copied.
        for (std::uint32_t row = 0; row < to->rows; ++row)
            std::memcpy(to->bytes.data() + std::size_t(row) * to->pitch,
                        from->bytes.data() + std::size_t(row) * from->pitch, rowBytes);
        return D3D_OK;
    }
    // From here texels are decoded one at a time, so a compressed surface can be neither scaled
    // nor converted.
    if (!Convertible(toFormat) || !Convertible(fromFormat))
        return D3DERR_INVALIDCALL;
    const float scaleX = float(from->width) / float(to->width);
    const float scaleY = float(from->height) / float(to->height);
    // The low byte holds the filter kind and the bits above it are modifiers, which are ignored
    // here. Every kind other than point and none is done as bilinear.
    const bool point = (filter & 0xFF) == D3DX_FILTER_POINT || (filter & 0xFF) == D3DX_FILTER_NONE;
    for (std::uint32_t y = 0; y < to->height; ++y)
        for (std::uint32_t x = 0; x < to->width; ++x)
        {
            // Maps the centre of a target texel to source coordinates. Going from 4 to 2 texels, x
            // = 0 gives 0.5 * 2 - 0.5 = 0.5, halfway between source texels 0 and 1.
            float sx = (float(x) + 0.5f) * scaleX - 0.5f;
            float sy = (float(y) + 0.5f) * scaleY - 0.5f;
            if (point)
            {
                // Picks the source texel that contains the centre: from 4 to 2 texels, x = 1 gives
                // floor(1.5 * 2) = 3. Being whole, it makes Sample's blend weights for the
                // neighbours 0.
                sx = std::floor((float(x) + 0.5f) * scaleX);
                sy = std::floor((float(y) + 0.5f) * scaleY);
            }
            const Rgba texel = Sample(*from, fromFormat, fromInfo.bytesPerElement, sx, sy);
            WriteTexel(toFormat, texel, to->bytes.data() + std::size_t(y) * to->pitch + std::size_t(x) * toInfo.bytesPerElement);
        }
    return D3D_OK;
}
} // namespace D3D9
