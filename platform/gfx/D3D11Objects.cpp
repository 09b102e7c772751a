/*
 * Models Direct3D 11 and DXGI objects in main memory: textures and buffers are plain bytes, and
 * clears and copies change them at once, while a draw is only checked, counted and, when recording
 * is on, written down as a record. The device validates descriptions and creates objects; the
 * context keeps counted references to whatever is bound and reads those bindings back when a draw
 * comes. The swap chain owns one back buffer and ends the core's frame on Present. All of them
 * share the Gfx::Core singleton, which holds the object ids, frame counters, refusal log and the
 * last writer of each texture. A call that breaks a rule is usually logged through Refuse and
 * leaves the earlier state in place.
 */
#include "platform/gfx/D3D11Objects.h"

#include <algorithm>
#include <cstring>

namespace D3D11
{
namespace
{
using ContextGuard = Gfx::Core::CallGuard;

Gfx::Core& Dx11Core()
{
    return Gfx::Core::Get();
}

bool ValidAdapter(UINT ordinal)
{
    return ordinal < Dx11Core().Adapters().size();
}

// Output 0 is the adapter's own mode list and output n is entry n - 1 of otherOutputs, so an
// adapter with two other outputs knows 0, 1 and 2. Null means that there is no such adapter or
// output, which EnumOutputs uses to end an enumeration. The result points into the core's adapter
// data and is not the caller's to free.
const std::vector<Gfx::DisplayModeDesc>* OutputModes(UINT adapter, UINT output)
{
    if (!ValidAdapter(adapter))
        return nullptr;
    const Gfx::AdapterDesc& desc = Dx11Core().Adapters()[adapter];
    if (output == 0)
        return &desc.modes;
    // Output 0 has returned above, so the subtraction cannot wrap.
    return output - 1 < desc.otherOutputs.size() ? &desc.otherOutputs[output - 1] : nullptr;
}

// Replaces only a dimension that is zero, as DXGI does for swap chain sizes; a given one is kept.
// An empty client area counts as 1, so that a back buffer never gets a zero dimension from here.
void ClientSize(HWND window, UINT& width, UINT& height)
{
    const Platform::Rect client = Platform::GetClientRect(window);
    if (width == 0)
        width = UINT(std::max(client.right - client.left, 1));
    if (height == 0)
        height = UINT(std::max(client.bottom - client.top, 1));
}

// A typeless format and the typed formats that views of a texture of it may take. The numbers
// follow DXGI's order: a family's typed formats follow its typeless one, but for the two
// B8G8R8 families, whose sRGB forms come later.
struct FormatFamily
{
    UINT typeless;
    UINT first;
    UINT last;
    // The one typed form that lies outside first..last, or 0 for a family without such a form.
    UINT srgb;
};
// The families do not overlap, which lets SameFamily decide on the first one that holds a format.
// In {90, 87, 87, 91} a texture of format 90 may be viewed as 87 or as 91, but not as 88, which
// belongs to the next family.
constexpr FormatFamily kFamilies[] = {
    {1, 2, 4, 0},    {5, 6, 8, 0},    {9, 10, 14, 0},  {15, 16, 18, 0}, {19, 20, 22, 0}, {23, 24, 25, 0},
    {27, 28, 32, 0}, {33, 34, 38, 0}, {39, 40, 43, 0}, {44, 45, 47, 0}, {48, 49, 52, 0}, {53, 54, 59, 0},
    {60, 61, 64, 0}, {70, 71, 72, 0}, {73, 74, 75, 0}, {76, 77, 78, 0}, {79, 80, 81, 0}, {82, 83, 84, 0},
    {90, 87, 87, 91}, {92, 88, 88, 93}, {94, 95, 96, 0}, {97, 98, 99, 0},
};

// Matches the typeless number alone, so null also tells ViewFormatOf that the format is a typed
// one and may be viewed only as itself.
const FormatFamily* TypelessFamily(UINT format)
{
    for (const FormatFamily& family : kFamilies)
        if (family.typeless == format)
            return &family;
    return nullptr;
}

// The format a view of the texture takes: the description's, else the texture's. Unknown
// (refused, logged) when the texture's is typeless and no description names one, or when the
// named one is neither the texture's nor of its family.
UINT ViewFormatOf(const char* call, const ID3D11Texture2D& texture, const UINT* described)
{
    const UINT own = texture.Desc().Format;
    const FormatFamily* family = TypelessFamily(own);
    if (!described)
    {
        if (!family)
            return own;
        Dx11Core().Refuse("%s: texture %u is typeless (format %u) and the view names no format", call, texture.Id(),
                          own);
        return DXGI_FORMAT_UNKNOWN;
    }
    const UINT format = *described;
    // The test against UNKNOWN is needed because most families hold 0 in srgb, and 0 is
    // DXGI_FORMAT_UNKNOWN: without it a description naming no format would pass as an sRGB form.
    const bool fits = format == own || (family && format != DXGI_FORMAT_UNKNOWN &&
                                        ((format >= family->first && format <= family->last) || format == family->srgb));
    // A description that is present but says UNKNOWN ends here too, even for a typed texture; only
    // a missing description takes over the texture's own format.
    if (!fits)
    {
        Dx11Core().Refuse("%s: format %u is no view of texture %u (format %u)", call, format, texture.Id(), own);
        return DXGI_FORMAT_UNKNOWN;
    }
    return format;
}

// Whether views and copies may pass texels between the two formats: the same one, or two of one
// typeless family.
bool SameFamily(UINT a, UINT b)
{
    // Equal formats agree even when no family in the table holds them.
    if (a == b)
        return true;
    for (const FormatFamily& family : kFamilies)
    {
        auto in = [&family](UINT f)
        { return f == family.typeless || (f >= family.first && f <= family.last) || f == family.srgb; };
        // The first family that holds one format settles the answer, since no other family can
        // hold it.
        if (in(a))
            return in(b);
    }
    return false;
}

// The level of subresource `index`: the slices one after another, each with all its levels.
Gfx::PixelStore::Level* SubresourceLevel(ID3D11Texture2D& texture, UINT index)
{
    const D3D11_TEXTURE2D_DESC& desc = texture.Desc();
    // A description may say 0 levels or slices; the texture's constructor stores one in that case,
    // and this arithmetic has to count the same way.
    const UINT mips = std::max(desc.MipLevels, 1u);
    // With 4 levels and 2 slices, index 6 is slice 1, level 2, and index 8 is past the end and
    // gives null.
    return index < mips * std::max(desc.ArraySize, 1u) ? texture.Store().Get(index / mips, index % mips) : nullptr;
}

// Moves a binding slot to another object, either of which may be null. The new object gains its
// reference before the old one loses its own, so an object kept alive only through the old one
// survives the change. Binding what is already bound leaves the counts alone.
template <typename Object>
void Rebind(Object*& slot, Object* object)
{
    if (slot == object)
        return;
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}
} // namespace

// The core hands out the id under which logs and draw records name the object. The create methods
// pass a new object on without AddRef, so the reference it is born with belongs to the caller.
IUnknownObject::IUnknownObject(Gfx::ObjectType type) : m_id(Dx11Core().RegisterObject(type, Gfx::kPoolNone)), m_type(type)
{
}

IUnknownObject::~IUnknownObject()
{
    Dx11Core().UnregisterObject(m_id);
}

void IUnknownObject::SetDebugName(const char* name)
{
    Dx11Core().NameObject(m_id, name);
}

UINT IUnknownObject::AddRef()
{
    return ++m_refs;
}

UINT IUnknownObject::Release()
{
    // The count is kept in a local because the object, and its member with it, is gone after the
    // delete.
    const UINT left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// Doubles as the list of formats that textures and back buffers accept: an unlisted one answers
// false and leaves out as it was. The values are the bytes of an element, the edge of an element
// in texels, and whether depth and stencil are kept.
bool DescribeFormat(UINT format, Gfx::FormatInfo& out)
{
    // A typeless format keeps the bytes of its typed forms; one whose typed forms include a depth
    // format keeps depth (and stencil) as that form does.
    switch (format)
    {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
    case DXGI_FORMAT_B8G8R8X8_TYPELESS:
    case DXGI_FORMAT_R32_FLOAT:
    case DXGI_FORMAT_R16G16_TYPELESS:
    case DXGI_FORMAT_R16G16_FLOAT:
    case DXGI_FORMAT_R16G16_UNORM:
        out = {4, 1, false, false};
        return true;
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R16G16B16A16_UNORM:
    case DXGI_FORMAT_R32G32_FLOAT:
        out = {8, 1, false, false};
        return true;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        out = {16, 1, false, false};
        return true;
    case DXGI_FORMAT_R16_FLOAT:
    case DXGI_FORMAT_R16_UNORM:
    case DXGI_FORMAT_R8G8_TYPELESS:
    case DXGI_FORMAT_R8G8_UNORM:
    case DXGI_FORMAT_B5G6R5_UNORM:
    case DXGI_FORMAT_B5G5R5A1_UNORM:
        out = {2, 1, false, false};
        return true;
    // The typeless 16-bit format counts as depth because D16_UNORM is one of its forms, while
    // R16_UNORM above is plain colour of the same size.
    case DXGI_FORMAT_R16_TYPELESS:
    case DXGI_FORMAT_D16_UNORM:
        out = {2, 1, true, false};
        return true;
    case DXGI_FORMAT_A8_UNORM:
    case DXGI_FORMAT_R8_TYPELESS:
    case DXGI_FORMAT_R8_UNORM:
        out = {1, 1, false, false};
        return true;
    // For block-compressed formats the element is a block of 4 by 4 texels: 8 bytes here, so an 8
    // by 8 level takes four blocks, or 32 bytes.
    case DXGI_FORMAT_BC1_TYPELESS:
    case DXGI_FORMAT_BC1_UNORM:
    case DXGI_FORMAT_BC4_TYPELESS:
        out = {8, 4, false, false};
        return true;
    case DXGI_FORMAT_BC2_TYPELESS:
    case DXGI_FORMAT_BC3_TYPELESS:
    case DXGI_FORMAT_BC5_TYPELESS:
        out = {16, 4, false, false};
        return true;
    // Depth and stencil share the 4 bytes, and all three names are treated alike so that a texture
    // and its depth and shader views agree.
    case DXGI_FORMAT_R24G8_TYPELESS:
    case DXGI_FORMAT_D24_UNORM_S8_UINT:
    case DXGI_FORMAT_R24_UNORM_X8_TYPELESS:
        out = {4, 1, true, true};
        return true;
    case DXGI_FORMAT_R32G8X24_TYPELESS:
    case DXGI_FORMAT_D32_FLOAT_S8X24_UINT:
        out = {8, 1, true, true};
        return true;
    default:
        return false;
    }
}

ID3D11Texture2D::ID3D11Texture2D(const D3D11_TEXTURE2D_DESC& desc, const Gfx::FormatInfo& format)
    : ID3D11Resource(Gfx::ObjectType::Texture), m_desc(desc)
{
    // Zero levels or slices become one, so MipLevels 0 makes a single level and not a full chain.
    // The stored description keeps the 0, so code that reads it must apply the same minimum.
    m_store.Init(format, desc.Width, desc.Height, std::max(desc.MipLevels, 1u), std::max(desc.ArraySize, 1u));
}

// The bytes start as zero and have the full ByteWidth from the beginning, so Map can hand out a
// pointer without allocating.
ID3D11Buffer::ID3D11Buffer(const D3D11_BUFFER_DESC& desc)
    : ID3D11Resource(Gfx::ObjectType::Buffer), m_desc(desc), m_bytes(desc.ByteWidth, 0)
{
}

// The view holds a reference for its whole life, so a texture outlives its creator's Release while
// a view of it exists. The texture must not be null; the device's create methods check that.
ID3D11View::ID3D11View(ID3D11Texture2D* texture) : IUnknownObject(Gfx::ObjectType::View), m_texture(texture)
{
    m_texture->AddRef();
}

ID3D11View::~ID3D11View()
{
    m_texture->Release();
}

// The caller receives a reference of its own and has to release it.
void ID3D11View::GetResource(ID3D11Resource** resource) const
{
    m_texture->AddRef();
    *resource = m_texture;
}

// Takes the label from the start of the bytecode: characters up to the first zero byte, at most
// 63. The size is tested before each read, so the data needs no terminator. RecordDraw copies the
// label into the draw record.
ID3D11Shader::ID3D11Shader(Gfx::ObjectType type, const void* bytecode, std::size_t size) : IUnknownObject(type)
{
    const char* text = static_cast<const char*>(bytecode);
    for (std::size_t i = 0; i < size && i < 63 && text[i] != 0; ++i)
        m_label += text[i];
}

// The device is kept without a reference. The device owns the context and releases it in its
// destructor, so a reference back would keep both alive for ever.
ID3D11DeviceContext::ID3D11DeviceContext(ID3D11Device* device)
    : IUnknownObject(Gfx::ObjectType::DeviceContext), m_device(device)
{
}

ID3D11DeviceContext::~ID3D11DeviceContext()
{
    // Gives back the references held by every binding slot; the annotation object is no binding,
    // so it is released separately below.
    ClearState();
    if (m_annotation)
        m_annotation->Release();
}

HRESULT ID3D11DeviceContext::QueryInterface(const IID& iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    // The annotation interface is the only one this context answers for.
    if (!(iid == IID_ID3DUserDefinedAnnotation))
        return E_NOINTERFACE;
    // Made on the first request and then shared: the context keeps the creation reference and each
    // caller gets another. As all callers see the same object, they also share its event depth.
    if (!m_annotation)
        m_annotation = new ID3DUserDefinedAnnotation();
    m_annotation->AddRef();
    *object = m_annotation;
    return S_OK;
}

// Answers the depth after the increment, and EndEvent the depth after its decrement: two begins
// give 1 and 2, two ends give 1 and 0.
std::int32_t ID3DUserDefinedAnnotation::BeginEvent(const char16_t*)
{
    return ++m_depth;
}

std::int32_t ID3DUserDefinedAnnotation::EndEvent()
{
    // An end without a begin answers -1 and leaves the depth at zero, so later pairs still count
    // correctly.
    if (m_depth == 0)
        return -1;
    return --m_depth;
}

void ID3DUserDefinedAnnotation::SetMarker(const char16_t* name)
{
    Dx11Core().SetMarker(name);
}

void ID3D11DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4])
{
    ContextGuard guard;
    if (!view)
    {
        Dx11Core().Refuse("ClearRenderTargetView: no view");
        return;
    }
    ++Dx11Core().Current().counters.clears;
    ID3D11Texture2D* texture = view->Texture();
    // Noted so that a later draw sampling this texture can report the clear as its last writer.
    Dx11Core().NoteWrite(texture->Id(), Gfx::Core::kWrittenByClear);
    // The fill covers the whole of level 0 of slice 0.
    Gfx::PixelStore::Level* level = texture->Store().Get(0, 0);
    // The input is in red, green, blue, alpha order, so index 2 comes first here. Each channel is
    // clamped, scaled and rounded to the nearest step: 0.5 gives 127.5 + 0.5 = 128, and both 1.0
    // and 2.0 give 255.
    const std::uint8_t bgra[4] = {std::uint8_t(std::clamp(color[2], 0.0f, 1.0f) * 255.0f + 0.5f),
                                  std::uint8_t(std::clamp(color[1], 0.0f, 1.0f) * 255.0f + 0.5f),
                                  std::uint8_t(std::clamp(color[0], 0.0f, 1.0f) * 255.0f + 0.5f),
                                  std::uint8_t(std::clamp(color[3], 0.0f, 1.0f) * 255.0f + 0.5f)};
    const std::uint8_t rgba[4] = {bgra[2], bgra[1], bgra[0], bgra[3]};
    const std::uint8_t* texel = texture->Desc().Format == DXGI_FORMAT_B8G8R8A8_UNORM ? bgra : rgba;
    Gfx::PixelStore::FillColour(*level, 0, 0, level->width, level->height, texel,
                                texture->Store().Format().bytesPerElement);
}

