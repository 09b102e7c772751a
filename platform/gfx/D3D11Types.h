/*
 * Holds plain constants and aggregate records with no shared state; the two functions are a sign
 * test on result codes and a comparison of interface identifiers. Small records nest in larger
 * ones, so a mode and a sample description travel inside a swap chain description. Each scalar
 * member has a default, which leaves a fresh record fully defined, but several state fields start
 * at 0, which is not one of their enumerators, so they need filling before use. Enumerations and
 * flags are all plain UINT, so the compiler does not object when a value of one group lands in a
 * field of another.
 */
#pragma once

#include "platform/PlatformWindow.h"

#include <cstdint>

// Values and records of the Direct3D 11 and DXGI front end of the software device: the result
// codes, formats, flags and descriptions that the device layer passes, with the system's values.
namespace D3D11
{
using HRESULT = std::int32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using HWND = Platform::WindowHandle;

constexpr HRESULT S_OK = 0;
// A success code as well: it is positive, so Failed returns false for it, while a comparison with
// S_OK alone would take it for a failure.
constexpr HRESULT S_FALSE = 1;
// The literal is unsigned and exceeds the signed range, so the cast is needed: 0x80004005 becomes
// -2147467259, and that negative sign is what Failed looks at.
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);
constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000Eu);
// The DXGI codes share the upper half 0x887A, whose top bit marks failure; the lower half tells
// them apart.
constexpr HRESULT DXGI_ERROR_INVALID_CALL = HRESULT(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = HRESULT(0x887A0002u);
constexpr HRESULT DXGI_ERROR_MORE_DATA = HRESULT(0x887A0003u);
constexpr HRESULT DXGI_ERROR_UNSUPPORTED = HRESULT(0x887A0004u);
// Severity sits in the sign bit, so zero and positive codes pass: Failed(S_FALSE) is false and
// Failed(DXGI_ERROR_NOT_FOUND) is true.
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// An interface identifier.
struct IID
{
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};
    bool operator==(const IID& other) const
    {
        bool same = data1 == other.data1 && data2 == other.data2 && data3 == other.data3;
        // The eight trailing bytes are folded into the same result; once it is false, && skips
        // further byte comparisons, though the loop still runs to its end.
        for (int i = 0; i < 8; ++i)
            same = same && data4[i] == other.data4[i];
        return same;
    }
};
// The immediate context's user-defined annotation.
constexpr IID IID_ID3DUserDefinedAnnotation = {
    0xB2DAAD8Bu, 0x03D4, 0x4DBF, {0x95, 0xEB, 0x32, 0xAB, 0x4B, 0x63, 0xD0, 0xAB}};

constexpr UINT D3D11_SDK_VERSION = 7;

