/*
 * Drives FlashManager from creation to destruction against a fake render device, with movies
 * described by short text scripts. A test adds the scripts and resources it needs, calls Start,
 * opens a movie, and steps it with UpdateMovies or plays a frame made by RenderMovies. Results are
 * read from outside the manager: the view's event log, its variables and display count, and the
 * hold and acquisition counts of the resource entries. After the test body the fixture destroys
 * the manager and checks that no view, definition, snapshot or engine texture is left, so a leak
 * in one test shows up in its own tear-down. The later tests feed PlayerInput frames and compare
 * the key and mouse lines the movie logged.
 */
#include "ui/FlashManager.h"
#include "core/Memory.h"
#include "core/Thread.h"
#include "input/InputDeviceList.h"
#include "platform/flash/GFxPlayer.h"
#include "platform/input/DirectInput.h"
#include "platform/flash/GFxPlayer.h"
#include "tests/ui/FakeFlashDevice.h"
#include "tests/ui/UiFixture.h"
#include "ui/flash/DUIMovie.h"
#include "ui/flash_render/GFxRendererWrapperLW.h"
#include "ui/flash_render/GTextureLW.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Releases the movie in its slot when the movie sends "Close", as a script run by the command
// handler would.
class ClosingHandler final : public GFxFSCommandHandler
{
public:
    // Counts the call before looking at the slot, so a second "Close" from a movie that was
    // already released would still show in the total.
    void Callback(GFxMovieView* view, const char* command, const char*) override
    {
        ++calls;
        if (std::string(command) == "Close" && slot != nullptr && *slot != nullptr)
        {
            // Runs inside the movie's own advance, so the manager is still walking its movies
            // here. The next line reads the view again, which works because the release is queued
            // rather than carried out on the spot.
            FlashManager::Get()->ReleaseMovie(slot, atOnce);
            // Both halves matter: the view must still be referenced, and the caller's pointer must
            // not have been cleared yet. Outside the update loop a release with atOnce set clears
            // the pointer before it returns.
            viewAliveAfterRelease = view->GetRefCount() > 0 && (*slot) != nullptr;
        }
    }
    // Address of the test's own movie pointer, not owned. It has to be set again for each new
    // popup, because that pointer is local to one pass of the test's loop.
    DUIMovieInstance** slot = nullptr;
    bool atOnce = false;
    bool viewAliveAfterRelease = false;
    // Runs on across popups: 1 after the first pass of the test, 2 after the second.
    int calls = 0;
};

class FlashManagerTest : public UiFixture
{
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // Makes the test's thread the main thread. UpdateMovies copies group input on that thread
        // alone, so the UpdateCount checks depend on this call.
        Thread::InitMainThread();
        FlashDevice::Register(&device);
        // Baseline taken before a manager exists, so what the manager itself allocates counts as
        // growth and must be gone after Destroy.
        flashBefore = Memory::GetTagStats(MemoryTag::Flash);
        // "Outro" sits on frame 2 of 4, which gives the label test a place to jump to other than
        // the start.
        AddMovie("HUD", "stage 1280 720\nframes 4\nlabel Intro 0\nlabel Outro 2\ntext Title hi\nshape 6 12 ff00ff00\n");
        // Stands behind the texture entries: a name containing "missing" gives null, as a failed
        // load does, and other names give a 16 x 8 texture. The lambda captures nothing, so it
        // reaches the device through the static s_device, read when a texture is asked for and not
        // here; that is why s_device may be set afterwards.
        s_textureSource = [](const std::string& name) -> void*
        {
            if (name.find("missing") != std::string::npos)
                return nullptr;
            return s_device->CreateTexture(0, FlashDevice::kFormat8888, 16, 8);
        };
        s_device = &device;
    }
    void TearDown() override
    {
        // Comes first because the counts below reach zero only once the manager has freed its
        // movies, including those released with false and still pending. Some tests have already
        // called Destroy, so it must also cope with having no manager.
        FlashManager::Destroy();
        EXPECT_EQ(GFxKit::GetLiveViews(), 0);
        EXPECT_EQ(GFxKit::GetLiveDefs(), 0);
        GFxKit::ClearKitImages();
        // The failing name is global to the kit. Clearing it here keeps a test that stopped at an
        // ASSERT from making the next test's movie fail.
        GFxKit::SetFailingMovie(nullptr);
        // Textures made by s_textureSource stay with their resource entries, and the manager does
        // not free them. They are handed back here so that the live count below covers just what
        // the manager and its renderer created.
        for (auto& item : s_entries)
            if (item.second.texture != nullptr)
                device.ReleaseTexture(static_cast<FlashEngineTexture*>(item.second.texture));
        EXPECT_EQ(device.Live(), 0u);
        // The device is a member of the fixture and dies with it, so it is unregistered once the
        // manager has gone and nothing can still call it.
        FlashDevice::Register(nullptr);
        EXPECT_EQ(FlashRenderSnapshotImpl::GetLiveCount(), 0);
        UiFixture::TearDown();
    }

    RsRef<DUIMovie> Movie(const std::string& name) { return RsRef<DUIMovie>(MovieHandle(name)); }
    // Create and Init are separate steps with visible state between them: the English font file is
    // held after Create and dropped by Init. A test that needs to see that state calls the two
    // itself.
    FlashManager& Start()
    {
        FlashManager* manager = FlashManager::Create(nullptr);
        manager->Init();
        return *manager;
    }
    // Returns the total since the view was made, not since the last call, so expected values in
    // the tests are running totals.
    static int Advances(const DUIMovieInstance* instance)
    {
        int count = 0;
        // rfind with position 0 can match only at the start of the line, which makes it a prefix
        // test.
        for (const GString& line : instance->view->view->GetEventLog())
            count += line.rfind("advance", 0) == 0 ? 1 : 0;
        return count;
    }

    FakeFlashDevice device;
    MemoryTagStats flashBefore;
    static inline FakeFlashDevice* s_device = nullptr;
};

