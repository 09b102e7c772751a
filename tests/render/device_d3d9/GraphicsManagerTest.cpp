/*
 * Runs a real GraphicsManager on a headless test window over a software Direct3D 9 device, and
 * judges it by what that device recorded: create parameters, reset results, live objects and
 * errors. A test goes through the fixture's Create, works on the manager, then compares the
 * recorded state or the window calls with expected numbers. The device core, the call records and
 * the window call list are shared by the whole process, so the fixture clears the two lists before
 * a test and afterwards checks that no device object is left. The tests follow the manager's life
 * from start-up and mode choice through reset, window toggle, deferred deletion and ring buffers
 * to shared vertex declarations and bound textures.
 */
#include "render/device_d3d9/GraphicsManager.h"

#include "app/LWApp.h"
#include "core/Memory.h"
#include "platform/PlatformWindow.h"
#include "platform/gfx/D3D9Device.h"
#include "render/records/DeviceMemoryHeap.h"
#include "render/records/IndexBuffer.h"
#include "render/records/Texture.h"
#include "render/records/VertexBuffer.h"
#include "render/records/VertexFormats.h"
#include "tests/render/device_d3d9/TestWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace D3D9;

namespace
{
constexpr u32 kAppFlags = GraphicsManager::kFlagDepthTarget;

// Fixture that owns the window, the window record and the manager. SetUp makes no manager: a test
// calls Create with its own size and flags, after any change to the adapter or the record that
// start-up should see.
class GraphicsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tests read creates.size() and calls[0] directly, so entries left by an earlier test
        // would shift what they look at.
        CallRecords::Get().Clear();
        Platform::ClearWindowCalls();
        VertexFormats::Init();
        m_record.window = m_window.window;
    }
    void TearDown() override
    {
        // The pointer is still null here when a test created no manager in this process, as in the
        // minimum-spec test, whose creates run in child processes.
        GraphicsManager::Destroy(m_manager);
        EXPECT_EQ(GraphicsManager::Get(), nullptr);
        // Counts the device objects of every type, so a buffer, texture or declaration that
        // outlives the manager fails the test that leaked it, and the report names what is left.
        EXPECT_EQ(Gfx::Core::Get().LiveTotal(), 0u) << Gfx::Core::Get().LiveReport();
        EXPECT_EQ(Gfx::Core::Get().ConcurrencyViolations(), 0u);
    }

    void Create(s32 width, s32 height, u32 flags)
    {
        // The sizes go through members because the manager writes the size it settled on back into
        // them: a manager made with kFlagNoDisplay turns 1920 and 1080 into 0 and 0.
        m_width = width;
        m_height = height;
        m_manager = GraphicsManager::Create(m_width, m_height, flags, &m_record);
        ASSERT_NE(m_manager, nullptr);
    }

    TestWindow m_window{"GraphicsTest"};
    // The manager gets this record's address and fills in device and presentParameters, so the
    // record has to outlive it. As a member it does, since TearDown destroys the manager before
    // the fixture's members go.
    WindowRecord m_record;
    GraphicsManager* m_manager = nullptr;
    s32 m_width = 0;
    s32 m_height = 0;
};

