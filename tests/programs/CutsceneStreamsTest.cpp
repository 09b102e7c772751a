// The program in process on the demo level with the DemoStreamed session, which plays
// "Cutscenes/Streamed": its shot-clump table names a clump for the shot at its start and one for
// the shot five seconds in. On the world's clock, as the resource rows of each shot's clump show
// it: each clump is held from the cutscene's start, asked for before its shot begins (the second
// only once the cutscene runs within its lead of that shot, and in memory by the shot), and let go
// once the cutscene has ended.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "core/CriticalSection.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
// What the test saw of one shot's clump (a texture of its own), by world tick; -1 for never.
struct ShotClump
{
    const char* texture;
    const char* shotLine; // the cutscene's line at the shot's start
    u32 row = Rs_InstanceMgr::kNoRow;
    s32 held = -1;      // first tick with a holder
    s32 requested = -1; // first tick with a load queued, under way or done
    s32 loaded = -1;    // first tick in memory
    s32 shot = -1;      // tick of the shot's start
    s32 heldUntil = -1; // last tick with a holder
    s32 released = -1;  // first tick without holders once the cutscene ended
};

TEST(CutsceneStreamsTest, EachShotsClumpIsAskedForAheadOfItsShotAndLetGoAfterTheCutscene)
{
    InProcessGame game("", "demoSession = \"Data/Config/DemoStreamed.lua\"");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    ASSERT_NE(game.WaitForLocalPlayer(period), nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    ASSERT_NE(rows, nullptr);

    ShotClump shots[2] = {{"Textures/ShotOne.Txtr", "streamed cutscene: shot one"},
                          {"Textures/ShotTwo.Txtr", "streamed cutscene: shot two"}};
    const RsTypeDescriptor* texture = &Rs_BuiltinType(RsBuiltinType::Texture);
    for (ShotClump& shot : shots)
    {
        const u32 handle = RsHandleWord::FromName(shot.texture, texture);
        ASSERT_TRUE(RsHandleWord::IsValid(handle)) << shot.texture;
        shot.row = RsHandleWord::ToRow(handle);
    }

    s32 started = -1, ended = -1;
    for (int frame = 0; frame < 4000 && (ended < 0 || world->GetTickCounter() < ended + 30); ++frame)
    {
        game.Frame(period);
        const s32 tick = world->GetTickCounter();
        const std::string log = game.GetLog();
        if (started < 0 && log.find("demo streamed: playing") != std::string::npos)
            started = tick;
        if (ended < 0 && log.find("demo streamed: ended") != std::string::npos)
            ended = tick;
        // The rows are read under the manager's lock: the loading threads set their instances under it.
        ScopedLock hold(rows->GetLock());
        for (ShotClump& shot : shots)
        {
            const Rs_Row* row = rows->GetRow(shot.row);
            ASSERT_NE(row, nullptr);
            if (started < 0)
            {
                // Nothing holds or loads the shots' pictures before the cutscene.
                EXPECT_EQ(row->references, 0u) << shot.texture << " at tick " << tick;
                EXPECT_EQ(row->instance, 0u) << shot.texture << " at tick " << tick;
                continue;
            }
            if (row->references > 0)
            {
                shot.held = shot.held < 0 ? tick : shot.held;
                shot.heldUntil = tick;
            }
            if (shot.requested < 0 && (row->instance != 0 || row->Has(Rs_Row::kQueued)))
                shot.requested = tick;
            if (shot.loaded < 0 && row->HasRealInstance())
                shot.loaded = tick;
            if (shot.shot < 0 && log.find(shot.shotLine) != std::string::npos)
                shot.shot = tick;
            if (ended >= 0 && shot.released < 0 && row->references == 0)
                shot.released = tick;
        }
    }
    const std::string log = game.GetLog();
    game.Stop();
    ASSERT_GE(started, 0) << log;
    ASSERT_GE(ended, 0) << log;

    // The session starts the cutscene in the update it prints its step; the stream is built then.
    const s32 lead = s32(100.0 / 30.0 / period); // the stream asks for a shot 100 frames of 1/30 s ahead
    for (const ShotClump& shot : shots)
    {
        SCOPED_TRACE(shot.texture);
        EXPECT_GE(shot.held, started);
        EXPECT_LE(shot.held, started + 1);
        ASSERT_GE(shot.shot, 0) << log;
        ASSERT_GE(shot.requested, 0) << log;
        EXPECT_LE(shot.requested, shot.shot) << "asked for only after its shot began";
        ASSERT_GE(shot.loaded, 0) << log;
        // Held through the last shot, let go by the time the session sees the cutscene over.
        EXPECT_GE(shot.heldUntil, shots[1].shot);
        EXPECT_EQ(shot.released, ended) << "still held after the cutscene ended";
    }
    // The first shot's clump is asked for at once; the second's only within the lead of its shot,
    // which gives it the time to be in memory before the shot.
    EXPECT_LE(shots[0].requested, started + 1);
    EXPECT_GE(shots[1].requested, shots[1].shot - lead - 2) << "asked for long before its shot";
    EXPECT_GT(shots[1].requested, shots[0].requested + 30);
    EXPECT_LE(shots[1].loaded, shots[1].shot) << "not in memory when its shot began";
    if (HasFailure())
        std::fputs(log.c_str(), stderr);
}
} // namespace