// DXGI_FORMAT values the device knows.
constexpr UINT DXGI_FORMAT_UNKNOWN = 0;
constexpr UINT DXGI_FORMAT_R32G32B32A32_FLOAT = 2;
// A typeless format fixes the channel widths and leaves the interpretation to a view: a texture
// made with 9 can be viewed as 10 (float) or 11 (normalised).
constexpr UINT DXGI_FORMAT_R16G16B16A16_TYPELESS = 9;
constexpr UINT DXGI_FORMAT_R16G16B16A16_FLOAT = 10;
constexpr UINT DXGI_FORMAT_R16G16B16A16_UNORM = 11;
constexpr UINT DXGI_FORMAT_R32G32_FLOAT = 16;
// One 64-bit texel layout under three names: 19 for the texture, 20 for its depth-stencil view and
// 21 for reading the depth in a shader. The 32-bit family 44, 45 and 46 works in the same way.
constexpr UINT DXGI_FORMAT_R32G8X24_TYPELESS = 19;
constexpr UINT DXGI_FORMAT_D32_FLOAT_S8X24_UINT = 20;
constexpr UINT DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS = 21;
constexpr UINT DXGI_FORMAT_R8G8B8A8_UNORM = 28;
constexpr UINT DXGI_FORMAT_R16G16_TYPELESS = 33;
constexpr UINT DXGI_FORMAT_R16G16_FLOAT = 34;
constexpr UINT DXGI_FORMAT_R16G16_UNORM = 35;
constexpr UINT DXGI_FORMAT_R32_FLOAT = 41;
constexpr UINT DXGI_FORMAT_R32_UINT = 42;
constexpr UINT DXGI_FORMAT_R24G8_TYPELESS = 44;
constexpr UINT DXGI_FORMAT_D24_UNORM_S8_UINT = 45;
constexpr UINT DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46;
constexpr UINT DXGI_FORMAT_R8G8_TYPELESS = 48;
constexpr UINT DXGI_FORMAT_R8G8_UNORM = 49;
constexpr UINT DXGI_FORMAT_R16_TYPELESS = 53;
constexpr UINT DXGI_FORMAT_R16_FLOAT = 54;
constexpr UINT DXGI_FORMAT_D16_UNORM = 55;
constexpr UINT DXGI_FORMAT_R16_UNORM = 56;
constexpr UINT DXGI_FORMAT_R16_UINT = 57;
constexpr UINT DXGI_FORMAT_R8_TYPELESS = 60;
constexpr UINT DXGI_FORMAT_R8_UNORM = 61;
constexpr UINT DXGI_FORMAT_A8_UNORM = 65;
// Block-compressed formats store 4x4 texel blocks, 8 bytes each for BC1 and BC4 and 16 for BC2,
// BC3 and BC5. Pitches therefore count rows of blocks: a BC1 level 256 texels wide has 64 blocks,
// or 512 bytes, per row.
constexpr UINT DXGI_FORMAT_BC1_TYPELESS = 70;
constexpr UINT DXGI_FORMAT_BC1_UNORM = 71;
constexpr UINT DXGI_FORMAT_BC2_TYPELESS = 73;
constexpr UINT DXGI_FORMAT_BC3_TYPELESS = 76;
constexpr UINT DXGI_FORMAT_BC4_TYPELESS = 79;
constexpr UINT DXGI_FORMAT_BC5_TYPELESS = 82;
constexpr UINT DXGI_FORMAT_B5G6R5_UNORM = 85;
constexpr UINT DXGI_FORMAT_B5G5R5A1_UNORM = 86;
// Blue comes first in memory, so copying these texels to R8G8B8A8 without a swizzle exchanges red
// and blue.
constexpr UINT DXGI_FORMAT_B8G8R8A8_UNORM = 87;
constexpr UINT DXGI_FORMAT_B8G8R8X8_UNORM = 88;
constexpr UINT DXGI_FORMAT_B8G8R8A8_TYPELESS = 90;
constexpr UINT DXGI_FORMAT_B8G8R8A8_UNORM_SRGB = 91;
constexpr UINT DXGI_FORMAT_B8G8R8X8_TYPELESS = 92;

// GetDisplayModeList flags.
constexpr UINT DXGI_ENUM_MODES_INTERLACED = 1;
constexpr UINT DXGI_ENUM_MODES_SCALING = 2;
constexpr UINT DXGI_MODE_SCALING_UNSPECIFIED = 0;
constexpr UINT DXGI_MODE_SCALING_CENTERED = 1;

constexpr UINT DXGI_USAGE_SHADER_INPUT = 0x10;
constexpr UINT DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;
constexpr UINT DXGI_SWAP_EFFECT_DISCARD = 0;
constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
constexpr UINT DXGI_MWA_NO_WINDOW_CHANGES = 1;
constexpr UINT DXGI_MWA_NO_ALT_ENTER = 2;

constexpr UINT D3D_DRIVER_TYPE_UNKNOWN = 0;
constexpr UINT D3D_DRIVER_TYPE_HARDWARE = 1;
constexpr UINT D3D_DRIVER_TYPE_REFERENCE = 2;
constexpr UINT D3D_FEATURE_LEVEL_10_0 = 0xa000;
constexpr UINT D3D_FEATURE_LEVEL_10_1 = 0xa100;
constexpr UINT D3D_FEATURE_LEVEL_11_0 = 0xb000;
constexpr UINT D3D11_CREATE_DEVICE_SINGLETHREADED = 1;

