/*
 * Runs actor-effect cutscene commands against an effect instance that only records what is done to
 * it. The fixture gives EffectManager a factory, so starting a command makes a FollowingInstance
 * whose pointer is also kept in s_spawnedEffects, and the tests read its state, position and
 * followed transform from there. Answers to the gore and profanity questions come from an
 * OptionServices object that is registered for the length of each test. No timeline takes part:
 * tests start, update and delete the commands by hand, and deletion is itself one of the ways an
 * effect ends.
 */
#include "cutscene/CutsceneServices.h"
#include "cutscene/commands/CcCreateEffect.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "tests/cutscene/CutsceneWorldFixture.h"
#include "world/EffectManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A spawned effect that records how it was stopped and what it follows.
class FollowingInstance final : public EffectInstanceBase
{
public:
    void Start() override { state = kRunning; }
    void Stop() override { state = kStopped; }
    void Finish() override { state = kFinishing; }
    void Release() override { state = kReleased; }
    // True in the two ending states only; a released instance answers false, as a running one
    // does.
    bool Update(float) override { return state == kFinishing || state == kStopped; }
    void FollowTransform(CoTransform* parent, const vec3& offset, const quat&) override
    {
        followed = parent;
        followOffset = offset;
    }

    // Stays null until FollowTransform is called with a transform, which is how a test tells an
    // attached effect from a loose one.
    CoTransform* followed = nullptr;
    vec3 followOffset{0.0f, 0.0f, 0.0f};
};

// The instances made in the current test, newest last, held without ownership. Tests still read an
// entry after deleting its command, so an instance must outlive the command that spawned it.
std::vector<FollowingInstance*> s_spawnedEffects;

EffectInstanceBase* CreateFollowing(const EffectSpawn& spawn)
{
    auto* instance = new FollowingInstance();
    // The spawn's placement is kept so that a test can check the world position the command worked
    // out.
    instance->position = spawn.position;
    instance->rotation = spawn.rotation;
    s_spawnedEffects.push_back(instance);
    return instance;
}

class OptionServices final : public CutsceneServices
{
public:
    bool gore = false;
    bool profanity = false;
    bool IsGoreEnabled() override { return gore; }
    bool IsProfanityEnabled() override { return profanity; }
};

class EffectCommandsTest : public CutsceneWorldTest
{
protected:
    void SetUp() override
    {
        CutsceneWorldTest::SetUp();
        // The list is static and would otherwise still hold the previous test's pointers, so it is
        // emptied before anything can spawn.
        s_spawnedEffects.clear();
        EffectManager::Create();
        EffectInstanceFactory factory;
        factory.create = &CreateFollowing;
        EffectManager::SetFactory(factory);
        CutsceneServices::Set(&m_services);
    }
    void TearDown() override
    {
        CutsceneServices::Set(nullptr);
        // The manager is destroyed while its factory is still set; the empty factory then keeps
        // CreateFollowing from reaching later tests.
        EffectManager::Destroy();
        EffectManager::SetFactory(EffectInstanceFactory{});
        CutsceneWorldTest::TearDown();
    }
    static CcActorCreateEffect* Dust(const char* actor)
    {
        auto* dust = new CcActorCreateEffect();
        dust->ActorName = Name::Intern(actor);
        // The factory above never looks at which effect is wanted, so a handle made from a bare
        // row is enough and no effect resource has to be loaded.
        dust->Effect_ = RsRef<Effect>(RsHandle::FromRow(7));
        return dust;
    }
    template <class C>
    static C* Started(C* command)
    {
        // Does by hand what has to happen to a command when no timeline runs it: the start, then
        // the flag that records it.
        command->Start();
        command->SetStarted(true);
        return command;
    }
    static EffectInstanceBase* Live(const CcCreateEffectBase& command)
    {
        // Goes through the command's own handle, so the result is null when the command spawned
        // nothing.
        return EffectManager::Get()->GetInstance(command.GetEffectHandle());
    }

    OptionServices m_services;
};