void ID3D11DeviceContext::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth,
                                                std::uint8_t stencil)
{
    ContextGuard guard;
    if (!view)
    {
        Dx11Core().Refuse("ClearDepthStencilView: no view");
        return;
    }
    ++Dx11Core().Current().counters.clears;
    Dx11Core().NoteWrite(view->Texture()->Id(), Gfx::Core::kWrittenByClear);
    Gfx::PixelStore::Level* level = view->Texture()->Store().Get(0, 0);
    // Each flag fills its own plane, because the store keeps depth and stencil apart from the
    // colour bytes. A plane that the format lacks is empty, and filling it does nothing. The depth
    // value is stored as given, without clamping.
    if (flags & D3D11_CLEAR_DEPTH)
        std::fill(level->depth.begin(), level->depth.end(), depth);
    if (flags & D3D11_CLEAR_STENCIL)
        std::fill(level->stencil.begin(), level->stencil.end(), stencil);
}

void ID3D11DeviceContext::CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x,
                                                UINT y, UINT z, ID3D11Resource* source, UINT sourceSubresource,
                                                const void* sourceBox)
{
    ContextGuard guard;
    // Both types are tested before the casts below, since a buffer may come in through the same
    // parameter.
    const bool textures = destination && source && destination->Type() == Gfx::ObjectType::Texture &&
                          source->Type() == Gfx::ObjectType::Texture;
    ID3D11Texture2D* to = textures ? static_cast<ID3D11Texture2D*>(destination) : nullptr;
    ID3D11Texture2D* from = textures ? static_cast<ID3D11Texture2D*>(source) : nullptr;
    // A null level stands for a missing resource, a buffer or a subresource index out of range, so
    // the single condition below refuses them all.
    Gfx::PixelStore::Level* target = to ? SubresourceLevel(*to, destinationSubresource) : nullptr;
    const Gfx::PixelStore::Level* origin = from ? SubresourceLevel(*from, sourceSubresource) : nullptr;
    // Whole subresources of one size and format family only.
    if (!target || !origin || to == from || x || y || z || sourceBox ||
        !SameFamily(to->Desc().Format, from->Desc().Format) || target->width != origin->width ||
        target->height != origin->height)
    {
        // An offset, a source box, or a copy within one texture also ends here, even where the
        // sizes would fit. Missing resources are logged as 0.
        Dx11Core().Refuse("CopySubresourceRegion: %u from %u", destination ? destination->Id() : 0u,
                          source ? source->Id() : 0u);
        return;
    }
    ++Dx11Core().Current().counters.textureCalls;
    // The copy reads the staging texture, so it counts as in use for the rest of this frame.
    // MapTexture compares the stamp with the present count to decide whether a caller who will not
    // wait is turned away.
    if (from->Desc().Usage == D3D11_USAGE_STAGING)
        from->busyAt = Dx11Core().PresentCount();
    // Equal dimensions and one format family give both levels the same layout, so the planes can
    // be assigned whole.
    target->bytes = origin->bytes;
    target->depth = origin->depth;
    target->stencil = origin->stencil;
    Dx11Core().NoteWrite(to->Id(), Gfx::Core::kWrittenByCopy);
}

