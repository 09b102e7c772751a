/*
 * Plays the kit's renderer calls onto a FlashDrawDevice. Calls that set fills, lines, lists,
 * matrices or blend modes mostly just store values; a draw call turns them into a vertex and pixel
 * shader pair, shader constants and render states, copies its geometry into the device's buffers
 * and draws. Initialise must succeed before anything is drawn, SetRenderContext attaches the
 * context, and BeginDisplay sets up the viewport, projection and starting states that later draws
 * rely on. The texture list and the queue of postponed texture releases each have their own lock;
 * the drawing state has none and belongs to the thread that plays.
 */
#include "ui/flash_render/GRendererGenericImpl.h"

#include "core/Log.h"
#include "ui/flash_render/FlashDevice.h"
#include "ui/flash_render/GTextureLW.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// The position in each table is the number kept in m_vertexShader and m_pixelShader, so entries
// cannot be moved without changing the numbers chosen in ApplyStyle and the draw methods. The
// multiply variant of shaders 5 to 8 has to stay exactly four places further on.
const char* const kVertexShaderNames[6] = {"", "VSStrip", "VSGlyph", "VSStripXY16iC32", "VSStripXY16iCF32",
                                           "VSStripXY16iCF32T2"};
const char* const kPixelShaderNames[13] = {"",
                                           "PSSolidColor",
                                           "PSCxformTexture",
                                           "PSCxformTextureMultiply",
                                           "PSTextTextureColor",
                                           "PSCxformGauraud",
                                           "PSCxformGauraudNoAddAlpha",
                                           "PSCxformGauraudTexture",
                                           "PSCxform2Texture",
                                           "PSCxformGauraudMultiply",
                                           "PSCxformGauraudMultiplyNoAddAlpha",
                                           "PSCxformGauraudMultiplyTexture",
                                           "PSCxformMultiply2Texture"};

// "GFx" + vertex shader + pixel shader for every pair, made once.
struct TechniqueNames
{
    // The longest pair, vertex shader 5 with pixel shader 10, makes 54 characters and a
    // terminator, so 64 is enough; a longer name would be cut by snprintf without any error.
    char names[6][13][64] = {};
    TechniqueNames()
    {
        for (u32 v = 0; v < 6; ++v)
            for (u32 p = 0; p < 13; ++p)
                std::snprintf(names[v][p], sizeof(names[v][p]), "GFx%s%s", kVertexShaderNames[v],
                              kPixelShaderNames[p]);
    }
};

// The table is built on the first call and lives as long as the program, so the returned pointer
// may be kept. An index out of range falls back to entry 0. For example (1, 1) gives
// "GFxVSStripPSSolidColor".
const char* TechniqueName(u32 vertexShader, u32 pixelShader)
{
    static const TechniqueNames s_names;
    return s_names.names[vertexShader < 6 ? vertexShader : 0][pixelShader < 13 ? pixelShader : 0];
}

using Op = FlashDrawDevice::BlendOp;
using Factor = FlashDrawDevice::BlendFactor;

// The blend tables below fill this by position, so the order of the fields matters: operation, the
// two colour factors, then the two alpha factors.
struct BlendEntry
{
    u8 op, sourceColour, destColour, sourceAlpha, destAlpha;
};

// Kit modes 0 to 14; colour and alpha alike.
BlendEntry StraightBlend(s32 mode)
{
    // Mode 3 multiplies the target by the source, 8 adds the source scaled by its alpha, and 9
    // subtracts that from the target. Modes without a case of their own, such as 0, 1 and 2, get
    // the ordinary blend by source alpha.
    switch (mode)
    {
    case 3:
        return {Op::kOpAdd, Factor::kDestColour, Factor::kZero, Factor::kDestColour, Factor::kZero};
    case 5:
        return {Op::kOpMax, Factor::kSrcAlpha, Factor::kOne, Factor::kSrcAlpha, Factor::kOne};
    case 6:
        return {Op::kOpMin, Factor::kSrcAlpha, Factor::kOne, Factor::kSrcAlpha, Factor::kOne};
    case 8:
        return {Op::kOpAdd, Factor::kSrcAlpha, Factor::kOne, Factor::kSrcAlpha, Factor::kOne};
    case 9:
        return {Op::kOpRevSubtract, Factor::kSrcAlpha, Factor::kOne, Factor::kSrcAlpha, Factor::kOne};
    case 11:
    case 12:
        return {Op::kOpAdd, Factor::kZero, Factor::kOne, Factor::kZero, Factor::kOne};
    default:
        return {Op::kOpAdd, Factor::kSrcAlpha, Factor::kInvSrcAlpha, Factor::kSrcAlpha, Factor::kInvSrcAlpha};
    }
}

// For sources whose colour already carries its alpha. Add, subtract and the default therefore take
// the source colour with factor one, because scaling by alpha again would darken it. Modes 8 and 9
// also leave the target's alpha as it is, through the factors zero and one.
BlendEntry PremultipliedBlend(s32 mode)
{
    switch (mode)
    {
    case 3:
        return {Op::kOpAdd, Factor::kDestColour, Factor::kZero, Factor::kDestColour, Factor::kZero};
    case 5:
        return {Op::kOpMax, Factor::kSrcAlpha, Factor::kOne, Factor::kSrcAlpha, Factor::kOne};
    case 6:
        return {Op::kOpMin, Factor::kSrcAlpha, Factor::kOne, Factor::kSrcAlpha, Factor::kOne};
    case 8:
        return {Op::kOpAdd, Factor::kOne, Factor::kOne, Factor::kZero, Factor::kOne};
    case 9:
        return {Op::kOpRevSubtract, Factor::kOne, Factor::kOne, Factor::kZero, Factor::kOne};
    case 11:
    case 12:
        return {Op::kOpAdd, Factor::kZero, Factor::kZero, Factor::kOne, Factor::kOne};
    default:
        return {Op::kOpAdd, Factor::kOne, Factor::kInvSrcAlpha, Factor::kOne, Factor::kInvSrcAlpha};
    }
}

// For both the product (3) and the minimum (6), white is the source colour that leaves the target
// alone. These modes therefore need the multiply shaders and, in SetSolidConstants, a colour faded
// towards white rather than towards black.
bool IsMultiply(s32 mode)
{
    return mode == 3 || mode == 6;
}

// a x b for the kit's affine matrices (b applied first).
GMatrix2D Multiply(const GMatrix2D& a, const GMatrix2D& b)
{
    // The matrices have two rows, with a third of 0 0 1 implied. So b's translation goes through
    // a's four linear terms, and a's own translation is added in the last column only.
    GMatrix2D out;
    for (u32 i = 0; i < 2; ++i)
    {
        out.m[i][0] = a.m[i][0] * b.m[0][0] + a.m[i][1] * b.m[1][0];
        out.m[i][1] = a.m[i][0] * b.m[0][1] + a.m[i][1] * b.m[1][1];
        out.m[i][2] = a.m[i][0] * b.m[0][2] + a.m[i][1] * b.m[1][2] + a.m[i][2];
    }
    return out;
}

u8 Channel(float value)
{
    // The test is written as a negation so that a NaN also ends up as 0; converting one to u8
    // would be undefined. Fractions are cut off, not rounded: 127.9 becomes 127.
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? u8(255) : u8(value);
}

