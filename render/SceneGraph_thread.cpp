/*
 * Runs the render thread and passes frames and the device between it and other threads. BeginFrame
 * and SubmitFrame build and queue a frame; RunTurn takes or blends one, draws it, destroys it and
 * then does the resource upkeep. AcquireDevice and ReleaseDevice let another thread borrow the
 * device while the render thread stands still between turns. m_queueLock guards the queue, and
 * m_queuedCount mirrors its length for reads without the lock. Where both are held, m_queueLock is
 * taken before m_drawingLock.
 */
#include "render/SceneGraph.h"

#include "core/Memory.h"
#include "core/Thread.h"
#include "platform/PlatformThread.h"
#include "render/PostProcess.h"
#include "render/RenderDevice.h"
#include "render/RenderResourceCache.h"
#include "render/Renderer.h"
#include "render/SceneChangeQueue.h"
#include "render/SceneFrame.h"
#include "render/VisualTypes.h"
#include "render/records/DeviceMemoryHeap.h"
#include "resources/Rs_InstanceMgr.h"

#include <cstdio>
#include <new>

namespace
{
// Called over and over by a thread waiting in AcquireDevice; null means it just sleeps until the
// grant.
std::atomic<SceneGraph::BorrowPump> s_borrowPump{nullptr};

constexpr u64 kNoThread = ~0ull;

// The thread that currently owns the registered resource types, or kNoThread while the device
// changes hands.
std::atomic<u64> s_resourceOwner{kNoThread};
Array<RsTypeDescriptor*>& OwnedTypes()
{
    // A function-local static is built on first use, so types can be registered during static
    // initialization, whatever the order of the source files.
    static Array<RsTypeDescriptor*> s_types(MemoryTag::SceneGraph);
    return s_types;
}

// About 50 microseconds of pauses: a frame handed over in that time is taken without a sleep and a
// wake-up on each side.
constexpr u32 kHandOffSpins = 4096;

u64 CurrentThread()
{
    return u64(Platform::GetCurrentThreadId());
}

void SetOwnedTypesOwner(s64 thread)
{
    if (Rs_InstanceMgr* rows = Rs_InstanceMgr::Get())
        for (RsTypeDescriptor* descriptor : OwnedTypes())
            rows->SetOwnerThread(descriptor, thread, 0, nullptr);
}

float ManagerTime()
{
    return SceneGraph::ClockSeconds();
}

} // namespace

// Null and repeated descriptors are ignored. A new type is only listed here; it gets its owner
// thread at the next claim or clear.
void SceneGraph::AddOwnedResourceType(RsTypeDescriptor* descriptor)
{
    if (descriptor && OwnedTypes().Find(descriptor) < 0)
        OwnedTypes().Add(descriptor);
}

u64 SceneGraph::ResourceOwnerThread()
{
    return s_resourceOwner.load();
}

void SceneGraph::ClaimResourceOwnership()
{
    s_resourceOwner = CurrentThread();
    SetOwnedTypesOwner(s64(CurrentThread()));
}

void SceneGraph::ClearResourceOwnerThreads()
{
    s_resourceOwner = kNoThread;
    SetOwnedTypesOwner(-1);
}

bool SceneGraph::IsRenderThread() const
{
    return CurrentThread() == m_renderThreadId.load();
}

void SceneGraph::StartRenderThread()
{
    if (m_thread)
        return;
    // The calling thread lets go of the types before the render thread starts and claims them for
    // itself.
    ClearResourceOwnerThreads();
    (void)RenderPool(); // the render thread's tasks share it and must not make it themselves
    void* block = Memory::AllocAligned(sizeof(Thread), 16, MemoryTag::Thread);
    if (!block)
        return;
    m_quit = 0;
    m_thread = new (block) Thread(Thread::MakeBoundClosure(this, &SceneGraph::RenderThreadMain), "Render Thread");
    m_thread->SetPriority(Thread::kPriorityNormal);
    // Set before the thread starts, so a borrower arriving at once is counted and waits for its
    // grant.
    m_threadRunning = true;
    m_thread->Start(true);
}

