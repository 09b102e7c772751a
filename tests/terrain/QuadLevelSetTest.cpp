/*
 * Drives a set of nested terrain levels and checks which levels a terrain size gives, the order of
 * the update passes, the index lists, the buffer pools and the answer to a device reset. Where the
 * levels matter, the set gets MakeFakeLevel: each fake then enters itself in s_made and logs its
 * updates in s_calls, and the test casts the set's levels back to FakeLevel to read or change
 * them. The index list and pool tests build the set without that factory. Both static lists
 * outlive a single test, so the fixture empties the call log before each of its tests.
 */
#include "terrain/QuadLevelSet.h"

#include "render/SceneFrame.h"
#include "render/records/IndexBuffer.h"
#include "terrain/QuadLevel.h"
#include "terrain/QuadPatchBuffer.h"
#include "tests/render/device_d3d11/Dx11RegisteredDevice.h"
#include "tests/render/device_d3d9/ManagerTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records what the set asks of it; `ready` answers the first pass.
class FakeLevel final : public QuadLevel
{
public:
    // Fakes alive now: the constructor adds and the destructor removes, so an empty list after a
    // set is gone shows that it deleted its levels.
    static inline std::vector<FakeLevel*> s_made;
    static inline std::vector<std::string> s_calls;

    explicit FakeLevel(bool isDynamic) : dynamic(isDynamic) { s_made.push_back(this); }
    ~FakeLevel() override { std::erase(s_made, this); }

    void Initialize(QuadLevelSet*, s32 f, s32 bShift, s32 cShift) override
    {
        level = f;
        b = bShift;
        c = cShift;
    }
    void ReleaseAll() override {}
    // Compares with the last committed position; the start value of `at` makes an ordinary first
    // position count as new.
    bool NeedsUpdate(const s32 pos[2]) override { return pos[0] != at[0] || pos[1] != at[1]; }
    bool Update(const s32 pos[2], bool commit) override
    {
        s_calls.push_back(std::to_string(level) + (commit ? " commit " : " try ") + std::to_string(pos[0]) + "," +
                          std::to_string(pos[1]));
        // Only a commit stores the position, so a try alone leaves the answer of NeedsUpdate as it
        // was.
        if (commit)
        {
            at[0] = pos[0];
            at[1] = pos[1];
        }
        return ready;
    }
    void AddSnapshots(SceneFrame*, const vec3&, const s32 excludeRect[4], const Frustum&, VirtualArena*) override
    {
        // The four values are copied, so the test can still read them after Gather has returned.
        hole.assign(excludeRect, excludeRect + 4);
    }
    const s32* GetValidRect() const override { return window; }
    s32 GetCellSize() const override { return 1 << (b + c); }
    void Invalidate() override { ++invalidated; }

    bool dynamic;
    s32 level = -1, b = 0, c = 0;
    s32 at[2] = {0x7FFFFFFF, 0x7FFFFFFF};
    bool ready = true;
    s32 window[4] = {-6, 10, -2, 14};
    std::vector<s32> hole;
    int invalidated = 0;
};

QuadLevel* MakeFakeLevel(bool dynamic) { return new FakeLevel(dynamic); }

class QuadLevelSetTest : public ManagerTest
{
protected:
    void SetUp() override
    {
        CreateManager(64, 64);
        FakeLevel::s_calls.clear();
    }
    static void MoveViewer(SceneFrame& frame, float x, float z) { frame.cullView.eye = vec3(x, 0.0f, z); }
};