void ID3D11DeviceContext::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                             ID3D11DepthStencilView* depth)
{
    ContextGuard guard;
    // Counted before the checks, so refused calls show up in the frame's counters as well.
    ++Dx11Core().Current().counters.targetCalls;
    if (count > D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT || (count && !views))
    {
        Dx11Core().Refuse("OMSetRenderTargets: %u targets", count);
        return;
    }
    // Walks all slots and not just count of them: slots from count upwards are unbound, as the API
    // requires. Binding one target after three therefore releases slots 1 and 2, and a count of 0
    // unbinds every colour target.
    for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i)
        Rebind(m_targets[i], i < count ? views[i] : nullptr);
    Rebind(m_depth, depth);
}

void ID3D11DeviceContext::OMGetRenderTargets(UINT count, ID3D11RenderTargetView** views,
                                             ID3D11DepthStencilView** depth)
{
    ContextGuard guard;
    for (UINT i = 0; views && i < count; ++i)
    {
        // Entries beyond the slots that exist are set to null, so the caller's array is filled in
        // full. Every non-null answer carries a reference that the caller has to release.
        views[i] = i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT ? m_targets[i] : nullptr;
        if (views[i])
            views[i]->AddRef();
    }
    if (depth)
    {
        *depth = m_depth;
        if (m_depth)
            m_depth->AddRef();
    }
}

HRESULT ID3D11DeviceContext::Map(ID3D11Resource* resource, UINT subresource, UINT mapType, UINT flags,
                                 D3D11_MAPPED_SUBRESOURCE* mapped)
{
    ContextGuard guard;
    // Textures take their own path, with other rules on usage and busy state; everything below is
    // for buffers, which have subresource 0 only.
    if (resource && mapped && resource->Type() == Gfx::ObjectType::Texture)
        return MapTexture(static_cast<ID3D11Texture2D*>(resource), subresource, flags, mapped);
    if (!resource || !mapped || resource->Type() != Gfx::ObjectType::Buffer || subresource != 0)
        return E_INVALIDARG;
    ID3D11Buffer* buffer = static_cast<ID3D11Buffer*>(resource);
    D3D11_BUFFER_DESC desc;
    buffer->GetDesc(&desc);
    // A dynamic buffer is only written: discarded whole or appended to.
    if (desc.Usage != D3D11_USAGE_DYNAMIC || !(desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE) || buffer->mapped ||
        (mapType != D3D11_MAP_WRITE_DISCARD && mapType != D3D11_MAP_WRITE_NO_OVERWRITE))
    {
        Dx11Core().Refuse("Map: buffer %u cannot be mapped (type %u)", buffer->Id(), mapType);
        return E_INVALIDARG;
    }
    // A countdown that makes one map fail: 0 is off, 1 fails the next map and 3 the third. It
    // comes after the checks, so refused maps do not use it up, and once it has fired maps succeed
    // again.
    if (buffer->failMapIn != 0 && --buffer->failMapIn == 0)
        return E_FAIL;
    buffer->mapped = true;
    buffer->lastMapType = mapType;
    ++buffer->mapCount;
    // The pointer leads straight into the buffer's storage, so writes count at once and not at
    // Unmap. WRITE_DISCARD does not clear the old contents.
    mapped->pData = buffer->Bytes().data();
    mapped->RowPitch = desc.ByteWidth;
    mapped->DepthPitch = desc.ByteWidth;
    return S_OK;
}

// Only clears the flag that Map tests, and does so even when nothing was mapped. The subresource
// is ignored because a texture has one flag for all its levels.
void ID3D11DeviceContext::Unmap(ID3D11Resource* resource, UINT)
{
    ContextGuard guard;
    if (resource && resource->Type() == Gfx::ObjectType::Buffer)
        static_cast<ID3D11Buffer*>(resource)->mapped = false;
    if (resource && resource->Type() == Gfx::ObjectType::Texture)
        static_cast<ID3D11Texture2D*>(resource)->mapped = false;
}

// Relies on Map for the null checks, the type check and the call guard, so it must not be called
// on its own.
HRESULT ID3D11DeviceContext::MapTexture(ID3D11Texture2D* texture, UINT subresource, UINT flags,
                                        D3D11_MAPPED_SUBRESOURCE* mapped)
{
    const D3D11_TEXTURE2D_DESC& desc = texture->Desc();
    const UINT mips = std::max(desc.MipLevels, 1u);
    // Numbered as in SubresourceLevel: levels run within a slice first, then on to the next slice.
    Gfx::PixelStore::Level* level =
        subresource < mips * std::max(desc.ArraySize, 1u) ? texture->Store().Get(subresource / mips, subresource % mips)
                                                          : nullptr;
    // One map at a time per texture: a second subresource is refused while another is mapped.
    if (desc.Usage != D3D11_USAGE_STAGING || texture->mapped || !level)
    {
        Dx11Core().Refuse("Map: texture %u cannot be mapped (subresource %u)", texture->Id(), subresource);
        return E_INVALIDARG;
    }
    // Busy needs both the core's setting and a copy from this texture since the last present.
    // After the next Present the stamp no longer matches and the texture is free.
    const bool busy = Dx11Core().StagingBusy() && texture->busyAt == Dx11Core().PresentCount();
    // Returns before anything is changed, so the caller can simply try again later. Without the
    // flag the call goes on as if it had waited.
    if (busy && (flags & D3D11_MAP_FLAG_DO_NOT_WAIT))
        return DXGI_ERROR_WAS_STILL_DRAWING;
    // Waiting: the work that read it is done.
    texture->busyAt = ~std::uint64_t(0);
    texture->mapped = true;
    ++Dx11Core().Current().counters.textureCalls;
    mapped->pData = level->bytes.data();
    mapped->RowPitch = level->pitch;
    // The size of the whole level: a pitch of 256 bytes and 16 rows give 4096.
    mapped->DepthPitch = level->pitch * level->rows;
    return S_OK;
}

void ID3D11DeviceContext::End(ID3D11Query* query)
{
    ContextGuard guard;
    // Nothing else has to happen for an event query: no work is pending behind it, so GetData
    // answers it as done from now on.
    if (query)
        query->ended = true;
}

HRESULT ID3D11DeviceContext::GetData(ID3D11Query* query, void* data, UINT size, UINT)
{
    ContextGuard guard;
    if (!query)
        return E_INVALIDARG;
    // S_FALSE means not ready; a query that was never ended stays in that state however often it
    // is polled.
    if (!query->ended)
        return S_FALSE;
    // Null data or size 0 is allowed and just asks for the status.
    if (data && size >= 1)
        *static_cast<std::uint8_t*>(data) = 1;
    return S_OK;
}

// A null state is a valid binding; RecordDraw then reports the API's default for it. The
// depth-stencil and blend states work the same way.
void ID3D11DeviceContext::RSSetState(ID3D11RasterizerState* state)
{
    ContextGuard guard;
    ++Dx11Core().Current().counters.renderStateCalls;
    Rebind(m_rasterizer, state);
}

void ID3D11DeviceContext::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef)
{
    ContextGuard guard;
    ++Dx11Core().Current().counters.renderStateCalls;
    Rebind(m_depthStencil, state);
    m_stencilRef = stencilRef;
}

void ID3D11DeviceContext::OMSetBlendState(ID3D11BlendState* state, const float blendFactor[4], UINT sampleMask)
{
    ContextGuard guard;
    ++Dx11Core().Current().counters.renderStateCalls;
    Rebind(m_blend, state);
    // A null factor stands for 1 in all four channels, which is also what ClearState restores.
    for (int i = 0; i < 4; ++i)
        m_blendFactor[i] = blendFactor ? blendFactor[i] : 1.0f;
    m_sampleMask = sampleMask;
}

void ID3D11DeviceContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports)
{
    ContextGuard guard;
    if (count == 0 || !viewports)
    {
        // Without viewports the stored one goes back to its default value; otherwise only the
        // first is kept, and draw records report that one.
        m_viewport = D3D11_VIEWPORT();
        return;
    }
    m_viewport = viewports[0];
}

void ID3D11DeviceContext::RSSetScissorRects(UINT count, const RECT* rects)
{
    ContextGuard guard;
    m_scissor = count && rects ? rects[0] : RECT();
}

void ID3D11DeviceContext::IASetPrimitiveTopology(UINT topology)
{
    ContextGuard guard;
    // Counted in the context itself, as the frame's counters are not touched here. The value is
    // not checked until CheckDraw.
    ++m_topologyCalls;
    m_topology = topology;
}

