/*
 * Records a frame of Flash drawing as byte streams and plays it back later. Opcodes, their packed
 * operands and larger data lie in separate streams, and `m_held` keeps the shared blocks that
 * operands point into. Each snapshot may hold a reference to its predecessor, which has to be
 * played first, drawn or not, because texture changes recorded there count for later frames.
 * Render plays a snapshot once through GFxRendererWrapperLW::Play and then empties it; the last
 * Release puts it in a small pool, from which Create takes it again.
 */
#include "ui/flash_render/GFxRendererWrapperLW.h"

#include "core/Memory.h"
#include "render/SceneDrawContext.h"
#include "ui/UiResources.h"
#include "ui/flash_render/FlashDevice.h"
#include "ui/flash_render/FlashDrawDevice.h"
#include "ui/flash_render/GRendererGenericImpl.h"
#include "ui/flash_render/GTextureLW.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
// Counts snapshots in use: both paths of Create add one and the last Release takes one off, so
// spares in the pool are not counted.
std::atomic<s32> s_liveSnapshots{0};

// Released snapshots kept with their streams' storage, so that recording a frame allocates
// nothing once the streams have grown to a frame's size. Shared by every recorder.
struct SnapshotPool
{
    static constexpr u32 kCapacity = 4;
    // Guards `spare` and `count`. The entries below `count` are spares with no references, no
    // commands and no predecessor.
    std::mutex lock;
    FlashRenderSnapshotImpl* spare[kCapacity] = {};
    u32 count = 0;
};

SnapshotPool& Pool()
{
    static SnapshotPool s_pool;
    return s_pool;
}

// Reads an operand block field by field; every read stays inside the block.
class OperandReader
{
public:
    // Operands are packed without alignment, so the fields are copied out instead of being read
    // through a cast pointer. The calls have to follow the order in which the fields were
    // recorded.
    OperandReader(const u8* at, u32 size) : m_at(at), m_left(size) {}
    u32 Word()
    {
        u32 value = 0;
        Take(&value, 4);
        return value;
    }
    s32 Int() { return s32(Word()); }
    float Float()
    {
        float value = 0.0f;
        Take(&value, 4);
        return value;
    }
    u8 Byte()
    {
        u8 value = 0;
        Take(&value, 1);
        return value;
    }
    const u8* Pointer()
    {
        uptr value = 0;
        Take(&value, sizeof(value));
        return reinterpret_cast<const u8*>(value);
    }
    void Skip(u32 bytes) { Take(nullptr, bytes); }
    void Matrix(GMatrix2D& matrix) { Take(&matrix.m[0][0], 24); }
    void Take(void* out, u32 bytes)
    {
        // A field that does not fit uses up the rest, so later fields fail too instead of being
        // read from the wrong place. With 6 bytes left, one Word succeeds, the next gives 0 and
        // drops the last 2 bytes, and a Byte after it is also 0.
        if (bytes > m_left)
        {
            m_left = 0;
            return;
        }
        if (out != nullptr)
            std::memcpy(out, m_at, bytes);
        m_at += bytes;
        m_left -= bytes;
    }

private:
    const u8* m_at;
    u32 m_left;
};

// Data at (offset, pointer): the shared block when the pointer is set, else the bulk data.
const u8* DataAt(const Array<u8>& bulk, u32 offset, const u8* pointer, u32 length)
{
    if (pointer != nullptr)
        return pointer;
    // Compares without adding, because offset + length could wrap. With 100 bytes of bulk data,
    // offset 96 and length 8 are refused since only 4 bytes remain.
    if (offset > bulk.Count() || length > bulk.Count() - offset)
        return nullptr;
    return bulk.Data() + offset;
}
} // namespace

FlashSharedBlock* FlashSharedBlock::Create(const void* data, u32 size)
{
    // Header and data share one allocation, with the data kDataOffset bytes after the start, so
    // freeing the block frees both.
    void* memory = Memory::AllocAligned(kDataOffset + size, 16, MemoryTag::Flash);
    if (memory == nullptr)
        return nullptr;
    auto* block = new (memory) FlashSharedBlock();
    block->m_size = size;
    if (size != 0)
        std::memcpy(reinterpret_cast<u8*>(memory) + kDataOffset, data, size);
    return block;
}

