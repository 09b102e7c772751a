/*
 * Gives the Direct3D 9 front end its shared vocabulary: compile-time constants, a few constexpr
 * helpers and plain records, with no state of its own. Records start from member defaults, so code
 * can declare one and fill in just the fields it cares about. Usage, lock, creation and clear
 * codes are bits to be combined with bitwise or, while formats, pools, resource types and state
 * numbers are single values to be compared whole. Result codes are signed, which lets Failed
 * decide success from the sign alone.
 */
#pragma once

#include "platform/PlatformWindow.h"

#include <cstdint>

// The numeric codes, records and result codes of the Direct3D 9 interface that the graphics
// device layer uses, for the software device of GfxCore. The values are the interface's own;
// the records carry the fields the layer reads, in the interface's order, but are not meant to
// be binary copies of it.
namespace D3D9
{
using HRESULT = std::int32_t;
using DWORD = std::uint32_t;
using HWND = Platform::WindowHandle;

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The codes with the top bit set are written as unsigned literals and cast, which makes them
// negative as HRESULT; without the cast the literal would not fit the signed type.
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
constexpr HRESULT D3DERR_INVALIDCALL = HRESULT(0x8876086Cu);
constexpr HRESULT D3DERR_NOTAVAILABLE = HRESULT(0x8876086Au);
constexpr HRESULT D3DERR_DEVICELOST = HRESULT(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = HRESULT(0x88760869u);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = HRESULT(0x8876017Cu);
// Tests the sign and not equality with D3D_OK, so S_FALSE (1) counts as success. Code that must
// tell "done" from "not yet" has to compare with S_FALSE itself.
constexpr bool Failed(HRESULT hr) { return hr < 0; }

constexpr DWORD D3D_SDK_VERSION = 32;

// Packs four characters with the first in the lowest byte, so the value written in little-endian
// order spells the text. 'D','X','T','1' is 0x44, 0x58, 0x54, 0x31 and gives 0x31545844.
constexpr DWORD MakeFourCC(char a, char b, char c, char d)
{
    // Each char goes through uint8_t first, because a negative char would otherwise sign-extend
    // and set all the higher bytes.
    return DWORD(std::uint8_t(a)) | DWORD(std::uint8_t(b)) << 8 | DWORD(std::uint8_t(c)) << 16 |
           DWORD(std::uint8_t(d)) << 24;
}

// Formats.
constexpr DWORD D3DFMT_UNKNOWN = 0;
// Packed format names list channels from the highest bits down. A little-endian A8R8G8B8 texel
// therefore lies in memory as blue, green, red, alpha, while A8B8G8R8 lies as red, green, blue,
// alpha.
constexpr DWORD D3DFMT_R8G8B8 = 20;
constexpr DWORD D3DFMT_A8R8G8B8 = 21;
constexpr DWORD D3DFMT_X8R8G8B8 = 22;
constexpr DWORD D3DFMT_R5G6B5 = 23;
constexpr DWORD D3DFMT_X1R5G5B5 = 24;
constexpr DWORD D3DFMT_A1R5G5B5 = 25;
constexpr DWORD D3DFMT_A4R4G4B4 = 26;
constexpr DWORD D3DFMT_A8 = 28;
constexpr DWORD D3DFMT_A2B10G10R10 = 31;
constexpr DWORD D3DFMT_A8B8G8R8 = 32;
constexpr DWORD D3DFMT_X8B8G8R8 = 33;
constexpr DWORD D3DFMT_G16R16 = 34;
constexpr DWORD D3DFMT_A2R10G10B10 = 35;
constexpr DWORD D3DFMT_A16B16G16R16 = 36;
constexpr DWORD D3DFMT_L8 = 50;
constexpr DWORD D3DFMT_A8L8 = 51;
constexpr DWORD D3DFMT_V8U8 = 60;
constexpr DWORD D3DFMT_Q8W8V8U8 = 63;
constexpr DWORD D3DFMT_V16U16 = 64;
constexpr DWORD D3DFMT_D32 = 71;
constexpr DWORD D3DFMT_D24S8 = 75;
constexpr DWORD D3DFMT_D24X8 = 77;
constexpr DWORD D3DFMT_D16 = 80;
constexpr DWORD D3DFMT_L16 = 81;
constexpr DWORD D3DFMT_D24FS8 = 83;
constexpr DWORD D3DFMT_INDEX16 = 101;
constexpr DWORD D3DFMT_INDEX32 = 102;
constexpr DWORD D3DFMT_Q16W16V16U16 = 110;
constexpr DWORD D3DFMT_R16F = 111;
constexpr DWORD D3DFMT_G16R16F = 112;
constexpr DWORD D3DFMT_A16B16G16R16F = 113;
constexpr DWORD D3DFMT_R32F = 114;
constexpr DWORD D3DFMT_G32R32F = 115;
constexpr DWORD D3DFMT_A32B32G32R32F = 116;
// Character-code formats share one number space with the small format numbers above. They cannot
// collide, as four printable characters give a value far above 116.
constexpr DWORD D3DFMT_DXT1 = MakeFourCC('D', 'X', 'T', '1');
constexpr DWORD D3DFMT_DXT2 = MakeFourCC('D', 'X', 'T', '2');
constexpr DWORD D3DFMT_DXT3 = MakeFourCC('D', 'X', 'T', '3');
constexpr DWORD D3DFMT_DXT4 = MakeFourCC('D', 'X', 'T', '4');
constexpr DWORD D3DFMT_DXT5 = MakeFourCC('D', 'X', 'T', '5');
constexpr DWORD D3DFMT_ATI2 = MakeFourCC('A', 'T', 'I', '2');
constexpr DWORD D3DFMT_INTZ = MakeFourCC('I', 'N', 'T', 'Z');

// Usages, pools, lock flags, resource types.
constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x400;
// Belongs to format capability queries, where it asks whether blending after the pixel shader
// works; it is not a usage to create a resource with.
constexpr DWORD D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000;

constexpr DWORD D3DPOOL_DEFAULT = 0;
constexpr DWORD D3DPOOL_MANAGED = 1;
constexpr DWORD D3DPOOL_SYSTEMMEM = 2;
constexpr DWORD D3DPOOL_SCRATCH = 3;

constexpr DWORD D3DLOCK_READONLY = 0x10;
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
constexpr DWORD D3DLOCK_DISCARD = 0x2000;

constexpr DWORD D3DRTYPE_SURFACE = 1;
constexpr DWORD D3DRTYPE_TEXTURE = 3;
constexpr DWORD D3DRTYPE_CUBETEXTURE = 5;
constexpr DWORD D3DRTYPE_VERTEXBUFFER = 6;
constexpr DWORD D3DRTYPE_INDEXBUFFER = 7;

// Devices, creation and presentation.
constexpr DWORD D3DDEVTYPE_HAL = 1;
constexpr DWORD D3DDEVTYPE_REF = 2;
constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
constexpr DWORD D3DSWAPEFFECT_DISCARD = 1;
constexpr DWORD D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr DWORD D3DPRESENT_INTERVAL_ONE = 1;
// The top bit of an unsigned DWORD; stored in a signed 32-bit integer it would turn negative, so
// keep it in DWORD fields.
constexpr DWORD D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000;
constexpr DWORD D3DBACKBUFFER_TYPE_MONO = 0;

// Capability bits the layer checks.
constexpr DWORD D3DPMISCCAPS_INDEPENDENTWRITEMASKS = 0x4000;
constexpr DWORD D3DSTENCILCAPS_TWOSIDED = 0x100;
// Builds the version token of a vertex shader: 3, 0 gives 0xFFFE0300. The upper half is the kind
// that ParseShaderTokens is given, and minor must stay below 256 or it runs into major.
constexpr DWORD D3DVS_VERSION(DWORD major, DWORD minor) { return 0xFFFE0000u | major << 8 | minor; }
// Same layout with 0xFFFF as the kind, so 3, 0 gives 0xFFFF0300. Compare versions within one kind,
// since every pixel version is numerically above every vertex version.
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor) { return 0xFFFF0000u | major << 8 | minor; }

// Render states (the ones the layer sets, and the range the device accepts).
constexpr DWORD D3DRS_ZENABLE = 7;
constexpr DWORD D3DRS_FILLMODE = 8;
constexpr DWORD D3DRS_ZWRITEENABLE = 14;
constexpr DWORD D3DRS_SRCBLEND = 19;
constexpr DWORD D3DRS_DESTBLEND = 20;
constexpr DWORD D3DRS_CULLMODE = 22;
constexpr DWORD D3DRS_ZFUNC = 23;
constexpr DWORD D3DRS_ALPHABLENDENABLE = 27;
constexpr DWORD D3DRS_STENCILENABLE = 52;
constexpr DWORD D3DRS_STENCILFAIL = 53;
constexpr DWORD D3DRS_STENCILZFAIL = 54;
constexpr DWORD D3DRS_STENCILPASS = 55;
constexpr DWORD D3DRS_STENCILFUNC = 56;
constexpr DWORD D3DRS_STENCILREF = 57;
constexpr DWORD D3DRS_STENCILMASK = 58;
constexpr DWORD D3DRS_STENCILWRITEMASK = 59;
constexpr DWORD D3DRS_COLORWRITEENABLE = 168;
constexpr DWORD D3DRS_BLENDOP = 171;
constexpr DWORD D3DRS_SCISSORTESTENABLE = 174;
// When this is on, counter-clockwise faces take their operations and function from the CCW states
// that follow; the reference and both masks have no CCW twin and are shared.
constexpr DWORD D3DRS_TWOSIDEDSTENCILMODE = 185;
constexpr DWORD D3DRS_CCW_STENCILFAIL = 186;
constexpr DWORD D3DRS_CCW_STENCILZFAIL = 187;
constexpr DWORD D3DRS_CCW_STENCILPASS = 188;
constexpr DWORD D3DRS_CCW_STENCILFUNC = 189;
constexpr DWORD D3DRS_SRGBWRITEENABLE = 194;
// One past the highest state, so an array of this size can be indexed by the state number
// directly; entries 0 to 6 are then unused.
constexpr DWORD kRenderStateCount = 210; // states are 7..209

// Sampler states and stages.
constexpr DWORD D3DSAMP_ADDRESSU = 1;
constexpr DWORD D3DSAMP_MAXANISOTROPY = 10;
constexpr DWORD D3DSAMP_SRGBTEXTURE = 11;
// One past the highest sampler state, for direct indexing; entry 0 is unused.
constexpr DWORD kSamplerStateCount = 14; // states are 1..13
// Vertex samplers are numbered apart from the pixel ones: with kVertexSamplerCount of 4 they run
// from 257 to 260, and subtracting 257 gives the index 0 to 3.
constexpr DWORD D3DVERTEXTEXTURESAMPLER0 = 257;
constexpr DWORD kPixelSamplerCount = 16;
constexpr DWORD kVertexSamplerCount = 4;

// Shader constant register files.
constexpr DWORD kVertexFloatConstants = 256;
// Smaller than the vertex file, so a register range valid for a vertex shader, such as 224 to 255,
// is out of range for a pixel shader.
constexpr DWORD kPixelFloatConstants = 224;
constexpr DWORD kIntConstants = 16;
constexpr DWORD kBoolConstants = 16;

// Primitives, streams, clears, filters, queries.
constexpr DWORD D3DPT_POINTLIST = 1;
constexpr DWORD D3DPT_LINELIST = 2;
constexpr DWORD D3DPT_LINESTRIP = 3;
constexpr DWORD D3DPT_TRIANGLELIST = 4;
constexpr DWORD D3DPT_TRIANGLESTRIP = 5;
constexpr DWORD D3DPT_TRIANGLEFAN = 6;
constexpr DWORD kStreamCount = 16;
// The two stream frequency flags sit in bits 30 and 31, leaving the lower 30 bits for the instance
// count or step rate they are combined with.
constexpr DWORD D3DSTREAMSOURCE_INDEXEDDATA = 1u << 30;
constexpr DWORD D3DSTREAMSOURCE_INSTANCEDATA = 2u << 30;
constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;
constexpr DWORD D3DTEXF_NONE = 0;
constexpr DWORD D3DTEXF_POINT = 1;
constexpr DWORD D3DQUERYTYPE_EVENT = 8;
constexpr DWORD D3DISSUE_END = 1;
constexpr DWORD D3DGETDATA_FLUSH = 1;
constexpr DWORD kMaxRenderTargets = 4;

// Vertex declaration element types; an element list ends with D3DDECL_END.
constexpr std::uint8_t D3DDECLTYPE_UNUSED = 17;
constexpr std::uint8_t D3DDECLMETHOD_DEFAULT = 0;

// Follows the Windows convention in which right and bottom lie just outside the rectangle, so the
// width is right minus left.
struct RECT
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct D3DDISPLAYMODE
{
    DWORD Width = 0;
    DWORD Height = 0;
    DWORD RefreshRate = 0;
    DWORD Format = 0;
};

struct D3DPRESENT_PARAMETERS
{
    DWORD BackBufferWidth = 0;
    DWORD BackBufferHeight = 0;
    DWORD BackBufferFormat = 0;
    DWORD BackBufferCount = 0;
    DWORD MultiSampleType = 0;
    DWORD MultiSampleQuality = 0;
    DWORD SwapEffect = 0;
    HWND hDeviceWindow = nullptr;
    std::int32_t Windowed = 0;
    std::int32_t EnableAutoDepthStencil = 0;
    DWORD AutoDepthStencilFormat = 0;
    DWORD Flags = 0;
    DWORD FullScreen_RefreshRateInHz = 0;
    DWORD PresentationInterval = 0;
};

struct D3DDEVICE_CREATION_PARAMETERS
{
    DWORD AdapterOrdinal = 0;
    DWORD DeviceType = 0;
    HWND hFocusWindow = nullptr;
    DWORD BehaviorFlags = 0;
};

struct D3DCAPS9
{
    DWORD DeviceType = 0;
    DWORD AdapterOrdinal = 0;
    DWORD PrimitiveMiscCaps = 0;
    DWORD StencilCaps = 0;
    DWORD MaxTextureWidth = 0;
    DWORD MaxTextureHeight = 0;
    DWORD MaxAnisotropy = 0;
    DWORD NumSimultaneousRTs = 0;
    DWORD VertexShaderVersion = 0;
    DWORD MaxVertexShaderConst = 0;
    DWORD PixelShaderVersion = 0;
};

struct D3DADAPTER_IDENTIFIER9
{
    char Driver[512] = {};
    char Description[512] = {};
    char DeviceName[32] = {};
    DWORD VendorId = 0;
    DWORD DeviceId = 0;
};

struct D3DVIEWPORT9
{
    DWORD X = 0;
    DWORD Y = 0;
    DWORD Width = 0;
    DWORD Height = 0;
    float MinZ = 0.0f;
    float MaxZ = 1.0f;
};

// Pitch is the distance in bytes between rows, which can exceed the bytes a row uses; step by
// Pitch and not by width times texel size. For block formats a row is a row of blocks.
struct D3DLOCKED_RECT
{
    std::int32_t Pitch = 0;
    void* pBits = nullptr;
};

struct D3DSURFACE_DESC
{
    DWORD Format = 0;
    DWORD Type = 0;
    DWORD Usage = 0;
    DWORD Pool = 0;
    DWORD MultiSampleType = 0;
    DWORD MultiSampleQuality = 0;
    DWORD Width = 0;
    DWORD Height = 0;
};

struct D3DBUFFER_DESC
{
    DWORD Format = 0;
    DWORD Type = 0;
    DWORD Usage = 0;
    DWORD Pool = 0;
    DWORD Size = 0;
};

struct D3DVERTEXELEMENT9
{
    std::uint16_t Stream = 0;
    std::uint16_t Offset = 0;
    std::uint8_t Type = 0;
    std::uint8_t Method = 0;
    std::uint8_t Usage = 0;
    std::uint8_t UsageIndex = 0;
};
// Stream 0xFF marks the end of an element list. It cannot be mistaken for a real element because
// streams are numbered below kStreamCount, 16.
constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
} // namespace D3D9