// For divisors: a display or viewport of zero size then gives a finite scale instead of a division
// by zero.
float AtLeastOne(float value)
{
    return value < 1.0f ? 1.0f : value;
}

// Bytes a vertex. Format 0 gives 0, which the draw methods take as nothing to draw; the 4 of the
// plain formats is a pair of 16-bit coordinates.
u32 VertexSizeOf(int format)
{
    return format == 0 ? 0u : format == 3 ? 8u : format == 4 ? 12u : 4u;
}

// bytes / size, with the glyph and mesh vertex sizes as constant divisors.
u32 VerticesBefore(u32 bytes, u32 size)
{
    // Each case gives what the default would; the constants merely spare a run-time division. Size
    // must not be 0, which ReserveVertices checks before it calls.
    switch (size)
    {
    case 4:
        return bytes / 4;
    case 8:
        return bytes / 8;
    case 12:
        return bytes / 12;
    case 20:
        return bytes / 20;
    default:
        return bytes / size;
    }
}

// Whether n vertices of `size` bytes fit the vertex ring with the room their start may move up by.
bool FitsVertexRing(u64 n, u32 size)
{
    // This is the same sum ReserveVertices makes for its lock: one extra vertex for moving the
    // start up, and 3 bytes for rounding to units of 4. It is done in 64 bits, so a large count
    // cannot wrap round and seem to fit.
    return n * size + size + 3 <= u64(GRendererGenericImpl::kVertexBytes);
}

// The highest of count indices of type Index from indices (unaligned), plus base.
template <class Index>
u32 HighestVertex(const u8* indices, s32 count, u32 base)
{
    // The sum of base and index is made in u32 just as GatherVertices makes it, so the vertex
    // checked here is the vertex read there. Change one and the other has to follow.
    u32 highest = 0;
    for (s32 i = 0; i < count; ++i)
    {
        Index index;
        std::memcpy(&index, indices + size_t(i) * sizeof(Index), sizeof(Index));
        const u32 vertex = base + u32(index);
        highest = vertex > highest ? vertex : highest;
    }
    return highest;
}

// The vertices count indices name, one after another into out; Size is the vertex size, 0 for
// one known only at run time.
template <class Index, u32 Size>
void GatherVertices(u8* out, const u8* vertices, u32 size, const u8* indices, s32 count, u32 base)
{
    // With Size known at compile time, the memcpy below has a fixed length. Nothing is checked
    // here: the caller must have compared the highest index with the vertex count. With size 8,
    // base 10 and index 5, the 8 bytes from offset 120 are copied.
    const u32 stride = Size != 0 ? Size : size;
    for (s32 i = 0; i < count; ++i)
    {
        Index index;
        std::memcpy(&index, indices + size_t(i) * sizeof(Index), sizeof(Index));
        std::memcpy(out + size_t(i) * stride, vertices + size_t(base + u32(index)) * stride, stride);
    }
}

// A call that names just the index type lands here, since the Size of the other template cannot be
// deduced. Sizes 4, 8 and 12 are those VertexSizeOf can give for a drawable format; any other goes
// to the run-time version.
template <class Index>
void GatherVertices(u8* out, const u8* vertices, u32 size, const u8* indices, s32 count, u32 base)
{
    if (size == 4)
        GatherVertices<Index, 4>(out, vertices, size, indices, count, base);
    else if (size == 8)
        GatherVertices<Index, 8>(out, vertices, size, indices, count, base);
    else if (size == 12)
        GatherVertices<Index, 12>(out, vertices, size, indices, count, base);
    else
        GatherVertices<Index, 0>(out, vertices, size, indices, count, base);
}
} // namespace

GRendererGenericImpl::GRendererGenericImpl(FlashDrawDevice* device)
    : m_device(device), m_blendStack(MemoryTag::Flash), m_deferred(MemoryTag::Flash)
{
}

GRendererGenericImpl::~GRendererGenericImpl()
{
    ReleaseAllTextures();
    // Catches whatever was queued after the drain inside ReleaseAllTextures; it has to come before
    // the queue's storage is freed.
    CarryOutDeferredReleases();
    m_blendStack.Free();
    m_deferred.Free();
    if (m_device != nullptr)
        m_device->DestroyBuffers();
}

bool GRendererGenericImpl::GetRenderCaps(RenderCaps* caps)
{
    // The answers are constants and the device is not asked, so they are the same before
    // Initialise and after a loss.
    if (caps == nullptr)
        return false;
    caps->capBits = 78596;
    caps->vertexFormats = 27;
    caps->blendModes = 875;
    caps->maxTextureSize = 2048;
    return true;
}

GTexture* GRendererGenericImpl::CreateTexture()
{
    // Creating a texture is one of the points where postponed releases are carried out, so old
    // textures can go before a new one is filled.
    CarryOutDeferredReleases();
    auto* texture = new GTextureGenericImpl(this);
    LinkTexture(texture);
    return texture;
}

void GRendererGenericImpl::LinkTexture(GTextureGenericImpl* texture)
{
    // The new texture goes to the tail. The list takes no reference, so a texture has to be
    // unlinked before it is destroyed or its neighbours would point at freed memory.
    std::lock_guard guard(m_listLock);
    texture->m_previous = m_textureTail;
    texture->m_next = nullptr;
    if (m_textureTail != nullptr)
        m_textureTail->m_next = texture;
    else
        m_textureHead = texture;
    m_textureTail = texture;
    texture->m_linked = true;
}

void GRendererGenericImpl::UnlinkTexture(GTextureGenericImpl* texture)
{
    std::lock_guard guard(m_listLock);
    // Makes a second call harmless. Without the flag, a texture already taken out would show two
    // null neighbours, and the code below would set both head and tail to null, losing the whole
    // list.
    if (!texture->m_linked)
        return;
    if (texture->m_previous != nullptr)
        texture->m_previous->m_next = texture->m_next;
    else
        m_textureHead = texture->m_next;
    if (texture->m_next != nullptr)
        texture->m_next->m_previous = texture->m_previous;
    else
        m_textureTail = texture->m_previous;
    texture->m_previous = nullptr;
    texture->m_next = nullptr;
    texture->m_linked = false;
}

u32 GRendererGenericImpl::GetTextureCount()
{
    std::lock_guard guard(m_listLock);
    u32 count = 0;
    for (GTextureGenericImpl* texture = m_textureHead; texture != nullptr; texture = texture->m_next)
        ++count;
    return count;
}

u32 GRendererGenericImpl::GetDeferredCount()
{
    std::lock_guard guard(m_deferredLock);
    return m_deferred.Count();
}

void GRendererGenericImpl::DeferRelease(FlashEngineTexture* texture)
{
    // The queue adds no reference of its own: each entry stands for one later ReleaseTexture call,
    // so a texture queued twice is released twice.
    if (texture == nullptr)
        return;
    std::lock_guard guard(m_deferredLock);
    m_deferred.Add(texture);
}

void GRendererGenericImpl::CarryOutDeferredReleases()
{
    // The lock is held for the whole pass, so a texture queued by another thread either goes in
    // this pass or waits for the next. When there is no FlashDevice, the entries are dropped
    // without a call.
    std::lock_guard guard(m_deferredLock);
    FlashDevice* device = FlashDevice::Get();
    for (FlashEngineTexture* texture : m_deferred)
        if (device != nullptr)
            device->ReleaseTexture(texture);
    m_deferred.Resize(0);
}

