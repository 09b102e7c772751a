#pragma once

#include "core/Array.h"
#include "core/Types.h"
#include "platform/flash/GKitInterfaces.h"
#include "render/RenderSnapshot.h"

#include <atomic>
#include <mutex>

class GFxRendererWrapperLW;
class GRendererGenericImpl;
struct FlashDrawContext;
class GTextureGenericImpl;
struct FlashEngineTexture;

// A copy of data the kit marked as cacheable (a vertex, index or bitmap list), shared by the
// frames that draw it: a count (interlocked) and the bytes. Memory tag "Flash".
class FlashSharedBlock
{
public:
    // A block holding a copy of the data, with one reference; null when it cannot be made.
    static FlashSharedBlock* Create(const void* data, u32 size);
    void AddRef() { m_count.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    const u8* Data() const { return reinterpret_cast<const u8*>(this) + kDataOffset; }
    u32 Size() const { return m_size; }

private:
    static constexpr u32 kDataOffset = 16;
    FlashSharedBlock() = default;

    std::atomic<s32> m_count{1};
    u32 m_size = 0;
};

// One frame's recorded commands: the opcode stream, the operand stream, the bulk data and the
// shared blocks the operands point into. Recorded under the Flash lock, played once by one
// thread after it is closed.
class FlashRenderSnapshotImpl final : public FlashRenderSnapshot
{
public:
    // With one reference (the creator's); the predecessor gains one. Null when it cannot be made.
    static FlashRenderSnapshotImpl* Create(GFxRendererWrapperLW* owner, FlashRenderSnapshotImpl* predecessor);

    void AddRef() override { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    // Plays the frame once; true when at least one draw was issued. A second call draws nothing.
    bool Render(FlashDrawContext* context);
    // The scene frame's replay on the render thread.
    bool Replay(SceneDrawContext& context) override;

    // Appends the opcode and room for its operands; the room to fill.
    u8* Record(u8 opcode, u32 operandBytes);
    // Appends the bytes at the end of the bulk data rounded up to 4; their offset.
    u32 AppendBulk(const void* data, u32 length);
    // Takes over one reference of the block.
    void Hold(FlashSharedBlock* block) { m_held.Add(block); }
    // Drops every held block and empties the four streams.
    void ClearCommands();
    // Plays the unplayed predecessors and then this buffer without drawing.
    void PlayWithoutDrawing();

    const Array<u8>& GetOpcodes() const { return m_opcodes; }
    const Array<u8>& GetOperands() const { return m_operands; }
    const Array<u8>& GetBulk() const { return m_bulk; }
    u32 GetHeldCount() const { return m_held.Count(); }
    bool IsPlayed() const { return m_played != 0; }
    // Live snapshots of the process (a count for tests).
    static s32 GetLiveCount();
    // Frees the released snapshots kept for reuse (at the Flash layer's shut-down).
    static void TrimPool();

private:
    FlashRenderSnapshotImpl(GFxRendererWrapperLW* owner, FlashRenderSnapshotImpl* predecessor);
    ~FlashRenderSnapshotImpl() override;
    void DropPredecessor();

    std::atomic<s32> m_refs{1};
    Array<u8> m_opcodes;
    Array<u8> m_operands;
    Array<u8> m_bulk;
    Array<FlashSharedBlock*> m_held;
    GFxRendererWrapperLW* m_owner;
    FlashRenderSnapshotImpl* m_predecessor;
    u8 m_played = 0;
};

// The renderer the kit draws through: every call becomes a command of the head snapshot, which
// the Flash layer closes once per displayed frame and the render thread plays. Textures the kit
// creates are proxies (GTextureLW) addressed by handles of the texture table, whose real
// textures exist only on the playing side.
class GFxRendererWrapperLW final : public GRenderer
{
public:
    // The opcodes of the command buffer.
    enum Opcode : u8
    {
        kOpBeginFrame = 1,
        kOpEndFrame = 2,
        kOpBeginDisplay = 3,
        kOpEndDisplay = 4,
        kOpSetMatrix = 5,
        kOpSetUserMatrix = 6,
        kOpSetCxform = 7,
        kOpPushBlend = 8,
        kOpPopBlend = 9,
        kOpLineOff = 10,
        kOpLineColor = 11,
        kOpFillOff = 12,
        kOpFillColor = 13,
        kOpFillBitmap = 14,
        kOpGouraud0 = 15,
        kOpGouraud1 = 16,
        kOpGouraud2 = 17,
        kOpVertexData = 18,
        kOpIndexData = 19,
        kOpLineStrip = 20,
        kOpTriList = 21,
        kOpBitmaps = 22,
        kOpBeginMask = 23,
        kOpEndMask = 24,
        kOpMaskOff = 25,
        kOpBindEngineTexture = 26,
        kOpUpdateTexture = 28,
        kOpReleaseTexture = 29,
        kOpAddHandler = 30,
        kOpRemoveHandler = 31,
        kOpEnd = 32,
    };
    // Operand bytes of each opcode; pointers take a pointer-sized word.
    static u32 OperandSize(u8 opcode);

