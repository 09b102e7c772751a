#include "app/AppLayers.h"
#include "platform/PlatformThread.h"
#include "platform/gfx/D3D9Objects.h"
#include "render/AutoSwap.h"
#include "render/FlashTextureRegistry.h"
#include "render/PostProcess.h"
#include "render/SceneChangeQueue.h"
#include "render/records/Texture.h"
#include "tests/render/RendererFixture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Long enough for a race to show under the thread sanitizer, short in the sanitized test run.
#if defined(__SANITIZE_THREAD__)
constexpr auto kStressTime = std::chrono::seconds(5);
#else
constexpr auto kStressTime = std::chrono::milliseconds(600);
#endif

class DeviceHandOverTest : public RendererFixture
{
protected:
    // Submits frames until the device has presented `count` more of them.
    void DrawFrames(u64 count)
    {
        const u64 target = m_graph->PresentedFrames() + count;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (m_graph->PresentedFrames() < target && Clock::now() < deadline)
        {
            if (m_graph->WaitForFrameSlot(30) && BuildFrame())
                m_graph->SubmitFrame();
        }
        EXPECT_GE(m_graph->PresentedFrames(), target);
    }
};

TEST_F(DeviceHandOverTest, BorrowersAutoSwapAndTheRenderThreadShareTheDevice)
{
    m_graph->StartRenderThread();
    AutoSwap autoSwap;
    autoSwap.Resume();

    std::atomic<bool> stop{false};
    std::atomic<u32> rounds{0};
    std::atomic<u32> wrongOwner{0};
    std::vector<std::thread> borrowers;
    for (int b = 0; b < 4; ++b)
        borrowers.emplace_back(
            [&]
            {
                const u64 self = Platform::GetCurrentThreadId();
                while (!stop.load())
                {
                    m_graph->AcquireDevice();
                    m_graph->AcquireDevice(); // nested: only counts
                    if (SceneGraph::ResourceOwnerThread() != self)
                        ++wrongOwner;
                    // Resources are built and released by the thread that holds the device.
                    Texture* texture = m_manager->CreateTexture(kTEXFMT_8888, 8, 8, 1, 0);
                    m_manager->ReleaseTexture(texture, true);
                    m_graph->ReleaseDevice();
                    if (SceneGraph::ResourceOwnerThread() != self)
                        ++wrongOwner;
                    m_graph->ReleaseDevice();
                    ++rounds;
                }
            });

    // The main thread keeps building frames meanwhile.
    const auto end = Clock::now() + kStressTime;
    while (Clock::now() < end)
        if (m_graph->WaitForFrameSlot(30) && BuildFrame())
            m_graph->SubmitFrame();
    stop = true;
    for (std::thread& borrower : borrowers)
        borrower.join();
    m_graph->StopRenderThread();

    EXPECT_GT(rounds.load(), 4u);
    EXPECT_EQ(wrongOwner.load(), 0u);
    EXPECT_EQ(Gfx::Core::Get().ConcurrencyViolations(), 0u);
    EXPECT_EQ(SceneGraph::ResourceOwnerThread(), u64(Platform::GetCurrentThreadId())); // the stopper owns again
}