void GRendererGenericImpl::ReleaseAllTextures()
{
    {
        std::lock_guard guard(m_listLock);
        // Detach has to take the head out of the list, or this loop would not end. It does so
        // through UnlinkTexture, which takes m_listLock again on this thread, so the lock must be
        // a recursive one.
        while (m_textureHead != nullptr)
            m_textureHead->Detach(); // unlinks it
    }
    // ReleaseDeviceResources drains the queue itself, so only the inactive case needs a call of
    // its own. The list is empty by now, so that path tells no texture of lost data.
    if (m_active != 0)
        ReleaseDeviceResources();
    else
        CarryOutDeferredReleases();
}

void GRendererGenericImpl::UnbindTexture(FlashEngineTexture* texture)
{
    if (m_device != nullptr)
        m_device->UnbindTexture(texture);
}

void GRendererGenericImpl::SetRenderContext(FlashDrawContext* context)
{
    // Attach and the Detach in EndRender form a pair round the playing of commands; draws in
    // between go to this context.
    m_context = context;
    if (m_device != nullptr)
        m_device->Attach(context);
}

void GRendererGenericImpl::EndRender()
{
    if (m_device != nullptr)
        m_device->Detach();
    m_context = nullptr;
}

void GRendererGenericImpl::ResetStream()
{
    // Used whenever the buffers are new: what was uploaded is gone, so both upload flags fall and
    // the index cursor starts at 0. The list pointers are dropped too, so draws do nothing until
    // the kit sets its lists again.
    m_vertexData = nullptr;
    m_indexData = nullptr;
    m_vertexCount = 0;
    m_indexCount = 0;
    m_verticesUploaded = false;
    m_indicesUploaded = false;
    m_indexCursor = 0;
    m_drawMode = kModeDirect;
    m_lost = false;
}

bool GRendererGenericImpl::Initialise(FlashDrawContext* context, u32 flags)
{
    if (context == nullptr || m_device == nullptr)
        return false;
    // The device counts vertices in units of 4 bytes and indices in 16-bit entries, hence the two
    // divisors. On failure m_active is left as it was.
    if (!m_device->CreateBuffers(kVertexBytes / 4, kIndexBytes / 2))
        return false;
    ResetStream();
    m_homeContext = context;
    // Without this flag, a mesh with a base vertex other than 0 is expanded in DrawIndexedTriList,
    // which adds the base while copying, so the device is not asked to do it.
    m_allowBaseVertex = (flags & kFlagAllowBaseVertex) != 0;
    m_active = 1;
    return true;
}

bool GRendererGenericImpl::ReleaseDeviceResources()
{
    // A repeated call does nothing and still reports success, so the textures hear of one loss
    // once.
    if (m_active == 0)
        return true;
    CarryOutDeferredReleases();
    {
        std::lock_guard guard(m_listLock);
        // Textures with no engine texture have nothing to lose, and those whose data survives a
        // reset need not be filled again, so neither kind is told.
        for (GTextureGenericImpl* texture = m_textureHead; texture != nullptr; texture = texture->m_next)
            if (texture->GetEngineTexture() != nullptr && !texture->DataSurvivesReset())
                texture->SendEvent(GTexture::ChangeHandler::Event_DataLost);
    }
    if (m_device != nullptr)
    {
        m_device->Detach();
        m_device->DestroyBuffers();
    }
    m_context = nullptr;
    m_verticesUploaded = false;
    m_indicesUploaded = false;
    // With this at 0, BeginDisplay and the mesh, line and bitmap draws return at once until
    // RestoreDeviceResources sets it back.
    m_active = 0;
    return true;
}

void GRendererGenericImpl::RestoreDeviceResources()
{
    if (m_active != 0)
        return;
    if (m_device == nullptr || !m_device->CreateBuffers(kVertexBytes / 4, kIndexBytes / 2))
    {
        m_lost = true; // the next begin display tries again
        // Active in spite of the failure: BeginDisplay gives up on an inactive renderer before it
        // looks at m_lost, so with 0 here the second attempt would not be reached.
        m_active = 1;
        return;
    }
    ResetStream();
    m_active = 1;
}

// The colour is packed with alpha in the top byte, then red, green and blue, while the rows of the
// transform run red, green, blue, alpha. Column 0 multiplies and column 1 adds on the 0 to 255
// scale: red 200 with 0.5 and 20 gives 120. Styles call this when they are set, so a later
// transform does not alter them.
u32 GRendererGenericImpl::TransformColor(u32 color) const
{
    const float a = float(color >> 24), r = float((color >> 16) & 0xFFu), g = float((color >> 8) & 0xFFu),
                b = float(color & 0xFFu);
    const GColorTransform& c = m_cxform;
    return (u32(Channel(a * c.m[3][0] + c.m[3][1])) << 24) | (u32(Channel(r * c.m[0][0] + c.m[0][1])) << 16) |
           (u32(Channel(g * c.m[1][0] + c.m[1][1])) << 8) | u32(Channel(b * c.m[2][0] + c.m[2][1]));
}

// Depends on m_premultiplied, so BeginDisplay has to set that first. Whether blending is on at all
// is not decided here but by ApplyStyle and the draws.
void GRendererGenericImpl::ApplyBlendMode(s32 mode)
{
    const BlendEntry entry = m_premultiplied != 0 ? PremultipliedBlend(mode) : StraightBlend(mode);
    m_states.colourOp = entry.op;
    m_states.alphaOp = entry.op;
    m_states.sourceColour = entry.sourceColour;
    m_states.destColour = entry.destColour;
    m_states.sourceAlpha = entry.sourceAlpha;
    m_states.destAlpha = entry.destAlpha;
}

template <u32 Count>
void GRendererGenericImpl::SetFloats(FlashDrawDevice::Variable variable, const float (&values)[Count])
{
    static_assert(Count <= 16);
    CachedFloats& cached = m_cached[variable];
    // Equal bytes and an equal count mean the device already has the values, which holds only
    // while these variables are written through this method alone. The cache is also read as
    // storage: SetupStage starts from the cached texture rows.
    if (cached.count == Count && std::memcmp(cached.values, values, sizeof(values)) == 0)
        return;
    std::memcpy(cached.values, values, sizeof(values));
    cached.count = Count;
    m_device->SetFloats(variable, values, Count);
}

void GRendererGenericImpl::SetPixelShader(u32 index)
{
    // A change of shader sends the premultiplied flag again. The index itself is only stored;
    // ApplyEffect turns it into a technique name.
    if (index != m_pixelShader)
        m_device->SetPremultiplied(m_premultiplied != 0);
    m_pixelShader = index;
}

void GRendererGenericImpl::SetSolidConstants(u32 color)
{
    // The same colour gives different constants in a multiply mode, so the remembered key is the
    // colour together with that flag.
    const bool multiply = IsMultiply(m_blendMode);
    if (m_solidKnown && color == m_solidColor && multiply == m_solidMultiply)
        return;
    m_solidKnown = true;
    m_solidColor = color;
    m_solidMultiply = multiply;
    float solid[4] = {float((color >> 16) & 0xFFu) / 255.0f, float((color >> 8) & 0xFFu) / 255.0f,
                      float(color & 0xFFu) / 255.0f, float(color >> 24) / 255.0f};
    // Fades the colour towards white as alpha falls: alpha 1 leaves it alone, and alpha 0 gives 1,
    // which changes nothing when multiplied. With alpha 0.5 a channel of 0.2 becomes 0.5 * (0.2 -
    // 1) + 1 = 0.6.
    if (multiply)
        for (u32 i = 0; i < 3; ++i)
            solid[i] = solid[3] * (solid[i] - 1.0f) + 1.0f;
    SetFloats(FlashDrawDevice::kVarSolid, solid);
}