void ID3D11DeviceContext::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                             const UINT* offsets)
{
    ContextGuard guard;
    ++Dx11Core().Current().counters.streamCalls;
    // The start is tested first so that kStreams - start cannot wrap, and the sum start + count is
    // never formed, since it could. A start equal to kStreams passes only with a count of 0.
    if (start > kStreams || count > kStreams - start || (count && (!buffers || !strides || !offsets)))
    {
        Dx11Core().Refuse("IASetVertexBuffers: slots %u+%u", start, count);
        return;
    }
    for (UINT i = 0; i < count; ++i)
    {
        D3D11_BUFFER_DESC desc;
        if (buffers[i])
            buffers[i]->GetDesc(&desc);
        // A buffer made for another use is skipped alone: its slot keeps the earlier buffer,
        // stride and offset, while the remaining slots are still set.
        if (buffers[i] && !(desc.BindFlags & D3D11_BIND_VERTEX_BUFFER))
        {
            Dx11Core().Refuse("IASetVertexBuffers: buffer %u is not a vertex buffer", buffers[i]->Id());
            continue;
        }
        Stream& stream = m_streams[start + i];
        // A null buffer unbinds the slot, but its stride and offset are stored all the same.
        Rebind(stream.buffer, buffers[i]);
        stream.stride = strides[i];
        stream.offset = offsets[i];
    }
}

void ID3D11DeviceContext::IASetInputLayout(ID3D11InputLayout* layout)
{
    ContextGuard guard;
    Rebind(m_inputLayout, layout);
}

void ID3D11DeviceContext::IASetIndexBuffer(ID3D11Buffer* buffer, UINT format, UINT offset)
{
    ContextGuard guard;
    ++Dx11Core().Current().counters.streamCalls;
    // Unbinding with null accepts any format. With a buffer the format must be 16- or 32-bit, and
    // CheckDraw and RecordDraw rely on that when they take 2 bytes for whatever is not R32_UINT.
    if (buffer)
    {
        D3D11_BUFFER_DESC desc;
        buffer->GetDesc(&desc);
        if (!(desc.BindFlags & D3D11_BIND_INDEX_BUFFER) ||
            (format != DXGI_FORMAT_R16_UINT && format != DXGI_FORMAT_R32_UINT))
        {
            Dx11Core().Refuse("IASetIndexBuffer: buffer %u format %u", buffer->Id(), format);
            return;
        }
    }
    Rebind(m_indexBuffer, buffer);
    m_indexFormat = format;
    m_indexOffset = offset;
}

// Shared by both shader stages: 0 is vertex and 1 is pixel. The stage indexes the array unchecked,
// so callers must pass one of these two. Unlike the render targets, slots outside start..start +
// count keep their views.
void ID3D11DeviceContext::SetResources(UINT stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views)
{
    ContextGuard guard;
    ++Dx11Core().Current().counters.textureCalls;
    if (start > D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT ||
        count > D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT - start || (count && !views))
    {
        Dx11Core().Refuse("SetShaderResources: slots %u+%u", start, count);
        return;
    }
    for (UINT i = 0; i < count; ++i)
        Rebind(m_resources[stage][start + i], views[i]);
}

// Follows the same stage numbers and range rules as SetResources; a null entry unbinds its slot.
void ID3D11DeviceContext::SetSamplers(UINT stage, UINT start, UINT count, ID3D11SamplerState* const* samplers)
{
    ContextGuard guard;
    ++Dx11Core().Current().counters.samplerStateCalls;
    if (start > D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT || count > D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT - start ||
        (count && !samplers))
    {
        Dx11Core().Refuse("SetSamplers: slots %u+%u", start, count);
        return;
    }
    for (UINT i = 0; i < count; ++i)
        Rebind(m_samplers[stage][start + i], samplers[i]);
}

void ID3D11DeviceContext::VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views)
{
    SetResources(0, start, count, views);
}

void ID3D11DeviceContext::PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views)
{
    SetResources(1, start, count, views);
}

void ID3D11DeviceContext::VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers)
{
    SetSamplers(0, start, count, samplers);
}

void ID3D11DeviceContext::PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers)
{
    SetSamplers(1, start, count, samplers);
}

// A plain look at the binding: no reference is added, so the pointer holds only while the slot or
// another owner keeps the view. Bad indices answer null.
ID3D11ShaderResourceView* ID3D11DeviceContext::BoundResource(UINT stage, UINT slot) const
{
    return stage < 2 && slot < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT ? m_resources[stage][slot] : nullptr;
}

ID3D11SamplerState* ID3D11DeviceContext::BoundSampler(UINT stage, UINT slot) const
{
    return stage < 2 && slot < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT ? m_samplers[stage][slot] : nullptr;
}

// Tells whether a draw may go ahead, and logs the first reason against it under the name in call.
// RecordDraw reads the index buffer without a null test of its own when it computes digests, so
// every indexed draw has to pass here first.
bool ID3D11DeviceContext::CheckDraw(const char* call, bool indexed, UINT count, UINT start)
{
    if (m_topology == D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED)
    {
        Dx11Core().Refuse("%s: no primitive topology", call);
        return false;
    }
    // Slot 0 is demanded of every draw, including those that would make their vertices in the
    // shader.
    if (!m_streams[0].buffer)
    {
        Dx11Core().Refuse("%s: no vertex buffer in slot 0", call);
        return false;
    }
    if (!indexed)
        return true;
    if (!m_indexBuffer)
    {
        Dx11Core().Refuse("%s: no index buffer", call);
        return false;
    }
    D3D11_BUFFER_DESC desc;
    m_indexBuffer->GetDesc(&desc);
    const std::uint64_t size = m_indexFormat == DXGI_FORMAT_R32_UINT ? 4 : 2;
    // Computed in 64 bits so that large values cannot wrap into range. With 16-bit indices, offset
    // 0, start 10 and count 6 the end is 32 bytes: a buffer of 32 passes and one of 30 is refused.
    if (m_indexOffset + (std::uint64_t(start) + count) * size > desc.ByteWidth)
    {
        Dx11Core().Refuse("%s: indices %u+%u past the %u bytes of buffer %u", call, start, count, desc.ByteWidth,
                          m_indexBuffer->Id());
        return false;
    }
    return true;
}