// The usages are alternatives, not bits: IMMUTABLE | DYNAMIC would give 3, which is STAGING.
// Compare them with ==.
constexpr UINT D3D11_USAGE_DEFAULT = 0;
constexpr UINT D3D11_USAGE_IMMUTABLE = 1;
constexpr UINT D3D11_USAGE_DYNAMIC = 2;
constexpr UINT D3D11_USAGE_STAGING = 3;
constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;
constexpr UINT D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;
// Bind flags are single bits and combine: a texture that is rendered to and then sampled carries
// 0x20 | 0x8 = 0x28.
constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;
constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
// Map modes are to be compared as whole values. READ_WRITE happens to be 1 | 2, but NO_OVERWRITE
// is 5 and does not mean DISCARD plus READ, so a bit test for reading would wrongly match it.
constexpr UINT D3D11_MAP_READ = 1;
constexpr UINT D3D11_MAP_WRITE = 2;
constexpr UINT D3D11_MAP_WRITE_DISCARD = 4;
constexpr UINT D3D11_MAP_WRITE_NO_OVERWRITE = 5;
constexpr UINT D3D11_MAP_READ_WRITE = 3;
constexpr UINT D3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000;
// The result that goes with D3D11_MAP_FLAG_DO_NOT_WAIT when the resource is still in use. It is
// negative, so Failed reports it although the caller may simply try again later.
constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = HRESULT(0x887A000Au);
constexpr UINT D3D11_INPUT_PER_VERTEX_DATA = 0;
constexpr UINT D3D11_INPUT_PER_INSTANCE_DATA = 1;
constexpr UINT D3D11_CLEAR_DEPTH = 1;
constexpr UINT D3D11_CLEAR_STENCIL = 2;
constexpr UINT D3D11_QUERY_EVENT = 0;
// Matches the length of the RenderTarget array in D3D11_BLEND_DESC; the two have to change
// together.
constexpr UINT D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT = 8;
constexpr UINT D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT = 16; // the software device's streams
constexpr UINT D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT = 128;
constexpr UINT D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT = 16;

constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3;
// A list takes three vertices per triangle and a strip adds one triangle per vertex after the
// second: six vertices make two triangles as a list and four as a strip.
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4;
constexpr UINT D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5;