void GRendererGenericImpl::SetCxformConstants(const GColorTransform& cxform)
{
    if (m_cxformKnown && std::memcmp(&cxform, &m_cxformFrom, sizeof(cxform)) == 0)
        return;
    m_cxformKnown = true;
    m_cxformFrom = cxform;
    float multiply[4];
    float add[4];
    for (u32 i = 0; i < 4; ++i)
    {
        multiply[i] = cxform.m[i][0];
        // The add terms are on the 0 to 255 scale and the shader works from 0 to 1, so 51 is sent
        // as 0.2. The multipliers need no scaling.
        add[i] = cxform.m[i][1] / 255.0f;
    }
    SetFloats(FlashDrawDevice::kVarCxMul, multiply);
    SetFloats(FlashDrawDevice::kVarCxAdd, add);
}

void GRendererGenericImpl::SetSampleMode(u32 stage, int mode)
{
    if (m_sampleModes[stage] == mode)
        return;
    m_sampleModes[stage] = mode;
    // Both stages share one variable, so a change in either sends the pair; sample mode 0 becomes
    // 1.0 and the others 0.0.
    const float point[2] = {m_sampleModes[0] == 0 ? 1.0f : 0.0f, m_sampleModes[1] == 0 ? 1.0f : 0.0f};
    SetFloats(FlashDrawDevice::kVarPointSample, point);
}

bool GRendererGenericImpl::SetupStage(u32 stage, const FillStage& fill)
{
    GTextureGenericImpl* texture = fill.texture;
    if (texture == nullptr)
        return false;
    // Recreate may make the engine texture, which is why the pointer is fetched again below. If
    // there still is none, the slots are set to null and the result is false.
    if (texture->GetEngineTexture() == nullptr)
        texture->Recreate();
    FlashEngineTexture* engine = texture->GetEngineTexture();
    m_device->SetTexture(stage == 0 ? FlashDrawDevice::kTexA : FlashDrawDevice::kTexB, engine);
    m_device->SetTexture(stage == 0 ? FlashDrawDevice::kTexAPoint : FlashDrawDevice::kTexBPoint, engine);
    // One variable holds the rows of both stages, floats 0 to 7 for stage 0 and 8 to 15 for stage
    // 1. Starting from the cached copy keeps the other stage's rows as they are.
    float texGen[16];
    std::memcpy(texGen, m_cached[FlashDrawDevice::kVarTexGen].values, sizeof(texGen));
    const float width = texture->GetWidth() > 0 ? float(texture->GetWidth()) : 1.0f;
    const float height = texture->GetHeight() > 0 ? float(texture->GetHeight()) : 1.0f;
    float* rows = texGen + stage * 8;
    const GMatrix2D& m = fill.matrix;
    // The fill matrix gives texels; dividing by the size gives coordinates from 0 to 1. With a
    // plain scale of 1 and a width of 256, x = 128 becomes 0.5. The third entry is a depth factor
    // that is not used.
    const float row0[4] = {m.m[0][0] / width, m.m[0][1] / width, 0.0f, m.m[0][2] / width};
    const float row1[4] = {m.m[1][0] / height, m.m[1][1] / height, 0.0f, m.m[1][2] / height};
    std::memcpy(rows, row0, sizeof(row0));
    std::memcpy(rows + 4, row1, sizeof(row1));
    SetFloats(FlashDrawDevice::kVarTexGen, texGen);
    return engine != nullptr;
}

void GRendererGenericImpl::ApplyStyle(const StyleRecord& style)
{
    const u32 alpha = style.color >> 24;
    // An opaque colour in mode 0 or 1 can be drawn without blending. Kind 3 is named separately
    // because FillStyleGouraud does not set the colour, so its alpha says nothing about the
    // vertices.
    m_states.blendEnable = alpha != 255 || m_blendMode > 1 || style.kind == 3;
    switch (style.kind)
    {
    case 1:
        SetPixelShader(1);
        SetSolidConstants(style.color);
        break;
    case 2:
        SetSolidConstants(style.color);
        SetSampleMode(0, style.stages[0].sampleMode);
        if (style.stages[0].texture == nullptr)
        {
            SetPixelShader(0);
            break;
        }
        // A bitmap fill's colour is opaque white, so the test above would leave blending off in
        // the normal modes although the texture may hold alpha.
        m_states.blendEnable = true;
        SetPixelShader(IsMultiply(m_blendMode) ? 3 : 2);
        SetCxformConstants(style.cxform);
        SetupStage(0, style.stages[0]);
        break;
    case 3:
    {
        m_states.blendEnable = true;
        u32 shader = 0;
        if (style.stages[0].texture == nullptr)
        {
            // Without a texture the vertex format decides: 6 for format 3, 5 for the others.
            // Textured fills get 7 with one texture, for types 1 and 2, or 8 with two.
            shader = m_vertexFormat == 3 ? 6 : 5;
        }
        else
        {
            SetupStage(0, style.stages[0]);
            SetSampleMode(0, style.stages[0].sampleMode);
            if (style.gouraudType == 1 || style.gouraudType == 2)
            {
                shader = 7;
            }
            else
            {
                SetupStage(1, style.stages[1]);
                SetSampleMode(1, style.stages[1].sampleMode);
                shader = 8;
            }
        }
        // Relies on the order of kPixelShaderNames: 5, 6, 7 and 8 become 9, 10, 11 and 12, the
        // multiply version of each.
        SetPixelShader(IsMultiply(m_blendMode) ? shader + 4 : shader);
        SetCxformConstants(style.cxform);
        break;
    }
    default:
        break;
    }
}

void GRendererGenericImpl::SetMatrices(const GMatrix2D& matrix)
{
    // The result depends on both the given matrix and the view, so both are compared. BeginDisplay
    // changes the view, and a test of the matrix alone would then keep the old projection.
    if (m_mvpKnown && std::memcmp(&matrix, &m_mvpFrom, sizeof(matrix)) == 0 &&
        std::memcmp(&m_viewMatrix, &m_mvpView, sizeof(m_viewMatrix)) == 0)
        return;
    m_mvpKnown = true;
    m_mvpFrom = matrix;
    m_mvpView = m_viewMatrix;
    const GMatrix2D mvp = Multiply(m_viewMatrix, matrix);
    const float rows[8] = {mvp.m[0][0], mvp.m[0][1], 0.0f, mvp.m[0][2], mvp.m[1][0], mvp.m[1][1], 0.0f, mvp.m[1][2]};
    SetFloats(FlashDrawDevice::kVarMVP, rows);
}

bool GRendererGenericImpl::ApplyEffect()
{
    // Render states and shader choice reach the device here, so this comes after the style, matrix
    // and mask have been set; a change made later waits for the next draw that calls it.
    return m_device->ApplyTechnique(TechniqueName(m_vertexShader, m_pixelShader), m_states);
}

