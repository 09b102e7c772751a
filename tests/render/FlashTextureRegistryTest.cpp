/*
 * Checks how the registry shares three slot textures among the meshes that show Flash movies.
 * Register ties a mesh to a movie, a material and a modifier; UpdateSlots gives slots to the
 * meshes in view and records a snapshot of each holder's movie. TakeMovieTargets hands those
 * recordings to a SceneFrame, and RenderMovieTargets replays them into the slots and releases
 * them. The movie hooks are replaced by ones that make counting snapshots, so a replay can be
 * inspected and a recording that is kept too long shows up in the live count.
 */
#include "platform/gfx/D3D9Device.h"
#include "reflection/AttributeModifier.h"
#include "render/CoRenderMesh.h"
#include "render/FlashTextureRegistry.h"
#include "render/MaterialList.h"
#include "render/RenderResourceCache.h"
#include "render/RenderSnapshot.h"
#include "render/Renderer.h"
#include "render/records/Texture.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "tests/render/RendererFixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// What a recorded movie saw when the render thread replayed it.
struct ReplayedMovie
{
    u32 movie;
    Texture* target;
    // The slot's first four bytes at the moment of replay, or 0xDEAD when no target was bound, so
    // a missing target cannot pass for a cleared one.
    u32 firstTexel;
};

std::vector<ReplayedMovie> s_replays;
// SetUp does not reset this count, so each test has to bring it back to 0 before TearDown checks
// it.
s32 s_liveSnapshots = 0;
const char* s_names[4] = {"ScreenA", "", "ScreenC", "ScreenD"};
// Stand-ins for the Flash layer's movie instances: the registry only hands them back to the hooks.
u32 s_movies[4] = {0, 1, 2, 3};

// The pointer is really the address of a u32, so it may be passed around and compared but not used
// as a movie. MovieIndex casts it back to read the index.
DUIMovieInstance* ScreenMovie(u32 index)
{
    return reinterpret_cast<DUIMovieInstance*>(&s_movies[index]);
}

u32 MovieIndex(const DUIMovieInstance* movie)
{
    return *reinterpret_cast<const u32*>(movie);
}

// Reads the texel from the device object's pixel store. It also gives 0 when there is no device
// object or fewer than four stored bytes, so a test that expects a cleared slot first has to see a
// value other than 0 there.
u32 SlotFirstTexel(const Texture* texture)
{
    const auto* object = static_cast<const D3D9::IDirect3DBaseTexture9*>(texture->DeviceObject());
    const Gfx::PixelStore::Level* stored = object ? object->Store().Get(0, 0) : nullptr;
    u32 texel = 0;
    if (stored && stored->bytes.size() >= 4)
        std::memcpy(&texel, stored->bytes.data(), 4);
    return texel;
}

class ScreenMovieSnapshot final : public FlashRenderSnapshot
{
public:
    // Starts with one reference, which belongs to whoever receives the snapshot from the record
    // hook.
    explicit ScreenMovieSnapshot(u32 movie) : m_movie(movie) { ++s_liveSnapshots; }
    void AddRef() override { ++m_references; }
    void Release() override
    {
        if (--m_references == 0)
            delete this;
    }
    bool Replay(SceneDrawContext& context) override
    {
        // Draws nothing itself: it notes which target is bound and what that holds on entry, so
        // the texel shows whether the slot was cleared before the replay.
        Texture* target = context.BoundColour(0);
        s_replays.push_back({m_movie, target, target ? SlotFirstTexel(target) : 0xDEADu});
        return true;
    }

private:
    // Private, so the snapshot lives on the heap and goes away through its last Release, which
    // keeps the live count exact.
    ~ScreenMovieSnapshot() override { --s_liveSnapshots; }
    u32 m_movie;
    s32 m_references = 1;
};

FlashRenderSnapshot* RecordScreenMovie(DUIMovieInstance* movie)
{
    return new ScreenMovieSnapshot(MovieIndex(movie));
}

const char* ScreenMovieName(const DUIMovieInstance* movie)
{
    return s_names[MovieIndex(movie)];
}

