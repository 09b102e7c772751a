/*
 * Turns renderer calls into opcodes with fixed-size operand blocks, stored in an open snapshot for
 * later playback, instead of drawing at once. Record reserves the block and OperandWriter fills
 * it, while vertex, index, bitmap and pixel data goes into the snapshot's bulk data or into shared
 * reference-counted blocks. CloseFrame ends the snapshot and hands it out; Flush plays it without
 * drawing; both then open a new one. Textures are named by integer handles, which index a table of
 * real textures guarded by m_tableLock. Recording itself takes no lock here.
 */
#include "ui/flash_render/GFxRendererWrapperLW.h"

#include "core/Log.h"
#include "core/Memory.h"
#include "ui/flash_render/FlashDevice.h"
#include "ui/flash_render/GRendererGenericImpl.h"
#include "ui/flash_render/GTextureLW.h"

#include <cstring>
#include <new>

namespace
{
// Pointers are stored at native width, so the size of some operand blocks differs between 32-bit
// and 64-bit builds.
constexpr u32 kPointerBytes = u32(sizeof(void*));

// Fills an operand block field by field, 32-bit words in the machine's (little-endian) order.
class OperandWriter
{
public:
    // A null address is allowed and turns every write into a no-op, so callers can chain straight
    // onto Record without testing its result.
    explicit OperandWriter(u8* at) : m_at(at) {}
    OperandWriter& Word(u32 value) { return Put(&value, 4); }
    OperandWriter& Int(s32 value) { return Put(&value, 4); }
    OperandWriter& Float(float value) { return Put(&value, 4); }
    OperandWriter& Byte(u8 value) { return Put(&value, 1); }
    // Writes zeros instead of just moving on, so padding and unused words have known content.
    OperandWriter& Skip(u32 bytes)
    {
        if (m_at != nullptr)
            std::memset(m_at, 0, bytes);
        if (m_at != nullptr)
            m_at += bytes;
        return *this;
    }
    OperandWriter& Pointer(const void* value)
    {
        const uptr word = reinterpret_cast<uptr>(value);
        return Put(&word, kPointerBytes);
    }
    OperandWriter& Matrix(const GMatrix2D& matrix) { return Put(&matrix.m[0][0], 24); }
    // Copies bytes with memcpy, so a pointer may land on an address that is not a multiple of its
    // size. No bounds are checked: the chain of writes must add up to what OperandSize gives for
    // the opcode.
    OperandWriter& Put(const void* data, u32 bytes)
    {
        if (m_at == nullptr)
            return *this;
        std::memcpy(m_at, data, bytes);
        m_at += bytes;
        return *this;
    }

private:
    u8* m_at;
};

constexpr u32 kViewportBytes = 52;
// These structures are copied as raw bytes and their sizes appear as plain numbers in OperandSize,
// so a changed layout has to stop the build here.
static_assert(sizeof(GRenderer::Viewport) == kViewportBytes);
static_assert(sizeof(GRenderer::BitmapDesc) == 36);
static_assert(sizeof(GMatrix2D) == 24);
static_assert(sizeof(GColorTransform) == 32);

// Gives 0 for no texture, which no real handle uses, as handles start at 1. The cast is unchecked,
// so textures passed in must be the GTextureLW objects that CreateTexture makes.
s32 HandleOf(const GTexture* texture)
{
    return texture != nullptr ? static_cast<const GTextureLW*>(texture)->GetHandle() : 0;
}
} // namespace