u8* GRendererGenericImpl::ReserveVertices(u32 n, u32 size, u32& firstVertex)
{
    if (size == 0 || n == 0 || !FitsVertexRing(n, size))
        return nullptr;
    // Room for n vertices and one more, rounded up to whole 4-byte units. The check above keeps
    // the sum within the ring's size, so it cannot overflow.
    const u32 units = (n * size + size + 3) / 4;
    u32 start = 0;
    u8* bits = m_device->LockVertices(units, start);
    if (bits == nullptr)
        return nullptr;
    // Draws count vertices from the start of the buffer, but the ring hands out a byte offset that
    // need not be a multiple of the size, so the start moves up to the next whole vertex. With 3
    // vertices of 12 bytes, 48 bytes are locked; a start of 20 gives vertex 2 at byte 24, and
    // writing ends at 60, inside the locked 68. The caller has to unlock after filling.
    const u32 vertex = VerticesBefore(start + size - 1, size);
    firstVertex = vertex;
    return bits + (vertex * size - start);
}

u16* GRendererGenericImpl::ReserveIndices(u32 n, u32& first)
{
    const u32 capacity = kIndexBytes / 2;
    if (n == 0 || n > capacity)
        return nullptr;
    // A range is not split across the end of the buffer: if n entries do not fit behind the
    // cursor, it goes back to 0. The cursor moves on only once the lock has succeeded.
    if (m_indexCursor + n > capacity)
        m_indexCursor = 0;
    u16* bits = m_device->LockIndices(m_indexCursor, n);
    if (bits == nullptr)
        return nullptr;
    first = m_indexCursor;
    m_indexCursor += n;
    return bits;
}

void GRendererGenericImpl::BeginDisplay(uint32_t backgroundColor, const Viewport& viewport, float x0, float x1,
                                        float y0, float y1)
{
    if (m_active == 0 || m_device == nullptr)
        return;
    // Has to be known before ApplyBlendMode and SetPremultiplied below, which both depend on it.
    m_premultiplied = (viewport.flags & kViewportPremultiplied) != 0 ? 1 : 0;
    m_displayWidth = std::fabs(x1 - x0);
    m_displayHeight = std::fabs(y1 - y0);

    s32 left = viewport.left, top = viewport.top, width = viewport.width, height = viewport.height;
    s32 targetWidth = width, targetHeight = height;
    // When the device reports a target of another size than the viewport, the target's size is
    // used, while left and top stay as given.
    if (m_device->TargetSize(targetWidth, targetHeight) && (width != targetWidth || height != targetHeight))
    {
        width = targetWidth;
        height = targetHeight;
    }
    // Cuts the rectangle to [minX, maxX) x [minY, maxY); the display rectangle follows in
    // proportion, so the part of the movie on the target is drawn unsqueezed.
    const auto cut = [&](s32 minX, s32 minY, s32 maxX, s32 maxY)
    {
        // Movie units a pixel, taken before anything is cut. For example, 200 pixels showing x
        // from 0 to 400 give 2; with left at -50, 50 pixels go, so x0 becomes 100 and the width
        // 150, and 300 units over 150 pixels are still 2.
        const float perX = m_displayWidth / AtLeastOne(float(width));
        const float perY = m_displayHeight / AtLeastOne(float(height));
        if (left < minX)
        {
            x0 += float(minX - left) * perX;
            width -= minX - left;
            left = minX;
        }
        if (top < minY)
        {
            y0 += float(minY - top) * perY;
            height -= minY - top;
            top = minY;
        }
        if (left + width > maxX)
        {
            x1 -= float(left + width - maxX) * perX;
            width = maxX - left;
        }
        if (top + height > maxY)
        {
            y1 -= float(top + height - maxY) * perY;
            height = maxY - top;
        }
        // Brought up to date for the second cut by the scissor rectangle, which works out its
        // ratio from these values, and for the projection below.
        m_displayWidth = std::fabs(x1 - x0);
        m_displayHeight = std::fabs(y1 - y0);
    };
    cut(0, 0, targetWidth, targetHeight);
    if ((viewport.flags & kViewportScissor) != 0)
        cut(viewport.scissorLeft, viewport.scissorTop, viewport.scissorLeft + viewport.scissorWidth,
            viewport.scissorTop + viewport.scissorHeight);
    // A scissor rectangle that lies wholly outside the viewport leaves a negative size, which
    // becomes an empty viewport here.
    width = width < 0 ? 0 : width;
    height = height < 0 ? 0 : height;
    m_device->SetViewport(left, top, width, height);

    GMatrix2D projection;
    const float scaleX = 2.0f / AtLeastOne(m_displayWidth);
    const float scaleY = -2.0f / AtLeastOne(m_displayHeight);
    projection.m[0][0] = scaleX;
    projection.m[1][1] = scaleY;
    // Maps x0 to -1 and x1 to 1, and y0 to 1 and y1 to -1, as y runs downwards in the movie. The
    // last term is half a pixel, since a pixel is 2 / width of the range: with 640 pixels x moves
    // by -1/640. An empty viewport gets no shift.
    projection.m[0][2] = -1.0f - scaleX * x0 - (width >= 1 ? 1.0f / float(width) : 0.0f);
    projection.m[1][2] = 1.0f - scaleY * y0 + (height >= 1 ? 1.0f / float(height) : 0.0f);
    // The user matrix is applied first, in movie coordinates, and the projection after it.
    m_viewMatrix = Multiply(projection, m_userMatrix);

    // Pushes left over from an earlier display must not reach into this one, so the stack starts
    // empty in mode 0.
    m_blendStack.Resize(0);
    m_blendStack.Reserve(16);
    m_blendMode = 0;
    ApplyBlendMode(0);
    m_states.blendEnable = true;
    m_sampleModes[0] = 1;
    m_sampleModes[1] = 1;
    m_declaration = 1;
    m_vertexShader = 1;
    m_pixelShader = 1;
    m_device->SetPremultiplied(m_premultiplied != 0);
    // After a loss the buffers are made anew here. ResetStream then drops the old lists, so lists
    // set before this call have to be set again. If making them fails, the display goes on without
    // the steps below and m_lost is not cleared.
    if (m_lost || !m_device->HasBuffers())
    {
        if (!m_device->CreateBuffers(kVertexBytes / 4, kIndexBytes / 2))
            return;
        ResetStream();
    }
    m_device->BindIndices();
    m_stencilRef = 0;
    m_states.stencilRef = 0;
    m_states.stencilMode = 0;
    m_states.writeMask = 15;
    m_maskSubmitting = 0;

    const u32 alpha = backgroundColor >> 24;
    if (alpha == 0)
        return;
    m_states.blendEnable = alpha < 255;
    // Only an opaque background over an uncut viewport becomes a clear. A translucent one has to
    // blend with what is there, and with a scissor a quad is drawn, which keeps to the cut
    // viewport.
    if (alpha == 255 && (viewport.flags & kViewportScissor) == 0)
    {
        m_device->ClearColour(backgroundColor);
        return;
    }
    SetSolidConstants(backgroundColor);
    // The corners below are already in display coordinates, so the matrix goes back to its
    // default. The kit's own matrix has to be set after this call.
    m_matrix = GMatrix2D();
    SetMatrices(m_matrix);
    u32 first = 0;
    auto* quad = reinterpret_cast<s16*>(ReserveVertices(4, 4, first));
    if (quad == nullptr)
        return;
    // In strip order: the two corners at y0, then the two at y1, which makes two triangles from
    // four vertices. These are the edges after cutting, and fractions are dropped on the way to 16
    // bits.
    const s16 corners[8] = {s16(x0), s16(y0), s16(x1), s16(y0), s16(x0), s16(y1), s16(x1), s16(y1)};
    std::memcpy(quad, corners, sizeof(corners));
    m_device->UnlockVertices();
    m_device->BindVertices(FlashDrawDevice::kDeclStrip);
    if (ApplyEffect())
        m_device->Draw(FlashDrawDevice::kTriangleStrip, 2, first);
}