// Turns the current bindings into one entry of the frame's draw list. It assumes that CheckDraw
// has passed and that the calling draw method holds the guard. For instanced draws count is per
// instance, and the number of instances is stored beside it.
void ID3D11DeviceContext::RecordDraw(bool indexed, UINT count, UINT start, std::int32_t baseVertex, UINT instances)
{
    Gfx::Frame& frame = Dx11Core().Current();
    ++frame.counters.draws;
    // The draw counter above always runs; the costly part below, including the note of which
    // textures were written, only happens while recording.
    if (!Dx11Core().Recording())
        return;
    Gfx::DrawRecord record;
    record.indexed = indexed;
    record.primitiveType = m_topology;
    switch (m_topology)
    {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
        record.primitiveCount = count;
        break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
        // Whole primitives only: 5 vertices make 2 lines here, and 7 make 2 triangles in a
        // triangle list.
        record.primitiveCount = count / 2;
        break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
        // Each vertex after the first adds a line, so 5 vertices give 4; the test keeps 0 from
        // wrapping.
        record.primitiveCount = count > 1 ? count - 1 : 0;
        break;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        record.primitiveCount = count / 3;
        break;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        // Each vertex after the second adds a triangle, so 5 vertices give 3 and fewer than 3 give
        // none.
        record.primitiveCount = count > 2 ? count - 2 : 0;
        break;
    default:
        break;
    }
    record.start = start;
    record.baseVertex = std::uint32_t(baseVertex);
    record.vertexCount = count;
    record.instances = instances;
    // The record holds the first four colour targets; 0 stands for an empty slot, here and for the
    // depth texture and index buffer below.
    for (UINT i = 0; i < 4; ++i)
        record.targets[i] = m_targets[i] ? m_targets[i]->Texture()->Id() : 0;
    record.depth = m_depth ? m_depth->Texture()->Id() : 0;
    record.viewport[0] = std::int32_t(m_viewport.TopLeftX);
    record.viewport[1] = std::int32_t(m_viewport.TopLeftY);
    record.viewport[2] = std::int32_t(m_viewport.Width);
    record.viewport[3] = std::int32_t(m_viewport.Height);
    record.depthRange[0] = m_viewport.MinDepth;
    record.depthRange[1] = m_viewport.MaxDepth;
    record.indices = indexed && m_indexBuffer ? m_indexBuffer->Id() : 0;
    if (indexed && m_indexBuffer)
    {
        D3D11_BUFFER_DESC indexDesc;
        m_indexBuffer->GetDesc(&indexDesc);
        record.dynamicIndices = indexDesc.Usage == D3D11_USAGE_DYNAMIC;
    }
    if (m_vertexShader)
        record.vertexLabel = m_vertexShader->Label();
    if (m_pixelShader)
        record.pixelLabel = m_pixelShader->Label();
    for (UINT i = 0; i < kStreams; ++i)
        if (m_streams[i].buffer)
            record.streams[i] = {m_streams[i].buffer->Id(), m_streams[i].offset, m_streams[i].stride, 1};
    // The digest has to walk the vertex data, so it is taken only when draw lines are reported.
    if (m_streams[0].buffer && Dx11Core().ReportsDrawLines())
    {
        // A half-open range of vertices: start 10 and count 6 cover 10 to 15, with end at 16. An
        // indexed draw replaces it by the span its indices reach.
        std::uint32_t low = start, end = start + count;
        if (indexed)
        {
            const std::vector<std::uint8_t>& indexBytes = m_indexBuffer->Bytes();
            const std::uint32_t width = m_indexFormat == DXGI_FORMAT_R32_UINT ? 4 : 2;
            // An offset past the end is cut to the buffer's size, so the remaining length computed
            // below cannot go negative.
            const std::size_t skip = std::min<std::size_t>(m_indexOffset, indexBytes.size());
            // If no span can be found, the range becomes empty instead of keeping the index
            // positions as if they were vertices.
            if (!Gfx::Core::IndexSpan(indexBytes.data() + skip, indexBytes.size() - skip, width, start, count, low,
                                      end))
                low = end = 0;
        }
        // Signed 64-bit arithmetic because baseVertex may be negative: a span of 10 to 20 with
        // base -4 becomes 6 to 16, and one of 2 to 8 with that base becomes -2 to 4, which is cut
        // to 0 to 4.
        const std::int64_t base = indexed ? baseVertex : 0;
        const std::uint64_t first = std::uint64_t(std::max<std::int64_t>(base + low, 0));
        const std::uint64_t last = std::uint64_t(std::max<std::int64_t>(base + end, 0));
        const std::vector<std::uint8_t>& vertexBytes = m_streams[0].buffer->Bytes();
        record.vertexDigest = Gfx::Core::VertexDigest(vertexBytes.data(), vertexBytes.size(), m_streams[0].offset,
                                                      m_streams[0].stride, first, last);
    }
    if (Dx11Core().ReportsDrawLines())
        for (const Gfx::Core::ReportedConstant& constant : Dx11Core().ReportedConstants())
        {
            // Register r is the 16 bytes at 16 r of the stage's first constant buffer.
            ID3D11Buffer* buffer = m_constants[constant.pixel ? 1 : 0][0];
            // One past the register's last byte: register 2 ends at 48, so the copy below starts
            // at 32.
            const std::uint64_t end = 16 * (std::uint64_t(constant.reg) + 1);
            float value[4];
            // A register that no bound buffer fully covers is passed on as null, which keeps a
            // missing constant apart from one that is zero.
            const bool held = buffer && buffer->Bytes().size() >= end;
            if (held)
                std::memcpy(value, buffer->Bytes().data() + end - 16, sizeof(value));
            Gfx::Core::AppendConstant(record.constants, held ? value : nullptr, 1, 0);
        }
    // The state objects' values a draw used, the defaults for none.
    record.renderStates[kLogCullMode] = m_rasterizer ? m_rasterizer->Description().CullMode : D3D11_CULL_BACK;
    record.renderStates[kLogDepthFunc] =
        m_depthStencil ? m_depthStencil->Description().DepthFunc : D3D11_COMPARISON_LESS;
    record.renderStates[kLogDepthWrite] =
        m_depthStencil ? m_depthStencil->Description().DepthWriteMask : D3D11_DEPTH_WRITE_MASK_ALL;
    record.renderStates[kLogBlendEnable] = m_blend ? m_blend->Description().RenderTarget[0].BlendEnable : 0;
    // Without a blend state all four channels are written, hence 0xF. Like the enable flag above,
    // the mask is that of the first render target.
    record.colourWriteMask = m_blend ? m_blend->Description().RenderTarget[0].RenderTargetWriteMask : 0xF;
    // Pixel stages 0-15, then vertex stages 0-3, as the log's slots are laid out.
    for (UINT i = 0; i < Gfx::kLogSamplerSlots; ++i)
    {
        // Slot 17 of the log, for example, is vertex slot 1.
        const ID3D11ShaderResourceView* view = i < 16 ? m_resources[1][i] : m_resources[0][i - 16];
        record.textures[i] = view ? view->Texture()->Id() : 0;
        record.textureWriters[i] = Dx11Core().LastWriter(record.textures[i]);
    }
    frame.draws.push_back(record);
    // Depth (or stencil) is written only where the state lets the draw.
    const bool writesDepth = !m_depthStencil || m_depthStencil->Description().DepthWriteMask != 0 ||
                             m_depthStencil->Description().StencilEnable;
    // Must follow the LastWriter calls above, so that a texture which this draw both samples and
    // writes is shown with its earlier writer and not with this draw.
    Dx11Core().NoteDrawWrites(record.targets, 4, writesDepth ? record.depth : 0);
}

// The two non-indexed forms pass a base vertex of 0, and the two non-instanced forms an instance
// count of 1, so all four share CheckDraw and RecordDraw.
void ID3D11DeviceContext::Draw(UINT vertexCount, UINT startVertex)
{
    ContextGuard guard;
    if (CheckDraw("Draw", false, vertexCount, startVertex))
        RecordDraw(false, vertexCount, startVertex, 0, 1);
}

void ID3D11DeviceContext::DrawIndexed(UINT indexCount, UINT startIndex, std::int32_t baseVertex)
{
    ContextGuard guard;
    if (CheckDraw("DrawIndexed", true, indexCount, startIndex))
        RecordDraw(true, indexCount, startIndex, baseVertex, 1);
}

void ID3D11DeviceContext::DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex, UINT)
{
    ContextGuard guard;
    if (CheckDraw("DrawInstanced", false, vertexCountPerInstance, startVertex))
        RecordDraw(false, vertexCountPerInstance, startVertex, 0, instanceCount);
}

void ID3D11DeviceContext::DrawIndexedInstanced(UINT indexCountPerInstance, UINT instanceCount, UINT startIndex,
                                               std::int32_t baseVertex, UINT)
{
    // The index range is checked for one instance, as every instance reads the same indices.
    ContextGuard guard;
    if (CheckDraw("DrawIndexedInstanced", true, indexCountPerInstance, startIndex))
        RecordDraw(true, indexCountPerInstance, startIndex, baseVertex, instanceCount);
}

void ID3D11DeviceContext::VSSetShader(ID3D11VertexShader* shader, const void*, UINT)
{
    ContextGuard guard;
    ++Dx11Core().Current().counters.shaderCalls;
    Rebind(m_vertexShader, shader);
}

void ID3D11DeviceContext::PSSetShader(ID3D11PixelShader* shader, const void*, UINT)
{
    ContextGuard guard;
    ++Dx11Core().Current().counters.shaderCalls;
    Rebind(m_pixelShader, shader);
}

// Uses the stage numbers and range rules of SetResources. The slots refer to the buffers
// themselves and not to copies, so a later Map changes what the next draw reports.
void ID3D11DeviceContext::SetConstantBuffers(UINT stage, UINT start, UINT count, ID3D11Buffer* const* buffers)
{
    ContextGuard guard;
    ++Dx11Core().Current().counters.constantCalls;
    if (start > kConstantSlots || count > kConstantSlots - start || (count && !buffers))
    {
        Dx11Core().Refuse("SetConstantBuffers: slots %u+%u", start, count);
        return;
    }
    for (UINT i = 0; i < count; ++i)
    {
        D3D11_BUFFER_DESC desc;
        if (buffers[i])
            buffers[i]->GetDesc(&desc);
        // As with vertex buffers, one wrong buffer is logged and skipped, and its slot keeps what
        // it had.
        if (buffers[i] && !(desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER))
        {
            Dx11Core().Refuse("SetConstantBuffers: buffer %u is not a constant buffer", buffers[i]->Id());
            continue;
        }
        Rebind(m_constants[stage][start + i], buffers[i]);
    }
}

void ID3D11DeviceContext::VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers)
{
    SetConstantBuffers(0, start, count, buffers);
}

void ID3D11DeviceContext::PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers)
{
    SetConstantBuffers(1, start, count, buffers);
}

ID3D11Buffer* ID3D11DeviceContext::BoundConstantBuffer(UINT stage, UINT slot) const
{
    return stage < 2 && slot < kConstantSlots ? m_constants[stage][slot] : nullptr;
}

// Releases every binding and restores the default values; the destructor depends on it to give
// back all references. The annotation object and the topology call count are not pipeline state
// and stay.
void ID3D11DeviceContext::ClearState()
{
    ContextGuard guard;
    // The null needs its type spelled out: Rebind deduces Object from both arguments, and a bare
    // nullptr would not match.
    for (ID3D11RenderTargetView*& target : m_targets)
        Rebind(target, static_cast<ID3D11RenderTargetView*>(nullptr));
    Rebind(m_depth, static_cast<ID3D11DepthStencilView*>(nullptr));
    Rebind(m_rasterizer, static_cast<ID3D11RasterizerState*>(nullptr));
    Rebind(m_depthStencil, static_cast<ID3D11DepthStencilState*>(nullptr));
    Rebind(m_blend, static_cast<ID3D11BlendState*>(nullptr));
    for (Stream& stream : m_streams)
    {
        // The reference goes first, because the assignment after it overwrites the pointer along
        // with stride and offset.
        Rebind(stream.buffer, static_cast<ID3D11Buffer*>(nullptr));
        stream = Stream();
    }
    Rebind(m_indexBuffer, static_cast<ID3D11Buffer*>(nullptr));
    Rebind(m_inputLayout, static_cast<ID3D11InputLayout*>(nullptr));
    for (auto& stage : m_resources)
        for (ID3D11ShaderResourceView*& view : stage)
            Rebind(view, static_cast<ID3D11ShaderResourceView*>(nullptr));
    for (auto& stage : m_samplers)
        for (ID3D11SamplerState*& sampler : stage)
            Rebind(sampler, static_cast<ID3D11SamplerState*>(nullptr));
    Rebind(m_vertexShader, static_cast<ID3D11VertexShader*>(nullptr));
    Rebind(m_pixelShader, static_cast<ID3D11PixelShader*>(nullptr));
    for (auto& stage : m_constants)
        for (ID3D11Buffer*& buffer : stage)
            Rebind(buffer, static_cast<ID3D11Buffer*>(nullptr));
    m_topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    m_viewport = D3D11_VIEWPORT();
    m_scissor = RECT();
    m_stencilRef = 0;
    // All bits set lets every sample through, the API's default.
    m_sampleMask = 0xFFFFFFFFu;
    for (float& factor : m_blendFactor)
        factor = 1.0f;
}