TEST_F(GraphicsManagerTest, StartUpCreatesAWindowedDeviceSizedByItsBackBuffer)
{
    Create(1440, 960, kAppFlags);
    ASSERT_EQ(CallRecords::Get().creates.size(), 1u);
    const CreateDeviceRecord& created = CallRecords::Get().creates[0];
    EXPECT_EQ(created.behaviourFlags, 0x54u);
    EXPECT_EQ(created.params.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(created.params.BackBufferCount, 2u);
    EXPECT_EQ(created.params.Windowed, 1);
    EXPECT_EQ(created.window, m_record.window);
    EXPECT_EQ(m_width, 1440);
    EXPECT_EQ(m_height, 960);
    EXPECT_EQ(m_manager->GetRenderWidth(), 1440);
    // The wide-screen test is strict: 1440 / 960 is 1.5 and does not count as wide.
    EXPECT_FALSE(m_manager->IsWideScreen()); // exactly 1.5
    ASSERT_NE(m_manager->GetBackBufferDepth(), nullptr);
    EXPECT_EQ(m_manager->GetBackBufferDepth()->format, u32(kTEXFMT_D24S8));
    // The window record hands the device and the parameters in use to the Flash renderer.
    EXPECT_EQ(m_record.device, m_manager->GetD3DDevice());
    ASSERT_NE(m_record.presentParameters, nullptr);
    EXPECT_EQ(m_record.presentParameters->BackBufferWidth, 1440u);
    EXPECT_EQ(m_manager->GetAdapterDescription(), String(Gfx::Core::DefaultAdapter().description.c_str()));
    const std::vector<Platform::WindowCall> calls = Platform::GetWindowCalls();
    ASSERT_FALSE(calls.empty());
    // Start-up shows the window before it makes any other recorded window call.
    EXPECT_EQ(calls[0].kind, Platform::WindowCall::Show);
    EXPECT_EQ(calls[0].values[0], Platform::SW_SHOW);
}

TEST_F(GraphicsManagerTest, WideScreenAndNoDisplaySizes)
{
    // 1920 / 1080 is about 1.78, above the 1.5 that still counts as not wide.
    Create(1920, 1080, kAppFlags);
    EXPECT_TRUE(m_manager->IsWideScreen());
    GraphicsManager::Destroy(m_manager);
    // The same size is asked for again, so the zeros below can come only from the added flag.
    // Create stores a new manager in m_manager, which is why the first one is destroyed before
    // this call.
    Create(1920, 1080, kAppFlags | GraphicsManager::kFlagNoDisplay);
    EXPECT_EQ(m_width, 0);
    EXPECT_EQ(m_height, 0);
    EXPECT_EQ(m_manager->GetScreenWidth(), 0);
    EXPECT_EQ(m_manager->GetRenderHeight(), 0);
    // With width and height both 0 there is no ratio to judge, and the answer has to be false.
    EXPECT_FALSE(m_manager->IsWideScreen());
    EXPECT_EQ(m_manager->GetAdapterDescription(), String("N/A"));
}

TEST_F(GraphicsManagerTest, NearestDisplayModeTable)
{
    struct Case
    {
        std::vector<DisplayMode> modes;
        u32 width, height, refresh;
        // Index of the chosen mode in the list, or -1 when the list is empty.
        s32 expected;
    };
    // Row 1 asks for 240 Hz: 120 is 120 away and 60 is 180 away, so index 1 wins. Row 2 asks for
    // 90, which is 30 from both, and the first entry is kept. Row 3 asks for 1900x1000: 1920x1080
    // is off by 20 and 80, 800x600 by 1100 and 400.
    const Case cases[] = {
        {{{1280, 720, 60, 0}, {1280, 720, 120, 0}}, 1280, 720, 240, 1},
        {{{1280, 720, 60, 0}, {1280, 720, 120, 0}}, 1280, 720, 90, 0}, // a tie: the earlier mode
        {{{800, 600, 60, 0}, {1920, 1080, 60, 0}}, 1900, 1000, 0, 1},
        {{}, 1280, 720, 60, -1},
    };
    for (const Case& c : cases)
    {
        Array<DisplayMode> modes;
        for (const DisplayMode& mode : c.modes)
            modes.Add(mode);
        EXPECT_EQ(GraphicsDevice::FindNearestDisplayMode(modes, c.width, c.height, c.refresh), c.expected)
            << c.width << "x" << c.height << "@" << c.refresh;
    }
}

TEST_F(GraphicsManagerTest, FullScreenTakesTheNearestModeAndSmallModesForceAWindow)
{
    // The wanted refresh rate comes from the window record. No mode offers 240, so the 120 Hz
    // entry of the same size is expected in the create parameters.
    m_record.refreshRate = 240;
    // The mode list is replaced before Create, because the manager takes its display modes from
    // the adapter while starting up.
    Gfx::Core::Get().Adapters()[0].modes = {{1280, 720, 60}, {1280, 720, 120}, {800, 600, 60}};
    Create(1280, 720, kAppFlags | GraphicsManager::kFlagFullScreen);
    EXPECT_TRUE(m_manager->IsFullScreen());
    EXPECT_EQ(CallRecords::Get().creates.back().params.FullScreen_RefreshRateInHz, 120u);
    // Full screen waits for one vertical blank, whereas the windowed device of the start-up test
    // presents immediately.
    EXPECT_EQ(CallRecords::Get().creates.back().params.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    EXPECT_EQ(m_manager->GetDisplayModes().Count(), 3u);
    // The record points at the settings of the mode in use, not at a copy, so a mode switch has to
    // move this pointer. The window toggle test checks the way back.
    EXPECT_EQ(m_record.presentParameters, &m_manager->GetDevice()->FullScreenSettings().presentParameters);
    GraphicsManager::Destroy(m_manager);

    // Both modes are too small to be listed, while 800x600 was kept above. With no mode left, the
    // full-screen request ends as a windowed device instead of failing.
    Gfx::Core::Get().Adapters()[0].modes = {{320, 240, 60}, {640, 400, 60}};
    Create(1280, 720, kAppFlags | GraphicsManager::kFlagFullScreen);
    EXPECT_FALSE(m_manager->IsFullScreen());
    EXPECT_EQ(m_manager->GetDisplayModes().Count(), 0u);
    EXPECT_EQ(CallRecords::Get().creates.back().params.Windowed, 1);
}

TEST_F(GraphicsManagerTest, MinimumSpecFailureShowsTheMessageAndExits)
{
    // In this style the child process runs the test binary anew up to the checked statement, so
    // the adapter changes made before each EXPECT_EXIT are repeated there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Gfx::Core::Get().Adapters()[0].pixelShaderVersion = D3DPS_VERSION(2, 0);
    EXPECT_EXIT(Create(1280, 720, kAppFlags), ::testing::ExitedWithCode(255),
                "Video Card Below Minimum Spec: The Ironsong engine needs a GPU that supports shader model 3.0.\n"
                "The game must now exit.");
    // Shader model 3.0 is put back first, so that the next exit is caused by the failing create
    // and shows the other message.
    Gfx::Core::Get().Adapters()[0].pixelShaderVersion = D3DPS_VERSION(3, 0);
    Gfx::Core::Get().FailNthCreate(1);
    EXPECT_EXIT(Create(1280, 720, kAppFlags), ::testing::ExitedWithCode(255), "Graphics Device Error");
    // The failing create happened in the child, so in this process the request is still pending.
    // Clearing it keeps it from hitting the next test's device.
    Gfx::Core::Get().FailNthCreate(0);
}

struct CallbackLog
{
    std::vector<std::string> calls;
    u32 defaultPoolAtBefore = ~0u;
};
// Callbacks A and B are registered with a null context and find the log through this pointer. It
// has to be set before a reset can run them.
CallbackLog* s_log = nullptr;

void BeforeA(void*)
{
    s_log->calls.push_back("before A");
}
void AfterA(void*)
{
    s_log->calls.push_back("after A");
}
void BeforeB(void*)
{
    s_log->calls.push_back("before B");
}
void AfterB(void*)
{
    s_log->calls.push_back("after B");
}

TEST_F(GraphicsManagerTest, ResetRoundTripRunsCallbacksInOrderAndRestoresBuffers)
{
    Create(800, 600, kAppFlags);
    CallbackLog log;
    s_log = &log;
    m_manager->ResetCallbacks().Add(ResetCallback{BeforeA, AfterA, nullptr});
    m_manager->ResetCallbacks().Add(ResetCallback{BeforeB, AfterB, nullptr});
    // This third entry differs from the first two by its context, &log. If the removal below
    // missed it, "after A" would appear twice in the log.
    m_manager->ResetCallbacks().Add(ResetCallback{nullptr, AfterA, &log});
    m_manager->RemoveResetCallback(&log, nullptr, AfterA);
    // BeforeA and AfterA are registered, but with a null context. A removal that compared just the
    // functions would take out the first entry and its two log lines would be gone.
    m_manager->RemoveResetCallback(&log, BeforeA, AfterA); // never added: no effect

    // The dynamic vertex buffer, the default-pool index buffer and the render target are resources
    // that Direct3D 9 requires to be released before a device reset, so the manager has to drop
    // and remake them.
    VertexBufferDescription dynamic;
    dynamic.vertexType = 1;
    dynamic.count = 100;
    dynamic.kind = VertexBuffer::kDynamic;
    VertexBufferDesc* vertices = m_manager->CreateVertexBuffer(MemoryTag::Mesh, dynamic);
    IndexBufferDescription pooled;
    pooled.defaultPool = 1;
    pooled.count = 36;
    pooled.is32 = 0;
    IndexBufferDesc* indices = m_manager->CreateIndexBuffer(MemoryTag::Mesh, pooled);
    ASSERT_NE(vertices->bufferObject, nullptr);
    ASSERT_NE(indices->bufferObject, nullptr);
    Texture* target = m_manager->CreatePooledTarget(64, 64, kTEXFMT_8888, kTEXFLAG_RenderTarget);
    ASSERT_NE(target->DeviceObject(), nullptr);

    // Arms the loss for the next Present. Present merely marks the device as lost; the reset
    // happens in CheckDevice.
    Gfx::Core::Get().LoseDeviceAtNextPresent();
    m_manager->Present();
    EXPECT_TRUE(m_manager->GetDevice()->IsLost());
    ASSERT_TRUE(m_manager->CheckDevice());

    // Both before callbacks run ahead of any after callback, and the after callbacks run in the
    // order of adding, not in reverse.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"before A", "before B", "after A", "after B"}));
    // One reset and no retry. Direct3D 9 refuses a reset while default-pool resources are alive,
    // so D3D_OK also shows that they had been let go.
    ASSERT_EQ(CallRecords::Get().resetResults, std::vector<HRESULT>{D3D_OK});
    EXPECT_TRUE(Gfx::Core::Get().Errors().empty());
    ASSERT_NE(vertices->bufferObject, nullptr);
    // The caller's description pointers stay valid across the reset while the buffer objects
    // behind them are remade, here at the full size of 100 vertices of layout 1.
    EXPECT_EQ(vertices->bufferObject->sizeBytes, 100 * VertexFormats::Get(1)->Size());
    ASSERT_NE(indices->bufferObject, nullptr);
    EXPECT_EQ(indices->bufferObject->count, 36u);
    EXPECT_NE(target->DeviceObject(), nullptr); // made again without data
    EXPECT_EQ(m_manager->GetScreenWidth(), 800);
    m_manager->Present();
    EXPECT_FALSE(m_manager->GetDevice()->IsLost());
    // The log is a local of this test, while the callbacks stay registered until TearDown destroys
    // the manager, so the pointer must not outlive it.
    s_log = nullptr;

    m_manager->ReleaseTexture(target, true);
    m_manager->DestroyVertexBuffer(vertices);
    m_manager->DestroyIndexBuffer(indices);
}

TEST_F(GraphicsManagerTest, WindowModeToggleRecordsStylesAndRectangles)
{
    Create(800, 600, kAppFlags);
    // Taken before the first toggle, because the switch back to a window has to restore exactly
    // this rectangle.
    const Platform::Rect before = Platform::GetWindowRect(m_record.window);
    // Drops the calls made by start-up, so that the lists below hold what the two toggles did and
    // nothing else.
    Platform::ClearWindowCalls();
    m_manager->ApplyWindowMode(); // to full screen
    EXPECT_TRUE(m_manager->IsFullScreen());
    m_manager->ApplyWindowMode(); // and back
    EXPECT_FALSE(m_manager->IsFullScreen());
    EXPECT_EQ(m_record.presentParameters, &m_manager->GetDevice()->WindowedSettings().presentParameters);

    std::vector<Platform::WindowCall> styles;
    std::vector<Platform::WindowCall> positions;
    // Whatever is not a style change lands in positions, so the size check of 2 also fails on any
    // unexpected kind of window call.
    for (const Platform::WindowCall& call : Platform::GetWindowCalls())
        (call.kind == Platform::WindowCall::SetLong ? styles : positions).push_back(call);
    ASSERT_EQ(styles.size(), 2u);
    // The cast keeps the low 32 bits, so a style with its top bit set compares equal even when it
    // was stored as a negative number.
    EXPECT_EQ(u32(styles[0].values[1]), 0x90000000u);
    EXPECT_EQ(u32(styles[1].values[1]), 0x10CF0000u);
    ASSERT_EQ(positions.size(), 2u);
    const D3DPRESENT_PARAMETERS& full = m_manager->GetDevice()->FullScreenSettings().presentParameters;
    // The six values are z order, left, top, width, height and flags. Full screen puts the window
    // topmost at 0,0 with the size of the back buffer.
    const std::int64_t toFull[] = {std::int64_t(Platform::ZOrder::TopMost), 0, 0, full.BackBufferWidth,
                                   full.BackBufferHeight, Platform::SWP_FRAMECHANGED};
    // The saved rectangle holds edges, so width and height are differences. The window also has to
    // leave the topmost group, or it would stay above other windows.
    const std::int64_t toWindow[] = {std::int64_t(Platform::ZOrder::NoTopMost), before.left, before.top,
                                     before.right - before.left, before.bottom - before.top,
                                     Platform::SWP_FRAMECHANGED};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(positions[0].values[i], toFull[i]) << i;
        EXPECT_EQ(positions[1].values[i], toWindow[i]) << i;
    }
    // Each toggle costs one successful device reset.
    EXPECT_EQ(CallRecords::Get().resetResults, (std::vector<HRESULT>{D3D_OK, D3D_OK}));
}

TEST_F(GraphicsManagerTest, DeferredDeletionFreesAtTheSecondFlush)
{
    Create(800, 600, kAppFlags);
    VertexBufferDescription description;
    description.vertexType = 1;
    description.count = 4;
    VertexBufferDesc* vertices = m_manager->CreateVertexBuffer(MemoryTag::Mesh, description);
    const u32 before = Gfx::Core::Get().LiveCount(Gfx::ObjectType::VertexBuffer);
    // The caller's pointer is nulled at once, but the device buffer lives on: the first flush
    // leaves the live count unchanged and the second lowers it by one. A buffer destroyed just
    // before a flush therefore survives that flush.
    m_manager->DestroyVertexBuffer(vertices);
    EXPECT_EQ(vertices, nullptr);
    m_manager->FlushDeferredDeletions();
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::VertexBuffer), before);
    m_manager->FlushDeferredDeletions();
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::VertexBuffer), before - 1);

    // An index buffer destroyed on the owner thread is freed at once.
    IndexBufferDescription indexDescription;
    indexDescription.count = 6;
    IndexBufferDesc* indices = m_manager->CreateIndexBuffer(MemoryTag::Mesh, indexDescription);
    // Counted after the creation, so one less right after the destroy call, with no flush between,
    // shows that index buffers skip the delay.
    const u32 indexBuffers = Gfx::Core::Get().LiveCount(Gfx::ObjectType::IndexBuffer);
    m_manager->DestroyIndexBuffer(indices);
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::IndexBuffer), indexBuffers - 1);

    DeviceMemoryHeap* heap = DeviceMemoryHeap::Get();
    ASSERT_NE(heap, nullptr);
    // The heap takes over the block and applies the same two-step delay: one block is pending
    // after the first flush, none after the second.
    heap->FreeBlock(Memory::Alloc(64, MemoryTag::Mesh));
    heap->FlushDeferredFrees();
    EXPECT_EQ(heap->PendingBlocks(), 1u);
    heap->FlushDeferredFrees();
    EXPECT_EQ(heap->PendingBlocks(), 0u);
}