// Each size must equal the bytes written by the method that records the opcode. For kOpGouraud2
// that is 4 for the type, 8 for two handles, 48 for two matrices and 4 single bytes, 64 in all.
// Opcodes without operands, such as kOpEnd, fall to the default of 0; a new opcode with operands
// needs its own case.
u32 GFxRendererWrapperLW::OperandSize(u8 opcode)
{
    switch (opcode)
    {
    case kOpBeginDisplay:
        return 4 + kViewportBytes + 16;
    case kOpSetMatrix:
    case kOpSetUserMatrix:
        return 24;
    case kOpSetCxform:
        return 32;
    case kOpPushBlend:
    case kOpLineColor:
    case kOpFillColor:
    case kOpBeginMask:
        return 4;
    case kOpFillBitmap:
        return 32;
    case kOpGouraud1:
        return 36;
    case kOpGouraud2:
        return 64;
    case kOpVertexData:
    case kOpIndexData:
        return 12 + kPointerBytes;
    case kOpLineStrip:
        return 12;
    case kOpTriList:
        return 24;
    case kOpBitmaps:
        return 12 + kPointerBytes + 4 + 24;
    case kOpBindEngineTexture:
    case kOpAddHandler:
    case kOpRemoveHandler:
        return 4 + kPointerBytes;
    case kOpUpdateTexture:
        return 12;
    case kOpReleaseTexture:
        return 4 + kPointerBytes + 4;
    default:
        return 0;
    }
}

GFxRendererWrapperLW::GFxRendererWrapperLW(GRendererGenericImpl* real)
    : m_real(GAddRef(real)), m_blend(m_blendInline, 16, MemoryTag::Flash), m_table(MemoryTag::Flash),
      m_freeSlots(MemoryTag::Flash)
{
    // Opens the first snapshot at once, so that calls made before the first CloseFrame are
    // recorded too.
    StartHead();
}

GFxRendererWrapperLW::~GFxRendererWrapperLW()
{
    if (m_head != nullptr)
    {
        // The open snapshot is ended and played first, while the table and m_real still exist. The
        // textures go next and m_real last.
        Record(kOpEnd);
        m_head->PlayWithoutDrawing();
        m_head->Release();
        m_head = nullptr;
    }
    for (GTextureGenericImpl*& texture : m_table)
        if (texture != nullptr)
        {
            // Others may still hold a reference to the texture, so its user data is cleared before
            // the table lets go.
            texture->SetUserData(0);
            texture->Release();
            texture = nullptr;
        }
    GRelease(m_real);
}

// Replaces m_head without releasing the old one. The caller must already have released and cleared
// it, as Flush does, or pass its reference on, as CloseFrame does.
void GFxRendererWrapperLW::StartHead()
{
    FlashRenderSnapshotImpl* closed = m_head;
    m_head = FlashRenderSnapshotImpl::Create(this, closed);
}

// Returns the place for the operands, or null when no snapshot is open, in which case
// OperandWriter quietly drops the command.
u8* GFxRendererWrapperLW::Record(u8 opcode)
{
    return m_head != nullptr ? m_head->Record(opcode, OperandSize(opcode)) : nullptr;
}

// The reference that m_head held passes to the caller, who has to release the returned snapshot.
// With no snapshot open it starts one and returns null.
FlashRenderSnapshotImpl* GFxRendererWrapperLW::CloseFrame()
{
    FlashRenderSnapshotImpl* closed = m_head;
    if (closed == nullptr)
    {
        StartHead();
        return nullptr;
    }
    Record(kOpEnd);
    StartHead(); // the new head takes its own reference to the closed one
    return closed;
}

void GFxRendererWrapperLW::Flush()
{
    if (m_head != nullptr)
    {
        Record(kOpEnd);
        m_head->PlayWithoutDrawing();
        m_head->Release();
        // Cleared before StartHead, so the new snapshot is not linked to the one just played and
        // released.
        m_head = nullptr;
    }
    StartHead();
}

// Answers with fixed values and never asks m_real.
bool GFxRendererWrapperLW::GetRenderCaps(RenderCaps* caps)
{
    caps->capBits = 13068;
    caps->vertexFormats = 27;
    caps->blendModes = 875;
    caps->maxTextureSize = 2048;
    return true;
}

GTexture* GFxRendererWrapperLW::CreateTexture()
{
    // The caller gets a recording texture. The real one behind a handle is made later, by
    // GetOrCreateTexture.
    return new GTextureLW(this);
}