// Stops the thread, waits for it and gives the resource types to the caller. The caller must not
// hold the device: the render thread would wait for its return while Join waits for the render
// thread.
void SceneGraph::StopRenderThread()
{
    if (!m_thread)
        return;
    {
        ScopedLock hold(m_borrowLock);
        m_threadRunning = false;
    }
    // The count is raised before the wake, so the woken thread finds it and leaves its loop.
    ++m_quit;
    (void)m_wake.Release();
    (void)m_thread->Join(-1);
    m_thread->~Thread();
    Memory::Free(m_thread);
    m_thread = nullptr;
    m_renderThreadId = kNoThread;
    ClaimResourceOwnership();
}

// Blocks until the render thread pauses and grants the device, then claims the resource types for
// the caller. On the render thread itself, or when none is running, it returns at once without
// borrowing. Every call needs a matching ReleaseDevice on the same thread.
void SceneGraph::AcquireDevice()
{
    if (IsRenderThread())
        return;
    const u64 self = CurrentThread();
    // No lock is needed, because only this thread ever stores its own id as owner. A nested call
    // is just counted.
    if (m_deviceOwner.load() == self)
    {
        ++m_nesting;
        return;
    }
    {
        // A request counted here is always served: the stopping thread clears the running flag
        // under the same lock before it asks the render thread to leave.
        ScopedLock hold(m_borrowLock);
        if (!m_threadRunning.load())
            return;
        ++m_borrowRequests;
    }
    (void)m_wake.Release();
    if (const BorrowPump pump = s_borrowPump.load())
    {
        // The pump runs at least once, then again after each short wait that ends without a grant.
        do
            pump();
        while (!m_deviceGranted.Wait(1));
    }
    else
        (void)m_deviceGranted.Wait(-1);
    // The slot is free at this point: grants are given one at a time, and a borrower clears its id
    // before it signals the return.
    u64 none = kNoThread;
    (void)m_deviceOwner.compare_exchange_strong(none, self);
    m_nesting = 1;
    ClaimResourceOwnership();
}

void SceneGraph::ReleaseDevice()
{
    if (IsRenderThread())
        return;
    const u64 self = CurrentThread();
    if (m_deviceOwner.load() != self)
        return; // not the borrower (no render thread ran, or an unmatched release)
    // After two nested acquires the first release leaves 1 and returns; the second reaches 0 and
    // hands the device back.
    if (--m_nesting > 0)
        return;
    u64 expected = self;
    (void)m_deviceOwner.compare_exchange_strong(expected, kNoThread);
    // Owner and types are cleared before the signal, since the render thread or the next borrower
    // may claim them the moment it arrives.
    ClearResourceOwnerThreads();
    (void)m_deviceReturned.Release();
}

// Gives the device to one borrower at a time and waits for each to return it. The request is
// subtracted only after the return, so one that arrives meanwhile is served in the same loop: 2
// requests mean two grants, then the render thread claims the types again.
void SceneGraph::ServeBorrowers()
{
    if (m_borrowRequests.load() < 1)
        return;
    ClearResourceOwnerThreads();
    do
    {
        (void)m_deviceGranted.Release();
        (void)m_deviceReturned.Wait(-1);
    } while (--m_borrowRequests >= 1);
    ClaimResourceOwnership();
}

u32 SceneGraph::RenderThreadMain(Thread*)
{
    // The id is stored first, because IsRenderThread compares against it and the borrowing methods
    // rely on that to pass this thread through.
    m_renderThreadId = CurrentThread();
    ClaimResourceOwnership();
    while (m_quit.load() == 0)
        RunTurn();
    // Borrowers that asked before the stop are let in once more, so none waits forever.
    ServeBorrowers();
    {
        ScopedLock hold(m_queueLock);
        // Frames still queued at the stop are destroyed without being drawn.
        for (SceneFrame* frame : m_queue)
            DestroyFrame(frame);
        m_queue.Resize(0);
        m_queuedCount = 0;
    }
    ClearResourceOwnerThreads();
    return 0;
}