TEST_F(EffectCommandsTest, ADurationOfThreeStopsInTheThirdUpdateGracefullyOrHard)
{
    MakeEntity("guard", true);
    for (bool hard : {false, true})
    {
        SCOPED_TRACE(hard);
        CcActorCreateEffect* dust = Dust("guard");
        // The duration counts updates, not seconds: with 3, the first two updates leave the effect
        // running and the third stops it, although only 3/30 = 0.1 s has gone by.
        dust->Duration = 3;
        dust->HardStop = hard;
        Started(dust);
        FollowingInstance* instance = s_spawnedEffects.back();
        for (int update = 1; update <= 2; ++update)
        {
            EXPECT_FALSE(dust->IsDone());
            dust->Update(1.0f / 30.0f);
        }
        EXPECT_EQ(instance->state, EffectInstanceBase::kRunning);
        dust->Update(1.0f / 30.0f);
        // HardStop picks between Release and Finish. The command is done in both cases, even
        // though the softly stopped instance is only finishing.
        EXPECT_EQ(instance->state, hard ? EffectInstanceBase::kReleased : EffectInstanceBase::kFinishing);
        EXPECT_TRUE(dust->IsDone()); // the stop freed the handle
        delete dust;
    }
}

TEST_F(EffectCommandsTest, TheContentFilterFollowsTheGoreAndProfanityOptions)
{
    struct Case
    {
        bool gore, profanity, goreOnly, noGoreOnly, noProfanityOnly, spawns;
    };
    // Each row reads gore, profanity, goreOnly, noGoreOnly, noProfanityOnly, spawns. The second
    // row, for example, has gore on and a gore-only effect, so it spawns; the fourth has gore on
    // and a no-gore effect, so it does not.
    const Case cases[] = {
        {false, false, true, false, false, false}, {true, false, true, false, false, true},
        {false, false, false, true, false, true},  {true, false, false, true, false, false},
        {false, true, false, false, true, false},  {false, false, false, false, true, true},
    };
    MakeEntity("guard", true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.gore) + std::to_string(c.profanity) + std::to_string(c.goreOnly) +
                     std::to_string(c.noGoreOnly) + std::to_string(c.noProfanityOnly));
        m_services.gore = c.gore;
        m_services.profanity = c.profanity;
        CcActorCreateEffect* dust = Dust("guard");
        dust->GoreOnly = c.goreOnly;
        dust->NoGoreOnly = c.noGoreOnly;
        dust->NoProfanityOnly = c.noProfanityOnly;
        Started(dust);
        EXPECT_EQ(Live(*dust) != nullptr, c.spawns);
        delete dust;
    }
}

TEST_F(EffectCommandsTest, AnAttachedEffectFollowsItsActorAndAKeptOneOutlivesTheInstance)
{
    Entity* guard = MakeEntity("guard", true);
    guard->GetTransform()->SetWorldPosition(vec3(4.0f, 0.0f, -6.0f));
    CcActorCreateEffect* attached = Dust("guard");
    attached->Position = vec3(0.0f, 1.0f, 0.0f);
    Started(attached);
    FollowingInstance* instance = s_spawnedEffects.back();
    EXPECT_EQ(instance->followed, guard->GetTransform());
    EXPECT_EQ(instance->followOffset, vec3(0.0f, 1.0f, 0.0f));
    // The spawn position already includes the offset: (4, 0, -6) + (0, 1, 0) = (4, 1, -6). The
    // follow offset handed over separately stays the bare (0, 1, 0).
    EXPECT_EQ(instance->position, vec3(4.0f, 1.0f, -6.0f));
    delete attached;
    EXPECT_EQ(instance->state, EffectInstanceBase::kReleased); // deleted with the instance

    CcActorCreateEffect* kept = Dust("guard");
    // With Attach off the guard's transform is neither followed nor used for the position.
    // KeepAliveAfterCutscene then makes the difference at deletion, where the effect stays running
    // instead of being released.
    kept->Attach = false;
    kept->KeepAliveAfterCutscene = true;
    Started(kept);
    FollowingInstance* loose = s_spawnedEffects.back();
    EXPECT_EQ(loose->followed, nullptr);
    EXPECT_EQ(loose->position, vec3(0.0f, 0.0f, 0.0f)); // the cutscene's origin, not the actor
    delete kept;
    EXPECT_EQ(loose->state, EffectInstanceBase::kRunning);
}
} // namespace