// Rasteriser, depth-stencil and blend state values.
constexpr UINT D3D11_FILL_WIREFRAME = 2;
constexpr UINT D3D11_FILL_SOLID = 3;
constexpr UINT D3D11_CULL_NONE = 1;
constexpr UINT D3D11_CULL_FRONT = 2;
constexpr UINT D3D11_CULL_BACK = 3;
constexpr UINT D3D11_DEPTH_WRITE_MASK_ZERO = 0;
constexpr UINT D3D11_DEPTH_WRITE_MASK_ALL = 1;
// Subtracting 1 gives a three-bit mask of less (1), equal (2) and greater (4): LESS_EQUAL is 4 - 1
// = 3, less or equal, and NOT_EQUAL is 6 - 1 = 5, less or greater.
constexpr UINT D3D11_COMPARISON_NEVER = 1;
constexpr UINT D3D11_COMPARISON_LESS = 2;
constexpr UINT D3D11_COMPARISON_EQUAL = 3;
constexpr UINT D3D11_COMPARISON_LESS_EQUAL = 4;
constexpr UINT D3D11_COMPARISON_GREATER = 5;
constexpr UINT D3D11_COMPARISON_NOT_EQUAL = 6;
constexpr UINT D3D11_COMPARISON_GREATER_EQUAL = 7;
constexpr UINT D3D11_COMPARISON_ALWAYS = 8;
constexpr UINT D3D11_STENCIL_OP_KEEP = 1;
constexpr UINT D3D11_STENCIL_OP_ZERO = 2;
constexpr UINT D3D11_STENCIL_OP_REPLACE = 3;
// The SAT operations clamp at the ends of the 8-bit stencil range, so 255 stays 255; INCR and DECR
// wrap, taking 255 to 0 and 0 to 255.
constexpr UINT D3D11_STENCIL_OP_INCR_SAT = 4;
constexpr UINT D3D11_STENCIL_OP_DECR_SAT = 5;
constexpr UINT D3D11_STENCIL_OP_INVERT = 6;
constexpr UINT D3D11_STENCIL_OP_INCR = 7;
constexpr UINT D3D11_STENCIL_OP_DECR = 8;
constexpr UINT D3D11_BLEND_ZERO = 1;
constexpr UINT D3D11_BLEND_ONE = 2;
constexpr UINT D3D11_BLEND_SRC_COLOR = 3;
constexpr UINT D3D11_BLEND_INV_SRC_COLOR = 4;
constexpr UINT D3D11_BLEND_SRC_ALPHA = 5;
constexpr UINT D3D11_BLEND_INV_SRC_ALPHA = 6;
constexpr UINT D3D11_BLEND_DEST_ALPHA = 7;
constexpr UINT D3D11_BLEND_INV_DEST_ALPHA = 8;
constexpr UINT D3D11_BLEND_DEST_COLOR = 9;
constexpr UINT D3D11_BLEND_INV_DEST_COLOR = 10;
constexpr UINT D3D11_BLEND_SRC_ALPHA_SAT = 11;
// The numbering jumps from 11 to 14, so a table indexed by blend factor has to allow for the gap.
constexpr UINT D3D11_BLEND_BLEND_FACTOR = 14;
constexpr UINT D3D11_BLEND_INV_BLEND_FACTOR = 15;
constexpr UINT D3D11_BLEND_LAST = 19; // the highest blend factor (the second source's)
constexpr UINT D3D11_BLEND_OP_ADD = 1;
// SUBTRACT takes the destination term from the source term and REV_SUBTRACT the reverse; MIN and
// MAX ignore the blend factors.
constexpr UINT D3D11_BLEND_OP_SUBTRACT = 2;
constexpr UINT D3D11_BLEND_OP_REV_SUBTRACT = 3;
constexpr UINT D3D11_BLEND_OP_MIN = 4;
constexpr UINT D3D11_BLEND_OP_MAX = 5;
// The four channel bits together: red 1, green 2, blue 4 and alpha 8.
constexpr UINT D3D11_COLOR_WRITE_ENABLE_ALL = 15;

// By the Windows convention right and bottom are exclusive: left 0 and right 640 span 640 pixels,
// and equal edges make an empty rectangle.
struct RECT
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// A rate kept as an exact fraction, such as 60000/1001 for about 59.94 Hz. The default denominator
// is 0, so check it before dividing.
struct DXGI_RATIONAL
{
    UINT Numerator = 0;
    UINT Denominator = 0;
};

struct DXGI_MODE_DESC
{
    UINT Width = 0;
    UINT Height = 0;
    DXGI_RATIONAL RefreshRate;
    UINT Format = DXGI_FORMAT_UNKNOWN;
    UINT ScanlineOrdering = 0;
    UINT Scaling = 0;
};

struct DXGI_SAMPLE_DESC
{
    // One sample per pixel means no multisampling, which is why the default is 1 and not 0.
    UINT Count = 1;
    UINT Quality = 0;
};

struct DXGI_SWAP_CHAIN_DESC
{
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT BufferUsage = 0;
    UINT BufferCount = 0;
    HWND OutputWindow = nullptr;
    BOOL Windowed = 0;
    UINT SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    UINT Flags = 0;
};

struct DXGI_ADAPTER_DESC1
{
    // Room for 128 UTF-16 units including the terminator, so a longer name has to be cut at 127.
    char16_t Description[128] = {};
    UINT VendorId = 0;
    UINT DeviceId = 0;
    UINT SubSysId = 0;
    UINT Revision = 0;
    std::uint64_t DedicatedVideoMemory = 0;
    std::uint64_t DedicatedSystemMemory = 0;
    std::uint64_t SharedSystemMemory = 0;
    UINT Flags = 0;
};

