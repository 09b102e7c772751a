/*
 * Runs the Flash layer inside the program's own layer set, on the in-memory resources of one
 * fixture and the graphics device and scene graph of another. SetUp starts the renderer before the
 * Flash devices and the layer are registered, and TearDown undoes this in reverse. The layer makes
 * its movie manager only in Create, so a test calls Create before it opens or keeps a movie. From
 * there the tests follow movies kept for the run, movies shown through the render thread, and a
 * movie drawn into the texture slot of a mesh.
 */
#include "app/AppLayers.h"
#include "core/Thread.h"
#include "platform/flash/GFxPlayer.h"
#include "render/CoRenderMesh.h"
#include "render/FlashTextureRegistry.h"
#include "render/Renderer.h"
#include "ui/device_d3d9/GraphicsFlashDevices.h"
#include "render/records/Texture.h"
#include "tests/render/RendererFixture.h"
#include "tests/ui/UiFixture.h"
#include "ui/CoFlashTexture.h"
#include "ui/FlashManager.h"
#include "ui/flash/DUIMovie.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"

#include <fstream>
#include <sstream>
#include <string>

namespace
{
// The renderer's fixture as a part of the user interface's: the software device and the
// scene graph with its render thread.
class RendererPart final : public RendererFixture
{
public:
    // Google Test runs SetUp and TearDown only on the test object it creates itself. This fixture
    // is a member of another one, so its owner has to call Start and Stop.
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    // Test declares TestBody pure virtual, so without this empty body the class could not be
    // instantiated as a member.
    void TestBody() override {}
    GraphicsManager* Manager() const { return m_manager; }
    SceneGraph* Graph() const { return m_graph; }
    SceneFrame* Build() { return BuildFrame(); }
    // The demo's Flash techniques, which the generic renderer draws with.
    void LoadFlashTechniques()
    {
        std::ifstream in(std::string(QUILL_SOURCE_DIR) + "/data/shaders/scaleform.fx.txt");
        std::stringstream text;
        text << in.rdbuf();
        LoadPackText(text.str().c_str(), "scaleform.fxo");
        m_manager->GetDevice()->GetEffectLibrary()->RegisterTechniques(*m_manager->GetDevice());
    }
};

// The Flash layer and this layer's Flash devices as the program registers them, over the
// program's graphics device.
class FlashFrameTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        Thread::InitMainThread();
        m_renderer.Start();
        RegisterGraphicsFlashDevices();
        RegisterFlashLayer();
        // Counted after registration but before Create, so the one extra callback a test expects
        // comes from Create alone, and Shutdown must bring the count back to this number.
        m_callbacksBefore = m_renderer.Manager()->ResetCallbacks().Count();
    }
    void TearDown() override
    {
        // A test that ran to its end has already shut the layer down, so Shutdown has to bear a
        // second call. For a test that left early at a failed ASSERT, this is the first one.
        if (AppFlashLayer* flash = AppLayers::Get().flash)
            flash->Shutdown();
        AppLayers::Get().flash = nullptr;
        UnregisterGraphicsFlashDevices();
        // Both counts are checked once the layer is down but while the device still exists: a
        // snapshot or view still alive here was leaked by the test.
        EXPECT_EQ(FlashRenderSnapshotImpl::GetLiveCount(), 0);
        EXPECT_EQ(GFxKit::GetLiveViews(), 0);
        m_renderer.Stop();
        UiFixture::TearDown();
    }
    RsRef<DUIMovie> Movie(const std::string& name) { return RsRef<DUIMovie>(MovieHandle(name)); }

    RendererPart m_renderer;
    u32 m_callbacksBefore = 0;
};