// All four meshes register with this one material handle, and DiffuseOverride looks their
// modifiers up by the same word.
const RsRef<Material> kScreenMaterial(RsHandle::FromRow(7));

class FlashTextureRegistryTest : public RendererFixture
{
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        FlashTextureRegistry::SetMovieHooks({&RecordScreenMovie, &ScreenMovieName});
        s_replays.clear();
        // The slot textures are named by resource rows: the registry is made again once rows exist.
        StartResourceRows();
        RenderResourceCache::Reset();
        PostProcess::Get()->RebuildTargets();
        // Fetched after the rebuild, because rebuilding the targets replaces the registry.
        m_registry = PostProcess::Get()->FlashTextures();
        ASSERT_NE(m_registry, nullptr);
        for (CoRenderMesh*& mesh : m_meshes)
            mesh = new CoRenderMesh();
        // Keys are compared as addresses: index 0 is the lowest key.
        std::sort(std::begin(m_meshes), std::end(m_meshes));
    }

    void TearDown() override
    {
        // The meshes are unregistered before they are deleted, since the registry's entries point
        // at them. The registry is looked up again instead of going through m_registry, and meshes
        // that a test removed or did not register are passed in as well.
        for (CoRenderMesh* mesh : m_meshes)
            if (PostProcess::Get() && PostProcess::Get()->FlashTextures())
                PostProcess::Get()->FlashTextures()->Unregister(mesh);
        for (CoRenderMesh* mesh : m_meshes)
            delete mesh;
        PostProcess::Get()->ReleaseScreenTargets();
        FlashTextureRegistry::SetMovieHooks({});
        RenderResourceCache::Reset();
        StopResourceRows();
        RendererFixture::TearDown();
        // Checked last, once the screen targets and the fixture have let go of what they held.
        EXPECT_EQ(s_liveSnapshots, 0);
    }

    // The caller owns the modifier until Register accepts it; after a refusal the caller still has
    // to delete it.
    TextureAttributeModifier* NewModifier()
    {
        auto* modifier = new TextureAttributeModifier();
        modifier->AttributeName = Name::Intern("DiffuseTexture");
        return modifier;
    }

    void RegisterAll(FlashTextureRegistry& registry)
    {
        // Registers out of key order, so that sorted entries are the registry's own doing and not
        // an effect of the calls.
        for (u32 i : {2u, 0u, 3u, 1u})
            ASSERT_TRUE(registry.Register(m_meshes[i], ScreenMovie(i), kScreenMaterial, NewModifier()));
    }

    // Out of view: beyond the plane x = 50 of the frame's cull view.
    static void PlaceOutOfView(CoRenderMesh& mesh) { mesh.worldBox = Box3(vec3(100.0f, 0.0f, 0.0f), vec3(101.0f, 1.0f, 1.0f)); }

    // Returns null when no frame could be built, so callers assert on it before use.
    SceneFrame* Frame()
    {
        SceneFrame* frame = BuildFrame();
        if (!frame)
            return nullptr;
        // Resets the planes the build left, so that the x plane set below decides alone what is in
        // view.
        for (Plane& plane : frame->cullView.worldPlanes.planes)
            plane = Plane{};
        frame->cullView.worldPlanes.planes[0].n = vec3(1.0f, 0.0f, 0.0f);
        // With this normal the distance of a point is x - 50. The box from PlaceOutOfView starts
        // at x = 100, which gives 100 - 50 = 50 and lies wholly on the outer side.
        frame->cullView.worldPlanes.planes[0].d = -50.0f;
        return frame;
    }

    // The texture handle the mesh's material shows through the registry's modifier, or none.
    static u32 DiffuseOverride(const CoRenderMesh& mesh)
    {
        const MaterialModifierState* state = mesh.GetModifierState();
        const MaterialModifierState::Bound* bound = state ? state->Find(kScreenMaterial.GetWord()) : nullptr;
        // A count other than one also reads as no override, so a modifier left behind beside a new
        // one would fail the comparison with the slot's handle.
        if (!bound || bound->modifiers.Count() != 1)
            return RsHandle::kNone;
        return static_cast<const TypedAttributeModifier<RsRef<Texture>>*>(bound->modifiers[0])->Value.GetWord();
    }

    u32 SlotHandle(u32 slot) const { return m_registry->Slot(slot).handle.GetWord(); }

    // Goes stale when the screen targets are rebuilt; a test that rebuilds them has to fetch it
    // again.
    FlashTextureRegistry* m_registry = nullptr;
    CoRenderMesh* m_meshes[4] = {};
};