void SceneGraph::ServiceHeap(DeviceMemoryHeap& heap)
{
    heap.FlushDeferredFrees();
    (void)heap.Update();
    // The pending work is counted after the flush and the update, so the decision rests on what
    // those two left over.
    const HeapSettle::Step step =
        m_heapSettle.Next(heap.PendingBlocks() + heap.PendingLoads(), RenderDevice::Get().AllowsRepack());
    if (step.settle)
        heap.Service();
    if (step.repack)
        (void)heap.Compact(false);
}

// One round of the render thread. Borrowers, display requests and scene changes come before a
// frame is chosen, so none of them falls in the middle of drawing. The upkeep below also runs when
// there is no frame.
void SceneGraph::RunTurn()
{
    ServeBorrowers();
    ServeDisplayRequests();
    (void)ApplySceneChanges(true);

    const float fps = RenderDevice::Get().FramesPerSecond();
    // Without a measured rate the average becomes huge, which fails ChooseFrame's test and so
    // turns blending off. At 50 frames a second it is 20 ms, short enough to blend steps of 33 ms.
    const float averageMs = fps > 0.0f ? 1000.0f / fps : 1e9f;
    // The frame leaves the queue and becomes m_drawing within one hold of the lock, so another
    // thread taking the lock never finds it in neither place. ChooseFrame enters the same lock
    // again, so the lock must allow its holder back in.
    m_queueLock.Enter();
    SceneFrame* frame = ChooseFrame(ManagerTime(), averageMs, m_simulationStep.load());
    if (frame)
    {
        m_drawingLock.Enter();
        m_drawing = frame;
    }
    m_queueLock.Leave();

    if (frame)
    {
        (void)DrawFrame(*frame);
        // What the drawing added (the gathered sets' requests) after the build handed its own.
        RenderResourceCache::ProcessTextureStreaming(frame->textureStreaming);
        frame->ReleaseStreamingRequests();
    }

    RenderResourceCache::ProcessDeferred();
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    const PostProcess* post = PostProcess::Get();
    // A fade level of exactly 1 raises the asset construction budget tenfold.
    const s32 budget = post && post->FadeLevel() == 1.0f ? 1000 : 100;
    if (rows)
        (void)rows->RunAssetConstruction(nullptr, 0, budget, false, Rs_InstanceMgr::kNoRow);
    RenderResourceCache::StreamMeshParts();

    if (frame)
    {
        // Read now, because the frame is gone a few lines further down.
        const bool drewWorld = frame->options.sceneSwitch != 0;
        // The pointer is cleared before the frame is destroyed, so no other thread reads a dead
        // one. The drawing lock is left only afterwards, which is how WaitForRenderIdle knows the
        // destruction is over.
        m_drawing = nullptr;
        DestroyFrame(frame);
        m_drawingLock.Leave();
        if (drewWorld)
        {
            RenderResourceCache::ProcessDeferred();
            RenderResourceCache::AdvanceFrame();
        }
    }
    RenderDevice::Get().FlushDestroyedBuffers();
    RenderDevice::Get().PurgeTextures();
    if (DeviceMemoryHeap* heap = DeviceMemoryHeap::Get())
        ServiceHeap(*heap);
    if (rows)
        (void)rows->RunAssetConstruction(nullptr, 6, 0, false, Rs_InstanceMgr::kNoRow);
    RenderResourceCache::StreamMeshParts();
    // Right after a frame the next one is usually on its way.
    for (u32 spin = 0; frame && spin < kHandOffSpins && m_queuedCount.load(std::memory_order_relaxed) == 0 &&
                       m_borrowRequests.load(std::memory_order_relaxed) == 0 && m_quit.load() == 0;
         ++spin)
        __builtin_ia32_pause();
    if (!frame || m_queuedCount.load() == 0)
    {
        // Every submission and borrow request releases one wake, also those served without a
        // sleep: left counted, each would run an empty turn later. What they announced is read
        // from the queue count, the requests and the quit count after the drain instead.
        while (m_wake.TryWait())
        {
        }
        // A submitter raises the queue count before it releases the wake, so new work is either
        // seen here or ends the wait. The limit of 10 keeps the upkeep going when nothing arrives.
        if (m_queuedCount.load() == 0 && m_borrowRequests.load() == 0 && m_quit.load() == 0 &&
            m_displayModeRequest.load() < 0 && m_verticalSyncRequest.load() < 0)
            (void)m_wake.Wait(10);
    }
}