TEST_F(DeviceHandOverTest, AcquiringOnTheRenderThreadReturnsAtOnce)
{
    static std::atomic<int> s_applied{0};
    static std::atomic<bool> s_ownerKept{false};
    SceneChangeQueue::Get().SetApplier(15,
                                       [](const SceneChange&)
                                       {
                                           SceneGraph* graph = SceneGraph::Get();
                                           graph->AcquireDevice(); // would wait for itself if it counted
                                           graph->AcquireDevice();
                                           graph->ReleaseDevice();
                                           s_ownerKept =
                                               SceneGraph::ResourceOwnerThread() == u64(Platform::GetCurrentThreadId());
                                           graph->ReleaseDevice();
                                           ++s_applied;
                                           return true;
                                       });
    m_graph->StartRenderThread();
    SceneChange change;
    change.kind = 15;
    SceneChangeQueue::Get().Queue(change);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (s_applied.load() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_graph->StopRenderThread();
    SceneChangeQueue::Get().SetApplier(15, nullptr);
    EXPECT_EQ(s_applied.load(), 1);
    EXPECT_TRUE(s_ownerKept.load());
    // Without a render thread both calls do nothing.
    m_graph->AcquireDevice();
    m_graph->ReleaseDevice();
}

TEST_F(DeviceHandOverTest, TheRenderThreadDrawsQueuedFramesAndTheIdleTestFollowsIt)
{
    EXPECT_TRUE(m_graph->IsRenderIdle());
    SceneFrame* frame = BuildFrame();
    ASSERT_NE(frame, nullptr);
    m_graph->SubmitFrame();
    EXPECT_FALSE(m_graph->IsRenderIdle()); // queued, nobody draws
    m_graph->WaitForRenderIdle();          // no render thread: returns at once
    EXPECT_EQ(m_graph->QueuedFrames(), 1u);

    m_graph->StartRenderThread();
    m_graph->WaitForRenderIdle();
    EXPECT_EQ(m_graph->QueuedFrames(), 0u);
    EXPECT_TRUE(m_graph->IsRenderIdle());
    DrawFrames(3);
    m_graph->StopRenderThread();
    EXPECT_LE(FrameArenaPool::PeakInUse(), FrameArenaPool::kArenaCount);
    EXPECT_EQ(FrameArenaPool::InUse(), 0u);
}

TEST_F(DeviceHandOverTest, TheRenderThreadServesDisplayModeAndVerticalSyncRequests)
{
    const Array<DisplayMode>& modes = m_manager->GetDisplayModes();
    ASSERT_GE(modes.Count(), 2u);
    const s32 wanted = (m_manager->GetDevice()->CurrentDisplayMode() + 1) % s32(modes.Count());
    const PostProcess& post = *PostProcess::Get();
    // Device objects made while `count` frames are drawn (read while holding the device).
    const auto createsOver = [this](u64 count, const std::function<void()>& before)
    {
        m_graph->AcquireDevice();
        const u64 start = Gfx::Core::Get().Total().creates;
        m_graph->ReleaseDevice();
        before();
        DrawFrames(count);
        m_graph->AcquireDevice();
        const u64 made = Gfx::Core::Get().Total().creates - start;
        m_graph->ReleaseDevice();
        return made;
    };
    m_graph->StartRenderThread();
    DrawFrames(1);
    const u64 plain = createsOver(2, [] {});

    // The requests are served at the start of a turn, before its frame. They are made while the
    // device is held, so the render thread, woken by the first, cannot serve them before they
    // are looked at.
    const u64 switched = createsOver(2,
                                     [&]
                                     {
                                         m_graph->AcquireDevice();
                                         m_graph->RequestDisplayMode(wanted);
                                         m_graph->RequestVerticalSync(false);
                                         EXPECT_EQ(m_graph->PendingDisplayMode(), wanted);
                                         EXPECT_EQ(m_graph->PendingVerticalSync(), 0);
                                         m_graph->ReleaseDevice();
                                     });
    EXPECT_EQ(m_graph->PendingDisplayMode(), -1);
    EXPECT_EQ(m_graph->PendingVerticalSync(), -1);
    EXPECT_GT(switched, plain); // the screen targets were made again
    m_graph->AcquireDevice();
    EXPECT_EQ(m_manager->GetDevice()->CurrentDisplayMode(), wanted);
    // A windowed device keeps its back buffer: the new targets have its size.
    ASSERT_NE(post.SceneColour(), nullptr);
    EXPECT_NE(post.SceneColour()->DeviceObject(), nullptr);
    EXPECT_EQ(post.SceneColour()->width, u32(m_manager->GetScreenWidth()) * post.SupersampleCount());
    m_graph->ReleaseDevice();

    // A mode the device does not have keeps the current one, and drawing goes on.
    m_graph->RequestDisplayMode(s32(modes.Count()));
    DrawFrames(2);
    EXPECT_EQ(m_graph->PendingDisplayMode(), -1);
    EXPECT_EQ(m_manager->GetDevice()->CurrentDisplayMode(), wanted);
    m_graph->StopRenderThread();
}

// The main thread builds frames while the render thread makes the screen targets again, and the
// Flash texture registry with them: a frame's build hands its view to the registry in use only,
// since the rebuild replaces the registry under the lock the build holds (the build read it as
// the rebuild freed it).
TEST_F(DeviceHandOverTest, FramesBuiltWhileTheScreenTargetsAreMadeAgainReachALiveFlashRegistry)
{
    const Array<DisplayMode>& modes = m_manager->GetDisplayModes();
    ASSERT_GE(modes.Count(), 2u);
    const s32 first = m_manager->GetDevice()->CurrentDisplayMode();
    const s32 other = (first + 1) % s32(modes.Count());
    const u32 generation = FlashTextureRegistry::CurrentGeneration();
    m_graph->StartRenderThread();
    for (s32 i = 0; i < 8; ++i)
    {
        m_graph->RequestDisplayMode(i % 2 == 0 ? other : first);
        DrawFrames(2);
    }
    m_graph->StopRenderThread();
    EXPECT_GE(FlashTextureRegistry::CurrentGeneration(), generation + 8);
    EXPECT_NE(PostProcess::Get()->FlashTextures(), nullptr);
}

// The device layer serves the scene graph's display requests on the render thread, and a
// borrower runs its pump while it waits for the device.
std::atomic<int> s_pumped{0};

TEST_F(DeviceHandOverTest, TheDeviceLayerServesTheDisplayRequestsAndABorrowerPumps)
{
    SceneGraph::SetBorrowPump([] { ++s_pumped; });
    m_graph->StartRenderThread();
    DrawFrames(1);
    m_graph->RequestDisplayMode(5);
    m_graph->RequestVerticalSync(true);
    DrawFrames(2);
    EXPECT_EQ(m_graph->PendingDisplayMode(), -1);

    const int pumpedBefore = s_pumped.load();
    m_graph->AcquireDevice();
    m_graph->ReleaseDevice();
    EXPECT_GT(s_pumped.load(), pumpedBefore);
    m_graph->StopRenderThread();
    SceneGraph::SetBorrowPump(nullptr);
}

TEST_F(DeviceHandOverTest, ALostDeviceIsResetAndTheScreenTargetsComeBack)
{
    const PostProcess& post = *PostProcess::Get();
    Texture* colour = post.SceneColour();
    const u32 width = colour->width;
    const u32 height = colour->height;
    m_graph->StartRenderThread();
    DrawFrames(2);

    m_graph->AcquireDevice(); // the stand-in's switches belong to the device's holder too
    Gfx::Core::Get().LoseDeviceAtNextPresent();
    m_graph->ReleaseDevice();
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!m_graph->IsDeviceLost() && Clock::now() < deadline)
        if (m_graph->WaitForFrameSlot(30) && BuildFrame())
            m_graph->SubmitFrame();
    ASSERT_TRUE(m_graph->IsDeviceLost());

    // The application's render step: borrow, test and reset, give back.
    ASSERT_NE(AppLayers::Get().render, nullptr);
    EXPECT_TRUE(AppLayers::Get().render->CheckDevice());
    EXPECT_FALSE(m_graph->IsDeviceLost());
    EXPECT_EQ(post.SceneColour(), colour);
    EXPECT_EQ(colour->width, width);
    EXPECT_EQ(colour->height, height);
    EXPECT_NE(colour->DeviceObject(), nullptr);
    DrawFrames(2); // drawing resumes

    // The identity table was refilled after the reset, row by row through the padded pitch.
    m_graph->AcquireDevice();
    auto* table = static_cast<D3D9::IDirect3DTexture9*>(post.IdentityGrading()->DeviceObject());
    D3D9::D3DLOCKED_RECT locked;
    ASSERT_EQ(table->LockRect(0, &locked, nullptr, D3D9::D3DLOCK_READONLY), D3D9::D3D_OK);
    EXPECT_GT(u32(locked.Pitch), PostProcess::kGradingWidth * 4);
    for (u32 g : {0u, 7u, 15u})
        for (u32 x : {0u, 17u, 255u})
        {
            const u8* texel = static_cast<const u8*>(locked.pBits) + g * u32(locked.Pitch) + x * 4;
            EXPECT_EQ(texel[2], (x % 16) * 17) << g << " " << x; // red
            EXPECT_EQ(texel[1], g * 17);                         // green
            EXPECT_EQ(texel[0], (x / 16) * 17);                  // blue
            EXPECT_EQ(texel[3], 255);
        }
    EXPECT_EQ(table->UnlockRect(0), D3D9::D3D_OK);
    m_graph->ReleaseDevice();
    m_graph->StopRenderThread();
}
} // namespace