ID3D11Device::ID3D11Device(UINT featureLevel) : IUnknownObject(Gfx::ObjectType::Device), m_featureLevel(featureLevel)
{
    // The device keeps the creation reference of its only context and gives it back in the
    // destructor.
    m_context = new ID3D11DeviceContext(this);
    Dx11Core().DeviceCreated();
}

ID3D11Device::~ID3D11Device()
{
    m_context->Release();
    // Done here because DeviceDestroyed runs before the base destructor gets its turn, and the
    // device's id should be out of the core's table by then.
    Dx11Core().UnregisterObject(Id());
    Dx11Core().DeviceDestroyed();
}

// Sets the pattern for most create methods: clear the out pointer, validate and log, ask
// CountCreate, then construct. A failed call therefore leaves null behind.
HRESULT ID3D11Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const void*, ID3D11Texture2D** texture)
{
    if (!desc || !texture)
        return E_INVALIDARG;
    *texture = nullptr;
    Gfx::FormatInfo format;
    if (desc->Width == 0 || desc->Height == 0 || !DescribeFormat(desc->Format, format))
    {
        Dx11Core().Refuse("CreateTexture2D: %ux%u format %u", desc->Width, desc->Height, desc->Format);
        return E_INVALIDARG;
    }
    // Guarantees that a texture behind a depth view has a format with depth, which clearing such a
    // view counts on.
    if ((desc->BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0 && !format.depth)
    {
        Dx11Core().Refuse("CreateTexture2D: depth binding of colour format %u", desc->Format);
        return E_INVALIDARG;
    }
    // A true answer makes this creation fail. It is asked after validation, so only creations that
    // would have succeeded are counted. The other create methods do the same.
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *texture = new ID3D11Texture2D(*desc, format);
    if (desc->BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL))
        Dx11Core().MarkTarget((*texture)->Id());
    return S_OK;
}

HRESULT ID3D11Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* viewDesc,
                                             ID3D11RenderTargetView** view)
{
    // The type test also protects the cast below; a buffer cannot have a view here.
    if (!resource || !view || resource->Type() != Gfx::ObjectType::Texture)
        return E_INVALIDARG;
    *view = nullptr;
    ID3D11Texture2D* texture = static_cast<ID3D11Texture2D*>(resource);
    if (!(texture->Desc().BindFlags & D3D11_BIND_RENDER_TARGET))
    {
        Dx11Core().Refuse("CreateRenderTargetView: texture %u is not a render target", texture->Id());
        return E_INVALIDARG;
    }
    D3D11_RENDER_TARGET_VIEW_DESC desc;
    if (viewDesc)
        desc = *viewDesc;
    else if (texture->Desc().ArraySize > 1)
    {
        // Without a description the view of an array texture spans all its slices; a single-slice
        // one keeps the default dimension.
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray.ArraySize = texture->Desc().ArraySize;
    }
    // Passes the address of the described format, or null for no description, because ViewFormatOf
    // treats a missing description and a named UNKNOWN differently. The result overwrites the
    // format copied from the description.
    desc.Format = ViewFormatOf("CreateRenderTargetView", *texture, viewDesc ? &viewDesc->Format : nullptr);
    if (desc.Format == DXGI_FORMAT_UNKNOWN)
        return E_INVALIDARG;
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *view = new ID3D11RenderTargetView(texture, desc);
    return S_OK;
}

HRESULT ID3D11Device::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* viewDesc,
                                             ID3D11DepthStencilView** view)
{
    if (!resource || !view || resource->Type() != Gfx::ObjectType::Texture)
        return E_INVALIDARG;
    *view = nullptr;
    ID3D11Texture2D* texture = static_cast<ID3D11Texture2D*>(resource);
    if (!(texture->Desc().BindFlags & D3D11_BIND_DEPTH_STENCIL))
    {
        Dx11Core().Refuse("CreateDepthStencilView: texture %u is not a depth target", texture->Id());
        return E_INVALIDARG;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC desc;
    if (viewDesc)
        desc = *viewDesc;
    // A texture of R24G8_TYPELESS must come with a description that names D24_UNORM_S8_UINT or
    // another form of its family; without one the call fails.
    desc.Format = ViewFormatOf("CreateDepthStencilView", *texture, viewDesc ? &viewDesc->Format : nullptr);
    if (desc.Format == DXGI_FORMAT_UNKNOWN)
        return E_INVALIDARG;
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *view = new ID3D11DepthStencilView(texture, desc);
    return S_OK;
}

HRESULT ID3D11Device::CreateShaderResourceView(ID3D11Resource* resource,
                                               const D3D11_SHADER_RESOURCE_VIEW_DESC* viewDesc,
                                               ID3D11ShaderResourceView** view)
{
    if (!resource || !view || resource->Type() != Gfx::ObjectType::Texture)
        return E_INVALIDARG;
    *view = nullptr;
    ID3D11Texture2D* texture = static_cast<ID3D11Texture2D*>(resource);
    if (!(texture->Desc().BindFlags & D3D11_BIND_SHADER_RESOURCE))
    {
        Dx11Core().Refuse("CreateShaderResourceView: texture %u is not a shader input", texture->Id());
        return E_INVALIDARG;
    }
    // With no description a cube texture gets a cube view and any other the default dimension.
    D3D11_SHADER_RESOURCE_VIEW_DESC desc;
    if (viewDesc)
        desc = *viewDesc;
    else if (texture->Desc().MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE)
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
    // The same typeless depth texture that a depth view reads as D24_UNORM_S8_UINT can be taken
    // here as R24_UNORM_X8_TYPELESS, since both lie in one family.
    desc.Format = ViewFormatOf("CreateShaderResourceView", *texture, viewDesc ? &viewDesc->Format : nullptr);
    if (desc.Format == DXGI_FORMAT_UNKNOWN)
        return E_INVALIDARG;
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *view = new ID3D11ShaderResourceView(texture, desc);
    return S_OK;
}

HRESULT ID3D11Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const void* initialData, ID3D11Buffer** buffer)
{
    if (!desc || !buffer)
        return E_INVALIDARG;
    *buffer = nullptr;
    // Constant buffers consist of 16-byte registers, so 64 bytes pass and 72 are refused. Other
    // buffers may have any size but zero.
    if (desc->ByteWidth == 0 || ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) && desc->ByteWidth % 16 != 0))
    {
        Dx11Core().Refuse("CreateBuffer: %u bytes, binding 0x%x", desc->ByteWidth, desc->BindFlags);
        return E_INVALIDARG;
    }
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *buffer = new ID3D11Buffer(*desc);
    // Expects the bytes themselves, at least ByteWidth of them, and not a structure describing
    // them. Without data the buffer stays zeroed.
    if (initialData)
        std::memcpy((*buffer)->Bytes().data(), initialData, desc->ByteWidth);
    return S_OK;
}

HRESULT ID3D11Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode,
                                        std::size_t size, ID3D11InputLayout** layout)
{
    if (!layout)
        return E_INVALIDARG;
    *layout = nullptr;
    // The bytecode must be present but is not compared with the elements.
    if (!elements || count == 0 || !bytecode || size == 0)
    {
        Dx11Core().Refuse("CreateInputLayout: %u elements, %zu bytes of bytecode", count, size);
        return E_INVALIDARG;
    }
    // The elements are copied so that the caller's array and name strings may go away after the
    // call.
    std::vector<ID3D11InputLayout::Element> copies;
    for (UINT i = 0; i < count; ++i)
    {
        const D3D11_INPUT_ELEMENT_DESC& element = elements[i];
        // Formats 2 to 38 pass as a range; the three named ones lie outside it and are added one
        // by one.
        const bool known = element.Format == DXGI_FORMAT_R32_FLOAT || element.Format == DXGI_FORMAT_R32_UINT ||
                           element.Format == DXGI_FORMAT_B8G8R8A8_UNORM || (element.Format >= 2 && element.Format <= 38);
        // Per-vertex data must have a step rate of 0, as the API demands. One bad element fails
        // the whole layout.
        if (!element.SemanticName || !element.SemanticName[0] || !known || element.InputSlot >= 16 ||
            element.InputSlotClass > D3D11_INPUT_PER_INSTANCE_DATA ||
            (element.InputSlotClass == D3D11_INPUT_PER_VERTEX_DATA && element.InstanceDataStepRate != 0))
        {
            Dx11Core().Refuse("CreateInputLayout: element %u (%s, format %u, slot %u)", i,
                              element.SemanticName ? element.SemanticName : "null", element.Format, element.InputSlot);
            return E_INVALIDARG;
        }
        ID3D11InputLayout::Element copy;
        copy.semantic = element.SemanticName;
        copy.desc = element;
        // The name now lives in the copy's own string, and the caller's pointer is dropped because
        // it may not outlast the call.
        copy.desc.SemanticName = nullptr;
        copies.push_back(std::move(copy));
    }
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *layout = new ID3D11InputLayout(std::move(copies));
    return S_OK;
}

HRESULT ID3D11Device::CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query)
{
    // Event queries are the only kind, which suits the single flag that End sets and GetData
    // reads.
    if (!desc || !query || desc->Query != D3D11_QUERY_EVENT)
        return E_INVALIDARG;
    *query = nullptr;
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *query = new ID3D11Query();
    return S_OK;
}