void GRendererGenericImpl::EndDisplay()
{
    CarryOutDeferredReleases();
}

void GRendererGenericImpl::PushBlendMode(int mode)
{
    m_blendStack.Add(m_blendMode);
    // Modes 0 to 2 have no blending of their own here, so pushing one leaves the mode in force
    // unchanged.
    if (mode > 2 && mode != m_blendMode)
    {
        m_blendMode = mode;
        ApplyBlendMode(mode);
    }
}

void GRendererGenericImpl::PopBlendMode()
{
    if (!m_blendStack.IsEmpty())
        m_blendStack.Resize(m_blendStack.Count() - 1); // keeps the storage for the next push
    s32 mode = 0;
    for (u32 i = m_blendStack.Count(); i > 0; --i)
        if (m_blendStack[i - 1] > 2)
        {
            mode = m_blendStack[i - 1];
            break;
        }
    if (mode != m_blendMode)
    {
        m_blendMode = mode;
        ApplyBlendMode(mode);
    }
}

void GRendererGenericImpl::SetVertexData(const void* vertices, int count, int format, CacheProvider*)
{
    // Only the pointer is kept, so the data must stay valid until the last draw that uses it. The
    // upload waits for the first indexed draw that needs it, and setting a list means a new upload
    // even at the same address. A negative count is taken as empty.
    m_vertexData = static_cast<const u8*>(vertices);
    m_vertexCount = count > 0 ? count : 0;
    m_vertexFormat = format;
    m_vertexSize = VertexSizeOf(format);
    m_verticesUploaded = false;
}

void GRendererGenericImpl::SetIndexData(const void* indices, int count, int format, CacheProvider*)
{
    m_indexData = static_cast<const u8*>(indices);
    m_indexCount = count > 0 ? count : 0;
    m_indexFormat = format;
    m_indicesUploaded = false;
    // Each index list may write one warning of its own; without this reset, a single bad mesh
    // would silence all later ones.
    m_badIndexLogged = false;
}

u32 GRendererGenericImpl::IndexAt(s32 at) const
{
    // Format 2 has 32-bit entries, the others 16-bit. The copy through memcpy is needed because
    // the data may lie at any address. The position is not checked; DrawIndexedTriList has already
    // held the range to the list.
    if (m_indexFormat == 2)
    {
        u32 index = 0;
        std::memcpy(&index, m_indexData + size_t(at) * 4, 4);
        return index;
    }
    u16 index = 0;
    std::memcpy(&index, m_indexData + size_t(at) * 2, 2);
    return index;
}

void GRendererGenericImpl::DrawExpanded(s32 baseVertex, s32 startIndex, s32 triangleCount)
{
    const u32 size = m_vertexSize;
    // A chunk of the full ring would not leave the room its start may move up by.
    s32 perChunk = s32(m_trianglesPerChunk);
    // A chunk size that fills the ring exactly leaves nothing for the extra size + 3 bytes. For
    // size 8 that is 11 bytes, less than the 24 of one triangle, so giving up a single triangle is
    // enough.
    while (perChunk > 1 && !FitsVertexRing(u64(perChunk) * 3, size))
        --perChunk;
    s32 done = 0;
    while (done < triangleCount)
    {
        const s32 left = triangleCount - done;
        const s32 chunk = left < perChunk ? left : perChunk;
        // A chunk whose indices name a vertex past the list is not expanded: nothing is read
        // past the vertex data.
        const bool wide = m_indexFormat == 2;
        // Three indices a triangle, after those already done: with startIndex 6, 100 triangles
        // done and 16-bit entries, the chunk starts at byte 612.
        const u8* indices = m_indexData + size_t(startIndex + done * 3) * (wide ? 4 : 2);
        const u32 highest = wide ? HighestVertex<u32>(indices, chunk * 3, u32(baseVertex))
                                 : HighestVertex<u16>(indices, chunk * 3, u32(baseVertex));
        if (highest >= u32(m_vertexCount))
        {
            if (!m_badIndexLogged)
                Log::Get().Printf(kLogGui, kLogWarning,
                                  "Flash renderer: mesh index names vertex %u of %d; %d triangles skipped", highest,
                                  m_vertexCount, chunk);
            m_badIndexLogged = true;
            // Counted as done so that the loop moves on: only this chunk is left out and later
            // ones are still tried.
            done += chunk;
            continue;
        }
        u32 first = 0;
        u8* out = ReserveVertices(u32(chunk) * 3, size, first);
        if (out == nullptr)
            return;
        // The base is added while gathering and the vertices are laid out in drawing order, so the
        // draw below needs neither indices nor a base vertex.
        if (wide)
            GatherVertices<u32>(out, m_vertexData, size, indices, chunk * 3, u32(baseVertex));
        else
            GatherVertices<u16>(out, m_vertexData, size, indices, chunk * 3, u32(baseVertex));
        m_device->UnlockVertices();
        m_device->BindVertices(FlashDrawDevice::Declaration(m_declaration));
        m_device->Draw(FlashDrawDevice::kTriangleList, u32(chunk), first);
        done += chunk;
    }
}

void GRendererGenericImpl::DrawChunkedIndices(s32 baseVertex, s32 vertexCount, s32 startIndex, s32 triangleCount)
{
    // For index lists too big for the index buffer. The vertices were uploaded whole before, so
    // just the indices go in pieces, and each piece is drawn with the same vertex base.
    s32 done = 0;
    while (done < triangleCount)
    {
        const s32 left = triangleCount - done;
        const s32 chunk = left < s32(m_trianglesPerChunk) ? left : s32(m_trianglesPerChunk);
        u32 first = 0;
        u16* out = ReserveIndices(u32(chunk) * 3, first);
        if (out == nullptr)
            return;
        for (s32 i = 0; i < chunk * 3; ++i)
            out[i] = u16(IndexAt(startIndex + done * 3 + i));
        m_device->UnlockIndices();
        m_device->BindIndices();
        m_device->DrawIndexed(u32(chunk), first, u32(vertexCount),
                              s32(m_uploadedFirstVertex) + baseVertex);
        done += chunk;
    }
}

