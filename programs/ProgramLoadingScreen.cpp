/*
 * Draws the loading screen's pictures and Flash movie and drives the saving indicator's movie,
 * behind two interfaces handed to the application through AppLayers. A drawing borrows the render
 * device for a scope, begins a scene on the back buffer, draws a picture, the movie or both, and
 * presents when the scope ends. Pictures are known by their index in a fixed table: finding one
 * only records its handle, and the first drawing acquires it. The painter's own mutex guards that
 * table and the global Flash lock guards work on the movies; no method here takes one inside the
 * scope of the other.
 */
#include "programs/ProgramLoadingScreen.h"

#include "app/AppLayers.h"
#include "app/LoadingScreen.h"
#include "app/SavingIndicator.h"
#include "core/Log.h"
#include "core/Memory.h"
#include "core/Name.h"
#include "render/RenderDevice.h"
#include "render/RenderSnapshot.h"
#include "render/SceneDrawContext.h"
#include "render/SceneGraph.h"
#include "render/ScreenPass.h"
#include "render/records/Texture.h"
#include "ui/FlashManager.h"
#include "ui/UiResources.h"
#include "ui/flash/DUIMovie.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"

#include <mutex>

namespace
{
const char* const kLoadingMovie = "UI/Flash/Loading/Loading.dui";
const char* const kSavingMovie = "UI/Flash/Saving/Saving";
// Drawn behind the movie when no background is set.
const char* const kDefaultTexture = "Renderer/Textures/Common/White";
// One thirtieth of a second. Each drawing moves the movie by this fixed step whatever time has
// passed, so 30 drawings make one second of the movie.
constexpr float kMovieStep = 0.033333335f;
constexpr s32 kSavingPriority = 0xFFF0;
constexpr s32 kLoadingPriority = 0x8000;

// The device borrowed from the render thread for one drawing, with a scene begun on it through
// the loading screen's draw context when the device layer has a back buffer.
class BorrowedScene
{
public:
    BorrowedScene()
    {
        if (SceneGraph* graph = SceneGraph::Get())
        {
            // Remembered only when the device was acquired, so the destructor releases exactly
            // what was taken.
            m_graph = graph;
            graph->AcquireDevice();
        }
        RenderDevice& device = RenderDevice::Get();
        m_target = device.HasDevice() ? device.BackBuffer() : nullptr;
    }
    ~BorrowedScene()
    {
        // Set only after Begin succeeded, so a scope that drew nothing neither ends a scene nor
        // presents. The device is given back last, since ending and presenting still use it.
        if (m_context)
        {
            m_context->EndScene();
            (void)RenderDevice::Get().Present();
        }
        if (m_graph)
            m_graph->ReleaseDevice();
    }
    // A copy would end the scene and release the device a second time.
    BorrowedScene(const BorrowedScene&) = delete;
    BorrowedScene& operator=(const BorrowedScene&) = delete;

    // False when there is nothing to draw to.
    bool Begin(SceneDrawContext& context)
    {
        if (m_target == nullptr)
            return false;
        context.BeginFrame();
        if (!context.BeginScene())
            return false;
        m_context = &context;
        context.BindTarget(m_target, nullptr, true);
        return true;
    }
    Texture* Target() const { return m_target; }

private:
    SceneGraph* m_graph = nullptr;
    SceneDrawContext* m_context = nullptr; // while a scene is begun
    Texture* m_target = nullptr;
};

// The loading screen's drawer. Textures are named once on the main thread and acquired by the
// loading screen's thread when first drawn (waiting for their load with the device borrowed, so
// the borrower builds them); the movie is touched only under the Flash lock.
class LoadingScreenPainter final : public LoadingScreenDrawer
{
public:
    // Frees only the draw context; the movie and the textures are given back by CloseMovie.
    ~LoadingScreenPainter() override
    {
        if (m_drawContext != nullptr)
            Memory::Delete(m_drawContext);
    }

    // Loads nothing. Three different textures get 0, 1 and 2, and asking for the first again
    // answers 0.
    s32 FindTexture(const char* name) override
    {
        const u32 handle = name != nullptr ? UiResources::Lookup(name, "Texture") : RsHandle::kNone;
        if (handle == RsHandle::kNone)
            return kNoTexture;
        std::lock_guard hold(m_lock);
        for (u32 i = 0; i < m_textureCount; ++i)
            if (m_textures[i].handle == handle)
                return s32(i);
        // Entries are not removed when a texture is released, so the limit of 16 counts the
        // different textures found over the painter's whole life. A full table answers the same as
        // an unknown name.
        if (m_textureCount == kMaxTextures)
            return kNoTexture;
        m_textures[m_textureCount].handle = handle;
        return s32(m_textureCount++);
    }

    // Gives back the instance but keeps the handle, so the index stays valid and the next drawing
    // acquires the texture again. An index out of range, or a texture not drawn since its last
    // release, is ignored.
    void ReleaseTexture(s32 texture) override
    {
        std::lock_guard hold(m_lock);
        if (texture < 0 || u32(texture) >= m_textureCount || m_textures[texture].instance == nullptr)
            return;
        UiResources::Release(m_textures[texture].handle, "Texture");
        m_textures[texture].instance = nullptr;
    }