void GFxRendererWrapperLW::BeginFrame()
{
    Record(kOpBeginFrame);
}
void GFxRendererWrapperLW::EndFrame()
{
    Record(kOpEndFrame);
}

void GFxRendererWrapperLW::BeginDisplay(uint32_t backgroundColor, const Viewport& viewport, float x0, float x1,
                                        float y0, float y1)
{
    // Every display starts with one base entry of mode 0. Forgetting the last blocks makes the
    // first shared list of the display get recorded even if it was also the last one set before.
    m_blend.Resize(0);
    m_blend.Add(BlendPair{0, 1});
    m_lastVertexBlock = nullptr;
    m_lastIndexBlock = nullptr;
    OperandWriter(Record(kOpBeginDisplay))
        .Word(backgroundColor)
        .Put(&viewport, kViewportBytes)
        .Float(x0)
        .Float(x1)
        .Float(y0)
        .Float(y1);
}

void GFxRendererWrapperLW::EndDisplay()
{
    Record(kOpEndDisplay);
}
void GFxRendererWrapperLW::SetMatrix(const GMatrix2D& matrix)
{
    OperandWriter(Record(kOpSetMatrix)).Matrix(matrix);
}
void GFxRendererWrapperLW::SetUserMatrix(const GMatrix2D& matrix)
{
    OperandWriter(Record(kOpSetUserMatrix)).Matrix(matrix);
}
void GFxRendererWrapperLW::SetCxform(const GColorTransform& transform)
{
    OperandWriter(Record(kOpSetCxform)).Put(&transform.m[0][0], 32);
}

// Repeated modes are counted in depth instead of being recorded. After BeginDisplay, pushing 1, 5,
// 5 raises the base depth to 2, records one push of 5 and raises that entry to depth 2. Three pops
// then record a single pop, at the second one, when the entry for 5 runs out.
void GFxRendererWrapperLW::PushBlendMode(int mode)
{
    if (m_blend.IsEmpty())
        m_blend.Add(BlendPair{0, 1});
    // None, normal and layer, or the mode already on top, change nothing the real renderer sees.
    if (mode < 3 || mode == m_blend.Last().mode)
    {
        ++m_blend.Last().depth;
        return;
    }
    m_blend.Add(BlendPair{mode, 1});
    OperandWriter(Record(kOpPushBlend)).Int(mode);
}

void GFxRendererWrapperLW::PopBlendMode()
{
    if (m_blend.IsEmpty())
        return;
    // Tests the depth before lowering it, so an entry is removed, and a pop recorded, by the pop
    // that matches the push which created it.
    if (m_blend.Last().depth-- == 1)
    {
        m_blend.RemoveAt(m_blend.Count() - 1);
        Record(kOpPopBlend);
    }
}

// Returns a block carrying one reference for the caller, or null when the data has to be copied
// into the bulk data. A block already in the record is reused without comparing data or length, so
// the record must be released through ReleaseCachedData before different contents are passed with
// the same cache.
FlashSharedBlock* GFxRendererWrapperLW::ShareCachedData(CacheProvider* cache, int kind, const void* data, u32 length)
{
    CachedData* record = cache->record;
    if (record == nullptr)
        return nullptr;
    if (record->renderer == this && record->data != nullptr)
    {
        auto* block = static_cast<FlashSharedBlock*>(record->data);
        block->AddRef();
        return block;
    }
    // The record can belong to another renderer, which has to free its own data. Both fields are
    // then cleared here, so the record stays empty if creating the block fails.
    if (record->renderer != nullptr && record->renderer != this)
    {
        record->renderer->ReleaseCachedData(record, kind);
        record->renderer = nullptr;
        record->data = nullptr;
    }
    FlashSharedBlock* block = FlashSharedBlock::Create(data, length);
    if (block == nullptr)
        return nullptr; // copied into the bulk data instead
    record->renderer = this;
    record->data = block; // the record's reference
    cache->cached = true;
    block->AddRef(); // the caller's
    return block;
}