TEST_F(QuadLevelSetTest, TerrainSizeChoosesTheLevels)
{
    // A size of 512, 1024 or 4096 equals the cell size 1 << (b + c) of some level, and that level
    // comes first and dynamic: 512 gives level 2 with 1 << (2 + 7) = 512. Any other size here
    // starts with a static level of the next larger cell: 600 gives level 3 with 1 << (4 + 6) =
    // 1024. Cells double per level up to 4096 at level 5, so 8192 leaves no level, and Setup still
    // succeeds.
    const struct
    {
        s32 size;
        const char* levels; // number and d(ynamic) or s(tatic), with b and c
    } cases[] = {{512, "2d2/7 3s4/6 4s5/6 5s6/6 "}, {513, "3s4/6 4s5/6 5s6/6 "}, {1024, "3d3/7 4s5/6 5s6/6 "},
                 {4096, "5d5/7 "},                  {8192, ""},                   {300, "2s3/6 3s4/6 4s5/6 5s6/6 "},
                 {600, "3s4/6 4s5/6 5s6/6 "}};
    for (const auto& c : cases)
    {
        // A new set for each size; it dies at the end of the pass and must take its fakes along,
        // which the check after the loop relies on.
        QuadLevelSet set(&MakeFakeLevel);
        ASSERT_TRUE(set.Setup(c.size, 100.0f, 0.0f, 0.0f, 0.0f));
        std::string made;
        for (QuadLevel* level : set.Levels())
        {
            const FakeLevel* fake = static_cast<const FakeLevel*>(level);
            made += std::to_string(fake->level) + (fake->dynamic ? "d" : "s") + std::to_string(fake->b) + "/" +
                    std::to_string(fake->c) + " ";
        }
        EXPECT_EQ(made, c.levels) << "size " << c.size;
    }
    EXPECT_TRUE(FakeLevel::s_made.empty());
}

// The shared list and the 96 stitched lists, made in row order and, within a row, in the order
// of the edge masks that the set builds them in.
TEST_F(QuadLevelSetTest, SetupMakesTheSharedAndNinetySixStitchedLists)
{
    // Counts are taken relative to this one, since the manager may own index buffers already.
    const u32 before = m_manager->LiveIndexBuffers().Count();
    {
        QuadLevelSet set;
        ASSERT_TRUE(set.Setup(512, 100.0f, 0.0f, 0.0f, 0.0f));
        const Array<IndexBufferDesc*>& live = m_manager->LiveIndexBuffers();
        ASSERT_EQ(live.Count(), before + 97);
        EXPECT_EQ(live[before], set.SharedPatchIndices());
        EXPECT_EQ(set.SharedPatchIndices()->count, 26112u);
        // The shared list sits at `before`; k then walks the stitched lists in creation order, 6
        // LODs of 16 masks each.
        u32 k = before + 1;
        for (u32 lod = 0; lod < 6; ++lod)
            for (u8 mask : kPatchEdgeFlagOrder)
            {
                IndexBufferDesc* list = set.StitchedPatchIndices(lod, mask);
                ASSERT_EQ(live[k++], list) << "lod " << lod << " mask " << int(mask);
                // Cells per side, from 64 at LOD 0 down to 2 at LOD 5. Two triangles a cell make 6
                // * n * n indices, 24576 down to 24; a list with a stitched edge must have fewer.
                const u32 n = 64u >> lod;
                EXPECT_EQ(list->is32, 0u);
                EXPECT_EQ(list->primitiveType, 2u);
                if (mask == 0)
                    EXPECT_EQ(list->count, 6 * n * n);
                else
                    EXPECT_LT(list->count, 6 * n * n);
            }
    }
    EXPECT_EQ(m_manager->LiveIndexBuffers().Count(), before);
}

