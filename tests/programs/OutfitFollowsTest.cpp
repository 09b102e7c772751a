// The program in process on the demo level: the player puts on the demo's caped outfit, whose cape
// stands on a rig of its own. As the device stand-in records the cape's draws (the joint matrices
// its skinned mesh was drawn with), the cape flaps as the cape's walk clip does at the player's
// walk time while W walks the player, and hangs as its rest clip holds it once the player stands,
// frame by frame on the world's clock; taking the outfit off drops the cape's copies of the
// player's playback at once, and the cape is drawn no more.

#include "InProcessGame.h"

#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimResource.h"
#include "anim/pose/Skeleton.h"
#include "app/LWApp.h"
#include "app/QuillApp.h"
#include "game/characters/CoOutfit.h"
#include "platform/gfx/GfxCore.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace
{
// DIK_W is 0x11. The cape's first frames are drawn a while after the walk begins, close to a
// second later under ThreadSanitizer on a loaded machine: the walk lasts 3 s, so that its frames
// still span well over a second.
constexpr const char* kScript = "7.0 key 17 1\n"
                                "10.0 key 17 0\n";
constexpr const char* kCapeMesh = "Meshes/Cape/Cape_LOD0.Mesh";
// The cape's subset is bound to the rig's Cape1, Cape2 and Cape3: the draw's joint matrices start
// at vertex register 8, three registers (a 3 x 4 matrix) a joint.
constexpr size_t kFirstJointRegister = 8;
constexpr double kDegrees = 57.29578;

// What the stand-in drew of the cape, by the world tick each presented frame drew.
struct DrawnCape
{
    std::mutex lock;
    std::map<u32, double> bend; // the angle between Cape1's and Cape2's drawn rotations, degrees
};

void NoteCapeDraws(const Gfx::Frame& frame, void* context)
{
    const size_t tick = frame.marker.find("tick=");
    if (tick == std::string::npos)
        return;
    const u32 step = u32(std::strtoul(frame.marker.c_str() + tick + 5, nullptr, 10));
    for (const Gfx::DrawRecord& draw : frame.draws)
    {
        if (draw.vertexConstants.size() < (kFirstJointRegister + 6) * 4 ||
            Gfx::Core::Get().ReportName(draw.streams[0].object).rfind(kCapeMesh, 0) != 0)
            continue;
        // The rotation between the two joints: tr(A^T B) = 1 + 2 cos(angle) for rotations A and B,
        // whichever way round the matrices' rows and columns are written.
        const float* upper = &draw.vertexConstants[kFirstJointRegister * 4];
        const float* middle = upper + 12;
        double trace = 0.0;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                trace += double(upper[row * 4 + column]) * double(middle[row * 4 + column]);
        auto* cape = static_cast<DrawnCape*>(context);
        std::lock_guard<std::mutex> guard(cape->lock);
        cape->bend[step] = std::acos(std::fmin(1.0, std::fmax(-1.0, (trace - 1.0) * 0.5))) * kDegrees;
    }
}

// The bend the cape's walk clip gives Cape2 at a time of the walk: keys of +20, -20 and +20
// degrees about x at frames 0, 15 and 30 of a one-second loop, blended by normalised lerp.
double WalkBend(double time)
{
    const double frame = std::fmod(time, 1.0) * 30.0;
    const double u = frame < 15.0 ? frame / 15.0 : (frame - 15.0) / 15.0;
    const double from = frame < 15.0 ? 1.0 : -1.0;
    const double x = (from * (1.0 - u) - from * u) * std::sin(10.0 / kDegrees);
    return 2.0 * std::atan2(std::fabs(x), std::cos(10.0 / kDegrees)) * kDegrees;
}

const AnimResource* LoadWalk()
{
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::AnimResource);
    const u32 handle = RsHandleWord::FromName("Anim/Walk.Anim", type);
    if (!RsHandleWord::IsValid(handle))
        return nullptr;
    return static_cast<const AnimResource*>(
        Rs_InstanceMgr::Get()->Request(RsHandleWord::ToRow(handle), type, 1000, false, true, false));
}

// The time of the stack's playback of the clip, or -1 when none plays it.
float PlaybackTime(BlendStack* stack, const AnimResource* clip)
{
    for (u32 layer = 0; layer < stack->GetLayerCount(); ++layer)
        for (const BlendSlot& slot : stack->GetLayer(layer).active)
            if (slot.node && slot.node->kind == BlendNode::kPlayback &&
                static_cast<const BlendNode_Control*>(slot.node)->GetAnimation() == clip)
                return static_cast<const BlendNode_Control*>(slot.node)->time;
    return -1.0f;
}