void SceneGraph::ServeDisplayRequests()
{
    // A vertical-sync change or a new display size starts the level's ambient meshes over.
    const s32 verticalSync = m_verticalSyncRequest.exchange(-1);
    // The exchange takes the request and marks it as none (-1) in one step. Of several requests
    // made between two turns only the last is served.
    const s32 mode = m_displayModeRequest.exchange(-1);
    if (verticalSync >= 0 || mode >= 0)
        ResetAmbientWindow();
    if (RenderDevice::Get().ServeDisplayRequests(mode, verticalSync))
    {
        if (PostProcess* post = PostProcess::Get())
            post->RebuildTargets();
        ResetAmbientWindow(); // the device's targets changed size
    }
}

// Returns null when memory or an arena can't be had, after calling the out-of-memory callback in
// the first case. Callers have to go on without a frame.
SceneFrame* SceneGraph::NewFrame()
{
    void* block = Memory::AllocAligned(sizeof(SceneFrame), 16, MemoryTag::SceneGraph);
    if (!block)
    {
        if (Memory::OutOfMemoryCallback callback = Memory::GetOutOfMemoryCallback())
            callback();
        return nullptr;
    }
    SceneFrame* frame = new (block) SceneFrame();
    if (!frame->HasArena())
    {
        // Every arena is in use: no frame this time, rather than one without memory.
        DestroyFrame(frame);
        return nullptr;
    }
    return frame;
}

void SceneGraph::DestroyFrame(SceneFrame* frame)
{
    if (!frame)
        return;
    frame->~SceneFrame();
    Memory::Free(frame);
}

// Returns true once the queue has room for another frame, and false after maxWaits rounds; with 0
// it checks once and does not wait. In replacement mode it makes the room itself by destroying
// every queued frame.
bool SceneGraph::WaitForFrameSlot(u32 maxWaits)
{
    if (m_options.frameReplacement)
    {
        ScopedLock hold(m_queueLock);
        for (SceneFrame* frame : m_queue)
            DestroyFrame(frame);
        m_queue.Resize(0);
        m_queuedCount = 0;
        return true;
    }
    for (u32 waits = 0;; ++waits)
    {
        {
            ScopedLock hold(m_queueLock);
            // Blending holds two frames in the queue, so a third must fit for the pair to move on.
            // Without blending a single waiting frame is the limit.
            const u32 limit = m_interpolationEnabled.load() ? 3 : 1;
            if (m_queue.Count() < limit)
                return true;
        }
        if (waits >= maxWaits)
            return false;
        const u32 limit = m_interpolationEnabled.load() ? 3 : 1;
        u32 spin = 0;
        // The count is read without the lock and only as a hint; the locked check at the top of
        // the loop decides. The thread sleeps only if the whole spin passed without a free slot.
        while (spin < kHandOffSpins && m_queuedCount.load(std::memory_order_relaxed) >= limit)
        {
            __builtin_ia32_pause();
            ++spin;
        }
        if (spin == kHandOffSpins)
            (void)m_slotFreed.Wait(1);
    }
}

float SceneGraph::ClockSeconds()
{
    return float(RenderDevice::Get().ElapsedSeconds());
}

bool SceneGraph::BeginFrame()
{
    if (!VisualTypeDefinitions::Loaded())
        LoadVisualTypes();
    // A frame that was begun but never submitted is thrown away here, so at most one is under
    // construction.
    DestroyFrame(m_building);
    m_building = NewFrame();
    return m_building != nullptr;
}

// Hands the frame to the queue, which owns it from then on, and does nothing if BeginFrame failed.
// The time stamp set here is the start of the latency measured in DrawFrame.
void SceneGraph::SubmitFrame()
{
    if (!m_building)
        return;
    {
        ScopedLock hold(m_queueLock);
        m_building->submissionTime = ManagerTime();
        m_queue.Add(m_building);
        m_queuedCount = m_queue.Count();
        m_building = nullptr;
    }
    (void)m_wake.Release();
}