TEST_F(QuadLevelSetTest, NestFollowsTheViewerInTwoPasses)
{
    QuadLevelSet set(&MakeFakeLevel);
    ASSERT_TRUE(set.Setup(512, 100.0f, 0.0f, 10.0f, 20.0f));
    SceneFrame frame;
    // Setup got the origin (10, 20), so the relative position is (-2.5, 2.5) and the centre (-3,
    // 3). Rounding by floor(x + 0.5) would give -2 for x.
    MoveViewer(frame, 10.0f - 2.5f, 20.0f + 2.5f); // halves round away from zero
    set.Update(frame);
    EXPECT_EQ(set.CentreX(), -3);
    EXPECT_EQ(set.CentreZ(), 3);
    // Four levels, two passes: entries 0 to 3 are the tries and 4 to 7 the commits, so no level
    // commits before the last one has been tried.
    EXPECT_EQ(FakeLevel::s_calls.size(), 8u);
    EXPECT_EQ(FakeLevel::s_calls[3], "5 try -3,3");
    EXPECT_EQ(FakeLevel::s_calls[4], "2 commit -3,3");

    // One level not ready: every level is tried, none commits.
    FakeLevel::s_calls.clear();
    // Index 2 is level 4, as the nest for size 512 starts at level 2.
    static_cast<FakeLevel*>(set.Levels()[2])->ready = false;
    MoveViewer(frame, 400.0f, 20.0f);
    set.Update(frame);
    // The log ends at level 4, the one that is not ready: level 5 is not asked and no commit
    // follows. The position is 400 - 10 = 390 and 20 - 20 = 0.
    EXPECT_EQ(FakeLevel::s_calls, (std::vector<std::string>{"2 try 390,0", "3 try 390,0", "4 try 390,0"}));
    static_cast<FakeLevel*>(set.Levels()[2])->ready = true;

    // The hold byte keeps the position and the centre; the update lock keeps both as well.
    FakeLevel::s_calls.clear();
    set.SetHold(true);
    MoveViewer(frame, 1000.0f, 1000.0f);
    set.Update(frame);
    EXPECT_EQ(set.CentreX(), 390);
    // Holding freezes the viewer, not the levels: they are still updated, for the held position
    // they could not commit before.
    EXPECT_EQ(FakeLevel::s_calls[0], "2 try 390,0");
    set.SetHold(false);
    // Unlike the hold, the lock stops the level updates too, so the log stays empty. The eye at
    // 1000 counts only once the lock is off, giving 1000 - 10 = 990.
    frame.terrainUpdateLock = 1;
    FakeLevel::s_calls.clear();
    set.Update(frame);
    EXPECT_TRUE(FakeLevel::s_calls.empty());
    EXPECT_EQ(set.ViewerPosition().x, 400.0f);
    frame.terrainUpdateLock = 0;
    set.Update(frame);
    EXPECT_EQ(set.CentreX(), 990);

    // Each level after the first leaves out the previous level's window, halved.
    frame.cullView.matrices[SceneView::kWorldToProject] = mat4::Identity();
    set.Gather(frame);
    // The first level has no finer one inside it and gets an empty rectangle. The second gets {-6,
    // 10, -2, 14} in its own cells, which are twice as large: {-3, 5, -1, 7}.
    EXPECT_EQ(static_cast<FakeLevel*>(set.Levels()[0])->hole, (std::vector<s32>{0, 0, 0, 0}));
    EXPECT_EQ(static_cast<FakeLevel*>(set.Levels()[1])->hole, (std::vector<s32>{-3, 5, -1, 7}));
}

TEST_F(QuadLevelSetTest, PoolsHandOutOldestFirstAndAreTrimmedInTurn)
{
    QuadLevelSet set;
    ASSERT_TRUE(set.Setup(512, 100.0f, 0.0f, 0.0f, 0.0f));
    // Buffer i of a LOD lands at index lod * 8 + i, so made[8] is the first of LOD 1 and made[16]
    // the first of LOD 2.
    std::vector<QuadPatchBuffer*> made;
    for (u32 lod = 0; lod < 6; ++lod)
        for (int i = 0; i < 8; ++i)
        {
            QuadPatchBuffer* held = nullptr;
            QuadPatchBuffer* buffer = set.AcquireTileData(held, s32(lod), i, s32(lod));
            ASSERT_NE(buffer, nullptr);
            EXPECT_EQ(buffer->lod, s32(lod));
            made.push_back(buffer);
        }
    // made[8] (LOD 1, patch (0, 1)) stays with its patch; every other buffer goes spare.
    for (QuadPatchBuffer* buffer : made)
        if (buffer != made[8])
            set.RecycleTileData(buffer);
    EXPECT_EQ(set.PoolCount(3), 8u);
    EXPECT_EQ(set.PoolCount(1), 7u);

    // Same LOD: the held buffer itself, and the table untouched.
    QuadPatchBuffer* held = made[8];
    // The last argument comes back when the patch has no entry in the table. Removing the entry
    // first shows below that a request for the same LOD does not write it again.
    EXPECT_EQ(set.FindPatchLod(0, 1, 9), 1);
    set.RemovePatchLod(0, 1);
    QuadPatchBuffer* same = set.AcquireTileData(held, 1, 0, 1);
    EXPECT_EQ(same, made[8]);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(set.FindPatchLod(0, 1, 9), 9);
    // Another LOD: the held one goes back, the oldest spare of the LOD comes out.
    QuadPatchBuffer* changed = set.AcquireTileData(same, 2, 0, 1);
    EXPECT_EQ(changed, made[16]);
    EXPECT_EQ(set.FindPatchLod(0, 1, 9), 2);
    set.RecycleTileData(changed);

    SceneFrame frame;
    // Every kTrimPeriod updates the turn passes to the next pool, starting with pool 1 and
    // reaching pool 0 last. A pool keeps its LOD number plus one: pool 1 goes from 8 to 2, pool 5
    // to 6, pool 0 to 1.
    for (u32 turn = 1; turn <= 6; ++turn)
    {
        for (u32 f = 0; f < QuadLevelSet::kTrimPeriod; ++f)
            set.Update(frame);
        const u32 trimmed = turn % 6;
        EXPECT_EQ(set.PoolCount(trimmed), trimmed + 1) << "pool " << trimmed;
    }
    EXPECT_EQ(set.PoolCount(0), 1u);
    EXPECT_EQ(set.PoolCount(5), 6u);
}