HRESULT ID3D11Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state)
{
    if (!desc || !state)
        return E_INVALIDARG;
    *state = nullptr;
    // Both enumerations start above zero, so a description that was merely zero-filled is refused.
    if (desc->FillMode < D3D11_FILL_WIREFRAME || desc->FillMode > D3D11_FILL_SOLID ||
        desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK)
    {
        Dx11Core().Refuse("CreateRasterizerState: fill %u cull %u", desc->FillMode, desc->CullMode);
        return E_INVALIDARG;
    }
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *state = new ID3D11RasterizerState(*desc);
    return S_OK;
}

HRESULT ID3D11Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state)
{
    if (!desc || !state)
        return E_INVALIDARG;
    *state = nullptr;
    const auto validFunction = [](UINT f) { return f >= D3D11_COMPARISON_NEVER && f <= D3D11_COMPARISON_ALWAYS; };
    // Both faces are checked even when stencil is off, so a description has to fill them with
    // valid operations in any case.
    const auto validFace = [&](const D3D11_DEPTH_STENCILOP_DESC& face)
    {
        const auto validOp = [](UINT op) { return op >= D3D11_STENCIL_OP_KEEP && op <= D3D11_STENCIL_OP_DECR; };
        return validOp(face.StencilFailOp) && validOp(face.StencilDepthFailOp) && validOp(face.StencilPassOp) &&
               validFunction(face.StencilFunc);
    };
    if (desc->DepthWriteMask > D3D11_DEPTH_WRITE_MASK_ALL || !validFunction(desc->DepthFunc) ||
        !validFace(desc->FrontFace) || !validFace(desc->BackFace))
    {
        Dx11Core().Refuse("CreateDepthStencilState: write mask %u function %u", desc->DepthWriteMask, desc->DepthFunc);
        return E_INVALIDARG;
    }
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *state = new ID3D11DepthStencilState(*desc);
    return S_OK;
}

HRESULT ID3D11Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state)
{
    if (!desc || !state)
        return E_INVALIDARG;
    *state = nullptr;
    // Every target entry must hold valid factors and operations, also those with blending disabled
    // or never bound.
    for (const D3D11_RENDER_TARGET_BLEND_DESC& target : desc->RenderTarget)
    {
        const auto validFactor = [](UINT f) { return f >= D3D11_BLEND_ZERO && f <= D3D11_BLEND_LAST; };
        const auto validOp = [](UINT op) { return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX; };
        if (!validFactor(target.SrcBlend) || !validFactor(target.DestBlend) || !validOp(target.BlendOp) ||
            !validFactor(target.SrcBlendAlpha) || !validFactor(target.DestBlendAlpha) || !validOp(target.BlendOpAlpha))
        {
            Dx11Core().Refuse("CreateBlendState: factors %u %u operation %u", target.SrcBlend, target.DestBlend,
                              target.BlendOp);
            return E_INVALIDARG;
        }
    }
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *state = new ID3D11BlendState(*desc);
    return S_OK;
}

// The description is stored without any check of its fields.
HRESULT ID3D11Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state)
{
    if (!desc || !state)
        return E_INVALIDARG;
    *state = nullptr;
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *state = new ID3D11SamplerState(*desc);
    return S_OK;
}

HRESULT ID3D11Device::CreateVertexShader(const void* bytecode, std::size_t size, const void*,
                                         ID3D11VertexShader** shader)
{
    if (!shader)
        return E_INVALIDARG;
    *shader = nullptr;
    if (!bytecode || size == 0)
    {
        Dx11Core().Refuse("CreateVertexShader: no bytecode");
        return E_INVALIDARG;
    }
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *shader = new ID3D11VertexShader(bytecode, size);
    return S_OK;
}

HRESULT ID3D11Device::CreatePixelShader(const void* bytecode, std::size_t size, const void*, ID3D11PixelShader** shader)
{
    if (!shader)
        return E_INVALIDARG;
    *shader = nullptr;
    if (!bytecode || size == 0)
    {
        Dx11Core().Refuse("CreatePixelShader: no bytecode");
        return E_INVALIDARG;
    }
    if (Dx11Core().CountCreate())
        return E_OUTOFMEMORY;
    *shader = new ID3D11PixelShader(bytecode, size);
    return S_OK;
}

void ID3D11Device::GetImmediateContext(ID3D11DeviceContext** context)
{
    // Every call hands out the same context with one more reference, which the caller releases.
    m_context->AddRef();
    *context = m_context;
}

IDXGIOutput::IDXGIOutput(UINT adapter, UINT output)
    : IUnknownObject(Gfx::ObjectType::Output), m_adapter(adapter), m_output(output)
{
}

// Serves the usual two calls: one with null modes to learn the number, then one with an array of
// that capacity in count, which comes back as the number written.
HRESULT IDXGIOutput::GetDisplayModeList(UINT format, UINT flags, UINT* count, DXGI_MODE_DESC* modes) const
{
    if (!count)
        return DXGI_ERROR_INVALID_CALL;
    const std::vector<Gfx::DisplayModeDesc>* known = OutputModes(m_adapter, m_output);
    std::vector<DXGI_MODE_DESC> list;
    // An unknown output or any other format gives an empty list and still succeeds, with a count
    // of 0.
    if (known && (format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM))
        for (const Gfx::DisplayModeDesc& mode : *known)
        {
            DXGI_MODE_DESC desc;
            desc.Width = mode.width;
            desc.Height = mode.height;
            desc.RefreshRate = {mode.refresh, mode.refreshDenominator};
            desc.Format = format;
            desc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
            list.push_back(desc);
            // With this flag each mode is listed twice, unspecified scaling first and then
            // centred, so 3 modes become 6 entries.
            if (flags & DXGI_ENUM_MODES_SCALING)
            {
                desc.Scaling = DXGI_MODE_SCALING_CENTERED;
                list.push_back(desc);
            }
        }
    if (!modes)
    {
        *count = UINT(list.size());
        return S_OK;
    }
    // With room for 4 of 6 entries the first 4 are written and the answer is DXGI_ERROR_MORE_DATA.
    const UINT written = std::min(*count, UINT(list.size()));
    std::copy(list.begin(), list.begin() + written, modes);
    *count = written;
    return written < list.size() ? DXGI_ERROR_MORE_DATA : S_OK;
}

IDXGIAdapter1::IDXGIAdapter1(UINT ordinal) : IUnknownObject(Gfx::ObjectType::Adapter), m_ordinal(ordinal)
{
}

HRESULT IDXGIAdapter1::EnumOutputs(UINT index, IDXGIOutput** output)
{
    if (!output)
        return DXGI_ERROR_INVALID_CALL;
    *output = nullptr;
    // Callers count up from 0 until DXGI_ERROR_NOT_FOUND; each success creates a new object.
    if (!OutputModes(m_ordinal, index))
        return DXGI_ERROR_NOT_FOUND;
    *output = new IDXGIOutput(m_ordinal, index);
    return S_OK;
}

HRESULT IDXGIAdapter1::GetDesc1(DXGI_ADAPTER_DESC1* desc) const
{
    if (!desc || !ValidAdapter(m_ordinal))
        return DXGI_ERROR_INVALID_CALL;
    *desc = DXGI_ADAPTER_DESC1{};
    const std::string& name = Dx11Core().Adapters()[m_ordinal].description;
    // The description field has 128 characters and was zeroed above, so stopping at 127 leaves the
    // terminator in place.
    const std::size_t length = std::min<std::size_t>(name.size(), 127);
    for (std::size_t i = 0; i < length; ++i)
        desc->Description[i] = char16_t(static_cast<unsigned char>(name[i]));
    return S_OK;
}

IDXGIFactory::IDXGIFactory() : IUnknownObject(Gfx::ObjectType::Factory)
{
    // A factory counts with the core in the same way as a device, and its destructor balances
    // this.
    Dx11Core().DeviceCreated();
}

IDXGIFactory::~IDXGIFactory()
{
    Dx11Core().UnregisterObject(Id());
    Dx11Core().DeviceDestroyed();
}

HRESULT IDXGIFactory::EnumAdapters1(UINT index, IDXGIAdapter1** adapter)
{
    if (!adapter)
        return DXGI_ERROR_INVALID_CALL;
    *adapter = nullptr;
    if (!ValidAdapter(index))
        return DXGI_ERROR_NOT_FOUND;
    *adapter = new IDXGIAdapter1(index);
    return S_OK;
}

// Only remembers the window and flags; no window behaviour changes.
HRESULT IDXGIFactory::MakeWindowAssociation(HWND window, UINT flags)
{
    m_window = window;
    m_associationFlags = flags;
    return S_OK;
}

// Holds references to both device and factory, so the caller may release its own. The result of
// MakeBackBuffer is ignored, so the creator has to check the back-buffer format beforehand.
IDXGISwapChain::IDXGISwapChain(ID3D11Device* device, IDXGIFactory* factory, const DXGI_SWAP_CHAIN_DESC& desc)
    : IUnknownObject(Gfx::ObjectType::SwapChain), m_device(device), m_factory(factory), m_desc(desc)
{
    m_device->AddRef();
    m_factory->AddRef();
    // Must come before the target mode and the back buffer are taken from the description, as both
    // need the real size in place of zeros.
    ClientSize(m_desc.OutputWindow, m_desc.BufferDesc.Width, m_desc.BufferDesc.Height);
    m_targetMode = m_desc.BufferDesc;
    (void)MakeBackBuffer();
}