TEST_F(GraphicsManagerTest, RingCopiesWrapAndOversizedLocksAreRefused)
{
    Create(800, 600, kAppFlags);
    VertexBufferDescription ringDescription;
    ringDescription.vertexType = 1;
    ringDescription.count = 1000;
    ringDescription.kind = VertexBuffer::kDynamic;
    VertexBufferDesc* ring = m_manager->CreateVertexBuffer(MemoryTag::Mesh, ringDescription);
    VertexBufferDescription sourceDescription;
    sourceDescription.vertexType = 1;
    sourceDescription.count = 150;
    VertexBufferDesc* source = m_manager->CreateVertexBuffer(MemoryTag::Mesh, sourceDescription);

    // Places the write position near the end: 900 + 150 is 1050, more than the 1000 vertices of
    // the ring, so the copy has to start again at 0 and leaves first at 150.
    ring->first = 900;
    EXPECT_TRUE(ring->CopyToRing(*source));
    EXPECT_EQ(ring->first, 150u); // wrapped to 0, then advanced
    EXPECT_TRUE(Gfx::Core::Get().Errors().empty()); // the wrap discarded a dynamic buffer

    u32 used = 0;
    // A refused lock returns null and must leave first where it was, or the next writer would skip
    // part of the ring.
    EXPECT_EQ(ring->Lock(2, 1001, &used), nullptr); // more than the whole ring
    EXPECT_EQ(ring->first, 150u);
    VertexBufferDescription bigDescription = sourceDescription;
    // One vertex more than the ring holds, so not even a wrap to 0 makes room and the copy is
    // refused.
    bigDescription.count = 1001;
    VertexBufferDesc* big = m_manager->CreateVertexBuffer(MemoryTag::Mesh, bigDescription);
    EXPECT_FALSE(ring->CopyToRing(*big));
    EXPECT_EQ(ring->first, 150u);
    // 150 + 10 fits without a wrap: used reports the start of the locked range, 150, and first
    // moves on to 160.
    EXPECT_NE(ring->Lock(1, 10, &used), nullptr);
    // A successful lock leaves the device buffer locked, and unlocking it is up to the caller.
    ring->bufferObject->Unlock();
    EXPECT_EQ(used, 150u);
    EXPECT_EQ(ring->first, 160u);

    m_manager->DestroyVertexBuffer(ring);
    m_manager->DestroyVertexBuffer(source);
    m_manager->DestroyVertexBuffer(big);
}
} // namespace