// The initial data of one subresource.
struct D3D11_SUBRESOURCE_DATA
{
    const void* pSysMem = nullptr;
    // Bytes from the start of one row to the next, which may exceed the texels' own size; 256
    // texels of 4 bytes need at least 1024.
    UINT SysMemPitch = 0;
    UINT SysMemSlicePitch = 0;
};

struct D3D11_TEXTURE2D_DESC
{
    UINT Width = 0;
    UINT Height = 0;
    // The default is a single level. In Direct3D 11 a 0 here asks for the full chain down to 1x1,
    // so 256x128 gives 9 levels.
    UINT MipLevels = 1;
    UINT ArraySize = 1;
    UINT Format = DXGI_FORMAT_UNKNOWN;
    DXGI_SAMPLE_DESC SampleDesc;
    UINT Usage = D3D11_USAGE_DEFAULT;
    UINT BindFlags = 0;
    UINT CPUAccessFlags = 0;
    UINT MiscFlags = 0;
};

// View descriptions: the format a view reads or writes its texture as, and which levels and
// slices it covers. Of the dimensions' records only those of two-dimensional textures, their
// arrays and cubes are kept.
constexpr UINT D3D11_RTV_DIMENSION_TEXTURE2D = 4;
constexpr UINT D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5;
// Dimension numbers belong to their view type: a plain 2D texture is 3 here but 4 for render
// target and shader resource views.
constexpr UINT D3D11_DSV_DIMENSION_TEXTURE2D = 3;
constexpr UINT D3D11_SRV_DIMENSION_TEXTURE2D = 4;
constexpr UINT D3D11_SRV_DIMENSION_TEXTURECUBE = 9;

struct D3D11_TEX2D_RTV
{
    UINT MipSlice = 0;
};
struct D3D11_TEX2D_ARRAY_RTV
{
    UINT MipSlice = 0;
    UINT FirstArraySlice = 0;
    UINT ArraySize = 0;
};
struct D3D11_RENDER_TARGET_VIEW_DESC
{
    UINT Format = DXGI_FORMAT_UNKNOWN;
    UINT ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    // The dimension records lie side by side, not in a union as in the system's header, so filling
    // one leaves the other intact and ViewDimension tells which applies.
    D3D11_TEX2D_RTV Texture2D;
    D3D11_TEX2D_ARRAY_RTV Texture2DArray;
};

struct D3D11_TEX2D_DSV
{
    UINT MipSlice = 0;
};
struct D3D11_DEPTH_STENCIL_VIEW_DESC
{
    UINT Format = DXGI_FORMAT_UNKNOWN;
    UINT ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    UINT Flags = 0;
    D3D11_TEX2D_DSV Texture2D;
};

// MipLevels ~0 covers every level from the most detailed one down.
struct D3D11_TEX2D_SRV
{
    UINT MostDetailedMip = 0;
    UINT MipLevels = ~0u;
};
struct D3D11_TEXCUBE_SRV
{
    UINT MostDetailedMip = 0;
    UINT MipLevels = ~0u;
};
struct D3D11_SHADER_RESOURCE_VIEW_DESC
{
    UINT Format = DXGI_FORMAT_UNKNOWN;
    UINT ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    D3D11_TEX2D_SRV Texture2D;
    D3D11_TEXCUBE_SRV TextureCube;
};

struct D3D11_BUFFER_DESC
{
    UINT ByteWidth = 0;
    UINT Usage = D3D11_USAGE_DEFAULT;
    UINT BindFlags = 0;
    UINT CPUAccessFlags = 0;
    UINT MiscFlags = 0;
    UINT StructureByteStride = 0;
};