    // Takes a reference to the real renderer (null: playing does the texture work and draws
    // nothing).
    explicit GFxRendererWrapperLW(GRendererGenericImpl* real);
    ~GFxRendererWrapperLW() override;

    bool GetRenderCaps(RenderCaps* caps) override;
    GTexture* CreateTexture() override;
    void BeginFrame() override;
    void EndFrame() override;
    void BeginDisplay(uint32_t backgroundColor, const Viewport& viewport, float x0, float x1, float y0,
                      float y1) override;
    void EndDisplay() override;
    void SetMatrix(const GMatrix2D& matrix) override;
    void SetUserMatrix(const GMatrix2D& matrix) override;
    void SetCxform(const GColorTransform& transform) override;
    void PushBlendMode(int mode) override;
    void PopBlendMode() override;
    void SetVertexData(const void* vertices, int count, int format, CacheProvider* cache) override;
    void SetIndexData(const void* indices, int count, int format, CacheProvider* cache) override;
    void ReleaseCachedData(CachedData* data, int kind) override;
    void DrawIndexedTriList(int baseVertex, int minVertex, int vertexCount, int startIndex, int triangleCount) override;
    void DrawLineStrip(int baseVertex, int lineCount) override;
    void LineStyleDisable() override;
    void LineStyleColor(uint32_t color) override;
    void FillStyleDisable() override;
    void FillStyleColor(uint32_t color) override;
    void FillStyleBitmap(const FillTexture* fill) override;
    void FillStyleGouraud(int type, const FillTexture* fill0, const FillTexture* fill1,
                          const FillTexture* fill2) override;
    void DrawBitmaps(const BitmapDesc* list, int listSize, int startIndex, int count, const GTexture* texture,
                     const GMatrix2D& matrix, CacheProvider* cache) override;
    void BeginSubmitMask(int mode) override;
    void EndSubmitMask() override;
    void DisableMask() override;

    // Ends the head, starts a new one after it and hands the closed one over (the caller owns
    // the reference). Under the Flash lock, once per displayed frame.
    FlashRenderSnapshotImpl* CloseFrame();
    // Plays everything recorded so far without drawing and starts an empty head.
    void Flush();
    bool Play(FlashRenderSnapshotImpl& buffer, bool draw);
    // Before a device reset, on the thread that resets it: the real renderer releases its device
    // resources (without one, real textures whose data does not survive hear that it is lost).
    void ReleaseDeviceResources();
    // Before a device reset: ReleaseDeviceResources, then everything recorded is played without
    // drawing.
    void OnDeviceLost();
    // After a device reset: the real renderer restores its device resources, and every dynamic
    // real texture is initialised again from its engine texture (a zeroed copy; its handlers
    // hear it).
    void RestoreDeviceResources();
    void OnDeviceReset();

    s32 AllocTextureHandle();
    void FreeTextureHandle(s32 handle);
    GTextureGenericImpl* GetTexture(s32 handle);
    GTextureGenericImpl* GetOrCreateTexture(s32 handle);
    // Real textures alive in the table (for tests).
    u32 GetLiveTextureCount();

    // The recording side of the proxies' commands.
    void RecordBindEngineTexture(s32 handle, FlashEngineTexture* texture);
    void RecordReleaseTexture(s32 handle, FlashEngineTexture* texture, u32 resourceHandle);
    void RecordUpdateTexture(s32 handle, int rectCount, const GTexture::UpdateRect* rects, const GImage* image);
    // The image formats of one byte a texel (the kit's A8 and its alpha and luminance kinds), the
    // only ones whose updates are recorded.
    static bool IsOneByteImage(int format);
    void RecordHandler(u8 opcode, s32 handle, GTexture::ChangeHandler* handler);

    FlashRenderSnapshotImpl* GetHead() const { return m_head; }
    GRendererGenericImpl* GetRealRenderer() const { return m_real; }

private:
    struct BlendPair
    {
        s32 mode;
        s32 depth;
    };

    u8* Record(u8 opcode);
    // Vertex or index data: lists longer than shareAbove with a cache provider are shared once,
    // shorter ones copied into the bulk data; setting the same shared list again records nothing.
    void SetListData(u8 opcode, const void* data, int count, int format, u32 unitBytes, int shareAbove, int kind,
                     FlashSharedBlock*& lastBlock, CacheProvider* cache);
    FlashSharedBlock* ShareCachedData(CacheProvider* cache, int kind, const void* data, u32 length);
    void RecordFill(u8* at, const FillTexture& fill);
    void StartHead();

    GRendererGenericImpl* m_real;
    FlashRenderSnapshotImpl* m_head = nullptr;
    BlendPair m_blendInline[16];
    Array<BlendPair> m_blend;
    FlashSharedBlock* m_lastVertexBlock = nullptr;
    FlashSharedBlock* m_lastIndexBlock = nullptr;
    std::recursive_mutex m_tableLock;
    Array<GTextureGenericImpl*> m_table;
    Array<s32> m_freeSlots;
};