bool SceneGraph::IsRenderIdle()
{
    ScopedLock hold(m_queueLock);
    // Trying the lock instead of waiting for it keeps the queue lock from being held for the
    // length of a drawing.
    if (!m_queue.IsEmpty() || !m_drawingLock.TryEnter())
        return false;
    m_drawingLock.Leave();
    return true;
}

// Returns when the queue is empty and the last frame has been drawn and destroyed. Other threads
// must stop submitting for this to end, and the caller must not hold the device, or the render
// thread could not go on.
void SceneGraph::WaitForRenderIdle()
{
    // Without a render thread nothing would ever take the queued frames.
    if (!m_threadRunning.load())
        return;
    // Blending keeps the last two frames in the queue, so it has to be suspended or the queue
    // would never run empty.
    m_interpolationSuspended = true;
    while (QueuedFrames() != 0)
        Thread::Sleep(1);
    m_interpolationSuspended = false;
    for (;;)
    {
        {
            ScopedLock hold(m_queueLock);
            if (!m_drawing.load())
                break;
        }
        Thread::Sleep(1);
    }
    // m_drawing becomes null shortly before the frame is destroyed; passing through the lock waits
    // for that too.
    m_drawingLock.Enter();
    m_drawingLock.Leave();
}

u32 SceneGraph::QueuedFrames()
{
    ScopedLock hold(m_queueLock);
    return m_queue.Count();
}

void SceneGraph::SetInterpolationEnabled(bool enabled)
{
    m_interpolationEnabled = enabled;
}

// Returns a frame the caller must destroy, or null when there is nothing to draw. Normally that is
// the oldest queued frame. When blending, it is a new frame made from the two front ones, which
// stay queued for the next turn.
SceneFrame* SceneGraph::ChooseFrame(float now, float averageFrameMs, float step)
{
    ScopedLock hold(m_queueLock);
    m_drawing = nullptr;
    // Blending is worth doing only when drawing is faster than the simulation. One queued frame
    // that forbids it turns it off for this turn.
    bool interpolate =
        m_interpolationEnabled.load() && !m_interpolationSuspended.load() && averageFrameMs < step * 1000.0f;
    for (const SceneFrame* queued : m_queue)
        interpolate = interpolate && queued->options.interpolationAllowed != 0;
    if (!interpolate)
    {
        if (m_queue.IsEmpty())
            return nullptr;
        SceneFrame* oldest = m_queue[0];
        m_queue.RemoveAt(0);
        m_queuedCount = m_queue.Count();
        (void)m_slotFreed.Release();
        return oldest;
    }
    if (m_queue.Count() < 2)
    {
        // With fewer than two frames there is nothing to blend, and restarting the clock keeps
        // this wait from counting as playback time.
        m_accumulator = 0.0f;
        m_lastInterpolationTime = now;
        return nullptr;
    }
    if (m_queue[0]->stepIndex != m_queue[1]->stepIndex)
        m_accumulator += now - m_lastInterpolationTime;
    m_lastInterpolationTime = now;
    // Moves on to the newest pair and takes the skipped steps off the accumulated time. With steps
    // of 0.03 s, frames 4, 5, 6 and 0.04 s accumulated, frame 4 is dropped and 0.01 s remains
    // between 5 and 6, a factor of 0.33.
    while (m_queue.Count() > 2)
    {
        if (m_queue[0]->stepIndex != m_queue[1]->stepIndex)
            m_accumulator -= float(m_queue[1]->stepIndex - m_queue[0]->stepIndex) * step;
        DestroyFrame(m_queue[0]);
        m_queue.RemoveAt(0);
        m_queuedCount = m_queue.Count();
        (void)m_slotFreed.Release();
    }
    SceneFrame& a = *m_queue[0];
    SceneFrame& b = *m_queue[1];
    SceneFrame* out = NewFrame();
    if (!out)
        return nullptr;
    const float span = float(b.stepIndex - a.stepIndex) * step;
    float accumulator = m_accumulator > 0.0f ? m_accumulator : 0.0f;
    // The clamped time is written back, so a stall can't carry the blend past the second frame or
    // pile up for later turns.
    accumulator = accumulator < span ? accumulator : span;
    m_accumulator = accumulator;
    // Two frames of the same step have no span; the factor is then 0 instead of a division by
    // zero.
    const float factor = span != 0.0f ? accumulator / span : 0.0f;
    const bool cut =
        a.renderView.cameraSerial != b.renderView.cameraSerial || a.options.cameraCut != 0 || b.options.cameraCut != 0;
    // The nearer frame is passed first and the weight measures the distance from it, so it stays
    // at or below 0.5: factors 0.25 and 0.75 both give 0.25, the first from a and the second from
    // b. Across a camera cut it is 0, so the picture jumps rather than sweeping between two
    // cameras.
    const float weight = cut ? 0.0f : (factor < 0.5f ? factor : 1.0f - factor);
    if (factor < 0.5f)
        SceneFrame::Interpolate(*out, a, b, weight);
    else
        SceneFrame::Interpolate(*out, b, a, weight);
    out->interpolated = true;
    out->interpolationFactor = weight;
    return out;
}