void FlashSharedBlock::Release()
{
    // Only the thread that takes the count from 1 to 0 destroys the block; acquire-release
    // ordering makes the other holders' earlier accesses complete before that. The block was built
    // by placement new, hence the explicit destructor call before the memory is given back.
    if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        this->~FlashSharedBlock();
        Memory::Free(this);
    }
}

FlashRenderSnapshotImpl* FlashRenderSnapshotImpl::Create(GFxRendererWrapperLW* owner,
                                                         FlashRenderSnapshotImpl* predecessor)
{
    FlashRenderSnapshotImpl* reused = nullptr;
    {
        // The lock covers only the removal from the pool. After that no other thread can reach the
        // snapshot, so its fields are set without it and the count can be stored relaxed.
        SnapshotPool& pool = Pool();
        std::lock_guard guard(pool.lock);
        if (pool.count > 0)
            reused = pool.spare[--pool.count];
    }
    if (reused != nullptr)
    {
        reused->m_refs.store(1, std::memory_order_relaxed);
        reused->m_owner = owner;
        reused->m_predecessor = predecessor;
        // The streams need no clearing here because Release emptied them before pooling; the
        // played mark is still set from the last use and would make Render refuse the new frame.
        reused->m_played = 0;
        if (predecessor != nullptr)
            predecessor->AddRef();
        s_liveSnapshots.fetch_add(1, std::memory_order_relaxed);
        return reused;
    }
    void* memory = Memory::AllocAligned(sizeof(FlashRenderSnapshotImpl), 16, MemoryTag::Flash);
    // Null when the heap refuses; a pooled spare needs no allocation and cannot fail this way.
    return memory != nullptr ? new (memory) FlashRenderSnapshotImpl(owner, predecessor) : nullptr;
}

void FlashRenderSnapshotImpl::TrimPool()
{
    // Destroys the spares together with the storage their streams have grown. Snapshots still
    // referenced are not in the pool and are left alone.
    SnapshotPool& pool = Pool();
    std::lock_guard guard(pool.lock);
    while (pool.count > 0)
    {
        FlashRenderSnapshotImpl* spare = pool.spare[--pool.count];
        spare->~FlashRenderSnapshotImpl();
        Memory::Free(spare);
    }
}

FlashRenderSnapshotImpl::FlashRenderSnapshotImpl(GFxRendererWrapperLW* owner, FlashRenderSnapshotImpl* predecessor)
    : m_opcodes(MemoryTag::Flash), m_operands(MemoryTag::Flash), m_bulk(MemoryTag::Flash), m_held(MemoryTag::Flash),
      m_owner(owner), m_predecessor(predecessor)
{
    s_liveSnapshots.fetch_add(1, std::memory_order_relaxed);
    if (m_predecessor != nullptr)
        m_predecessor->AddRef();
    // Starting sizes only: the streams grow when a frame needs more, and the grown storage stays
    // with the snapshot through the pool.
    m_opcodes.Reserve(1000);
    m_operands.Reserve(5000);
    m_bulk.Reserve(8000);
    m_held.Reserve(100);
}

FlashRenderSnapshotImpl::~FlashRenderSnapshotImpl()
{
    // The predecessor is not released here, because a snapshot is destroyed only after its last
    // Release has dropped it.
    ClearCommands();
    m_opcodes.Free();
    m_operands.Free();
    m_bulk.Free();
    m_held.Free();
}

s32 FlashRenderSnapshotImpl::GetLiveCount()
{
    return s_liveSnapshots.load(std::memory_order_relaxed);
}