void GRendererGenericImpl::DrawIndexedTriList(int baseVertex, int, int vertexCount, int startIndex,
                                              int triangleCount)
{
    if (m_active == 0 || m_vertexData == nullptr || m_indexData == nullptr || m_indexFormat == 0 ||
        m_vertexSize == 0 || triangleCount <= 0 || startIndex < 0 || baseVertex < 0)
        return;
    // The kit's counts are held to the lists it set.
    if (s64(startIndex) + s64(triangleCount) * 3 > s64(m_indexCount))
        return;

    // The wider vertex layouts are used for gouraud fills alone, and gouraud type 3 takes the
    // vertex shader with two textures. Other fills use the plain strip layout.
    if (m_fill.kind == 3 && m_vertexFormat == 3)
    {
        m_declaration = FlashDrawDevice::kDeclXY16iC32;
        m_vertexShader = 3;
    }
    else if (m_fill.kind == 3 && m_vertexFormat == 4)
    {
        m_declaration = FlashDrawDevice::kDeclXY16iCF32;
        m_vertexShader = m_fill.gouraudType == 3 ? 5 : 4;
    }
    else
    {
        m_declaration = FlashDrawDevice::kDeclStrip;
        m_vertexShader = 1;
    }
    ApplyStyle(m_fill);
    SetMatrices(m_matrix);

    const u32 size = m_vertexSize;
    const u32 indexSize = m_indexFormat == 1 ? 2u : 4u;
    m_drawMode = kModeDirect;
    // Small meshes are copied out vertex by vertex, as are those whose base vertex the device may
    // not be given. Larger ones are uploaded once and drawn by index.
    if (m_vertexCount < s32(kExpandBelow) || (baseVertex != 0 && !m_allowBaseVertex))
    {
        m_drawMode = kModeExpanded;
        m_trianglesPerChunk = kVertexBytes / (3 * size);
    }
    else
    {
        // Several draws often share one list. The first uploads it and later ones reuse
        // m_uploadedFirstVertex, until SetVertexData or a reset of the buffers clears the flag.
        if (!m_verticesUploaded)
        {
            if (!FitsVertexRing(u64(m_vertexCount), size))
            {
                m_drawMode = kModeExpanded;
                m_trianglesPerChunk = kVertexBytes / (3 * size);
            }
            else
            {
                u32 first = 0;
                u8* out = ReserveVertices(u32(m_vertexCount), size, first);
                if (out == nullptr)
                    return;
                std::memcpy(out, m_vertexData, size_t(m_vertexCount) * size);
                m_device->UnlockVertices();
                m_uploadedFirstVertex = first;
                m_verticesUploaded = true;
            }
        }
        // The vertex step just above may have changed the mode to expanded, in which case the
        // indices are read on the CPU and need no upload.
        if (m_drawMode != kModeExpanded && !m_indicesUploaded)
        {
            if (u64(m_indexCount) * indexSize > kIndexBytes)
            {
                m_drawMode = kModeChunkedIndices;
                // Whole triangles a chunk: 6 bytes each for 16-bit indices, 12 for 32-bit ones.
                // Three times this count stays within what ReserveIndices accepts.
                // m_indicesUploaded stays false, so each further draw of the list chooses its mode
                // afresh.
                m_trianglesPerChunk = kIndexBytes / (indexSize == 2 ? 6u : 12u);
            }
            else
            {
                u32 first = 0;
                u16* out = ReserveIndices(u32(m_indexCount), first);
                if (out == nullptr)
                    return;
                if (indexSize == 2)
                    std::memcpy(out, m_indexData, size_t(m_indexCount) * 2);
                else
                    for (s32 i = 0; i < m_indexCount; ++i)
                        out[i] = u16(IndexAt(i));
                m_device->UnlockIndices();
                m_uploadedFirstIndex = first;
                m_indicesUploaded = true;
            }
        }
    }

    if (ApplyEffect())
    {
        if (m_drawMode == kModeExpanded)
        {
            DrawExpanded(baseVertex, startIndex, triangleCount);
        }
        else
        {
            // A bitmap draw between two draws of one mesh rebinds the vertex stream.
            m_device->BindVertices(FlashDrawDevice::Declaration(m_declaration));
            if (m_drawMode == kModeChunkedIndices)
            {
                DrawChunkedIndices(baseVertex, vertexCount, startIndex, triangleCount);
            }
            else
            {
                m_device->BindIndices();
                // Offsets within the lists are added to where the lists landed: with indices
                // uploaded at 300 and startIndex 12 the draw begins at 312, and with vertices at
                // 50 and a base vertex of 4 it uses base 54.
                m_device->DrawIndexed(u32(triangleCount), u32(startIndex) + m_uploadedFirstIndex, u32(vertexCount),
                                      s32(m_uploadedFirstVertex) + baseVertex);
            }
        }
    }
    // Counts what the kit asked for: one draw call however many chunks it took, and triangles even
    // where a chunk was skipped or the effect was refused.
    m_stats.triangles += triangleCount;
    m_stats.drawCalls += 1;
}

void GRendererGenericImpl::DrawLineStrip(int baseVertex, int lineCount)
{
    // A strip of n lines needs n + 1 vertices, hence the extra one in the bound, which is worked
    // out in 64 bits.
    if (m_active == 0 || m_vertexData == nullptr || m_vertexSize == 0 || lineCount <= 0 || baseVertex < 0 ||
        s64(baseVertex) + s64(lineCount) + 1 > s64(m_vertexCount))
        return;
    m_declaration = FlashDrawDevice::kDeclStrip;
    m_vertexShader = 1;
    ApplyStyle(m_line);
    SetMatrices(m_matrix);
    const u32 count = u32(lineCount) + 1;
    u32 first = 0;
    u8* out = ReserveVertices(count, m_vertexSize, first);
    if (out == nullptr)
        return;
    // Lines copy just their own vertices and leave the uploaded mesh list and its flag alone, so
    // baseVertex is used up here and the draw starts at first.
    std::memcpy(out, m_vertexData + size_t(baseVertex) * m_vertexSize, size_t(count) * m_vertexSize);
    m_device->UnlockVertices();
    m_device->BindVertices(FlashDrawDevice::kDeclStrip);
    if (ApplyEffect())
        m_device->Draw(FlashDrawDevice::kLineStrip, u32(lineCount), first);
    m_stats.lines += lineCount;
    m_stats.drawCalls += 1;
}

void GRendererGenericImpl::LineStyleDisable()
{
    // The texture pointers are cleared too, so a disabled style does not hold on to a texture that
    // may go away.
    m_line.kind = 0;
    m_line.stages[0].texture = nullptr;
    m_line.stages[1].texture = nullptr;
}

void GRendererGenericImpl::LineStyleColor(uint32_t color)
{
    m_line.kind = 1;
    // The colour transform is worked into the colour now; setting another transform later does not
    // affect this style.
    m_line.color = TransformColor(color);
}

void GRendererGenericImpl::FillStyleDisable()
{
    m_fill.kind = 0;
    m_fill.stages[0].texture = nullptr;
    m_fill.stages[1].texture = nullptr;
}

void GRendererGenericImpl::FillStyleColor(uint32_t color)
{
    m_fill.kind = 1;
    m_fill.color = TransformColor(color);
}

namespace
{
void CopyFill(const GRenderer::FillTexture* from, GTexture*& texture, GMatrix2D& matrix, int& wrap, int& sample)
{
    // A null fill clears the texture but leaves matrix, wrap and sample mode at their earlier
    // values, so callers must look at the texture before using the rest.
    texture = from != nullptr ? from->texture : nullptr;
    if (from != nullptr)
    {
        matrix = from->matrix;
        wrap = from->wrapMode;
        sample = from->sampleMode;
    }
}
} // namespace