void SceneGraph::SetBorrowPump(BorrowPump pump)
{
    s_borrowPump = pump;
}

namespace
{
// The frame's marker names the main world's tick it was built after, and for a blended frame its
// weight: "tick=40" or "tick=40,t=0.250", so that the frames of two runs can be paired.
void MarkFrame(RenderDevice& device, const SceneFrame& frame)
{
    char text[48];
    if (frame.interpolated)
        std::snprintf(text, sizeof(text), "tick=%u,t=%.3f", frame.stepIndex, double(frame.interpolationFactor));
    else
        std::snprintf(text, sizeof(text), "tick=%u", frame.stepIndex);
    char16_t wide[48];
    u32 i = 0;
    // The text is plain ASCII, so each char widens to one char16_t. Both buffers have the same
    // length, which leaves room for the terminator.
    for (; text[i] != 0; ++i)
        wide[i] = char16_t(text[i]);
    wide[i] = 0;
    device.MarkFrame(wide);
}
} // namespace

// Draws the frame's views and presents the result; returns true only if Present was called. A
// failed Present is recorded in m_deviceLost and still counts as presented.
bool SceneGraph::DrawFrame(SceneFrame& frame)
{
    RenderDevice& device = RenderDevice::Get();
    // The loading screen's pictures are the screen's meanwhile: a frame drawn under them would
    // reach the back buffer they are drawn into, or be presented between two of them.
    if (!device.HasDevice() || m_loadingScreenUp.load())
        return false;
    AddStaticObjectsToFrame(frame);
    m_context.BeginFrame();
    // The row is looked up once, on the first frame, and kept for all later ones.
    static const s32 s_gammaRow = SceneDrawContext::Row("g_GammaExponent");
    m_context.SetFloat(s_gammaRow, frame.GammaExponent());

    bool drew = false;
    if (m_context.BeginScene())
    {
        m_inFrame = true;
        drew = Renderer::RenderFrameViews(frame, m_context, false);
        m_inFrame = false;
        m_context.EndScene();
    }
    bool presented = false;
    // A frame with the scene switched off is presented only if something was drawn for it.
    if (!m_presentSuppressed && (frame.options.sceneSwitch || drew))
    {
        MarkFrame(device, frame);
        if (!device.Present())
            m_deviceLost = true;
        presented = true;
        ++m_presented;
    }
    // Spans submission to the end of presenting. The samples form a ring: after slot
    // kLatencySamples - 1 the next one overwrites slot 0.
    const float latency = ManagerTime() - frame.submissionTime;
    if (latency > 0.0f)
    {
        ScopedLock hold(m_latencyLock);
        m_latency[m_latencyIndex] = latency;
        m_latencyIndex = (m_latencyIndex + 1) % kLatencySamples;
    }
    return presented;
}

// The index is a slot in that ring, not an age, and an index past the end gives 0.
float SceneGraph::LatencySample(u32 index)
{
    ScopedLock hold(m_latencyLock);
    return index < kLatencySamples ? m_latency[index] : 0.0f;
}