IDXGISwapChain::~IDXGISwapChain()
{
    if (m_backBuffer)
        m_backBuffer->Release();
    m_device->Release();
    m_factory->Release();
}

// Builds the back buffer from the current description and answers false, changing nothing, for an
// unknown or depth format. It overwrites m_backBuffer without releasing it, so the earlier one has
// to be gone. The texture is constructed directly and does not pass through CreateTexture2D and
// its creation count.
bool IDXGISwapChain::MakeBackBuffer()
{
    Gfx::FormatInfo format;
    if (!DescribeFormat(m_desc.BufferDesc.Format, format) || format.depth)
        return false;
    D3D11_TEXTURE2D_DESC desc;
    desc.Width = m_desc.BufferDesc.Width;
    desc.Height = m_desc.BufferDesc.Height;
    desc.Format = m_desc.BufferDesc.Format;
    desc.SampleDesc = m_desc.SampleDesc;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET |
                     ((m_desc.BufferUsage & DXGI_USAGE_SHADER_INPUT) ? D3D11_BIND_SHADER_RESOURCE : 0u);
    m_backBuffer = new ID3D11Texture2D(desc, format);
    return true;
}

HRESULT IDXGISwapChain::GetBuffer(UINT index, ID3D11Texture2D** buffer)
{
    if (!buffer)
        return DXGI_ERROR_INVALID_CALL;
    *buffer = nullptr;
    // There is one buffer, whatever BufferCount says. The reference handed out here blocks
    // ResizeBuffers until it is released.
    if (index != 0 || !m_backBuffer)
        return DXGI_ERROR_INVALID_CALL;
    m_backBuffer->AddRef();
    *buffer = m_backBuffer;
    return S_OK;
}

HRESULT IDXGISwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) const
{
    if (!desc)
        return DXGI_ERROR_INVALID_CALL;
    *desc = m_desc;
    return S_OK;
}

HRESULT IDXGISwapChain::ResizeBuffers(UINT count, UINT width, UINT height, UINT format, UINT flags)
{
    // The swap chain's own reference is the one that is allowed. A view holds its texture too, so
    // a view of the back buffer still bound in the context is enough to refuse the resize.
    if (m_backBuffer && m_backBuffer->RefCount() > 1)
    {
        Dx11Core().Refuse("ResizeBuffers: back buffer %u still referenced", m_backBuffer->Id());
        return DXGI_ERROR_INVALID_CALL;
    }
    // All checks are made before the old buffer is released, so a refused call leaves the swap
    // chain as it was.
    Gfx::FormatInfo info;
    if (format != DXGI_FORMAT_UNKNOWN && (!DescribeFormat(format, info) || info.depth))
    {
        Dx11Core().Refuse("ResizeBuffers: format %u", format);
        return DXGI_ERROR_INVALID_CALL;
    }
    if (m_backBuffer)
        m_backBuffer->Release();
    m_backBuffer = nullptr;
    // A count of 0 and a format of UNKNOWN both keep the present value.
    if (count)
        m_desc.BufferCount = count;
    if (format != DXGI_FORMAT_UNKNOWN)
        m_desc.BufferDesc.Format = format;
    m_desc.BufferDesc.Width = width;
    m_desc.BufferDesc.Height = height;
    // The zeros just stored for width or height are replaced by the window's client size, so
    // passing 0 by 0 follows the window.
    ClientSize(m_desc.OutputWindow, m_desc.BufferDesc.Width, m_desc.BufferDesc.Height);
    m_desc.Flags = flags;
    (void)MakeBackBuffer();
    return S_OK;
}

HRESULT IDXGISwapChain::ResizeTarget(const DXGI_MODE_DESC* mode)
{
    if (!mode)
        return DXGI_ERROR_INVALID_CALL;
    m_targetMode = *mode;
    // In windowed mode the window takes the mode's size and keeps its top left corner. In full
    // screen, or when a dimension is 0, the mode is only stored. The back buffer is left for
    // ResizeBuffers.
    if (m_desc.Windowed && mode->Width && mode->Height)
    {
        const Platform::Rect rect = Platform::GetWindowRect(m_desc.OutputWindow);
        (void)Platform::SetWindowPos(m_desc.OutputWindow, rect.left, rect.top, int(mode->Width), int(mode->Height));
    }
    return S_OK;
}

HRESULT IDXGISwapChain::SetFullscreenState(BOOL fullScreen, IDXGIOutput*)
{
    // Only flips the flag in the description; the window and the back buffer stay as they are, and
    // the output asked for is not kept.
    m_desc.Windowed = fullScreen ? 0 : 1;
    return S_OK;
}

HRESULT IDXGISwapChain::GetFullscreenState(BOOL* fullScreen, IDXGIOutput** output) const
{
    if (fullScreen)
        *fullScreen = m_desc.Windowed ? 0 : 1;
    if (output)
        *output = nullptr;
    return S_OK;
}

HRESULT IDXGISwapChain::Present(UINT syncInterval, UINT)
{
    m_lastSyncInterval = syncInterval;
    // Counted before EndFrame so that the present belongs to the frame it closes.
    ++Dx11Core().Current().counters.presents;
    Dx11Core().EndFrame("ok");
    // Runs for every present: the sync interval is stored but does not decide whether to wait.
    Dx11Core().WaitForDisplayTick();
    return S_OK;
}

HRESULT IDXGISwapChain::GetParent(IDXGIFactory** factory)
{
    if (!factory)
        return E_INVALIDARG;
    m_factory->AddRef();
    *factory = m_factory;
    return S_OK;
}

// One process-wide list, made on first use and returned by reference, so that callers may read it
// or empty it. It grows by one entry with each D3D11CreateDeviceAndSwapChain call.
std::vector<CreateRecord>& CreateRecords()
{
    static std::vector<CreateRecord> s_records;
    return s_records;
}

HRESULT CreateDXGIFactory1(IDXGIFactory1** factory)
{
    if (!factory)
        return E_INVALIDARG;
    *factory = new IDXGIFactory();
    return S_OK;
}

HRESULT D3D11CreateDeviceAndSwapChain(IDXGIAdapter1* adapter, UINT driverType, void*, UINT flags,
                                      const UINT* featureLevels, UINT levelCount, UINT sdkVersion,
                                      const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                      ID3D11Device** device, UINT* featureLevel, ID3D11DeviceContext** context)
{
    // Cleared before any check, so every failing return leaves null in the pointers that were
    // given.
    for (void** out : {reinterpret_cast<void**>(swapChain), reinterpret_cast<void**>(device),
                       reinterpret_cast<void**>(context)})
        if (out)
            *out = nullptr;
    // Written before validation, so attempts that fail are listed as well. An adapter of -1 means
    // that the caller passed none.
    CreateRecord record;
    record.adapter = adapter ? std::int32_t(adapter->Ordinal()) : -1;
    record.driverType = driverType;
    record.flags = flags;
    if (featureLevels)
        record.featureLevels.assign(featureLevels, featureLevels + levelCount);
    if (desc)
        record.desc = *desc;
    CreateRecords().push_back(record);

    if (sdkVersion != D3D11_SDK_VERSION || !desc || !desc->OutputWindow || !swapChain || !device)
        return E_INVALIDARG;
    // A rule of the API: a given adapter already determines the driver, so the type must be
    // UNKNOWN.
    if (adapter && driverType != D3D_DRIVER_TYPE_UNKNOWN)
        return E_INVALIDARG;
    if (Dx11Core().Adapters().empty())
        return DXGI_ERROR_UNSUPPORTED;
    UINT level = 0;
    // Takes the first entry in the caller's order that lies from 10_0 to 11_0, not the highest: a
    // list of 11_1, 11_0, 10_1 gives 11_0. The loop ends as soon as level is set.
    for (UINT i = 0; featureLevels && i < levelCount && level == 0; ++i)
        if (featureLevels[i] >= D3D_FEATURE_LEVEL_10_0 && featureLevels[i] <= D3D_FEATURE_LEVEL_11_0)
            level = featureLevels[i];
    if (!featureLevels)
        level = D3D_FEATURE_LEVEL_11_0;
    // Reached with 0 when the list holds nothing in range, or is given with a count of 0.
    if (level == 0)
        return DXGI_ERROR_UNSUPPORTED;
    Gfx::FormatInfo format;
    // Checked here because the swap chain's constructor has no way to report a back buffer it
    // could not make.
    if (!DescribeFormat(desc->BufferDesc.Format, format) || format.depth)
    {
        Dx11Core().Refuse("D3D11CreateDeviceAndSwapChain: back-buffer format %u", desc->BufferDesc.Format);
        return E_INVALIDARG;
    }
    if (Dx11Core().CountCreate())
        return E_FAIL;

    ID3D11Device* created = new ID3D11Device(level);
    // The caller never sees this factory directly, but can get it from the swap chain through
    // GetParent.
    IDXGIFactory* factory = new IDXGIFactory();
    *swapChain = new IDXGISwapChain(created, factory, *desc);
    // The swap chain took its own reference, so the factory now lives exactly as long as the swap
    // chain and whoever asked for it.
    factory->Release();
    *device = created;
    if (featureLevel)
        *featureLevel = level;
    if (context)
        created->GetImmediateContext(context);
    return S_OK;
}
} // namespace D3D11
