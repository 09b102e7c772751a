/*
 * Tests a hover component that plays an animation on its entity and can also carry a child entity.
 * SetUp builds a small rig and a one second clip, and makes the resolver return that clip for any
 * valid handle, so phases from 0 to 1 can be worked out by hand. The hover gets its blend node
 * when a skeleton joins the entity; most phase checks then call the hover's Tick directly. The
 * remaining tests cover losing the node, the script calls, and the creation, parenting and
 * destruction of the child.
 */
#include "anim/blend/BlendNode_Control.h"
#include "anim/blend/BlendStack.h"
#include "anim/component/CoSkeleton.h"
#include "core/Random.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/world/CoHover.h"
#include "game/world/WorldObjectsRegistration.h"
#include "render/CoRenderMesh.h"
#include "sim/SimScript.h"
#include "tests/anim/AnimTestClips.h"
#include "tests/game/battle/BattleFixture.h"
#include "tests/game/battle/BattleResourcePack.h"

namespace
{
// Every animation handle resolves to the test's clip.
const char* const kHoverPrototypes = R"(
Prototype HoverChild : BaseEntity { Add CoTransform {}; };
Prototype Hoverer : BaseEntity { Add CoTransform {}; Add CoHover { AnimToPlay = "Anims/Bob"; }; };
Prototype ParentingHoverer : BaseEntity { Add CoTransform {}; Add CoHover { ChildProto = "HoverChild"; }; };
)";

// The resolver is a lambda without captures, so it reaches the clip through this pointer. It
// points into the fixture, so it is valid only while a test runs and TearDown resets it.
AnimResource* s_clip = nullptr;

class HoverTest : public BattleFixture
{
protected:
    void SetUp() override
    {
        WorldObjectsRegistration::Register();
        (void)CoSkeleton::StaticType();
        Sim_RegisterScriptFunctions(); // entity names in script arguments
        BattleFixture::SetUp();
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(kHoverPrototypes)), m_defined, kHoverPrototypes, false,
                                             "hover.proto"));
        ASSERT_TRUE(AnimTestClips::BuildFiveJointRig(m_rig));
        const u8 joints[] = {0, 1, 2};
        ASSERT_TRUE(AnimTestClips::MakeResource(m_clip, AnimTestClips::Wave(31, 3), joints));
        ASSERT_NEAR(m_clip.duration, 1.0f, 1e-6f); // a phase moves by dt x speed
        s_clip = &m_clip;
        CoLocomotionAnimation::SetAnimResolver([](AnimRef anim)
                                               { return anim.IsValid() ? s_clip : nullptr; });
    }
    void TearDown() override
    {
        CoLocomotionAnimation::SetAnimResolver(nullptr);
        BattleFixture::TearDown();
        s_clip = nullptr;
        // Only a test that mounted resource tables has to shut them down and reset the data root;
        // the flag spares the others.
        if (m_mounted)
        {
            Rs_Shutdown();
            File::SetRoot(File::kDataRoot, "");
        }
    }

    Entity* Make(const char* prototype, const vec3& position = vec3())
    {
        Entity* entity = Prototype::CreateEntity(s_world, RTTIPrototype::FindByName(prototype),
                                                 DomainManager::GetKnownDomain(kKD_Player), true, position, quat(), 1.0f);
        EXPECT_NE(entity, nullptr);
        return entity;
    }
    CoSkeleton* AddSkeleton(Entity* entity)
    {
        CoSkeleton* skeleton = new CoSkeleton();
        skeleton->SetRig(&m_rig);
        entity->AddComponent(skeleton);
        return skeleton;
    }
    // A hover with its animation playing at phase 0.
    CoHover* Playing(const vec3& position = vec3())
    {
        Entity* entity = Make("Hoverer", position);
        CoHover* hover = entity->GetComponent<CoHover>();
        AddSkeleton(entity);
        // Must follow AddSkeleton: without a node this call does nothing, and the node starts at a
        // random phase that would make the expected values unpredictable.
        hover->SetAnimFraction(0.0f);
        return hover;
    }
    void Flush()
    {
        s_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
    }
    // Looks up a script method by name in the type's method table and calls its C function
    // directly, with the object at stack index 1 and the numbers after it. Nothing trims the stack
    // afterwards, so a result lies on top and the caller reads it at index -1 until the next call
    // clears it. Returns the number of results, or -1 with a test failure for an unknown name.
    int CallMethod(const char* method, CoHover* hover, std::initializer_list<double> arguments)
    {
        Array<LuaMethod> methods;
        CoHover::StaticType()->GetLuaMethods(methods);
        for (const LuaMethod& entry : methods)
        {
            if (std::strcmp(entry.name, method) != 0)
                continue;
            lua_settop(m_lua, 0);
            Lua::PushObjectAddress(m_lua, hover);
            for (double value : arguments)
                lua_pushnumber(m_lua, value);
            const int before = lua_gettop(m_lua);
            const int results = entry.function(m_lua);
            // The function must leave exactly as many new values as it reports. A method that
            // popped its arguments or left extras behind would fail here.
            EXPECT_EQ(lua_gettop(m_lua), before + results);
            return results;
        }
        ADD_FAILURE() << method;
        return -1;
    }

    Rig m_rig;
    AnimResource m_clip;
    TempFolder m_data;
    bool m_mounted = false;
};