TEST_F(FlashFrameTest, KeptMoviesAreSharedForTheRunAndUnknownOnesAreRefused)
{
    AddMovie("ItemIcons", "stage 64 64\nframes 1\nshape 2 6 ffffffff\n");
    AppFlashLayer* flash = AppLayers::Get().flash;
    ASSERT_NE(flash, nullptr);
    // The entry is already in the resource map, so this refusal comes from the layer not being
    // created, unlike the later one for an absent name.
    EXPECT_FALSE(flash->KeepMovie("UI/Flash/ItemIcons/ItemIcons")) << "no movie before the layer is made";
    flash->Create(nullptr);
    EXPECT_EQ(m_renderer.Manager()->ResetCallbacks().Count(), m_callbacksBefore + 1)
        << "the layer learns of resets through the device";
    // Shared movies may exist already, so the test works from this count. A newly kept movie is
    // appended, which makes the old count its index.
    const u32 sharedBefore = FlashManager::Get()->GetSharedMovies().Count();
    EXPECT_TRUE(flash->KeepMovie("UI/Flash/ItemIcons/ItemIcons"));
    ASSERT_EQ(FlashManager::Get()->GetSharedMovies().Count(), sharedBefore + 1);
    EXPECT_EQ(FlashManager::Get()->GetSharedMovies()[sharedBefore]->group, DUIMovieInstance::kGroupLoaded)
        << "kept loaded, never shown";
    EXPECT_FALSE(flash->KeepMovie("UI/Flash/Absent/Absent"));
    EXPECT_FALSE(flash->KeepMovie(nullptr));
    EXPECT_EQ(FlashManager::Get()->GetSharedMovies().Count(), sharedBefore + 1);
    flash->Shutdown();
    EXPECT_EQ(FlashManager::Get(), nullptr);
    EXPECT_EQ(m_renderer.Manager()->ResetCallbacks().Count(), m_callbacksBefore);
}

TEST_F(FlashFrameTest, EveryBuiltFrameCarriesTheMoviesToTheRenderThread)
{
    AddMovie("Meter",
             "stage 320 200\ntext Label ok\nshape 12 30 ff0000ff cached\ndyntexture 16 4\nbitmaps 20 cached\n");
    AppFlashLayer* flash = AppLayers::Get().flash;
    AppRenderLayer* render = AppLayers::Get().render;
    ASSERT_NE(render, nullptr);
    SceneGraph* graph = m_renderer.Graph();
    graph->StartRenderThread();
    // A frame drawn before the layer exists makes the renderer's own textures.
    ASSERT_TRUE(render->ReleaseDoneFrames(1000));
    render->BuildFrame();
    EXPECT_EQ(graph->GetFrameUnderConstruction()->flash, nullptr) << "no layer, no snapshot";
    render->SubmitFrame();
    // The render thread has to be idle before the texture pool is read, or the baseline could miss
    // textures that the submitted frame still creates.
    graph->WaitForRenderIdle();
    const u32 texturesBefore = m_renderer.Manager()->GetTexturePool().textures.Count();

    flash->Create(nullptr);
    DUIMovieInstance* meter = FlashManager::OpenMovie(Movie("Meter"), false, 20);
    ASSERT_NE(meter, nullptr);
    meter->group = 1;
    int built = 0;
    for (int i = 0; i < 60; ++i)
    {
        flash->AdvanceMovies(1.0f / 30.0f, false);
        // When no frame is free in time the pass is skipped, though the movies have advanced all
        // the same. The check on built after the loop makes sure that not every pass was skipped.
        if (!render->ReleaseDoneFrames(30))
            continue;
        // Read just before BuildFrame, so the count shows that building displays the movie exactly
        // once, before the frame is even submitted.
        const u64 displaysBefore = u64(meter->view->view->GetDisplayCount());
        render->BuildFrame();
        SceneFrame* frame = graph->GetFrameUnderConstruction();
        ASSERT_NE(frame, nullptr);
        EXPECT_NE(frame->flash, nullptr) << "frame " << i;
        EXPECT_EQ(u64(meter->view->view->GetDisplayCount()), displaysBefore + 1);
        render->SubmitFrame();
        ++built;
    }
    graph->WaitForRenderIdle();
    EXPECT_GT(m_renderer.Manager()->GetTexturePool().textures.Count(), texturesBefore)
        << "the movie's textures are engine textures of the device";
    graph->StopRenderThread();
    EXPECT_GT(built, 0);

    FlashManager::Get()->ReleaseMovie(&meter, true);
    flash->Shutdown();
    // Released textures stay in the pool until it is purged, so the comparison with the baseline
    // only holds after this call.
    m_renderer.Manager()->PurgeUnusedTextures();
    EXPECT_EQ(m_renderer.Manager()->GetTexturePool().textures.Count(), texturesBefore)
        << "every engine texture of the layer went back";
}

// The slot texture's surface in the draw log.
u32 ScreenSlotSurface(const Texture* texture)
{
    return texture->TargetSurface()->LogId();
}