// Drops the record's reference only; a snapshot holding the block keeps it alive.
void GFxRendererWrapperLW::ReleaseCachedData(CachedData* data, int)
{
    if (data == nullptr || data->data == nullptr)
        return;
    auto* block = static_cast<FlashSharedBlock*>(data->data);
    data->data = nullptr;
    data->renderer = nullptr;
    // A later block could be created at the same address and be mistaken for the list already set,
    // so the remembered pointers must go with the record.
    if (block == m_lastVertexBlock)
        m_lastVertexBlock = nullptr;
    if (block == m_lastIndexBlock)
        m_lastIndexBlock = nullptr;
    block->Release();
}

// Common path for vertex and index lists. Lists longer than shareAbove that come with a cache go
// into a shared block, and others are copied into the snapshot.
void GFxRendererWrapperLW::SetListData(u8 opcode, const void* data, int count, int format, u32 unitBytes,
                                       int shareAbove, int kind, FlashSharedBlock*& lastBlock, CacheProvider* cache)
{
    if (count <= 0 || m_head == nullptr)
        return;
    const u32 length = u32(count) * unitBytes;
    FlashSharedBlock* block =
        count > shareAbove && cache != nullptr ? ShareCachedData(cache, kind, data, length) : nullptr;
    // The null test matters: two copied lists in a row both have a null block, and the second must
    // still be recorded.
    if (block != nullptr && block == lastBlock)
    {
        block->Release(); // the same list is set already
        return;
    }
    // Becomes null for a copied list. Setting shared list A, then a copied list, then A again
    // therefore records A a second time, as it must.
    lastBlock = block;
    // One of the two locations is used: a bulk offset with a null pointer, or a block pointer with
    // offset 0.
    const u32 offset = block != nullptr ? 0 : m_head->AppendBulk(data, length);
    OperandWriter(Record(opcode))
        .Int(format)
        .Int(count)
        .Word(offset)
        .Pointer(block != nullptr ? block->Data() : nullptr);
    // The reference obtained from ShareCachedData goes to the snapshot, so it is not released
    // here.
    if (block != nullptr)
        m_head->Hold(block);
}

void GFxRendererWrapperLW::SetVertexData(const void* vertices, int count, int format, CacheProvider* cache)
{
    // Bytes per vertex for each format. Ten vertices of format 3 make 80 bytes and, being more
    // than 8, are shared if a cache is given.
    const u32 size = format == 1 ? 4 : format == 3 ? 8 : format == 4 ? 12 : 0;
    SetListData(kOpVertexData, vertices, count, format, size, 8, Cached_Vertex, m_lastVertexBlock, cache);
}

void GFxRendererWrapperLW::SetIndexData(const void* indices, int count, int format, CacheProvider* cache)
{
    // Format 2 has 4-byte indices and the others 2-byte ones. Sharing starts at 17 indices.
    SetListData(kOpIndexData, indices, count, format, format == 2 ? 4u : 2u, 16, Cached_Index, m_lastIndexBlock, cache);
}

void GFxRendererWrapperLW::DrawIndexedTriList(int baseVertex, int minVertex, int vertexCount, int startIndex,
                                              int triangleCount)
{
    // Five integers and one zeroed word fill the 24 bytes reserved for this opcode.
    OperandWriter(Record(kOpTriList))
        .Int(baseVertex)
        .Int(minVertex)
        .Int(vertexCount)
        .Int(startIndex)
        .Int(triangleCount)
        .Skip(4);
}

void GFxRendererWrapperLW::DrawLineStrip(int baseVertex, int lineCount)
{
    OperandWriter(Record(kOpLineStrip)).Int(baseVertex).Int(lineCount).Skip(4);
}

void GFxRendererWrapperLW::LineStyleDisable()
{
    Record(kOpLineOff);
}
void GFxRendererWrapperLW::LineStyleColor(uint32_t color)
{
    OperandWriter(Record(kOpLineColor)).Word(color);
}
void GFxRendererWrapperLW::FillStyleDisable()
{
    Record(kOpFillOff);
}
void GFxRendererWrapperLW::FillStyleColor(uint32_t color)
{
    OperandWriter(Record(kOpFillColor)).Word(color);
}