TEST_F(HoverTest, TheSkeletonStartsTheAnimationOnLayerOneAtARandomPhaseOfTheWorldsGenerator)
{
    Entity* entity = Make("Hoverer");
    CoHover* hover = entity->GetComponent<CoHover>();
    EXPECT_EQ(CoHover::StaticType()->GetParent(), Component::StaticType());
    EXPECT_EQ(hover->GetBlendNode(), nullptr); // no skeleton yet
    hover->Tick(kStep);                        // nothing to move

    // A copy, taken before the skeleton arrives. The hover draws its starting phase from the
    // world's generator when the node is made, so the next draw from this copy must give the same
    // number.
    RandomGenerator expected = Component::GetRandomGenerator(hover);
    CoSkeleton* skeleton = AddSkeleton(entity);
    BlendNode_Control* node = hover->GetBlendNode();
    ASSERT_NE(node, nullptr);
    // At rate 0 the node does not advance on its own; the hover moves the phase in its Tick.
    EXPECT_EQ(node->playRate, 0.0f);
    EXPECT_TRUE(node->loop);
    BlendStack* stack = skeleton->GetRootBlendStack();
    ASSERT_GE(stack->GetLayerCount(), 2u);
    ASSERT_EQ(stack->GetLayer(1).active.Count(), 1u);
    EXPECT_EQ(stack->GetLayer(1).active[0].node, node);
    EXPECT_FLOAT_EQ(hover->GetAnimFraction(), std::min(expected.NextFloatRange(0.0f, 1.0f), 1.0f));
}

TEST_F(HoverTest, SpeedEasesTowardTheTargetAndMovesThePhase)
{
    CoHover* hover = Playing();
    // With false the value is only a target and the speed eases toward it from 1. One step of 1/30
    // s gives k = 1/60, so the speed becomes about 1.0167. The phase already uses that eased speed
    // and moves by about 0.0339, not by 1/30.
    hover->SetPlaybackSpeed(2.0f, false);
    hover->Tick(kStep);
    const float k = 0.5f * kStep;
    const float eased = (1.0f - k) * 1.0f + k * 2.0f; // about 1.7% of the gap
    EXPECT_FLOAT_EQ(hover->GetPlaybackSpeed(), eased);
    EXPECT_NEAR(hover->GetAnimFraction(), kStep * eased, 1e-5f);

    // With true the speed jumps to the target with no tick needed.
    hover->SetPlaybackSpeed(2.0f, true);
    EXPECT_EQ(hover->GetPlaybackSpeed(), 2.0f);
    hover->SetAnimFraction(0.99f);
    hover->Tick(kStep); // a looping phase wraps once past the end
    // From 0.99 a step at speed 2 adds about 0.0667, giving 1.0567, which wraps to 0.0567.
    EXPECT_NEAR(hover->GetAnimFraction(), 0.99f + 2.0f * kStep - 1.0f, 1e-5f);
}