TEST_F(FlashManagerTest, AnOpenedMovieTakesVariablesArraysAndLabels)
{
    Start();
    DUIMovieInstance* hud = FlashManager::OpenMovie(Movie("HUD"), false, 20);
    ASSERT_NE(hud, nullptr);
    EXPECT_STREQ(hud->name.CStr(), "HUD.gfx");
    EXPECT_EQ(hud->group, 0);
    hud->SetVariableNumber(Name::Intern("_root.health"), 0.5f);
    hud->SetVariableBool(Name::Intern("_root.alive"), true);
    hud->SetVariableString(Name::Intern("_root.title"), "Lantern");
    hud->SetVariableWideString(Name::Intern("_root.wide"), u"w\u00e9");
    // Element 2 is written before element 0, so the array has to grow to three elements with
    // number 1 never set.
    hud->SetArrayElementNumber(Name::Intern("_root.slots"), 2, 7.0f);
    hud->SetArrayElementString(Name::Intern("_root.slots"), 0, "first");
    const GFxMovieView& view = *hud->view->view;
    // 0.5 is exact in binary, so the value survives the change from float to double and can be
    // compared without a tolerance.
    EXPECT_DOUBLE_EQ(view.FindVariable("_root.health")->number, 0.5);
    EXPECT_TRUE(view.FindVariable("_root.alive")->boolean);
    EXPECT_EQ(view.FindVariable("_root.title")->string, "Lantern");
    EXPECT_TRUE(view.FindVariable("_root.wide")->wide == GWString(u"w\u00e9"));
    EXPECT_EQ(view.GetArraySize("_root.slots"), 3u);
    EXPECT_EQ(view.GetArrayElement("_root.slots", 0)->string, "first");
    // Six writes use five names: health, alive, title, wide and slots. The two writes to slots
    // share one handle, so a count of 6 would mean the cache was missed.
    EXPECT_EQ(hud->view->handles.Count(), 5u) << "one cached handle per name";
    EXPECT_TRUE(hud->GotoLabel("Outro"));
    EXPECT_FALSE(hud->GotoLabel("Nowhere"));
    // Still "Outro" after the failed jump to "Nowhere": an unknown label returns false and leaves
    // the movie where it was.
    EXPECT_STREQ(view.GetCurrentLabel(), "Outro");
    // Frees the movie and clears the pointer through its address. The reference named view refers
    // into the freed movie from here on and must not be used.
    FlashManager::Get()->ReleaseMovie(&hud, true);
    EXPECT_EQ(hud, nullptr);
}

TEST_F(FlashManagerTest, ImportedImagesBecomeProxyTexturesOrFallBackToTheKit)
{
    AddMovie("Shop", "stage 640 360\nimage art/star.png\nimage art/missing.png\nimage bare.png\n");
    // The movie asks for art/star.png and gets this entry, so the file name is kept while the
    // folder written in the movie is not part of the resource name.
    Add("Texture", "UI/Flash/Shop/star.png", "");
    Add("Texture", "UI/Flash/Shop/missing.png", "");
    Start();
    DUIMovieInstance* shop = FlashManager::OpenMovie(Movie("Shop"), false, 20);
    ASSERT_NE(shop, nullptr);
    GFxMovieDef* def = shop->view->definition;
    GTexture* star = def->GetImage(0)->GetTexture();
    ASSERT_NE(star, nullptr);
    EXPECT_GT(static_cast<GTextureLW*>(star)->GetHandle(), 0);
    // 16 is the width of the texture made by s_textureSource, so the image takes its size from the
    // engine texture.
    EXPECT_EQ(def->GetImage(0)->GetWidth(), 16);
    EXPECT_EQ(static_cast<GTextureLW*>(star)->GetResourceHandle(), Handle("UI/Flash/Shop/star.png").GetWord());
    EXPECT_EQ(def->GetImage(1)->GetTexture(), nullptr) << "a texture that does not load: the kit's image";
    EXPECT_EQ(def->GetImage(2)->GetTexture(), nullptr) << "a path without a folder: the kit's image";
    // Two and not three: star.png was served by the proxy and never reached the kit's own image
    // loading.
    ASSERT_EQ(GFxKit::GetKitImages().size(), 2u);
    EXPECT_EQ(GFxKit::GetKitImages()[0], "Shop:art/missing.png");
    EXPECT_EQ(Find("UI/Flash/Shop/star.png").acquisitions, 1) << "the proxy holds the texture";
    FlashManager::Get()->ReleaseMovie(&shop, true);
    // The proxy's release command gives the resource back once it is played.
    FlashManager::Get()->GetKitState().recorder->Flush();
    // Checked after the flush because releasing the movie merely records the command. The count
    // drops when the recorder plays it.
    EXPECT_EQ(Find("UI/Flash/Shop/star.png").acquisitions, 0);
}