void GRendererGenericImpl::FillStyleBitmap(const FillTexture* fill)
{
    m_fill.kind = 2;
    // Opaque white, so the solid constants have no effect of their own. The colour transform is
    // copied instead of applied, since it has to act on texels in the shader.
    m_fill.color = 0xFFFFFFFFu;
    m_fill.cxform = m_cxform;
    GTexture* texture = nullptr;
    FillStage& stage = m_fill.stages[0];
    CopyFill(fill, texture, stage.matrix, stage.wrapMode, stage.sampleMode);
    // The cast is not checked: textures given here must be this renderer's own GTextureGenericImpl
    // objects, not the proxies of the recording side.
    stage.texture = static_cast<GTextureGenericImpl*>(texture);
    m_fill.stages[1].texture = nullptr;
}

void GRendererGenericImpl::FillStyleGouraud(int type, const FillTexture* fill0, const FillTexture* fill1,
                                            const FillTexture* fill2)
{
    m_fill.kind = 3;
    m_fill.gouraudType = type;
    m_fill.cxform = m_cxform;
    m_fill.stages[0].texture = nullptr;
    m_fill.stages[1].texture = nullptr;
    // With no fills at all the stages stay empty, and ApplyStyle then uses the shaders that take
    // vertex colours alone.
    if (fill0 == nullptr && fill1 == nullptr && fill2 == nullptr)
        return;
    GTexture* texture = nullptr;
    FillStage& first = m_fill.stages[0];
    // Stage 0 falls back to fill1 when fill0 is null, and stage 1 takes fill1 in any case, so with
    // fill1 alone both stages hold it. fill2 counts only in the test above.
    CopyFill(fill0 != nullptr ? fill0 : fill1, texture, first.matrix, first.wrapMode, first.sampleMode);
    first.texture = static_cast<GTextureGenericImpl*>(texture);
    FillStage& second = m_fill.stages[1];
    CopyFill(fill1, texture, second.matrix, second.wrapMode, second.sampleMode);
    second.texture = static_cast<GTextureGenericImpl*>(texture);
}

void GRendererGenericImpl::DrawBitmaps(const BitmapDesc* list, int listSize, int startIndex, int count,
                                       const GTexture* texture, const GMatrix2D& matrix, CacheProvider*)
{
    if (m_active == 0 || list == nullptr || texture == nullptr || count <= 0 || startIndex < 0 ||
        s64(startIndex) + s64(count) > s64(listSize))
        return;
    auto* real = const_cast<GTextureGenericImpl*>(static_cast<const GTextureGenericImpl*>(texture));
    // A texture that lost its engine texture gets one chance to be made again; the second test
    // covers a Recreate that reports success without leaving one.
    if (real->GetEngineTexture() == nullptr && !real->Recreate())
        return;
    if (real->GetEngineTexture() == nullptr)
        return;
    // Bitmaps do not go through ApplyStyle, so the current transform, sampling, blending and
    // shader are set directly and m_fill stays as it was for the next mesh.
    SetCxformConstants(m_cxform);
    SetSampleMode(0, 1);
    m_states.blendEnable = true;
    SetPixelShader(4);
    m_device->SetTexture(FlashDrawDevice::kTexA, real->GetEngineTexture());
    m_device->SetTexture(FlashDrawDevice::kTexAPoint, real->GetEngineTexture());
    m_declaration = FlashDrawDevice::kDeclGlyph;
    m_vertexShader = 2;
    // Uses the matrix passed in and leaves m_matrix alone; the next mesh sends its own again,
    // because SetMatrices compares with what was sent last.
    SetMatrices(matrix);
    if (!ApplyEffect())
        return;
    constexpr u32 kGlyphBytes = 20;
    s32 done = 0;
    while (done < count)
    {
        const s32 left = count - done;
        // The list goes out in batches so that no single reservation grows with its length. Each
        // bitmap takes 6 vertices of 20 bytes, 120 in all.
        const s32 batch = left < s32(kBitmapBatch) ? left : s32(kBitmapBatch);
        u32 first = 0;
        u8* out = ReserveVertices(u32(batch) * 6, kGlyphBytes, first);
        if (out == nullptr)
            return;
        struct GlyphVertex
        {
            float x, y, u, v;
            u32 color;
        };
        // The size handed to ReserveVertices and the struct written into the buffer must agree, or
        // each following vertex would be misplaced.
        static_assert(sizeof(GlyphVertex) == kGlyphBytes);
        auto* vertex = reinterpret_cast<GlyphVertex*>(out);
        const BitmapDesc* bitmap = list + startIndex + done;
        for (s32 i = 0; i < batch; ++i, ++bitmap, vertex += 6)
        {
            // The corners built once in registers and each stored where it goes, rather than two
            // of them read back from the vertex buffer.
            const float* s = bitmap->screen;
            const float* t = bitmap->texture;
            const u32 c = bitmap->color;
            const GlyphVertex topLeft = {s[0], s[1], t[0], t[1], c};
            const GlyphVertex topRight = {s[2], s[1], t[2], t[1], c};
            const GlyphVertex bottomLeft = {s[0], s[3], t[0], t[3], c};
            const GlyphVertex bottomRight = {s[2], s[3], t[2], t[3], c};
            // Two triangles that share the edge from bottom left to top right, listed so that both
            // turn the same way.
            vertex[0] = topLeft;
            vertex[1] = topRight;
            vertex[2] = bottomLeft;
            vertex[3] = bottomLeft;
            vertex[4] = topRight;
            vertex[5] = bottomRight;
        }
        m_device->UnlockVertices();
        m_device->BindVertices(FlashDrawDevice::kDeclGlyph);
        m_device->Draw(FlashDrawDevice::kTriangleList, u32(batch) * 2, first);
        m_stats.drawCalls += 1;
        done += batch;
    }
    m_stats.triangles += count * 2;
}

void GRendererGenericImpl::BeginSubmitMask(int mode)
{
    m_maskSubmitting = 1;
    // While a mask is submitted no colour is written; its shapes reach the stencil alone.
    m_states.writeMask = 0;
    if (mode == 0)
    {
        m_device->ClearStencil();
        // The reference follows the nesting of masks: mode 0 starts over at 1 on a cleared
        // stencil, mode 1 goes one deeper to 2, and mode 2 comes back to 1.
        m_stencilRef = 1;
        m_states.stencilMode = 1;
    }
    else if (mode == 1)
    {
        ++m_stencilRef;
        m_states.stencilMode = 3;
    }
    else if (mode == 2)
    {
        --m_stencilRef;
        m_states.stencilMode = 4;
    }
    m_states.stencilRef = m_stencilRef;
}

void GRendererGenericImpl::EndSubmitMask()
{
    m_maskSubmitting = 0;
    m_states.writeMask = 15;
    // Drawing after this writes colour again and is tested against the reference the last
    // BeginSubmitMask left, so what follows is confined to the mask.
    m_states.stencilMode = 2;
    m_states.stencilRef = m_stencilRef;
}

void GRendererGenericImpl::DisableMask()
{
    m_states.writeMask = 15;
    // The same stencil values a display starts with. The stencil's contents are not cleared here;
    // that is left to the next BeginSubmitMask with mode 0.
    m_stencilRef = 0;
    m_states.stencilRef = 0;
    m_states.stencilMode = 0;
}

void GRendererGenericImpl::GetStats(Stats* stats, bool reset)
{
    // Copied before the reset, so one call can read the figures and start counting afresh; with
    // null and reset they are simply dropped.
    if (stats != nullptr)
        *stats = m_stats;
    if (reset)
        m_stats = Stats{};
}