TEST_F(HoverTest, ANonLoopingAnimationStopsAtEitherEnd)
{
    Entity* entity = Make("Hoverer");
    CoHover* hover = entity->GetComponent<CoHover>();
    // Set before the skeleton is added, because the node is built at that point and takes its hold
    // or loop setting from the hover.
    hover->SetLooping(false);
    AddSkeleton(entity);
    ASSERT_NE(hover->GetBlendNode(), nullptr);
    EXPECT_TRUE(hover->GetBlendNode()->holdAtEnd);
    hover->SetAnimFraction(0.95f);
    hover->SetPlaybackSpeed(3.0f, true);
    // Each step moves the phase by 3/30 = 0.1, so 0.95 already passes the end on the first one.
    // The other two show that it stays at exactly 1 and does not wrap; the backward run does the
    // same at 0.
    for (int i = 0; i < 3; ++i)
        hover->Tick(kStep);
    EXPECT_EQ(hover->GetAnimFraction(), 1.0f);
    hover->SetPlaybackSpeed(-3.0f, true);
    hover->SetAnimFraction(0.05f);
    for (int i = 0; i < 3; ++i)
        hover->Tick(kStep);
    EXPECT_EQ(hover->GetAnimFraction(), 0.0f);
}

struct SyncCase
{
    float distance;
    float x;
    float phase;
};

TEST_F(HoverTest, SyncToXDistanceLocksThePhaseToTheWorldXPosition)
{
    // The phase is the fractional part of x divided by the distance, brought into the range 0 to
    // 1. For x = -1 and distance 4 that is -0.25, which becomes 0.75; with distance -4 it is 0.25.
    // For x = 10 the quotient is 2.5 or -2.5, and both give 0.5.
    const SyncCase cases[] = {{4.0f, 10.0f, 0.5f}, {4.0f, -1.0f, 0.75f}, {-4.0f, 10.0f, 0.5f}, {-4.0f, -1.0f, 0.25f}};
    for (const SyncCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.distance << " at " << c.x);
        CoHover* hover = Playing(vec3(c.x, 0.0f, 0.0f));
        hover->SetSyncToXDistance(c.distance);
        hover->SetPlaybackSpeed(5.0f, true); // the position wins over the speed
        hover->Tick(kStep);
        EXPECT_NEAR(hover->GetAnimFraction(), c.phase, 1e-5f);
    }
}

TEST_F(HoverTest, ClearAnimForgetsTheNodeAndADeletedNodeIsForgottenToo)
{
    CoHover* hover = Playing();
    BlendStack* stack = hover->GetOwner()->GetComponent<CoSkeleton>()->GetRootBlendStack();
    BlendNode_Control* node = hover->GetBlendNode();
    hover->ClearAnim();
    EXPECT_EQ(hover->GetBlendNode(), nullptr);
    // After ClearAnim the layer still holds the old node, fading or asked to stop, and nothing
    // advances the stack in this test. That is why node can still be read below.
    EXPECT_TRUE(stack->GetLayer(1).active[0].fading || stack->GetLayer(1).active[0].stopRequested);
    hover->SetAnimFraction(0.3f); // no node: nothing
    hover->Tick(kStep);
    // Without a node the fraction reads as 0, so neither the 0.3 nor the tick left a trace.
    EXPECT_EQ(hover->GetAnimFraction(), 0.0f);
    EXPECT_EQ(node->time, 0.0f); // the tick no longer moves it

    // The stack deletes the node of another hover under it: the hover lets go instead of
    // touching freed memory.
    CoHover* other = Playing();
    Entity* entity = other->GetOwner();
    entity->DestroyComponent(entity->GetComponent<CoSkeleton>());
    Flush();
    EXPECT_EQ(other->GetBlendNode(), nullptr);
    other->Tick(kStep);
}