void NoteResetA(void* user) { static_cast<std::string*>(user)->append("A"); }
void NoteResetB(void* user) { static_cast<std::string*>(user)->append("B"); }

TEST_F(QuadLevelSetTest, DeviceResetInvalidatesEveryLevelAndTheCallbackLeavesInOrder)
{
    std::string notes;
    Array<ResetCallback>& callbacks = m_manager->ResetCallbacks();
    const u32 before = callbacks.Count();
    // Added before Setup, so the set's own callback lands between this one and the two added
    // later.
    callbacks.Add(ResetCallback{nullptr, &NoteResetA, &notes});
    {
        QuadLevelSet set(&MakeFakeLevel);
        ASSERT_TRUE(set.Setup(1024, 100.0f, 0.0f, 0.0f, 0.0f));
        callbacks.Add(ResetCallback{nullptr, &NoteResetB, &notes});
        callbacks.Add(ResetCallback{nullptr, &NoteResetA, &notes});
        // Calls the callbacks directly, as a reset would, without resetting the device.
        for (u32 i = before; i < callbacks.Count(); ++i)
            callbacks[i].afterReset(callbacks[i].user);
        for (QuadLevel* level : set.Levels())
            EXPECT_EQ(static_cast<FakeLevel*>(level)->invalidated, 1);
    }
    ASSERT_EQ(callbacks.Count(), before + 3);
    notes.clear();
    for (u32 i = before; i < callbacks.Count(); ++i)
        callbacks[i].afterReset(callbacks[i].user);
    // Taking the set's entry out must shift the later ones down. Filling the gap with the last
    // entry would leave the order A, A, B.
    EXPECT_EQ(notes, "ABA");
    // These callbacks point at the local `notes`, so they must leave the manager before the test
    // returns.
    while (callbacks.Count() > before)
        callbacks.RemoveAt(callbacks.Count() - 1);
}

// On the Direct3D 11 layer (without a Direct3D 9 manager beside it) a resize or a full-screen
// switch keeps the levels' buffers: the set registers nothing there, and no level is invalidated.
TEST(QuadLevelSetDx11Test, AResizeDoesNotRebuildTheLevels)
{
    Dx11RegisteredDevice layer;
    Dx11GraphicsManager& manager = layer.Manager();
    const u32 callbacksBefore = manager.ResetCallbacks().Count();
    // Declared after the layer, so it is destroyed first, while the manager still exists.
    QuadLevelSet set(&MakeFakeLevel);
    ASSERT_TRUE(set.Setup(1024, 100.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(manager.ResetCallbacks().Count(), callbacksBefore);
    EXPECT_TRUE(manager.ResizeWindowed(160, 100));
    // Two switches, so the device goes to the other mode and back before the levels are checked.
    manager.ToggleFullScreen();
    manager.ToggleFullScreen();
    for (QuadLevel* level : set.Levels())
        EXPECT_EQ(static_cast<FakeLevel*>(level)->invalidated, 0);
}
} // namespace