void GFxRendererWrapperLW::FillStyleBitmap(const FillTexture* fill)
{
    // Nothing is recorded for a null fill, so the fill style recorded before stays in force.
    if (fill == nullptr)
        return;
    OperandWriter(Record(kOpFillBitmap))
        .Int(HandleOf(fill->texture))
        .Matrix(fill->matrix)
        .Byte(u8(fill->wrapMode))
        .Byte(u8(fill->sampleMode))
        .Skip(2);
}

void GFxRendererWrapperLW::FillStyleGouraud(int type, const FillTexture* fill0, const FillTexture* fill1,
                                            const FillTexture*)
{
    if (fill0 == nullptr && fill1 == nullptr)
    {
        Record(kOpGouraud0);
        return;
    }
    // Types 3 and 4 need two textures. With one missing they fall back to their single-texture
    // forms, so type 4 with only fill1 is recorded as type 2 using the texture, matrix and modes
    // of fill1.
    if (type == 3 && (fill0 == nullptr || fill1 == nullptr))
        type = 1;
    else if (type == 4 && (fill0 == nullptr || fill1 == nullptr))
        type = 2;
    if (type == 3 || type == 4)
    {
        OperandWriter(Record(kOpGouraud2))
            .Int(type)
            .Int(HandleOf(fill0->texture))
            .Int(HandleOf(fill1->texture))
            .Matrix(fill0->matrix)
            .Matrix(fill1->matrix)
            .Byte(u8(fill0->wrapMode))
            .Byte(u8(fill1->wrapMode))
            .Byte(u8(fill0->sampleMode))
            .Byte(u8(fill1->sampleMode));
        return;
    }
    if (type == 1 || type == 2)
    {
        // At least one fill is present here, since the case of both being null has returned above.
        const FillTexture& fill = fill0 != nullptr ? *fill0 : *fill1;
        OperandWriter(Record(kOpGouraud1))
            .Int(type)
            .Int(HandleOf(fill.texture))
            .Matrix(fill.matrix)
            .Byte(u8(fill.wrapMode))
            .Byte(u8(fill.sampleMode))
            .Skip(2);
        return;
    }
    // Any other type is recorded as a gouraud fill without textures.
    Record(kOpGouraud0);
}

void GFxRendererWrapperLW::DrawBitmaps(const BitmapDesc* list, int listSize, int startIndex, int count,
                                       const GTexture* texture, const GMatrix2D& matrix, CacheProvider* cache)
{
    if (m_head == nullptr || count <= 0 || startIndex < 0 || startIndex + count > listSize)
        return;
    // The decision rests on the size of the whole list, and the whole list is shared, so later
    // draws of other ranges can use the same block. With 20 entries, start 5 and count 3, the
    // pointer is 180 bytes into the block; without sharing, only the 108 bytes of the range are
    // copied.
    FlashSharedBlock* block = listSize > 8 && cache != nullptr
                                  ? ShareCachedData(cache, 3, list, u32(listSize) * u32(sizeof(BitmapDesc)))
                                  : nullptr;
    const u32 offset =
        block != nullptr ? 0 : m_head->AppendBulk(list + startIndex, u32(count) * u32(sizeof(BitmapDesc)));
    OperandWriter(Record(kOpBitmaps))
        .Int(count)
        .Skip(4)
        .Word(offset)
        .Pointer(block != nullptr ? block->Data() + u32(startIndex) * sizeof(BitmapDesc) : nullptr)
        .Int(HandleOf(texture))
        .Matrix(matrix);
    if (block != nullptr)
        m_head->Hold(block);
}

void GFxRendererWrapperLW::BeginSubmitMask(int mode)
{
    OperandWriter(Record(kOpBeginMask)).Int(mode);
}
void GFxRendererWrapperLW::EndSubmitMask()
{
    Record(kOpEndMask);
}
void GFxRendererWrapperLW::DisableMask()
{
    Record(kOpMaskOff);
}