namespace
{
TEST_F(GraphicsManagerTest, DeclarationsShareEqualLayoutsAndInstanceStreamsOverride)
{
    Create(800, 600, kAppFlags);
    EXPECT_EQ(VertexFormats::Get(3)->Size(), 40u); // Mesh_Compact
    EXPECT_EQ(VertexFormats::Get(6)->Size(), 80u); // Skin_Expand
    // Nothing in this test has asked for it yet, so the manager makes this declaration by itself.
    ASSERT_NE(m_manager->GetStandardTwoStreamDeclaration(), nullptr);
    EXPECT_EQ(m_manager->GetStandardTwoStreamDeclaration()->Stride(1), 8u);

    // Kept in a variable because GetVertexDeclaration takes an array of layout pointers, and the
    // address of this one serves as an array of length 1.
    const VertexLayout* meshCompact = VertexFormats::Get(3);
    VertexDeclaration* standard = m_manager->GetVertexDeclaration(&meshCompact, 1, nullptr);
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->StandardLayout(), 3);
    EXPECT_EQ(standard->Stride(0), 40u);
    EXPECT_EQ(m_manager->GetStandardVertexDeclaration(3), standard);

    // An instance stream whose layout carries TEXCOORD0 replaces the geometry stream's.
    const VertexDeclaration::InstanceStream instance{VertexFormats::Get(32), 1};
    // Counted after the standard declarations exist, so the final check measures what the
    // instanced request adds.
    const u32 before = Gfx::Core::Get().LiveCount(Gfx::ObjectType::Declaration);
    VertexDeclaration* instanced = m_manager->GetVertexDeclaration(&meshCompact, 1, &instance);
    ASSERT_NE(instanced, nullptr);
    EXPECT_EQ(instanced->Stride(1), VertexFormats::Get(32)->Size());
    u32 texcoord0 = 0;
    // Two elements with the same usage and index would be ambiguous, so exactly one TEXCOORD0 may
    // remain, and it has to read from stream 1, the instance stream.
    for (const D3DVERTEXELEMENT9& element : instanced->Elements())
        if (element.Usage == 5 && element.UsageIndex == 0)
        {
            ++texcoord0;
            EXPECT_EQ(element.Stream, 1u);
            EXPECT_EQ(element.Type, 3u); // four floats
        }
    EXPECT_EQ(texcoord0, 1u);
    // An equal request returns the same object instead of a second declaration.
    EXPECT_EQ(m_manager->GetVertexDeclaration(&meshCompact, 1, &instance), instanced);
    const VertexLayout* twoStreams[] = {VertexFormats::Get(3), VertexFormats::Get(7)};
    EXPECT_EQ(m_manager->GetVertexDeclaration(twoStreams, 2, nullptr), m_manager->GetStandardTwoStreamDeclaration());
    // Of the three lookups since the count, just the first instanced one made a device object. The
    // repeat and the two-stream request were met by existing declarations.
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::Declaration), before + 1);
}
} // namespace