void FlashRenderSnapshotImpl::Release()
{
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // This has to come before the pool's lock is taken: dropping the predecessor may be its last
    // Release, which locks the same non-recursive mutex and would deadlock.
    DropPredecessor();
    ClearCommands();
    m_owner = nullptr;
    s_liveSnapshots.fetch_sub(1, std::memory_order_relaxed);
    {
        SnapshotPool& pool = Pool();
        std::lock_guard guard(pool.lock);
        if (pool.count < SnapshotPool::kCapacity)
        {
            // From here another thread may take the snapshot as soon as the lock is released, so
            // nothing may touch it afterwards. When four spares are already kept, the snapshot is
            // destroyed below instead.
            pool.spare[pool.count++] = this;
            return;
        }
    }
    this->~FlashRenderSnapshotImpl();
    Memory::Free(this);
}

void FlashRenderSnapshotImpl::DropPredecessor()
{
    if (m_predecessor != nullptr)
    {
        m_predecessor->Release();
        m_predecessor = nullptr;
    }
}

// Appends an opcode and returns its zeroed operand bytes for the caller to fill, or null when it
// has none. The bytes have to be filled before the next Record, since a growing stream can move.
// `operandBytes` must match OperandSize for the opcode, or Play loses its place in the stream.
u8* FlashRenderSnapshotImpl::Record(u8 opcode, u32 operandBytes)
{
    m_opcodes.Add(opcode);
    if (operandBytes == 0)
        return nullptr;
    const u32 at = m_operands.AddZeroed(operandBytes);
    return m_operands.Data() + at;
}

u32 FlashRenderSnapshotImpl::AppendBulk(const void* data, u32 length)
{
    // Rounds the start up to a multiple of four: with 10 bytes in the stream the data starts at
    // 12, after two bytes of padding. The caller gets an offset, not a pointer, because the stream
    // can move as it grows.
    const u32 start = (m_bulk.Count() + 3u) & ~3u;
    if (start != m_bulk.Count())
        m_bulk.AddZeroed(start - m_bulk.Count()); // the padding reads as zero
    if (length != 0)
        m_bulk.AppendRange(static_cast<const u8*>(data), length);
    return start;
}

void FlashRenderSnapshotImpl::ClearCommands()
{
    // These references keep alive the blocks that recorded operands point to, so the commands may
    // be cleared only once they have been played or are no longer wanted.
    for (FlashSharedBlock* block : m_held)
        block->Release();
    // The storage stays for the next frame recorded into this snapshot.
    m_held.Resize(0);
    m_opcodes.Resize(0);
    m_operands.Resize(0);
    m_bulk.Resize(0);
}

// Carries out the frame's texture work without its draws, for a frame overtaken by a later one.
// Unplayed predecessors go first, oldest before newest, so that texture handles end up in the
// state the next frame was recorded against.
void FlashRenderSnapshotImpl::PlayWithoutDrawing()
{
    if (m_predecessor != nullptr && !m_predecessor->IsPlayed())
        m_predecessor->PlayWithoutDrawing();
    // Dropping the reference once the predecessor has been played lets it return to the pool;
    // otherwise every frame would keep all the earlier ones alive.
    DropPredecessor();
    if (m_played == 0 && m_owner != nullptr)
        m_owner->Play(*this, false);
    ClearCommands();
    m_played = 1;
}

bool FlashRenderSnapshotImpl::Render(FlashDrawContext* context)
{
    if (m_played != 0)
        return false;
    GRendererGenericImpl* real = m_owner != nullptr ? m_owner->GetRealRenderer() : nullptr;
    if (real != nullptr)
        real->SetRenderContext(context);
    if (m_predecessor != nullptr && !m_predecessor->IsPlayed())
        m_predecessor->PlayWithoutDrawing();
    DropPredecessor();
    FlashDevice* device = FlashDevice::Get();
    // On a lost device the frame is still played for its texture commands but issues no draws.
    // Without a registered device the draws are allowed, and Play then needs only a real renderer.
    const bool draw = device == nullptr || !device->IsDeviceLost();
    const bool drew = m_owner != nullptr && m_owner->Play(*this, draw);
    // Cleared only after Play, which reads the streams and the shared blocks. The played mark then
    // makes a second Render return false before it touches the renderer.
    ClearCommands();
    m_played = 1;
    if (real != nullptr)
    {
        real->CarryOutDeferredReleases();
        real->EndRender();
    }
    return drew;
}