// A screen made ahead of its use holds its textures and its movie file, each requested in the
// background at its priority class's level, and waits for none of them; the movie file goes when
// the movie is bound, the textures when the screen is released.
TEST_F(FlashManagerTest, LoadHoldsTexturesAtTheClassPriorityWithoutWaiting)
{
    // land.png and sea.png get entries while nowhere.png, named between them in the movie, does
    // not. The invalid handle must stay at index 1 so that sea.png keeps index 2.
    Add("Texture", "UI/Flash/Map/land.png", "");
    Add("Texture", "UI/Flash/Map/sea.png", "");
    Add("Blob", "UI/Flash/Map/Map.gfx", "stage 640 360\n");
    Add("DUIMovie", "UI/Flash/Map/Map",
        "DUIMovie { FlashFile = \"UI/Flash/Map/Map.gfx\"; Textures = [ \"UI/Flash/Map/land.png\", "
        "\"UI/Flash/Map/nowhere.png\", \"UI/Flash/Map/sea.png\" ]; }");
    FlashManager& manager = Start();
    // Pairs a priority class with the request level its textures must get; class 2, for example,
    // asks at 500.
    const struct
    {
        s32 priorityClass;
        u32 priority;
    } cases[] = {{0, 10}, {1, 100}, {2, 500}, {3, 1000}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.priorityClass);
        DUIMovieInstance* map = manager.CreateMovieInstance(Movie("Map"), c.priorityClass, true);
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(map->textures.Count(), 3u) << "an unknown texture keeps its place";
        EXPECT_FALSE(map->textures[1].IsValid());
        for (const char* texture : {"UI/Flash/Map/land.png", "UI/Flash/Map/sea.png"})
        {
            EXPECT_EQ(Find(texture).held, 1) << texture;
            EXPECT_EQ(Find(texture).heldPriority, c.priority) << texture;
            // held counts background requests and acquisitions counts blocking ones, so 0 here
            // shows that creation did not wait for the load.
            EXPECT_EQ(Find(texture).acquisitions, 0) << texture << " was waited for";
        }
        // A reference and not a copy: the same entry is read again after activation to see its
        // hold count fall from 1 to 0.
        const Entry& file = Find("UI/Flash/Map/Map.gfx");
        EXPECT_EQ(file.held, 1);
        // Unlike the textures, the movie file is requested at one fixed level whatever the
        // priority class.
        EXPECT_EQ(file.heldPriority, DUIMovieInstance::kImportFilePriority);
        EXPECT_EQ(map->importFile, Handle("UI/Flash/Map/Map.gfx").GetWord());
        // Activation binds the same instance and returns it, so map and shown are two pointers to
        // one movie. The release below clears shown alone, and map must not be used after it.
        DUIMovieInstance* shown = manager.ActivateMovie(map, Movie("Map"), 20, false);
        ASSERT_EQ(shown, map);
        EXPECT_EQ(file.held, 0) << "the bound movie no longer needs its file held";
        FlashManager::Get()->ReleaseMovie(&shown, true);
        EXPECT_EQ(Find("UI/Flash/Map/land.png").held, 0);
        EXPECT_EQ(Find("UI/Flash/Map/sea.png").held, 0);
    }
}

// Steps a group-1 movie with uneven frame times and checks how often it advances, how often input
// is copied for its group, and that other groups are left alone.
TEST_F(FlashManagerTest, GroupsStepAtThirtyHertzWithAClampedStep)
{
    FlashManager& manager = Start();
    DUIMovieInstance* hud = FlashManager::OpenMovie(Movie("HUD"), false, 20);
    ASSERT_NE(hud, nullptr);
    // Opening puts a movie in group 0. Moving it lets the test tell a step of its own group from a
    // step of another.
    hud->group = 1;
    for (u32 g = 0; g < FlashManager::kGroupCount; ++g)
        EXPECT_EQ(manager.GetGroupTimer(g), 0.0f);
    // advancesAfter is the running total after the frame, so two equal values in a row mean that
    // the second frame did not step.
    struct Step
    {
        float dt;
        int advancesAfter;
    };
    // The first update steps at once (opening reset the timers) and the remainder carries: the
    // next step comes three 0.01 s frames later; a one-second frame steps once, never catching up.
    const Step steps[] = {{0.01f, 1}, {0.01f, 1}, {0.01f, 1}, {0.01f, 2}, {0.01f, 2}, {1.0f, 3}, {1.0f, 4}};
    for (const Step& step : steps)
    {
        // With false as the last argument the group's timer decides whether to step. With true the
        // call steps regardless, and other tests use that even with a frame time of zero.
        manager.UpdateMovies(1, step.dt, false);
        EXPECT_EQ(Advances(hud), step.advancesAfter) << step.dt;
        EXPECT_EQ(manager.GetGroupInput(1).UpdateCount, step.advancesAfter) << "input is copied once a step";
    }
    // The last frame lasted a full second, yet the input reports one step's length: the movie sees
    // the clamped time and not the real one.
    EXPECT_FLOAT_EQ(manager.GetGroupInput(1).FrameTime, FlashManager::kStepTime);
    manager.UpdateMovies(0, 1.0f / 30.0f, true);
    EXPECT_EQ(Advances(hud), 4) << "group 0 does not step a group-1 movie";
    // Input is kept per group. Group 0 has stepped once, group 1 four times, and group 2, which
    // was never updated, stays at 0.
    EXPECT_EQ(manager.GetGroupInput(0).UpdateCount, 1);
    EXPECT_EQ(manager.GetGroupInput(2).UpdateCount, 0);
    // Joined at once, so the counts below are read after the worker has finished. The movie does
    // advance on that thread, from 4 to 5, while the input count stays at 4.
    std::thread([&] { manager.UpdateMovies(1, 1.0f, true); }).join();
    EXPECT_EQ(Advances(hud), 5);
    EXPECT_EQ(manager.GetGroupInput(1).UpdateCount, 4) << "only the main thread copies input";

    DUIMovieInstance* other = FlashManager::OpenMovie(Movie("HUD"), false, 30);
    ASSERT_NE(other, nullptr);
    for (u32 g = 0; g < FlashManager::kGroupCount; ++g)
        EXPECT_EQ(manager.GetGroupTimer(g), 0.0f) << "opening a movie resets every group timer";
    manager.ReleaseMovie(&hud, true);
    manager.ReleaseMovie(&other, true);
}