TEST_F(FlashFrameTest, AScreenRegistersOnceItsMeshIsReadyAndItsMovieDrawsIntoItsSlot)
{
    AddMovie("Screen", "stage 64 64\nshape 12 30 ff0000ff\n");
    m_renderer.LoadFlashTechniques();
    AppFlashLayer* flash = AppLayers::Get().flash;
    flash->Create(nullptr);
    CoRenderMesh mesh;
    CoFlashTexture screen;
    screen.FlashMovie = Movie("Screen");
    screen.Material_ = RsRef<Material>(RsHandle::FromRow(9));
    screen.OnAttached();
    // A reference, not a copy: the checks on held after attaching and after detaching read the
    // live entry.
    const Entry& movieEntry = Find("UI/Flash/Screen/Screen");
    EXPECT_EQ(movieEntry.held, 1) << "the movie is wanted from the attachment on";
    EXPECT_EQ(movieEntry.heldPriority, 100u);

    screen.TryRegister(nullptr);
    screen.TryRegister(&mesh);
    EXPECT_FALSE(screen.IsRegistered()) << "a mesh without its mesh set is not ready";
    EXPECT_EQ(screen.GetMovieView(), nullptr);

    mesh.SetMeshSetAttr(RsRef<MeshSet>(RsHandle::FromRow(3)));
    screen.TryRegister(&mesh);
    ASSERT_TRUE(screen.IsRegistered());
    // Kept to show after the rebuild that the screen registers again with this same instance and
    // does not open a second one.
    DUIMovieInstance* movie = screen.GetMovieView();
    ASSERT_NE(movie, nullptr);
    FlashTextureRegistry* registry = PostProcess::Get()->FlashTextures();
    ASSERT_TRUE(registry->IsRegistered(&mesh));

    // The frame built gives the screen slot 0 and records its movie; the movie targets draw it
    // into the slot's texture.
    for (int i = 0; i < 3; ++i)
        flash->AdvanceMovies(1.0f / 30.0f, true);
    SceneFrame* built = m_renderer.Build();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(registry->ActiveCount(), 1u);
    EXPECT_EQ(registry->Slot(0).entry, &registry->Entry(0));
    // This test starts no render thread, so it opens the frame and the scene and draws the movie
    // targets itself.
    SceneDrawContext& context = m_renderer.Graph()->GetContext();
    context.BeginFrame();
    ASSERT_EQ(m_renderer.Manager()->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
    // The draw log also holds earlier draws; those from this index on belong to the movie. Without
    // the size check below, the loop over them would pass on an empty range.
    const size_t first = Gfx::Core::Get().Current().draws.size();
    Renderer::RenderMovieTargets(context, *built);
    EXPECT_EQ(m_renderer.Manager()->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
    const std::vector<Gfx::DrawRecord>& draws = Gfx::Core::Get().Current().draws;
    ASSERT_GT(draws.size(), first) << "the movie drew";
    for (size_t i = first; i < draws.size(); ++i)
    {
        EXPECT_EQ(draws[i].targets[0], ScreenSlotSurface(registry->Slot(0).texture));
        // The stage is 64 by 64 but the viewport is 512 by 512, so the drawing size is not taken
        // from the stage.
        EXPECT_EQ(draws[i].viewport[2], 512);
        EXPECT_EQ(draws[i].viewport[3], 512);
    }
    EXPECT_EQ(registry->Slot(0).snapshot, nullptr) << "the slot's recording is released once drawn";

    // A rebuild of the screen targets leaves an empty registry: the screen registers again with
    // its open movie.
    PostProcess::Get()->RebuildTargets();
    EXPECT_FALSE(screen.IsRegistered());
    screen.TryRegister(&mesh);
    EXPECT_TRUE(screen.IsRegistered());
    EXPECT_EQ(screen.GetMovieView(), movie);
    // Fetched again because the pointer taken before the rebuild may no longer be the current
    // registry.
    registry = PostProcess::Get()->FlashTextures();
    EXPECT_TRUE(registry->IsRegistered(&mesh));

    // The mesh going away takes its entry with it; the component waits for the next mesh.
    screen.OnComponentRemoved(&mesh);
    EXPECT_FALSE(registry->IsRegistered(&mesh));
    EXPECT_FALSE(screen.IsRegistered());
    // A mesh without a modifier state counts as having nothing bound.
    EXPECT_EQ(mesh.GetModifierState() ? mesh.GetModifierState()->bound.Count() : 0u, 0u);

    // Registered once more so that detaching starts from a live entry and an open movie, and must
    // drop both along with the held reference.
    screen.TryRegister(&mesh);
    ASSERT_TRUE(screen.IsRegistered());
    screen.OnDetached();
    EXPECT_FALSE(registry->IsRegistered(&mesh));
    EXPECT_EQ(screen.GetMovieView(), nullptr) << "the movie is released";
    EXPECT_EQ(movieEntry.held, 0);
    FlashManager::Get()->FlushReleaseQueue(true);
    flash->Shutdown();
}
} // namespace
