/*
 * Runs a PlayAnimAction by hand, through OnActivated, Tick and OnDeactivated, first against a clip
 * that is still unloaded and then against one that is ready. SetUp brings up the resource system,
 * then the world and its entity, and last the action body hook; TearDown undoes them in the
 * opposite order. The tests step only the action and not the world, so a pose that changes within
 * a step was evaluated by the action itself.
 */
#include "anim/blend/BlendStack.h"
#include "anim/component/AnimRegistration.h"
#include "anim/component/CoSkeleton.h"
#include "anim/data/AnimResource.h"
#include "anim/pose/Skeleton.h"
#include "core/EntityHandleTable.h"
#include "game/characters/CharacterHooks.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "resources/Rs_IoMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/PlayAnimAction.h"
#include "sim/SimWorld.h"
#include "tests/anim/AnimPackClips.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The five-joint rig on an entity "walker", the clip "Anim/Wave.Anim" in a mounted pack (not yet
// loaded) and the game's action body over them.
class PlayAnimActionBodyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(AnimPackClips::AddWave(m_writer, "Anim/Wave.Anim", m_rig, m_clip, false));
        StartResourcesOverPack(m_root, m_writer);
        AnimRegistration::RegisterTypes();
        Rs_InstanceMgr::Get()->GetIoMgr()->Start();
        Rs_InstanceMgr::Get()->StartThread();
        m_wave = RsRef<AnimResource>(
            RsHandle(RsHandleWord::FromName("Anim/Wave.Anim", &Rs_BuiltinType(RsBuiltinType::AnimResource))));

        EntityHandleTable::Create();
        m_world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        m_world->Initialize();
        m_walker = Entity::Create(Name::Intern("Walker"), m_world, nullptr);
        m_walker->AddComponent(new CoTransform());
        m_skeleton = new CoSkeleton();
        m_skeleton->SetRig(&m_rig);
        m_walker->AddComponent(m_skeleton);
        ActionBodyHooks::Set(&m_body);
    }
    void TearDown() override
    {
        // The hook holds the bare address of a fixture member, so it is cleared before the fixture
        // goes away.
        ActionBodyHooks::Set(nullptr);
        m_world->FlushPendingDestroys();
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        Rs_Shutdown();
        File::SetRoot(File::kDataRoot, "");
    }

    bool WaveLoaded()
    {
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        // The row is read under the manager's lock because the thread started in SetUp may be
        // working on the rows.
        ScopedLock lock(rows->GetLock());
        return rows->GetRow(m_wave.GetRow())->HasRealInstance();
    }
    void FinishLoads() { Rs_InstanceMgr::Get()->WaitForAllPending(true, nullptr, nullptr); }
    vec3 ArmPosition()
    {
        Transform arm;
        // Joint 3 is read in model space, so the place of the entity in the world does not enter
        // the comparison.
        m_skeleton->GetSkeleton()->GetJointModelTransform(3, arm);
        return arm.position;
    }

    CharacterActionBody m_body;
    Rig m_rig;
    AnimResource m_clip;
    PackWriter m_writer;
    TempFolder m_root;
    RsRef<AnimResource> m_wave;
    SimWorld* m_world = nullptr;
    Entity* m_walker = nullptr;
    CoSkeleton* m_skeleton = nullptr;
};

TEST_F(PlayAnimActionBodyTest, TheAnimationIsAskedForWhenTheActionIsMadeAndItsStartNeverWaits)
{
    ASSERT_FALSE(WaveLoaded());
    {
        PlayAnimAction early(m_wave, m_walker, 7);
        EXPECT_TRUE(Rs_InstanceMgr::Get()->IsQueued(m_wave.GetRow()) || WaveLoaded());
        // Started before the load has completed: the start does not wait for it, the action waits.
        early.OnActivated();
        EXPECT_FALSE(WaveLoaded());
        EXPECT_TRUE(early.IsAwaitingLoad());
        EXPECT_FALSE(early.IsPlaying());
        EXPECT_EQ(early.Tick(1.0f / 30.0f), kActionInProgress);
        // Finishing the load does not start playback by itself: the action notices the clip in its
        // next Tick.
        FinishLoads();
        EXPECT_EQ(early.Tick(1.0f / 30.0f), kActionInProgress); // plays from the step the clip is there
        EXPECT_TRUE(early.IsPlaying());
        EXPECT_FALSE(early.IsAwaitingLoad());
        early.OnDeactivated();
    }
    // A row that no file holds never loads: the action ends rather than waiting for ever.
    PlayAnimAction nowhere(RsRef<AnimResource>(RsHandle::FromRow(Rs_InstanceMgr::Get()->GetRowCount())), m_walker, 7);
    // The handle's row equals the row count, one past the last index: with 40 rows, 0 to 39, it
    // would be 40. Activation alone must end the action, as no Tick follows.
    nowhere.OnActivated();
    EXPECT_FALSE(nowhere.IsAwaitingLoad());
    EXPECT_TRUE(nowhere.IsDone());
}

TEST_F(PlayAnimActionBodyTest, EvaluatingAtOnceShowsTheFirstFrameInTheStepTheActionStarts)
{
    // Never activated: making it requests the clip, so the actions in the loop can play straight
    // from OnActivated.
    PlayAnimAction warm(m_wave, m_walker, 7);
    FinishLoads();
    const vec3 bind = ArmPosition();
    // The deferred case goes first, while the skeleton still holds the bind pose it is compared
    // with.
    for (bool now : {false, true})
    {
        PlayAnimAction play(m_wave, m_walker, 7);
        // With a fade-in, the first frame could have too little weight to move the arm measurably.
        play.SetBlendTimes(0.0f, 0.0f);
        play.SetEvaluateAtOnce(now);
        play.OnActivated();
        ASSERT_TRUE(play.IsPlaying());
        const vec3 arm = ArmPosition();
        if (now)
            EXPECT_GT(std::fabs(arm.x - bind.x) + std::fabs(arm.y - bind.y) + std::fabs(arm.z - bind.z), 0.1f);
        else
            EXPECT_EQ(arm, bind) << "the pose waits for the step's animation pass";
        play.OnDeactivated();
    }
}
} // namespace