TEST_F(FlashManagerTest, ClickAreasAreScreenRectanglesWithTheirEdgesInside)
{
    // Set before the manager starts, and larger than the 1280 x 720 stage. On a screen of the
    // stage's size, an area stored in movie coordinates by mistake would pass the probes too.
    device.screenWidth = 1920;
    device.screenHeight = 1080;
    FlashManager& manager = Start();
    DUIMovieInstance* hud = FlashManager::OpenMovie(Movie("HUD"), false, 20);
    ASSERT_NE(hud, nullptr);
    EXPECT_FALSE(manager.IsPointInClickArea(0.0f, 0.0f)) << "no areas";
    manager.SetClickArea(7, *hud, 100.0f, 50.0f, 300.0f, 150.0f);
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    // The expected corners come from the movie's own conversion, so the probes follow whatever
    // scale the movie is shown at.
    hud->MovieToScreen(100.0f, 50.0f, left, top);
    hud->MovieToScreen(300.0f, 150.0f, right, bottom);
    ASSERT_GT(right, 300.0f) << "stored on the larger screen";
    struct Probe
    {
        float x, y;
        bool inside;
    };
    // The corners and a point on the top edge count as inside, while half a pixel beyond the left,
    // right or bottom edge is outside.
    const Probe probes[] = {{left, top, true},           {right, bottom, true},     {(left + right) / 2, top, true},
                            {left - 0.5f, top, false},   {right + 0.5f, top, false}, {left, bottom + 0.5f, false},
                            {right - 1.0f, bottom - 1.0f, true}};
    for (const Probe& probe : probes)
        EXPECT_EQ(manager.IsPointInClickArea(probe.x, probe.y), probe.inside) << probe.x << "," << probe.y;

    manager.SetClickArea(7, *hud, 0.0f, 0.0f, 10.0f, 10.0f); // replaces the first
    // The 10 x 10 area now stored under id 7 does not reach the old corner. If the second call had
    // added an area, the first would still answer here.
    EXPECT_FALSE(manager.IsPointInClickArea(right, bottom));
    manager.SetClickArea(8, *hud, 100.0f, 50.0f, 300.0f, 150.0f);
    EXPECT_TRUE(manager.IsPointInClickArea(right, bottom));
    manager.RemoveClickArea(8);
    manager.RemoveClickArea(99); // unknown: nothing
    EXPECT_FALSE(manager.IsPointInClickArea(right, bottom));
    // Area 7 is still there after the two removals, and the point lies exactly on its corner.
    EXPECT_TRUE(manager.IsPointInClickArea(0.0f, 0.0f));
    manager.ReleaseMovie(&hud, true);
}