    void DrawTexture(s32 texture, float brightness) override
    {
        if (texture < 0)
            return;
        // Must stay above Acquire: a texture still loading is waited for there, and this thread
        // needs the device to build it.
        BorrowedScene scene;
        Texture* picture = Acquire(texture);
        if (picture == nullptr || !scene.Begin(Context()))
            return;
        // The picture keeps its aspect ratio: the sides it has beyond the screen's are cut.
        const Texture* target = scene.Target();
        const float pictureAspect = AspectOf(picture);
        // A picture of aspect 2.0 on a screen of 1.6 gives (2.0 - 1.6) / 2.0 * 0.5 = 0.1, so the
        // middle from 0.1 to 0.9 is drawn. A narrower picture gives a negative margin: 1.5 on 1.8
        // gives -0.1, a source reaching past both edges.
        const float margin = pictureAspect > 0.0f ? (pictureAspect - AspectOf(target)) / pictureAspect * 0.5f : 0.0f;
        const ScreenRect source{margin, 0.0f, 1.0f - margin, 1.0f};
        ScreenPass::Draw(vec4{brightness, brightness, brightness, 1.0f}, nullptr, Context(), picture, scene.Target(),
                         "ImageCopy", &source);
        NoteFirstDraw(m_picturesDrawn, "picture");
    }

    void DrawMovie(s32 background) override
    {
        FlashRenderSnapshot* snapshot = nullptr;
        {
            // The movie is stepped and captured under the lock but replayed after it is released,
            // so waiting for the device or a texture does not hold up other Flash work.
            std::lock_guard flash(FlashManager::Lock());
            FlashManager* manager = FlashManager::Get();
            if (manager != nullptr && m_movie != nullptr)
            {
                // Drawing shows the movie even if it was hidden before, as it is after OpenMovie.
                m_movie->visible = 1;
                m_movie->Advance(kMovieStep);
                snapshot = manager->RenderMovies(1, &m_movie);
            }
        }
        {
            // This inner scope ends before the snapshot is released: the scene is ended and
            // presented while what it replayed still exists.
            BorrowedScene scene;
            // A negative index asks for the default texture. If that was not found either, the
            // movie is drawn without a picture.
            if (background < 0)
                background = m_defaultTexture;
            Texture* picture = background >= 0 ? Acquire(background) : nullptr;
            if (scene.Begin(Context()))
            {
                if (picture != nullptr)
                {
                    // The background fills the screen's height, centred.
                    const float pictureAspect = AspectOf(picture);
                    const float screenAspect = AspectOf(scene.Target());
                    // The same cut as in DrawTexture, written differently: 2.0 on 1.6 gives (1 -
                    // 0.8) * 0.5 = 0.1.
                    const float inset = (pictureAspect > 0.0f && screenAspect > 0.0f)
                                            ? (1.0f - screenAspect / pictureAspect) * 0.5f
                                            : 0.0f;
                    const ScreenRect source{inset, 0.0f, 1.0f - inset, 1.0f};
                    ScreenPass::Draw(vec4{1.0f, 1.0f, 1.0f, 1.0f}, nullptr, Context(), picture, scene.Target(),
                                     "ImageCopy", &source);
                }
                // Replayed after the picture so that the movie lies over it.
                if (snapshot != nullptr)
                {
                    (void)snapshot->Replay(Context());
                    NoteFirstDraw(m_moviesDrawn, "movie");
                }
            }
        }
        // Reached whether or not a scene could begin, so the snapshot is given back in both cases.
        if (snapshot != nullptr)
            snapshot->Release();
    }

    void SetMovieVisible(bool visible) override
    {
        std::lock_guard flash(FlashManager::Lock());
        if (m_movie != nullptr)
        {
            m_movie->visible = visible ? 1 : 0;
            // Showing moves the movie one step at once; hiding leaves it where it stands.
            if (visible)
                m_movie->Advance(kMovieStep);
        }
    }

    void SetShowing(bool showing) override
    {
        if (SceneGraph* graph = SceneGraph::Get())
            graph->SetLoadingScreenUp(showing);
    }

    void OpenMovie() override
    {
        // Looked up before the early returns, so DrawMovie has its background even when the movie
        // cannot be opened.
        m_defaultTexture = FindTexture(kDefaultTexture);
        if (m_movie != nullptr || FlashManager::Get() == nullptr)
            return;
        const RsRef<DUIMovie> handle(RsHandle(UiResources::Lookup(kLoadingMovie, DUIMovie::ClassName())));
        m_movie = FlashManager::OpenMovie(handle, false, kLoadingPriority);
        if (m_movie == nullptr)
        {
            Log::Get().Printf(kLogAlways, kLogWarning, "Loading screen: movie \"%s\" not available", kLoadingMovie);
            return;
        }
        std::lock_guard flash(FlashManager::Lock());
        const Texture* target = RenderDevice::Get().BackBuffer();
        // Set before the first step so that the movie can already see it there. Aspects of 16:9
        // (1.78) and 16:10 (1.6) count as wide, 4:3 (1.33) does not, and neither does a missing
        // back buffer.
        m_movie->SetVariableBool(Name::Intern("WideScreen"), target != nullptr && AspectOf(target) > 1.5f);
        m_movie->visible = 0;
        m_movie->Advance(kMovieStep);
    }