TEST(OutfitFollowsTest, TheCapeIsDrawnFollowingTheWearersPlaybackUntilTheOutfitComesOff)
{
    DrawnCape drawn;
    Gfx::Core::Get().SetRecordVertexConstants(true);
    Gfx::Core::Get().SetPresentObserver(&NoteCapeDraws, &drawn);
    InProcessGame game(kScript);
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    Entity* player = game.WaitForLocalPlayer(period);
    ASSERT_NE(player, nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    // The loading screen's pictures show for seconds of the real clock, and no scene is drawn
    // under them: a fast build's frames wait for them to go rather than step the world past them.
    const QuillApp* app = QuillApp::GetQuill();
    ASSERT_NE(app, nullptr);
    for (int frame = 0; frame < 400 && app->IsLoadingScreenShowing(); ++frame)
    {
        game.Frame(period, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_LT(world->GetTime(), 5.0) << "the script's first press comes at 7 s";

    const RsTypeDescriptor* outfitType = &Rs_BuiltinType(RsBuiltinType::Outfit);
    const u32 caped = RsHandleWord::FromName("Outfits/Caped.Outft", outfitType);
    ASSERT_TRUE(RsHandleWord::IsValid(caped));
    CoOutfit* outfit = CoOutfit::Find(player);
    ASSERT_NE(outfit, nullptr);
    outfit->SetOutfit(RsRef<Outfit>(RsHandle::FromRow(RsHandleWord::ToRow(caped))), true);
    ASSERT_EQ(outfit->GetAccessoryCount(), 1u) << game.GetLog();
    Entity* cape = outfit->GetAccessory(0);
    ASSERT_NE(cape, nullptr);
    CoSkeleton* capeSkeleton = cape->GetComponent<CoSkeleton>();
    ASSERT_TRUE(capeSkeleton != nullptr && capeSkeleton->GetSkeleton() != nullptr) << "the cape's rig did not load";
    Skeleton* capePose = capeSkeleton->GetSkeleton();

    const AnimResource* walk = LoadWalk();
    ASSERT_NE(walk, nullptr);
    BlendStack* playerStack = player->GetComponent<CoSkeleton>()->GetBlendStack();
    std::map<u32, float> walkTimes; // the player's walk time after each tick
    // From the walk on, every tick is drawn, however slowly the machine draws.
    for (int frame = 0; frame < 2000 && world->GetTime() < 12.5; ++frame)
    {
        if (world->GetTime() < 7.0)
            game.Frame(period, true);
        else
            game.DrawnFrame(period);
        walkTimes[u32(world->GetTickCounter())] = PlaybackTime(playerStack, walk);
    }
    ASSERT_GE(world->GetTime(), 12.5);

    // Off: the copies go at once, before any further step; the cape is no longer drawn.
    ASSERT_FALSE(capePose->GetFollowers().IsEmpty()) << "the cape follows nothing";
    outfit->SetOutfit(RsRef<Outfit>(), true);
    EXPECT_TRUE(capePose->GetFollowers().IsEmpty());
    const u32 offTick = u32(world->GetTickCounter());
    for (int frame = 0; frame < 2000 && world->GetTime() < 13.0; ++frame)
        game.DrawnFrame(period);
    game.Stop();
    Gfx::Core::Get().SetPresentObserver(nullptr, nullptr);
    Gfx::Core::Get().SetRecordVertexConstants(false);

    std::lock_guard<std::mutex> guard(drawn.lock);
    const u32 walkFrom = u32(7.3 / period), walkTo = u32(9.9 / period), standFrom = u32(10.5 / period);
    u32 firstStand = 0, lastStand = 0, firstWalk = 0, lastWalk = 0;
    for (const auto& [tick, bend] : drawn.bend)
    {
        if (tick > offTick + 3)
            ADD_FAILURE() << "the cape was drawn at tick " << tick << " after the outfit came off at " << offTick;
        else if (tick >= standFrom)
        {
            // Standing after the walk, the cape holds its rest: Cape2 bent 10 degrees.
            EXPECT_NEAR(bend, 10.0, 1.5) << "tick " << tick;
            firstStand = firstStand != 0 ? firstStand : tick;
            lastStand = tick;
        }
        else if (tick >= walkFrom && tick <= walkTo && walkTimes.count(tick) != 0 && walkTimes[tick] >= 0.0f)
        {
            // Walking, the drawn bend is the cape's walk at the player's walk time (the follower
            // takes its step after the player's, one step on).
            EXPECT_NEAR(bend, WalkBend(double(walkTimes[tick]) + period), 2.5)
                << "tick " << tick << ", walk time " << walkTimes[tick];
            firstWalk = firstWalk != 0 ? firstWalk : tick;
            lastWalk = tick;
        }
    }
    // The frames compared span most of the walk and of the standing after it.
    EXPECT_GE(double(lastStand - firstStand) * period, 1.0) << "the standing cape was seen too briefly";
    EXPECT_GE(double(lastWalk - firstWalk) * period, 1.0) << "the walking cape was seen too briefly";
    if (HasFailure())
        std::fputs(game.GetLog().c_str(), stderr);
}
} // namespace