TEST_F(FlashManagerTest, RenderMoviesWithoutAListSkipsLowPrioritiesAndUnadvancedMovies)
{
    FlashManager& manager = Start();
    DUIMovieInstance* low = FlashManager::OpenMovie(Movie("HUD"), false, 10);
    DUIMovieInstance* high = FlashManager::OpenMovie(Movie("HUD"), false, 20);
    ASSERT_TRUE(low && high);
    // Steps the two movies open so far. The third is opened after this call and so has never been
    // advanced when the first frame is made.
    manager.UpdateMovies(0, 1.0f / 30.0f, true);
    DUIMovieInstance* fresh = FlashManager::OpenMovie(Movie("HUD"), false, 30);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(manager.GetUpdateList()[0], low) << "listed by ascending priority";

    // A null list means the manager's own update list. The minimum priority applies there and lies
    // above 10 and no higher than 20, so low is left out and high is drawn.
    FlashRenderSnapshotImpl* frame = manager.RenderMovies(0, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(low->view->view->GetDisplayCount(), 0);
    EXPECT_EQ(high->view->view->GetDisplayCount(), 1);
    EXPECT_EQ(fresh->view->view->GetDisplayCount(), 0) << "never advanced";
    // A snapshot may be given up without being played. The tear-down counts live snapshots, so
    // each one must be released on both paths.
    frame->Release();

    // The null entry is skipped and does not end the list, since fresh, after it, is also covered
    // by the count of 3. An unadvanced movie stays undrawn even when listed by name.
    DUIMovieInstance* list[] = {low, nullptr, fresh};
    frame = manager.RenderMovies(3, list);
    EXPECT_EQ(low->view->view->GetDisplayCount(), 1) << "a list has no minimum priority";
    EXPECT_EQ(fresh->view->view->GetDisplayCount(), 0);
    frame->Render(nullptr);
    frame->Release();
    // Loops over the addresses of the three pointers because ReleaseMovie takes the caller's
    // pointer by address.
    for (DUIMovieInstance** slot : {&low, &high, &fresh})
        manager.ReleaseMovie(slot, false);
    EXPECT_TRUE(manager.GetUpdateList().IsEmpty()) << "a release leaves the list at once";
    // Nothing processes these releases in the test itself. Destroy in the tear-down has to free
    // the three movies for the live-view check to pass.
    EXPECT_EQ(manager.GetPendingReleaseCount(), 3u) << "and frees the movie later";
}

// A frame script may close its own movie while that movie is advancing. Both kinds of release must
// wait until the update loop is over, or the loop would go on with a freed view.
TEST_F(FlashManagerTest, AMovieReleasedByItsOwnFrameActionLivesUntilTheLoopEnds)
{
    AddMovie("Popup", "stage 100 100\nframes 3\ncommand 1 Close\n");
    FlashManager& manager = Start();
    // The test keeps its own reference for both passes and gives it back at the end, so the
    // handler outlives the popups whose state bags refer to it.
    ClosingHandler* handler = new ClosingHandler();
    for (const bool atOnce : {false, true})
    {
        SCOPED_TRACE(atOnce);
        DUIMovieInstance* popup = FlashManager::OpenMovie(Movie("Popup"), false, 20);
        ASSERT_NE(popup, nullptr);
        // Set on this popup's definition after opening and before the first step, so the handler
        // is in place when frame 1 sends its command.
        popup->view->definition->GetStateBag().SetState(GFxState_FSCommandHandler, handler);
        handler->slot = &popup;
        handler->atOnce = atOnce;
        manager.UpdateMovies(0, 1.0f / 30.0f, true); // first step: frame 0's actions
        manager.UpdateMovies(0, 1.0f / 30.0f, true); // frame 1 sends Close
        EXPECT_TRUE(handler->viewAliveAfterRelease) << "queued while the loop runs, the slot left as it was";
        // One more call per pass: the popup sends "Close" once and is not stepped again after
        // asking to be released.
        EXPECT_EQ(handler->calls, atOnce ? 2 : 1);
        EXPECT_TRUE(manager.GetUpdateList().IsEmpty()) << "released by the main thread after the loop";
        manager.ProcessReleases();
        EXPECT_EQ(GFxKit::GetLiveViews(), 0);
    }
    handler->Release();
}

TEST_F(FlashManagerTest, NeverActivatedAndFailingMoviesLeaveNothing)
{
    FlashManager& manager = Start();
    // Taken after Start, so views that the manager may keep for itself do not count as leaks of
    // the failed openings.
    const s32 liveBefore = GFxKit::GetLiveViews();
    DUIMovieInstance* loaded = manager.CreateMovieInstance(Movie("HUD"), 3, true);
    ASSERT_NE(loaded, nullptr);
    // An instance that was created but not activated carries this marker instead of a real group,
    // so no group update steps it.
    EXPECT_EQ(loaded->group, DUIMovieInstance::kGroupLoaded);
    // false normally defers the freeing. A movie that was never activated skips the queue, and the
    // pointer is cleared straight away.
    manager.ReleaseMovie(&loaded, false);
    EXPECT_EQ(loaded, nullptr) << "deleted at once";

    GFxKit::SetFailingMovie("HUD.gfx");
    EXPECT_EQ(FlashManager::OpenMovie(Movie("HUD"), false, 20), nullptr);
    // Cleared before the next two cases so that they fail for their own reasons: a stage of zero
    // size and a null movie reference.
    GFxKit::SetFailingMovie(nullptr);
    AddMovie("Broken", "stage 0 0\n");
    EXPECT_EQ(FlashManager::OpenMovie(Movie("Broken"), false, 20), nullptr);
    EXPECT_EQ(FlashManager::OpenMovie(RsRef<DUIMovie>(), false, 20), nullptr);
    EXPECT_TRUE(manager.GetUpdateList().IsEmpty());
    EXPECT_EQ(GFxKit::GetLiveViews(), liveBefore);
}

// Restarts the manager for each pairing of configuration and language and looks up "$Fancy" and
// "$Menu" in the resulting font map. Without a configuration, without a language, or with an index
// outside the list, the built-in fonts are used.
TEST_F(FlashManagerTest, FontsComeFromTheConfigurationOrTheBuiltInSetUp)
{
    struct Case
    {
        const char* config; // null: no FlashConfig
        s32 language;
        const char* fancy; // null: not mapped
    };
    // English and French share set-up 1; German keeps index 0, whose font map is empty.
    const char* const blocks = "FlashConfig { FontIndexMap = { kLANG_enUS = 1; kLANG_frFR = 1; }; FontMapping = [ "
                               "FontMapper { SharedFontFile = \"\"; FontMap = { }; }, "
                               "FontMapper { SharedFontFile = \"\"; FontMap = { \"$Fancy\" = FontMapTarget { "
                               "FontName = \"Quill Serif\"; Flags = MFF_Bold; }; }; } ]; }";
    // The same configuration with its targets written as <name, flags> pairs, plus "$Menu" in
    // italics. Both spellings must give the same "$Fancy" mapping.
    const char* const pairs = "FlashConfig { FontIndexMap = { kLANG_enUS = 1; kLANG_frFR = 1; }; FontMapping = [ "
                              "FontMapper { SharedFontFile = \"\"; FontMap = { }; }, "
                              "FontMapper { SharedFontFile = \"\"; FontMap = { \"$Fancy\" = <\"Quill Serif\", "
                              "MFF_Bold>; \"$Menu\" = <\"Quill Sans\", MFF_Italic>; }; } ]; }";
    // The language's index is 5 but the list of mappings is empty, so the index must be checked
    // against the list before it is used.
    const char* const outside = "FlashConfig { FontIndexMap = [ 5, 5, 5, 5, 5, 5 ]; FontMapping = [ ]; }";
    const Case cases[] = {{nullptr, LineCodeManager::kNoLanguage, "Schreibweise"},
                          {blocks, Languages::kLANG_frFR, "Quill Serif"},
                          {blocks, Languages::kLANG_enUS, "Quill Serif"},
                          {pairs, Languages::kLANG_frFR, "Quill Serif"},
                          {pairs, Languages::kLANG_enUS, "Quill Serif"},
                          {pairs, Languages::kLANG_deDE, nullptr},
                          {blocks, LineCodeManager::kNoLanguage, "Schreibweise"},
                          {outside, Languages::kLANG_enUS, "Schreibweise"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.config != nullptr ? c.config : "none");
        SCOPED_TRACE(c.language);
        // The font map is built by Init from the current language and configuration, so both
        // managers are made anew for each case.
        FlashManager::Destroy();
        LineCodeManager::Destroy();
        ASSERT_TRUE(LineCodeManager::Create());
        // Entries outlive the managers. Without this the first case after a configured one, or one
        // with another configuration, would meet the old text.
        s_entries.erase("UI/FlashConfig");
        if (c.config != nullptr)
            Add("FlashConfig", "UI/FlashConfig", c.config);
        Add("StringTable", "Strings/T", StringTableText({{"LC_A", "a", ""}}));
        // Gives the three languages a string table each, so that SelectLanguage has a loaded story
        // to choose from. The strings themselves play no part in the checks.
        Add("Story", "StringTable/Hallowrun",
            StoryText({{"kLANG_enUS", {"Strings/T"}, {}},
                       {"kLANG_frFR", {"Strings/T"}, {}},
                       {"kLANG_deDE", {"Strings/T"}, {}}}));
        Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
        if (c.language != LineCodeManager::kNoLanguage)
            Manager().SelectLanguage(c.language);
        FlashManager& manager = Start();
        GFxFontMap::MapEntry entry;
        // German falls to index 0, a valid set-up whose map is empty. The result is no mappings at
        // all, not the built-in fonts.
        if (c.fancy == nullptr)
        {
            EXPECT_EQ(manager.GetFontMap()->GetCount(), 0u);
            continue;
        }
        ASSERT_TRUE(manager.GetFontMap()->GetFontMapping("$Fancy", &entry));
        EXPECT_EQ(entry.fontName, c.fancy);
        // Compares pointers and not text, which works because the cases hold the very pointers
        // declared above.
        if (c.config == pairs)
        {
            EXPECT_EQ(entry.flags, GFxFontMap::MFF_Bold);
            ASSERT_TRUE(manager.GetFontMap()->GetFontMapping("$Menu", &entry));
            EXPECT_EQ(entry.fontName, "Quill Sans");
            EXPECT_EQ(entry.flags, GFxFontMap::MFF_Italic);
        }
        if (c.config == nullptr)
        {
            ASSERT_TRUE(manager.GetFontMap()->GetFontMapping("$Menu", &entry));
            EXPECT_EQ(entry.fontName, "Trade Gothic LT Std Extended");
        }
    }
}

// Create requests the file in the background and Init lets it go, so the hold spans exactly the
// time between the two calls.
TEST_F(FlashManagerTest, TheEnglishFontFileIsHeldFromCreationUntilSetUp)
{
    Add("Blob", "Data/UI/Fonts/Opt/EnglishFonts.gfx", "stage 16 16\n");
    FlashManager* manager = FlashManager::Create(nullptr);
    // Refers to the live entry, so the later checks read the current hold count without looking it
    // up again.
    const Entry& fonts = Find("Data/UI/Fonts/Opt/EnglishFonts.gfx");
    EXPECT_EQ(fonts.held, 1);
    EXPECT_EQ(fonts.heldPriority, 100u);
    EXPECT_EQ(manager->GetEnglishFontFile(), Handle("Data/UI/Fonts/Opt/EnglishFonts.gfx").GetWord());
    manager->Init();
    EXPECT_EQ(fonts.held, 0);
    // The handle is cleared together with the hold. That is what keeps the second Init below from
    // dropping the same hold twice.
    EXPECT_EQ(manager->GetEnglishFontFile(), RsHandle::kNone);
    manager->Shutdown();
    manager->Init(); // a second set-up drops nothing more
    EXPECT_EQ(fonts.held, 0);
    FlashManager::Destroy();
    EXPECT_EQ(fonts.held, 0);
}

TEST_F(FlashManagerTest, KitMemoryReturnsToItsStartAfterDestroy)
{
    FlashManager& manager = Start();
    DUIMovieInstance* hud = FlashManager::OpenMovie(Movie("HUD"), false, 20);
    manager.UpdateMovies(0, 1.0f / 30.0f, true);
    FlashRenderSnapshotImpl* frame = manager.RenderMovies(0, nullptr);
    // Shows that the tag really counts the kit's blocks. Otherwise the equal totals at the end
    // would prove nothing.
    EXPECT_GT(Memory::GetTagStats(MemoryTag::Flash).blocks, flashBefore.blocks);
    frame->Render(nullptr);
    frame->Release();
    // Released with false on purpose of the check: the movie is still pending when Destroy runs,
    // so Destroy must free it for the totals to match.
    manager.ReleaseMovie(&hud, false);
    FlashManager::Destroy();
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Flash).blocks, flashBefore.blocks);
    EXPECT_EQ(Memory::GetTagStats(MemoryTag::Flash).bytes, flashBefore.bytes);
}