    void CloseMovie() override
    {
        if (FlashManager* manager = FlashManager::Get())
            manager->ReleaseMovie(&m_movie, true);
        m_movie = nullptr;
        // ReleaseTexture locks the table on each call, so this loop must not hold the mutex
        // itself: std::mutex cannot be locked twice by one thread.
        for (u32 i = 0; i < m_textureCount; ++i)
            ReleaseTexture(s32(i));
    }

private:
    static constexpr u32 kMaxTextures = 16;
    // The handle is set once, when the texture is found; the instance is null until the first
    // drawing and again after a release.
    struct Entry
    {
        u32 handle = RsHandle::kNone;
        Texture* instance = nullptr;
    };

    static float AspectOf(const Texture* texture)
    {
        // A height of 0 answers 0, which the callers that divide by an aspect test for first.
        return texture->height != 0 ? float(texture->width) / float(texture->height) : 0.0f;
    }

    // The texture, loaded at priority 1000 and waited for the first time it is drawn.
    Texture* Acquire(s32 texture)
    {
        // Held through the load, so finding or releasing a texture on another thread waits until
        // this one is ready.
        std::lock_guard hold(m_lock);
        if (texture < 0 || u32(texture) >= m_textureCount)
            return nullptr;
        Entry& entry = m_textures[texture];
        if (entry.instance == nullptr)
            entry.instance = static_cast<Texture*>(UiResources::Acquire(entry.handle, "Texture"));
        return entry.instance;
    }

    static void NoteFirstDraw(bool& drawn, const char* what)
    {
        if (drawn)
            return;
        drawn = true;
        Log::Get().Printf(kLogAlways, kLogTrace, "Loading screen: first %s drawn", what);
    }

    std::mutex m_lock;
    Entry m_textures[kMaxTextures];
    u32 m_textureCount = 0;
    s32 m_defaultTexture = kNoTexture;
    DUIMovieInstance* m_movie = nullptr;
    // The loading screen's thread's, made at its first drawing: the painter is a static object,
    // constructed before the program registers the device layer the context draws through.
    SceneDrawContext& Context()
    {
        if (m_drawContext == nullptr)
            m_drawContext = Memory::New<SceneDrawContext>(MemoryTag::Graphics);
        return *m_drawContext;
    }
    SceneDrawContext* m_drawContext = nullptr;
    bool m_picturesDrawn = false;
    bool m_moviesDrawn = false;
};

// The saving indicator's movie in the Flash layer.
class SavingMovie final : public SavingIndicatorMovie
{
public:
    bool IsLoaded() const override
    {
        // Looked up again at each call until it is found, then kept; a const query may do this
        // because the handle is mutable.
        if (m_handle == RsHandle::kNone)
            m_handle = UiResources::Lookup(kSavingMovie, DUIMovie::ClassName());
        return m_handle != RsHandle::kNone && FlashManager::Get() != nullptr;
    }
    void Open() override
    {
        // The call to IsLoaded also fills the handle used below, so it must come before opening. A
        // movie already open is kept.
        if (m_movie != nullptr || !IsLoaded())
            return;
        m_movie = FlashManager::OpenMovie(RsRef<DUIMovie>(RsHandle(m_handle)), false, kSavingPriority);
        if (m_movie == nullptr)
            Log::Get().Printf(kLogAlways, kLogWarning, "Saving indicator: movie \"%s\" not available", kSavingMovie);
    }
    // Like Restart and SetFinishedSaving, does nothing while no movie is open; the request is not
    // remembered for a later Open.
    void SetVisible(bool visible) override
    {
        std::lock_guard flash(FlashManager::Lock());
        if (m_movie != nullptr)
            m_movie->visible = visible ? 1 : 0;
    }
    void Restart() override
    {
        std::lock_guard flash(FlashManager::Lock());
        if (m_movie != nullptr)
            m_movie->Restart();
    }
    void SetFinishedSaving(bool finished) override
    {
        std::lock_guard flash(FlashManager::Lock());
        if (m_movie != nullptr)
            m_movie->SetVariableBool(Name::Intern("bFinishedSaving"), finished);
    }
    void Release() override
    {
        if (FlashManager* manager = FlashManager::Get())
            manager->ReleaseMovie(&m_movie, true);
        // The handle stays, so Open can open the movie again without another lookup.
        m_movie = nullptr;
    }

private:
    mutable u32 m_handle = RsHandle::kNone;
    DUIMovieInstance* m_movie = nullptr;
};

// Both objects have static lifetime; the application gets plain pointers to them and must not
// delete them.
LoadingScreenPainter s_painter;
SavingMovie s_savingMovie;
} // namespace

void ProgramLoadingScreen::Register()
{
    AppLayers::Get().loadingScreenDrawer = &s_painter;
    AppLayers::Get().savingMovie = &s_savingMovie;
}