namespace
{
TEST_F(GraphicsManagerTest, ReleasingABoundTargetEmptiesItsStage)
{
    Create(800, 600, kAppFlags);
    Texture* target = m_manager->CreatePooledTarget(64, 64, kTEXFMT_8888, kTEXFLAG_RenderTarget);
    ASSERT_NE(target->DeviceObject(), nullptr);
    IDirect3DDevice9* device = m_manager->GetD3DDevice();
    auto* object = static_cast<IDirect3DBaseTexture9*>(target->DeviceObject());
    // In Direct3D 9 a bound texture is referenced by its stage, so a target left bound would stay
    // alive after its release.
    ASSERT_EQ(device->SetTexture(3, object), D3D_OK);
    // Leaves an empty stage beside the bound one, so the release also meets a stage without a
    // texture.
    ASSERT_EQ(device->SetTexture(4, nullptr), D3D_OK);
    m_manager->ReleaseTexture(target, true);
    EXPECT_EQ(target, nullptr);
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device->GetTexture(3, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    m_manager->PurgeUnusedTextures(); // the device object goes at the second purge
    // Looks at the default pool alone, since that is where Direct3D 9 keeps render targets.
    EXPECT_EQ(Gfx::Core::Get().LiveCount(Gfx::ObjectType::Texture, Gfx::kPoolDefault), 0u);
}
} // namespace