void GFxRendererWrapperLW::RecordBindEngineTexture(s32 handle, FlashEngineTexture* texture)
{
    // The raw pointer is stored and no reference is taken here, so the caller must see that the
    // texture lives until the command has been played.
    OperandWriter(Record(kOpBindEngineTexture)).Int(handle).Pointer(texture);
}

void GFxRendererWrapperLW::RecordReleaseTexture(s32 handle, FlashEngineTexture* texture, u32 resourceHandle)
{
    OperandWriter(Record(kOpReleaseTexture)).Int(handle).Pointer(texture).Word(resourceHandle);
}

void GFxRendererWrapperLW::RecordHandler(u8 opcode, s32 handle, GTexture::ChangeHandler* handler)
{
    OperandWriter(Record(opcode)).Int(handle).Pointer(handler);
}

bool GFxRendererWrapperLW::IsOneByteImage(int format)
{
    // RecordUpdateTexture relies on one byte per pixel when it works out row addresses and
    // lengths, so a wider format must not be added here alone.
    return format == 8 || format == 9 || format == 100;
}

// Copies the pixels at once, so the image need not outlive the call. Each kept rectangle becomes a
// 16-byte header followed by its rows without the pitch padding. Only the offset of the first
// header is recorded, so nothing else may be appended to the bulk data in between.
void GFxRendererWrapperLW::RecordUpdateTexture(s32 handle, int rectCount, const GTexture::UpdateRect* rects,
                                               const GImage* image)
{
    if (m_head == nullptr || image == nullptr || rects == nullptr || rectCount <= 0)
        return;
    if (!IsOneByteImage(image->format))
        return; // the texture has said so
    const u32 pixelBytes = 1;
    u32 first = 0;
    s32 recorded = 0;
    for (int i = 0; i < rectCount; ++i)
    {
        // A rectangle is cut to the image, its destination moving with a cut top or left side.
        const GTexture::UpdateRect& rect = rects[i];
        s32 left = rect.left, top = rect.top, destX = rect.destX, destY = rect.destY;
        const s32 right = rect.right < image->width ? rect.right : image->width;
        const s32 bottom = rect.bottom < image->height ? rect.bottom : image->height;
        // With left -3, right 10 and destX 20, the destination becomes 23 and the width 10, so the
        // remaining pixels land where they would have without the cut.
        if (left < 0)
        {
            destX -= left;
            left = 0;
        }
        if (top < 0)
        {
            destY -= top;
            top = 0;
        }
        if (right <= left || bottom <= top)
            continue;
        const s32 header[4] = {destX, destY, right - left, bottom - top};
        const u32 at = m_head->AppendBulk(header, 16);
        // Tests the count of kept rectangles and not i, because earlier ones may have been empty
        // after the cut and appended nothing.
        if (recorded == 0)
            first = at;
        ++recorded;
        const u32 rowBytes = u32(right - left) * pixelBytes;
        for (s32 row = top; row < bottom; ++row)
            m_head->AppendBulk(image->data + size_t(row) * size_t(image->pitch) + size_t(left) * pixelBytes, rowBytes);
        m_head->AppendBulk(nullptr, 0); // rounds the end up to 4
    }
    // The player reads as many rectangles as were appended.
    if (recorded > 0)
        OperandWriter(Record(kOpUpdateTexture)).Int(handle).Int(recorded).Word(first);
}

// A handle is the slot index plus 1, which leaves 0 free to mean no texture. The first call
// returns 1; after handle 1 is freed, slot 0 is reused and 1 is returned again. A new slot starts
// out null.
s32 GFxRendererWrapperLW::AllocTextureHandle()
{
    std::lock_guard guard(m_tableLock);
    if (m_freeSlots.IsEmpty())
    {
        m_table.Add(nullptr);
        return s32(m_table.Count());
    }
    const s32 slot = m_freeSlots.Last();
    m_freeSlots.RemoveAt(m_freeSlots.Count() - 1);
    return slot + 1;
}