TEST_F(FlashTextureRegistryTest, TheLowestKeysInViewHoldTheSlotsAndALeaverGivesItsSlotToTheNextInTheNextFrame)
{
    RegisterAll(*m_registry);
    ASSERT_EQ(m_registry->EntryCount(), 4u);
    for (u32 i = 0; i + 1 < 4; ++i)
        EXPECT_LT(m_registry->Entry(i).mesh, m_registry->Entry(i + 1).mesh) << "entries sorted by key";

    SceneFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    // Four meshes are in view but there are three slots, so the mesh with the highest address goes
    // without.
    EXPECT_EQ(m_registry->UpdateSlots(*frame), 3u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(DiffuseOverride(*m_meshes[i]), SlotHandle(i)) << "screen " << i;
    EXPECT_EQ(DiffuseOverride(*m_meshes[3]), RsHandle::kNone) << "no slot is left for the fourth";
    for (u32 slot = 0; slot < 3; ++slot)
        EXPECT_TRUE(m_registry->Slot(slot).handle.IsValid());

    // The holder of slot 1 leaves the view: its material shows its own texture again at once, and
    // the fourth screen takes the freed slot.
    PlaceOutOfView(*m_meshes[1]);
    // The mesh boxes are looked at afresh on each update, so the same frame can be reused. Holders
    // that stay in view keep their slots: meshes 0 and 2 remain in slots 0 and 2, and mesh 3 fills
    // the gap at 1 without the others moving up.
    EXPECT_EQ(m_registry->UpdateSlots(*frame), 3u);
    EXPECT_EQ(DiffuseOverride(*m_meshes[1]), RsHandle::kNone);
    EXPECT_EQ(DiffuseOverride(*m_meshes[3]), SlotHandle(1));
    EXPECT_EQ(DiffuseOverride(*m_meshes[0]), SlotHandle(0));
    EXPECT_EQ(DiffuseOverride(*m_meshes[2]), SlotHandle(2));

    // Unregistering a holder frees its slot and its modifier.
    m_registry->Unregister(m_meshes[0]);
    EXPECT_FALSE(m_registry->IsRegistered(m_meshes[0]));
    EXPECT_EQ(DiffuseOverride(*m_meshes[0]), RsHandle::kNone);
    EXPECT_EQ(m_registry->Slot(0).entry, nullptr);
    // Mesh 0 is unregistered and mesh 1 is out of view, which leaves meshes 2 and 3 as the two
    // holders.
    EXPECT_EQ(m_registry->UpdateSlots(*frame), 2u);
    // No frame takes these recordings, so the test releases them itself before TearDown counts.
    m_registry->ReleaseSnapshots();
}

TEST_F(FlashTextureRegistryTest, ASecondRegistrationOfAMeshIsRefusedAndLeavesTheModifierToTheCaller)
{
    ASSERT_TRUE(m_registry->Register(m_meshes[0], ScreenMovie(0), kScreenMaterial, NewModifier()));
    TextureAttributeModifier* second = NewModifier();
    // The movie differs but the mesh is the same, and the mesh is the key.
    EXPECT_FALSE(m_registry->Register(m_meshes[0], ScreenMovie(1), kScreenMaterial, second));
    delete second;
    EXPECT_EQ(m_registry->EntryCount(), 1u);
}

TEST_F(FlashTextureRegistryTest, TheMovieTargetsReplayIntoClearedSlotsAndTheRecordingsAreReleasedEveryFrame)
{
    RegisterAll(*m_registry);
    // Leaves meshes 0 and 1 to take slots 0 and 1, so below one index stands for the movie, the
    // slot and the replay order.
    PlaceOutOfView(*m_meshes[2]);
    PlaceOutOfView(*m_meshes[3]);
    SceneFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(m_registry->UpdateSlots(*frame), 2u);
    frame->TakeMovieTargets(*m_registry);

    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    ASSERT_EQ(m_manager->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
    // The slots hold an old picture, which the replay must not draw over.
    for (u32 slot = 0; slot < 2; ++slot)
    {
        context.BindTarget(m_registry->Slot(slot).texture, nullptr);
        // The colour has to differ from transparent black: the texel is checked to be nonzero
        // here, so a 0 seen during the replay must come from a clear in between.
        context.Clear(true, false, false, vec4{0.2f, 0.4f, 0.6f, 1.0f});
        ASSERT_NE(SlotFirstTexel(m_registry->Slot(slot).texture), 0u);
    }
    Texture* before = m_manager->GetBackBufferTexture();
    // Binds a known target first, so that the check after the replay can tell whether the binding
    // was put back.
    context.BindTarget(before, nullptr);
    Renderer::RenderMovieTargets(context, *frame);
    EXPECT_EQ(context.BoundColour(0), before) << "the targets are restored";
    ASSERT_EQ(s_replays.size(), 2u);
    for (u32 i = 0; i < 2; ++i)
    {
        EXPECT_EQ(s_replays[i].movie, i);
        EXPECT_EQ(s_replays[i].target, m_registry->Slot(i).texture);
        EXPECT_EQ(s_replays[i].firstTexel, 0u) << "cleared to transparent black";
        EXPECT_EQ(m_registry->Slot(i).texture->width, FlashTextureRegistry::kSlotSize);
        EXPECT_EQ(m_registry->Slot(i).texture->height, FlashTextureRegistry::kSlotSize);
    }
    EXPECT_EQ(s_liveSnapshots, 0) << "every slot's recording is released after drawing";

    // A frame with nothing in view still releases what was recorded.
    PlaceOutOfView(*m_meshes[0]);
    PlaceOutOfView(*m_meshes[1]);
    EXPECT_EQ(m_registry->UpdateSlots(*frame), 0u);
    frame->TakeMovieTargets(*m_registry);
    Renderer::RenderMovieTargets(context, *frame);
    // Still the two replays of the first draw: the empty update recorded nothing new to play.
    EXPECT_EQ(s_replays.size(), 2u);
    EXPECT_EQ(s_liveSnapshots, 0);
    EXPECT_EQ(m_manager->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
}

// The main thread may build the next frame while the render thread draws one: each frame keeps
// the recordings its build made and draws those (ahead of its own 2D layer, which follows them in
// recording order), and a frame never drawn lets go of its own when it is cleared.
TEST_F(FlashTextureRegistryTest, EachFrameReplaysTheRecordingsOfItsOwnBuild)
{
    RegisterAll(*m_registry);
    PlaceOutOfView(*m_meshes[1]);
    PlaceOutOfView(*m_meshes[2]);
    PlaceOutOfView(*m_meshes[3]);
    SceneFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(m_registry->UpdateSlots(*frame), 1u);
    frame->TakeMovieTargets(*m_registry);
    ASSERT_EQ(frame->movieTargetCount, 1u);
    // Kept to show by address that the second update below does not swap the recording this frame
    // holds.
    FlashRenderSnapshot* const own = frame->movieTargets[0];
    // The next frame's build records again; the drawn frame still holds its own recording.
    SceneFrame later;
    // The drawn frame serves here just for its cull view. The new recording goes to the later
    // frame, so two are alive, one for each frame.
    ASSERT_EQ(m_registry->UpdateSlots(*frame), 1u);
    later.TakeMovieTargets(*m_registry);
    EXPECT_EQ(s_liveSnapshots, 2);

    SceneDrawContext& context = m_graph->GetContext();
    context.BeginFrame();
    ASSERT_EQ(m_manager->GetD3DDevice()->BeginScene(), D3D9::D3D_OK);
    context.BindTarget(m_manager->GetBackBufferTexture(), nullptr);
    EXPECT_EQ(frame->movieTargets[0], own);
    // Drawing empties the frame's list and releases its recording, which takes the live count from
    // 2 to 1.
    Renderer::RenderMovieTargets(context, *frame);
    ASSERT_EQ(s_replays.size(), 1u);
    EXPECT_EQ(s_replays[0].target, m_registry->Slot(0).texture);
    EXPECT_EQ(frame->movieTargetCount, 0u);
    EXPECT_EQ(s_liveSnapshots, 1) << "the later frame's recording waits for it";
    EXPECT_EQ(m_manager->GetD3DDevice()->EndScene(), D3D9::D3D_OK);
    // This frame is not drawn, so its recording is released by hand and the count drops from 1 to
    // 0.
    later.ReleaseMovieTargets();
    EXPECT_EQ(s_liveSnapshots, 0);
}

TEST_F(FlashTextureRegistryTest, ASlotIsLabelledWithItsMovieNameOrTheUnnamedText)
{
    ASSERT_TRUE(m_registry->Register(m_meshes[0], ScreenMovie(0), kScreenMaterial, NewModifier()));
    ASSERT_TRUE(m_registry->Register(m_meshes[1], ScreenMovie(1), kScreenMaterial, NewModifier()));
    SceneFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(m_registry->UpdateSlots(*frame), 2u);
    FlashRenderSnapshot* snapshot = nullptr;
    Texture* texture = nullptr;
    const char* name = nullptr;
    ASSERT_TRUE(m_registry->GetSlot(0, snapshot, texture, name));
    EXPECT_STREQ(name, "ScreenA");
    ASSERT_TRUE(m_registry->GetSlot(1, snapshot, texture, name));
    EXPECT_STREQ(name, "<Unnamed flash movie>");
    // Two meshes hold slots 0 and 1, so slot 2 has no holder and there is nothing to report.
    EXPECT_FALSE(m_registry->GetSlot(2, snapshot, texture, name));
    // GetSlot only lends the snapshot: the test releases no reference of its own, and this one
    // call has to bring the live count to 0.
    m_registry->ReleaseSnapshots();
}

TEST_F(FlashTextureRegistryTest, ARebuildOfTheScreenTargetsStartsAnEmptyRegistryOfANewGeneration)
{
    RegisterAll(*m_registry);
    SceneFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    // The meshes were registered before the build, so the frame may already hold recordings.
    // Letting them go leaves the registry's three as the ones the rebuild has to release.
    frame->ReleaseMovieTargets(); // the build's own
    ASSERT_EQ(m_registry->UpdateSlots(*frame), 3u);
    const u32 generation = m_registry->Generation();
    // Taken while the slot textures exist, so an equal total after the rebuild means the old ones
    // were freed as the new ones were made.
    const auto live = Gfx::Core::Get().LiveTotal();
    PostProcess::Get()->RebuildTargets();
    EXPECT_EQ(Gfx::Core::Get().LiveTotal(), live) << "the slot textures are made again, none kept";
    EXPECT_EQ(s_liveSnapshots, 0);
    for (CoRenderMesh* mesh : m_meshes)
        EXPECT_EQ(DiffuseOverride(*mesh), RsHandle::kNone) << "no mesh keeps a modifier of the old registry";
    // The rebuild made a new registry, so the old pointer must not be used from here on, not even
    // to read its generation; that was saved above.
    m_registry = PostProcess::Get()->FlashTextures();
    ASSERT_NE(m_registry, nullptr);
    EXPECT_EQ(m_registry->EntryCount(), 0u);
    EXPECT_NE(m_registry->Generation(), generation);
    // The current generation is read without a registry pointer, so code that saved a number can
    // find out that its registry is gone without touching it.
    EXPECT_EQ(m_registry->Generation(), FlashTextureRegistry::CurrentGeneration());
}
} // namespace