bool FlashRenderSnapshotImpl::Replay(SceneDrawContext& context)
{
    GRendererGenericImpl* real = m_owner != nullptr ? m_owner->GetRealRenderer() : nullptr;
    FlashDrawContext* renderContext = real != nullptr ? real->GetHomeContext() : nullptr;
    FlashDrawDevice* device = FlashDrawDevice::Get();
    // Without a home context, a draw device or a bound colour target there is nothing to redirect,
    // so the frame is rendered with a null context. An already played snapshot takes this way too,
    // and returns false without rebinding targets.
    if (renderContext == nullptr || device == nullptr || context.BoundColour(0) == nullptr || m_played != 0)
        return Render(nullptr);
    // The renderer draws through its own context into whatever the pass has bound.
    device->BindTargets(renderContext, context.BoundColour(0), context.BoundDepth());
    const bool drew = Render(renderContext);
    // Another context drew: the device's states and bindings are not the ones the pass's
    // context remembers.
    context.BeginFrame();
    return drew;
}

// Walks the opcodes and operands in step. With `draw` false or no real renderer, `real` is null:
// drawing commands only have their operands read, while texture commands and handler changes still
// take effect. The result is true once a line strip, triangle list or bitmap draw has been issued.
bool GFxRendererWrapperLW::Play(FlashRenderSnapshotImpl& buffer, bool draw)
{
    const Array<u8>& opcodes = buffer.GetOpcodes();
    const Array<u8>& operands = buffer.GetOperands();
    const Array<u8>& bulk = buffer.GetBulk();
    GRenderer* real = draw ? m_real : nullptr;
    bool drew = false;
    u32 offset = 0;
    for (u32 i = 0; i < opcodes.Count(); ++i)
    {
        const u8 opcode = opcodes[i];
        if (opcode == kOpEnd)
            break;
        const u32 size = OperandSize(opcode);
        // `offset` never passes the end of the operands, so the subtraction cannot wrap. An
        // operand block that does not fit ends the playback, as later opcodes would have no
        // operands either.
        if (size > operands.Count() - offset)
            break;
        OperandReader in(operands.Data() + offset, size);
        // Advanced before the command runs, so a case that leaves early or reads only part of its
        // block does not shift the next command's operands.
        offset += size;
        switch (opcode)
        {
        case kOpBeginFrame:
            if (real)
                real->BeginFrame();
            break;
        case kOpEndFrame:
            if (real)
                real->EndFrame();
            break;
        case kOpBeginDisplay:
        {
            const u32 color = in.Word();
            Viewport viewport;
            in.Take(&viewport, sizeof(viewport));
            // Separate initialisers are evaluated from left to right, which keeps the reads in
            // recorded order; as call arguments their order would not be fixed.
            const float x0 = in.Float(), x1 = in.Float(), y0 = in.Float(), y1 = in.Float();
            if (real)
                real->BeginDisplay(color, viewport, x0, x1, y0, y1);
            break;
        }
        case kOpEndDisplay:
            if (real)
            {
                // Takes the renderer's data pointers away while they are still valid: they lead
                // into the bulk stream or shared blocks, and both are let go when the commands are
                // cleared after playback.
                real->SetVertexData(nullptr, 0, 0, nullptr);
                real->SetIndexData(nullptr, 0, 0, nullptr);
                real->EndDisplay();
            }
            break;
        case kOpSetMatrix:
        case kOpSetUserMatrix:
        {
            GMatrix2D matrix;
            in.Matrix(matrix);
            if (real && opcode == kOpSetMatrix)
                real->SetMatrix(matrix);
            else if (real)
                real->SetUserMatrix(matrix);
            break;
        }
        case kOpSetCxform:
        {
            GColorTransform transform;
            in.Take(&transform.m[0][0], 32);
            if (real)
                real->SetCxform(transform);
            break;
        }
        case kOpPushBlend:
        {
            const s32 mode = in.Int();
            if (real)
                real->PushBlendMode(mode);
            break;
        }
        case kOpPopBlend:
            if (real)
                real->PopBlendMode();
            break;
        case kOpLineOff:
            if (real)
                real->LineStyleDisable();
            break;
        case kOpLineColor:
        {
            const u32 color = in.Word();
            if (real)
                real->LineStyleColor(color);
            break;
        }
        case kOpFillOff:
            if (real)
                real->FillStyleDisable();
            break;
        case kOpFillColor:
        {
            const u32 color = in.Word();
            if (real)
                real->FillStyleColor(color);
            break;
        }
        case kOpFillBitmap:
        {
            FillTexture fill;
            const s32 handle = in.Int();
            in.Matrix(fill.matrix);
            fill.wrapMode = in.Byte();
            fill.sampleMode = in.Byte();
            // The stream holds a handle, and the texture is looked up during playback, so texture
            // commands earlier in the stream have already taken effect.
            fill.texture = GetTexture(handle);
            if (real)
                real->FillStyleBitmap(&fill);
            break;
        }
        case kOpGouraud0:
            if (real)
                real->FillStyleGouraud(0, nullptr, nullptr, nullptr);
            break;
        case kOpGouraud1:
        {
            FillTexture fill;
            const s32 type = in.Int();
            const s32 handle = in.Int();
            in.Matrix(fill.matrix);
            fill.wrapMode = in.Byte();
            fill.sampleMode = in.Byte();
            fill.texture = GetTexture(handle);
            if (real)
                real->FillStyleGouraud(type, &fill, nullptr, nullptr);
            break;
        }
        case kOpGouraud2:
        {
            FillTexture fills[2];
            const s32 type = in.Int();
            const s32 handle0 = in.Int();
            const s32 handle1 = in.Int();
            // The two fills are interleaved: both matrices, then both wrap modes, then both sample
            // modes. Reading one fill completely before the other would mix up their fields.
            in.Matrix(fills[0].matrix);
            in.Matrix(fills[1].matrix);
            fills[0].wrapMode = in.Byte();
            fills[1].wrapMode = in.Byte();
            fills[0].sampleMode = in.Byte();
            fills[1].sampleMode = in.Byte();
            fills[0].texture = GetTexture(handle0);
            fills[1].texture = GetTexture(handle1);
            if (real)
                real->FillStyleGouraud(type, &fills[0], &fills[1], nullptr);
            break;
        }
        case kOpVertexData:
        case kOpIndexData:
        {
            const s32 format = in.Int();
            const s32 count = in.Int();
            const u32 at = in.Word();
            const u8* pointer = in.Pointer();
            // Bytes per element, needed to check that the whole array lies in the bulk data: 100
            // vertices of format 4 take 1200 bytes. The vertex sizes 4, 8 and 12 are those of
            // FlashDrawDevice's declarations 1, 3 and 4.
            const u32 unit = opcode == kOpIndexData ? (format == 2 ? 4u : 2u)
                                                    : (format == 1   ? 4u
                                                       : format == 3 ? 8u
                                                       : format == 4 ? 12u
                                                                     : 0u);
            const u8* data = DataAt(bulk, at, pointer, u32(count) * unit);
            if (real && data != nullptr && opcode == kOpVertexData)
                real->SetVertexData(data, count, format, nullptr);
            else if (real && data != nullptr)
                real->SetIndexData(data, count, format, nullptr);
            break;
        }
        case kOpLineStrip:
        {
            const s32 base = in.Int();
            const s32 count = in.Int();
            if (real)
            {
                real->DrawLineStrip(base, count);
                drew = true;
            }
            break;
        }
        case kOpTriList:
        {
            const s32 base = in.Int(), minimum = in.Int(), count = in.Int(), start = in.Int(), triangles = in.Int();
            if (real)
            {
                real->DrawIndexedTriList(base, minimum, count, start, triangles);
                drew = true;
            }
            break;
        }
        case kOpBitmaps:
        {
            const s32 count = in.Int();
            // Playback has no use for these four bytes, but they have to be stepped over for the
            // fields behind them to be read correctly.
            in.Skip(4);
            const u32 at = in.Word();
            const u8* pointer = in.Pointer();
            const s32 handle = in.Int();
            GMatrix2D matrix;
            in.Matrix(matrix);
            const u8* data = DataAt(bulk, at, pointer, u32(count) * u32(sizeof(BitmapDesc)));
            if (real && data != nullptr)
            {
                real->DrawBitmaps(reinterpret_cast<const BitmapDesc*>(data), count, 0, count, GetTexture(handle),
                                  matrix, nullptr);
                drew = true;
            }
            break;
        }
        case kOpBeginMask:
        {
            const s32 mode = in.Int();
            if (real)
                real->BeginSubmitMask(mode);
            break;
        }
        case kOpEndMask:
            if (real)
                real->EndSubmitMask();
            break;
        case kOpMaskOff:
            if (real)
                real->DisableMask();
            break;
        case kOpBindEngineTexture:
        {
            const s32 handle = in.Int();
            auto* engine = reinterpret_cast<FlashEngineTexture*>(const_cast<u8*>(in.Pointer()));
            // Creates the texture when the handle has none yet, since this command may be the
            // first to mention it. The other commands, except adding a handler, only look the
            // handle up.
            if (GTextureGenericImpl* texture = GetOrCreateTexture(handle))
            {
                texture->SetUserData(reinterpret_cast<uintptr_t>(engine));
                texture->InitFromEngineTexture(engine);
            }
            break;
        }
        case kOpUpdateTexture:
        {
            const s32 handle = in.Int();
            const s32 count = in.Int();
            u32 at = in.Word();
            GTextureGenericImpl* texture = GetTexture(handle);
            if (texture == nullptr)
                break;
            texture->PrepareUpdate();
            for (s32 r = 0; r < count; ++r)
            {
                // Each rectangle is a 16-byte header of four integers followed by its rows, one
                // byte per pixel and without gaps. A record that does not fit or has a negative
                // size ends the loop; the rectangles before it are still uploaded.
                const u8* header = DataAt(bulk, at, nullptr, 16);
                if (header == nullptr)
                    break;
                s32 rect[4];
                std::memcpy(rect, header, 16);
                if (rect[2] < 0 || rect[3] < 0)
                    break;
                const u32 pixels = u32(rect[2]) * u32(rect[3]);
                const u8* rows = DataAt(bulk, at + 16, nullptr, pixels);
                if (rows == nullptr)
                    break;
                texture->UpdateRect(rect[0], rect[1], rect[2], rect[3], rows);
                // The next header starts at a multiple of four: a 5 by 3 rectangle has 16 + 15 =
                // 31 bytes, so `at` moves on by 32.
                at += (16 + pixels + 3u) & ~3u;
            }
            texture->Upload();
            break;
        }
        case kOpReleaseTexture:
        {
            const s32 handle = in.Int();
            auto* engine = reinterpret_cast<FlashEngineTexture*>(const_cast<u8*>(in.Pointer()));
            const u32 resource = in.Word();
            FlashDevice* device = FlashDevice::Get();
            // Releasing here, in stream order, lets earlier commands of the frame still use the
            // texture. It does not depend on `real`, so a frame played without drawing gives its
            // textures back as well.
            if (engine != nullptr && device != nullptr)
                device->ReleaseTexture(engine);
            FreeTextureHandle(handle);
            if ((resource & 1u) != 0)
                UiResources::Release(resource, "Texture");
            break;
        }
        case kOpAddHandler:
        case kOpRemoveHandler:
        {
            const s32 handle = in.Int();
            auto* handler = reinterpret_cast<GTexture::ChangeHandler*>(const_cast<u8*>(in.Pointer()));
            if (opcode == kOpAddHandler)
            {
                // A handler can be added before the texture has any content, so the handle's
                // texture is created if needed; removal from a handle without a texture does
                // nothing.
                if (GTextureGenericImpl* texture = GetOrCreateTexture(handle))
                    texture->AddChangeHandler(handler);
            }
            else if (GTextureGenericImpl* texture = GetTexture(handle))
            {
                texture->RemoveChangeHandler(handler);
            }
            break;
        }
        default:
            break; // not an opcode: skipped without operands
        }
    }
    return drew;
}