// The slot can be reused as soon as this returns. Free a handle exactly once, since the slot is
// listed as free even when it holds no texture.
void GFxRendererWrapperLW::FreeTextureHandle(s32 handle)
{
    std::lock_guard guard(m_tableLock);
    if (handle <= 0 || u32(handle) > m_table.Count())
        return;
    GTextureGenericImpl*& texture = m_table[u32(handle - 1)];
    if (texture != nullptr)
    {
        texture->SetUserData(0);
        texture->Release();
        texture = nullptr;
    }
    m_freeSlots.Add(handle - 1);
}

// Null means either an invalid handle or a slot whose texture has not been made yet. No reference
// is added and the lock covers just the lookup, so the pointer is good only while the table keeps
// the texture.
GTextureGenericImpl* GFxRendererWrapperLW::GetTexture(s32 handle)
{
    std::lock_guard guard(m_tableLock);
    return handle > 0 && u32(handle) <= m_table.Count() ? m_table[u32(handle - 1)] : nullptr;
}

GTextureGenericImpl* GFxRendererWrapperLW::GetOrCreateTexture(s32 handle)
{
    std::lock_guard guard(m_tableLock);
    if (handle <= 0 || u32(handle) > m_table.Count())
        return nullptr;
    GTextureGenericImpl*& texture = m_table[u32(handle - 1)];
    // Made on first request and kept, so later calls return the same object. The table owns the
    // reference. Without a real renderer a texture bound to none is used.
    if (texture == nullptr)
        texture = m_real != nullptr ? static_cast<GTextureGenericImpl*>(m_real->CreateTexture())
                                    : new GTextureGenericImpl(nullptr);
    return texture;
}

// Counts slots that hold a texture, so a handle whose texture has not been created yet is not
// included.
u32 GFxRendererWrapperLW::GetLiveTextureCount()
{
    std::lock_guard guard(m_tableLock);
    u32 live = 0;
    for (GTextureGenericImpl* texture : m_table)
        live += texture != nullptr ? 1 : 0;
    return live;
}

void GFxRendererWrapperLW::RestoreDeviceResources()
{
    if (m_real != nullptr)
        m_real->RestoreDeviceResources();
}

void GFxRendererWrapperLW::OnDeviceReset()
{
    // The real renderer restores its resources before the table lock is taken and the textures are
    // gone through.
    RestoreDeviceResources();
    std::lock_guard guard(m_tableLock);
    for (GTextureGenericImpl* texture : m_table)
    {
        if (texture == nullptr || texture->GetEngineTexture() == nullptr)
            continue;
        FlashDevice* device = FlashDevice::Get();
        if (device == nullptr)
            continue;
        // Textures whose engine texture is flagged dynamic are set up again from that same engine
        // texture; the others are left alone.
        if ((device->GetTextureInfo(texture->GetEngineTexture()).flags & FlashDevice::kFlagDynamic) != 0)
            texture->InitFromEngineTexture(texture->GetEngineTexture());
    }
}

void GFxRendererWrapperLW::ReleaseDeviceResources()
{
    // A real renderer handles the release by itself. Only without one are the textures told here
    // that their data is lost, and then just those that have an engine texture and whose data does
    // not survive a reset.
    if (m_real != nullptr)
    {
        m_real->ReleaseDeviceResources();
        return;
    }
    std::lock_guard guard(m_tableLock);
    // Change handlers run while m_tableLock is held.
    for (GTextureGenericImpl* texture : m_table)
        if (texture != nullptr && texture->GetEngineTexture() != nullptr && !texture->DataSurvivesReset())
            texture->SendEvent(GTexture::ChangeHandler::Event_DataLost);
}

void GFxRendererWrapperLW::OnDeviceLost()
{
    ReleaseDeviceResources();
    // Plays out what was recorded before the loss without drawing it, and recording goes on in a
    // fresh snapshot.
    Flush();
}