TEST_F(FlashManagerTest, ADeviceResetIsHandledAtTheNextUpdate)
{
    FlashManager& manager = Start();
    DUIMovieInstance* hud = FlashManager::OpenMovie(Movie("HUD"), false, 20);
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->widescreen, 1);
    EXPECT_EQ(hud->view->view->GetViewScaleMode(), GFxMovieView::SM_ShowAll);
    ASSERT_EQ(device.callbacks.size(), 1u);
    device.screenWidth = 960; // a 4:3 display after the reset
    // Runs the registered callbacks. They merely mark the reset, and the movies keep their old
    // layout until the next UpdateMovies.
    device.Reset();
    EXPECT_EQ(hud->widescreen, 1) << "the callbacks only note the reset";
    // The movie is in group 0 and this updates group 1 with a tiny time, so handling the reset
    // depends neither on the movie's group nor on its being due for a step.
    manager.UpdateMovies(1, 0.001f, false);
    EXPECT_EQ(hud->widescreen, 0);
    EXPECT_EQ(hud->view->view->GetViewScaleMode(), GFxMovieView::SM_ExactFit);
    EXPECT_EQ(hud->view->viewport.bufferWidth, 960);

    // The 4:3 part of a 1280 x 720 stage fills the 960-pixel screen.
    hud->view->info.width = 1280;
    float x = 0.0f, y = 0.0f;
    // A 4:3 picture 720 high is 960 wide, which leaves (1280 - 960) / 2 = 160 units of the stage
    // cut off on either side. Movie x 160 therefore lands on screen x 0, and 1120 lands on 1120 -
    // 160 = 960.
    hud->MovieToScreen(160.0f, 360.0f, x, y);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(y, 360.0f);
    hud->MovieToScreen(1120.0f, 0.0f, x, y);
    EXPECT_FLOAT_EQ(x, 960.0f);
    manager.ReleaseMovie(&hud, true);
    FlashManager::Destroy();
    // Destroy must take the manager's callback off the device, or a later reset would call into a
    // deleted manager.
    EXPECT_TRUE(device.callbacks.empty());
}

TEST_F(FlashManagerTest, TheRenderThreadPlaysEveryFrameAndTheTexturesEndWithTheLayer)
{
    AddMovie("Meter",
             "stage 320 200\ntext Label ok\nshape 12 30 ff0000ff cached\ndyntexture 16 4\nbitmaps 20 cached\n");
    FlashManager& manager = Start();
    DUIMovieInstance* meter = FlashManager::OpenMovie(Movie("Meter"), false, 20);
    ASSERT_NE(meter, nullptr);
    meter->group = 1; // stepped with the frames, as the heads-up display is
    // Guards frames and done, which both threads use. played needs no lock: the render thread
    // alone writes it, and the test reads it after the join.
    std::mutex lock;
    std::condition_variable ready;
    std::deque<FlashRenderSnapshotImpl*> frames;
    bool done = false;
    int played = 0;
    std::thread renderThread(
        [&]
        {
            for (;;)
            {
                std::unique_lock guard(lock);
                // The condition is tested under the lock before sleeping, so a notification sent
                // before the wait began is not lost and a spurious wake-up does no harm.
                ready.wait(guard, [&] { return done || !frames.empty(); });
                // An empty queue after the wait means that done is set. Frames still queued at
                // that moment are played first, so none is left holding textures when the thread
                // ends.
                if (frames.empty())
                    return;
                FlashRenderSnapshotImpl* frame = frames.front();
                frames.pop_front();
                // Unlocked before playing, so the main thread can queue or drop frames while this
                // one is being rendered.
                guard.unlock();
                frame->Render(nullptr);
                frame->Release();
                ++played;
            }
        });
    for (int i = 0; i < 1000; ++i)
    {
        manager.UpdateMovies(1, 1.0f / 60.0f, false);
        // Called for each 60 Hz frame, although the group steps only at 30 Hz. Frames between
        // steps must still give a snapshot.
        FlashRenderSnapshotImpl* frame = manager.RenderMovies(0, nullptr);
        ASSERT_NE(frame, nullptr);
        std::lock_guard guard(lock);
        // Caps the queue at three frames. A dropped frame is released unplayed, so the display
        // count below still reaches 1000 while played may be lower.
        if (frames.size() > 2) // the render thread fell behind: the frame is dropped
            frame->Release();
        else
            frames.push_back(frame);
        ready.notify_one();
    }
    {
        // done changes under the lock, so the render thread cannot miss it between testing its
        // condition and going to sleep.
        std::lock_guard guard(lock);
        done = true;
    }
    ready.notify_one();
    renderThread.join();
    EXPECT_GT(played, 0);
    EXPECT_EQ(meter->view->view->GetDisplayCount(), 1000) << "a 60 Hz frame shows the last 30 Hz step";
    manager.ReleaseMovie(&meter, true);
    FlashManager::Destroy();
    EXPECT_EQ(device.Live(), 0u) << "every engine texture of the layer was released";
}
} // namespace