// One element of an input layout; the semantic name is borrowed for the call only.
struct D3D11_INPUT_ELEMENT_DESC
{
    const char* SemanticName = "";
    UINT SemanticIndex = 0;
    UINT Format = DXGI_FORMAT_UNKNOWN;
    UINT InputSlot = 0;
    UINT AlignedByteOffset = 0;
    UINT InputSlotClass = D3D11_INPUT_PER_VERTEX_DATA;
    // Counts the instances drawn before the element advances, for per-instance data; per-vertex
    // elements keep it at 0.
    UINT InstanceDataStepRate = 0;
};

struct D3D11_QUERY_DESC
{
    UINT Query = D3D11_QUERY_EVENT;
    UINT MiscFlags = 0;
};

struct D3D11_MAPPED_SUBRESOURCE
{
    void* pData = nullptr;
    // May be larger than the row's texels, so copy row by row and advance by this value, not by
    // width times texel size.
    UINT RowPitch = 0;
    UINT DepthPitch = 0;
};
struct D3D11_RASTERIZER_DESC
{
    // The zero defaults of the fill and cull modes match no enumerator, since these start at 2 and
    // 1.
    UINT FillMode = 0;
    UINT CullMode = 0;
    BOOL FrontCounterClockwise = 0;
    std::int32_t DepthBias = 0;
    float DepthBiasClamp = 0.0f;
    float SlopeScaledDepthBias = 0.0f;
    BOOL DepthClipEnable = 0;
    BOOL ScissorEnable = 0;
    BOOL MultisampleEnable = 0;
    BOOL AntialiasedLineEnable = 0;
};

// The three operations cover the outcomes in order: the stencil test fails, it passes but depth
// fails, or both pass.
struct D3D11_DEPTH_STENCILOP_DESC
{
    UINT StencilFailOp = 0;
    UINT StencilDepthFailOp = 0;
    UINT StencilPassOp = 0;
    UINT StencilFunc = 0;
};

struct D3D11_DEPTH_STENCIL_DESC
{
    BOOL DepthEnable = 0;
    UINT DepthWriteMask = 0;
    UINT DepthFunc = 0;
    BOOL StencilEnable = 0;
    // Applied to both the reference and the stored value before they are compared, so with 0x0F
    // the upper four bits have no effect. A mask of 0 makes both sides equal.
    std::uint8_t StencilReadMask = 0;
    std::uint8_t StencilWriteMask = 0;
    D3D11_DEPTH_STENCILOP_DESC FrontFace;
    D3D11_DEPTH_STENCILOP_DESC BackFace;
};

struct D3D11_RENDER_TARGET_BLEND_DESC
{
    BOOL BlendEnable = 0;
    UINT SrcBlend = 0;
    UINT DestBlend = 0;
    UINT BlendOp = 0;
    UINT SrcBlendAlpha = 0;
    UINT DestBlendAlpha = 0;
    UINT BlendOpAlpha = 0;
    std::uint8_t RenderTargetWriteMask = 0;
};

struct D3D11_BLEND_DESC
{
    BOOL AlphaToCoverageEnable = 0;
    // When this is 0, RenderTarget[0] governs all eight targets and the other entries are ignored.
    BOOL IndependentBlendEnable = 0;
    D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};
struct D3D11_VIEWPORT
{
    float TopLeftX = 0.0f;
    float TopLeftY = 0.0f;
    float Width = 0.0f;
    float Height = 0.0f;
    float MinDepth = 0.0f;
    // Depth is mapped to MinDepth + z * (MaxDepth - MinDepth), so with both left at 0 it collapses
    // to 0; the usual full range needs 1 here.
    float MaxDepth = 0.0f;
};

struct D3D11_SAMPLER_DESC
{
    UINT Filter = 0;
    UINT AddressU = 0;
    UINT AddressV = 0;
    UINT AddressW = 0;
    float MipLODBias = 0.0f;
    UINT MaxAnisotropy = 0;
    UINT ComparisonFunc = 0;
    float BorderColor[4] = {};
    float MinLOD = 0.0f;
    // The level of detail is clamped between MinLOD and this, so the zero defaults hold sampling
    // at the view's most detailed level.
    float MaxLOD = 0.0f;
};
} // namespace D3D11