TEST_F(HoverTest, ScriptsSetANewAnimationAtPhaseZeroAndCallTheMethods)
{
    // Scripts name an animation by its path, so the path must be in a mounted table to give a
    // valid handle. The file's content does not matter, since the resolver returns the test clip.
    MountTables(m_data, {{"Anims/Spin.Anim", "not read: the resolver answers"}});
    m_mounted = true;
    CoHover* hover = Playing();
    hover->GetOwner()->SetName(Name::Intern("Balloon"));
    // Speed and phase are moved away from 1 and 0 first; otherwise the reset made by the new
    // animation could not be seen.
    hover->SetPlaybackSpeed(3.0f, true);
    hover->SetAnimFraction(0.4f);
    BlendNode_Control* first = hover->GetBlendNode();
    Run("game.SetAnimatorAnimToPlay(\"Balloon\", \"Anims/NotKnown\")"); // unknown: nothing
    Run("game.SetAnimatorAnimToPlay(\"Balloon\")");                     // one argument: nothing
    Run("game.SetAnimatorAnimToPlay(\"NoSuchEntity\", \"Anims/Spin.Anim\")");
    EXPECT_EQ(hover->GetBlendNode(), first);
    Run("game.SetAnimatorAnimToPlay(\"Balloon\", \"Anims/Spin.Anim\")");
    ASSERT_NE(hover->GetBlendNode(), nullptr);
    EXPECT_NE(hover->GetBlendNode(), first);
    EXPECT_EQ(hover->GetAnimFraction(), 0.0f); // no random phase, though RandomAnimFraction is on
    EXPECT_EQ(hover->GetPlaybackSpeed(), 1.0f);

    EXPECT_EQ(CallMethod("SetPlaybackSpeed", hover, {2.5}), 0); // too few: nothing
    EXPECT_EQ(hover->GetTargetSpeed(), 1.0f);
    // The second number is the flag for an immediate change: with 1 the speed reads 2.5 without a
    // tick in between.
    EXPECT_EQ(CallMethod("SetPlaybackSpeed", hover, {2.5, 1.0}), 0);
    EXPECT_EQ(hover->GetPlaybackSpeed(), 2.5f);
    EXPECT_EQ(CallMethod("SetAnimFraction", hover, {0.25}), 0);
    ASSERT_EQ(CallMethod("GetAnimFraction", hover, {}), 1);
    EXPECT_FLOAT_EQ(float(lua_tonumber(m_lua, -1)), 0.25f);
    ASSERT_EQ(CallMethod("GetPlaybackSpeed", hover, {}), 1);
    EXPECT_EQ(lua_tonumber(m_lua, -1), 2.5);
    EXPECT_EQ(CallMethod("ClearAnim", hover, {}), 0);
    EXPECT_EQ(hover->GetBlendNode(), nullptr);
    lua_settop(m_lua, 0);
}

TEST_F(HoverTest, TheChildIsParentedToTheEntityOrAJointAndDestroyedWithTheHover)
{
    Entity* entity = Make("ParentingHoverer", vec3(3.0f, 1.0f, 0.0f));
    CoHover* hover = entity->GetComponent<CoHover>();
    Entity* child = hover->GetChildEntity();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetTransform()->GetParent(), entity->GetTransform());
    EXPECT_EQ(child->GetTransform()->GetLocalPosition().x, 0.0f);
    EXPECT_EQ(child->GetTransform()->GetWorldPosition().x, 3.0f);
    entity->AddComponent(new CoRenderMesh()); // a later readiness call makes no second child
    EXPECT_EQ(hover->GetChildEntity(), child);

    // The reference reads as null once its entity is gone, so the check needs no access to the
    // destroyed child.
    EntityRef held;
    EntityRef::FromObject(child, held);
    entity->Destroy();
    Flush();
    // A destroy requested during the first pass, such as the child's when its hover goes, may need
    // a second pass to be carried out.
    Flush();
    EXPECT_EQ(held.Get(), nullptr);

    // To a joint of the skeleton, when the skeleton is there at readiness; a missing joint leaves
    // the child unparented.
    struct JointCase
    {
        const char* joint;
        bool parented;
    };
    for (const JointCase& c : {JointCase{"Head", true}, JointCase{"Tail", false}})
    {
        SCOPED_TRACE(c.joint);
        Entity* prop = Entity::Create(Name::Intern("JointProp"), s_world, DomainManager::GetKnownDomain(kKD_Player));
        // Holds readiness back while the entity is put together. The hover creates and parents its
        // child at readiness, so the skeleton, joint name and child prototype must all be set
        // before the flag is released.
        prop->SetReadyDeferred(true);
        prop->AddComponent(new CoTransform());
        AddSkeleton(prop);
        CoHover* jointHover = new CoHover();
        prop->AddComponent(jointHover);
        jointHover->SetAttachJointName(Name::Intern(c.joint));
        jointHover->SetChildProto(RTTIPrototype::FindByName("HoverChild"));
        prop->SetReadyDeferred(false);
        Entity* jointChild = jointHover->GetChildEntity();
        ASSERT_NE(jointChild, nullptr);
        CoTransform* parent = jointChild->GetTransform()->GetParent();
        EXPECT_EQ(parent != nullptr, c.parented);
        // For Head this shows that the parent is something other than the entity's own transform,
        // unlike the first hover, which named no joint. For Tail the parent is null, so a missing
        // joint does not fall back to the entity.
        EXPECT_NE(parent, prop->GetTransform());
    }
}
} // namespace