namespace
{
// The key events a movie heard, as the stand-in logs them ("key down 65 65").
std::vector<std::string> Keys(const DUIMovieInstance* instance)
{
    std::vector<std::string> keys;
    // Keeps mouse lines as well as key lines, in the order logged, and leaves out the rest, such
    // as the advances. The result is a copy, so it stays as it was when the movie logs more.
    for (const GString& line : instance->view->view->GetEventLog())
        if (line.rfind("key ", 0) == 0 || line.rfind("mouse ", 0) == 0)
            keys.emplace_back(line.c_str());
    return keys;
}

// Matches whole lines, so "key down 65 65" does not count a line with other text after it.
size_t Count(const std::vector<std::string>& lines, const std::string& line)
{
    return size_t(std::count(lines.begin(), lines.end(), line));
}

// One more 30 Hz input frame of a player holding the buttons and sticks given.
void Hold(PlayerInput& input, std::initializer_list<s32> buttons, vec2 left, vec2 right)
{
    const float dt = FlashManager::kStepTime;
    for (s32 b = 0; b < kBI_Num; ++b)
    {
        const bool held = std::find(buttons.begin(), buttons.end(), b) != buttons.end();
        // Must come before Down is overwritten below: a press is a button held now that was not
        // down in the previous frame.
        input.Pressed[b] = held && !input.Down[b];
        // The first held frame already counts one step, about 0.033 s. Letting go sets the time
        // back to zero.
        input.HoldTime[b] = held ? input.HoldTime[b] + dt : 0.0f;
        input.Down[b] = held;
        input.Value[b] = held ? 1.0f : 0.0f;
    }
    const vec2 sticks[2] = {left, right};
    for (s32 s = 0; s < 2; ++s)
    {
        // The two axes are timed apart, so moving the stick along y does not restart the hold time
        // of x.
        input.StickHoldTimes[s][0] = sticks[s].x != 0.0f ? input.StickHoldTimes[s][0] + dt : 0.0f;
        input.StickHoldTimes[s][1] = sticks[s].y != 0.0f ? input.StickHoldTimes[s][1] + dt : 0.0f;
        input.State.Sticks[s] = sticks[s];
    }
    input.FrameTime = dt;
    // Marks the input as a new frame. FeedNavigator ignores input whose count it has already fed.
    ++input.UpdateCount;
}

TEST_F(FlashManagerTest, TheNavigatorTurnsLogicalInputIntoRepeatedKeysAndValues)
{
    AddMovie("Menu", "stage 1280 720\nframes 2\n");
    FlashManager& manager = Start();
    DUIMovieInstance* menu = FlashManager::OpenMovie(Movie("Menu"), false, 20);
    ASSERT_NE(menu, nullptr);
    menu->navigatorInput = 1;

    // Accept held for 1.2 s: at once, after 0.5 s, then four times a second.
    PlayerInput input;
    // 36 steps of 1/30 s make 1.2 s. Key-downs fall at the start and at about 0.5, 0.75 and 1.0 s,
    // which is four; the next would come at 1.25 s.
    for (int step = 0; step < 36; ++step)
    {
        Hold(input, {kBI_Accept}, vec2(0.0f, 0.0f), vec2(0.0f, 0.0f));
        manager.SetGroupInput(0, input);
        manager.FeedNavigator(*menu);
        // Twelve frames have been held by now, 12 / 30 = 0.4 s, just short of the first repeat.
        if (step == 11)
        {
            EXPECT_EQ(Count(Keys(menu), "key down 65 65"), 1u) << "no repeat before 0.5 s";
        }
    }
    std::vector<std::string> keys = Keys(menu);
    EXPECT_EQ(Count(keys, "key down 65 65"), 4u);
    // Each key-down is followed by its own key-up although the button stays held, so the movie
    // sees separate presses.
    EXPECT_EQ(Count(keys, "key up 65 65"), 4u);
    const GFxMovieView& view = *menu->view->view;
    ASSERT_EQ(view.GetArraySize("g_Navigator.buttons"), 38u);
    EXPECT_DOUBLE_EQ(view.GetArrayElement("g_Navigator.buttons", 0)->number, 1.0);
    EXPECT_DOUBLE_EQ(view.GetArrayElement("g_Navigator.buttons", 1)->number, 0.0);

    // The same input frame is fed once.
    const size_t before = Keys(menu).size();
    manager.FeedNavigator(*menu);
    EXPECT_EQ(Keys(menu).size(), before);

    // Sticks: the left one as arrow keys (or 45 to 48 without arrow-key mode) and a held key-down
    // every frame, the right one as 41 to 44; a pointer-driven stick sends no keys and reads x15.
    const struct
    {
        u8 arrows;
        vec2 left, right;
        u8 leftFromMouse;
        std::vector<std::string> keys;
        double stickX, stickRightY;
    } kSticks[] = {
        {1, vec2(1.0f, 0.0f), vec2(0.0f, 0.0f), 0, {"key down 39 0", "key up 39 0", "key down 50 0"}, 1.0, 0.0},
        {0, vec2(1.0f, 0.0f), vec2(0.0f, 0.0f), 0, {"key down 47 0", "key up 47 0", "key down 50 0"}, 1.0, 0.0},
        {0, vec2(0.0f, -0.5f), vec2(0.0f, -1.0f), 0,
         {"key down 48 0", "key up 48 0", "key down 44 0", "key up 44 0", "key down 52 0"}, 0.0, -1.0},
        {1, vec2(0.5f, 0.0f), vec2(0.0f, 0.0f), 1, {"key down 50 0"}, 7.5, 0.0},
    };
    // Each row starts from a neutral input, so the stick counts as newly pushed and its keys are
    // sent at once without waiting for a repeat.
    for (const auto& c : kSticks)
    {
        SCOPED_TRACE(testing::Message() << "arrows " << int(c.arrows) << " left " << c.left.x << "," << c.left.y);
        menu->arrowKeyMode = c.arrows;
        input = PlayerInput();
        // Hold adds one, so the rows are fed as counts 101 to 104. These differ from one another
        // and from the 36 reached above, and none is skipped as a repeat.
        input.UpdateCount = 100 + int(&c - kSticks);
        Hold(input, {}, c.left, c.right);
        input.State.StickFromMouse[0] = c.leftFromMouse;
        manager.SetGroupInput(0, input);
        // The log keeps growing across the rows, so its length is noted here and just the lines
        // added by this feed are compared.
        const size_t from = Keys(menu).size();
        manager.FeedNavigator(*menu);
        keys = Keys(menu);
        EXPECT_EQ(std::vector<std::string>(keys.begin() + long(from), keys.end()), c.keys);
        // In the last row the stick is driven by the pointer: 0.5 x 15 = 7.5. The other rows pass
        // the stick's value through unchanged.
        EXPECT_DOUBLE_EQ(view.FindVariable("g_Navigator.stick_x")->number, c.stickX);
        EXPECT_DOUBLE_EQ(view.FindVariable("g_Navigator.stick_rt_y")->number, c.stickRightY);
    }

    // In arrow-key mode the d-pad stands for the left stick.
    menu->arrowKeyMode = 1;
    input = PlayerInput();
    // A count not used before, for the same reason as in the rows above.
    input.UpdateCount = 200;
    Hold(input, {6}, vec2(0.0f, 0.0f), vec2(0.0f, 0.0f)); // kBI_UI_DPadUp
    manager.SetGroupInput(0, input);
    manager.FeedNavigator(*menu);
    // The sticks are at rest, so the full upward value can come from the d-pad alone.
    EXPECT_DOUBLE_EQ(view.FindVariable("g_Navigator.stick_y")->number, 1.0);
    FlashManager::Get()->ReleaseMovie(&menu, true);
}

TEST_F(FlashManagerTest, OnlyTheLastFocusMovieHearsTheNavigatorAndPointerMoviesHearTheMouse)
{
    // The input devices are set up before the manager runs its first update, and they are shut
    // down after the movies have been released.
    Platform::DirectInputStandIn::Reset(1, 1);
    InputDeviceList::Get().Init(nullptr, true);
    AddMovie("Menu", "stage 1280 720\nframes 2\n");
    AddMovie("Map", "stage 1280 720\nframes 2\n");
    FlashManager& manager = Start();
    DUIMovieInstance* menu = FlashManager::OpenMovie(Movie("Menu"), false, 20);
    DUIMovieInstance* map = FlashManager::OpenMovie(Movie("Map"), false, 21);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(map, nullptr);
    menu->navigatorInput = 1;
    map->navigatorInput = 1;

    // The first step only advances; from the second on the focus list decides.
    for (int step = 0; step < 2; ++step)
        manager.UpdateMovies(0, 0.0f, true);
    EXPECT_NE(menu->view->view->FindVariable("g_Navigator.stick_x"), nullptr) << "an empty focus list: everyone";
    EXPECT_NE(map->view->view->FindVariable("g_Navigator.stick_x"), nullptr);

    AddMovie("Pause", "stage 1280 720\nframes 2\n");
    DUIMovieInstance* pause = FlashManager::OpenMovie(Movie("Pause"), false, 22);
    ASSERT_NE(pause, nullptr);
    pause->navigatorInput = 1;
    // The movie is already open, so this call is about focus and not about stepping. Of the movies
    // added, the last one wins, which makes menu the focus.
    ASSERT_TRUE(manager.AddToUpdateList(map));
    ASSERT_TRUE(manager.AddToUpdateList(menu)); // the newest focus
    for (int step = 0; step < 2; ++step)
        manager.UpdateMovies(0, 0.0f, true);
    // Null means that the variable was never written. Pause has had the same two steps that were
    // enough for the other movies, so the focus list is what kept the input from it.
    EXPECT_EQ(pause->view->view->FindVariable("g_Navigator.stick_x"), nullptr) << "not the focus";
    (void)manager.RemoveFromUpdateList(menu);
    (void)manager.RemoveFromUpdateList(map);

    // A pointer movie without the navigator hears the mouse every step: a move, then the button up.
    pause->navigatorInput = 0;
    pause->mouseInput = 1;
    manager.UpdateMovies(0, 0.0f, true);
    manager.UpdateMovies(0, 0.0f, true);
    // Pause heard no keys while it was out of focus, so the log holds the pointer lines alone: two
    // steps with a move and a button-up each, four in total.
    const std::vector<std::string> heard = Keys(pause);
    EXPECT_EQ(Count(heard, "mouse up 0 at 0 0"), 2u);
    EXPECT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard.front().rfind("mouse move", 0), 0u);

    FlashManager::Get()->ReleaseMovie(&menu, true);
    FlashManager::Get()->ReleaseMovie(&map, true);
    FlashManager::Get()->ReleaseMovie(&pause, true);
    InputDeviceList::Get().Shutdown();
}
} // namespace
