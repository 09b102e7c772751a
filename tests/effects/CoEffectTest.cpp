/*
 * Tests how an effect component spawns, moves, fades, stops and restarts the effect it plays,
 * first through direct calls and then through Lua scripts. The tests follow the component's handle
 * to the instance and its hold event to see which values arrived there. Time passes only by hand:
 * the manager's Update advances instances and clears away released ones, while the component's
 * Tick passes on movement and applies the Behavior. The script tests add a Lua state and a name
 * lookup into the test world, and both must be undone before that world goes.
 */
#include "app/script/LuaArgs.h"
#include "app/script/ScriptFunctionTable.h"
#include "effects/CoEffect.h"
#include "nav/CoSpline.h"
#include "reflection/TextInputDataStream.h"
#include "render/CoRenderMesh.h"
#include "render/VisualTypes.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "tests/effects/EffectWorldFixture.h"

#include <lua.hpp>

namespace
{
constexpr float kStep = 1.0f / 60.0f;
const char* const kOneSecond = "Effect { SortedTimeline = [ HoldEvent { Duration = 1; } ]; }";
// With a negative Duration the event does not end by itself, so an instance of this effect lasts
// until something stops or releases it.
const char* const kForever = "Effect { SortedTimeline = [ HoldEvent { Duration = -1; } ]; }";

// The entity hook is a plain function pointer and can carry no state, so the world to search
// reaches it through this variable. It is set only between SetUp and TearDown of the script
// fixture.
SimWorld* s_scriptWorld = nullptr;
RTTIObject* FindInScriptWorld(const Name& name)
{
    return s_scriptWorld->GetNames().Find(name);
}

class CoEffectTest : public EffectWorldFixture
{
protected:
    // An entity with a transform at the position and an effect component playing the row's effect.
    CoEffect* MakeEffectEntity(RsHandle effect, EffectBehavior behavior, const vec3& at = vec3{0.0f, 0.0f, 0.0f})
    {
        Entity* entity = MakeEntity(at);
        auto* component = new CoEffect(RsRef<Effect>(effect), behavior, 1.0f);
        // Adding the component to an entity spawns the effect at once, without a tick, so the
        // entity needs its transform before this call.
        entity->AddComponent(component);
        return component;
    }
    // Runs the manager and the component for the time.
    void Run(CoEffect* component, float seconds)
    {
        for (float t = 0.0f; t < seconds; t += kStep)
        {
            // The manager goes first, so that the tick after it already sees an effect that ended
            // in this step.
            EffectManager::Get()->Update(kStep);
            component->Tick(kStep);
        }
    }
};

TEST_F(CoEffectTest, SpawnsWithTheTransformAndMovesOnlyWhenTheChainStampChanges)
{
    const RsHandle effect = AddEffect(1, kForever);
    Entity* parent = MakeEntity(vec3{10.0f, 0.0f, 0.0f});
    CoEffect* component = MakeEffectEntity(effect, kEB_DoNothingOnComplete, vec3{1.0f, 2.0f, 3.0f});
    Entity* owner = component->GetOwner();
    EffectInstance* instance = component->GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->state, EffectInstanceBase::kRunning);
    EXPECT_EQ(instance->position, (vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(instance->target, owner->GetHandle());
    auto* event = EventOf<HoldEventInstance>(component->GetInstanceHandle());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->source, owner->GetHandle());
    EXPECT_EQ(event->fadeDistances, (Range<float>{-1.0f, -1.0f})); // not a landmark: the events keep theirs
    EXPECT_EQ(event->tint, (vec4{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(event->fade, 1.0f);

    const u64 requested = instance->requestedStamp;
    component->Tick(kStep);
    EXPECT_EQ(instance->requestedStamp, requested); // nothing moved
    owner->GetTransform()->SetWorldPosition(vec3{4.0f, 2.0f, 3.0f});
    component->Tick(kStep);
    EXPECT_EQ(instance->requestedStamp, requested + 1);
    EXPECT_EQ(instance->position, (vec3{4.0f, 2.0f, 3.0f}));

    // A move of a parent changes the chain's stamp although the child's own did not change.
    owner->GetTransform()->SetParent(parent->GetTransform(), nullptr);
    component->Tick(kStep);
    // Taken after a tick, because parenting may itself change the stamp; the check below must
    // count the parent's move alone.
    const u64 afterParenting = instance->requestedStamp;
    parent->GetTransform()->SetWorldPosition(vec3{20.0f, 0.0f, 0.0f});
    component->Tick(kStep);
    EXPECT_EQ(instance->requestedStamp, afterParenting + 1);
    // Compared with the transform's own answer, since the child's world position depends on how
    // SetParent treated its old placement.
    EXPECT_EQ(instance->position, owner->GetTransform()->GetWorldPosition());
}

TEST_F(CoEffectTest, BehaviorDecidesWhatHappensOnceTheEffectIsGone)
{
    struct Case
    {
        EffectBehavior behavior;
        bool entityDestroyed, componentKept, playsAgain;
    };
    // A row's playsAgain is read only if componentKept is true. The destroyed entity still has its
    // component here, because the destruction is only pending until Flush.
    const Case cases[] = {
        {kEB_DestroyOnComplete, true, true, false},
        {kEB_RemoveOnComplete, false, false, false},
        {kEB_LoopOnComplete, false, true, true},
        {kEB_DoNothingOnComplete, false, true, false},
    };
    const RsHandle effect = AddEffect(1, kOneSecond);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.behavior);
        CoEffect* component = MakeEffectEntity(effect, c.behavior);
        Entity* owner = component->GetOwner();
        ASSERT_TRUE(component->IsPlaying());
        // Together with the 0.6 s below this makes 1.1 s: enough for the 1 s effect to end and a
        // tick to follow, but too short for a looped effect to end a second time.
        Run(component, 0.5f);
        EXPECT_TRUE(component->IsPlaying());
        EXPECT_FALSE(owner->IsDestroyPending());
        Run(component, 0.6f); // the effect ends; the next tick applies the Behavior
        EXPECT_EQ(owner->IsDestroyPending(), c.entityDestroyed);
        EXPECT_EQ(owner->GetComponent<CoEffect>() != nullptr, c.componentKept);
        if (c.componentKept)
        {
            EXPECT_EQ(component->IsPlaying(), c.playsAgain);
        }
        owner->Destroy();
        Flush();
    }
    // The looping row still had a playing instance when its owner was destroyed, so zero also
    // shows that the instance went with its entity.
    EXPECT_EQ(EffectManager::Get()->GetLiveCount(), 0u);
}

TEST_F(CoEffectTest, AnEffectThatCannotSpawnRemovesItsComponentOnTheFirstTick)
{
    CoEffect* component = MakeEffectEntity(RsHandle::FromRow(9), kEB_RemoveOnComplete); // never loaded
    Entity* owner = component->GetOwner();
    EXPECT_FALSE(component->IsPlaying());
    component->Tick(kStep);
    EXPECT_EQ(owner->GetComponent<CoEffect>(), nullptr);
}

TEST_F(CoEffectTest, LandmarksFadeFarAwayAndTheSmallerFadeWins)
{
    // The static initializer registers the types once per process, even if the test is repeated;
    // the comma operator turns the call into a bool.
    static const bool s_visualTypes = (VisualTypeDefinitions::Register(), true);
    (void)s_visualTypes;
    const RsHandle effect = AddEffect(1, kForever);
    Entity* entity = MakeEntity(vec3{0.0f, 0.0f, 0.0f});
    TextInputDataStream in("CoEffect { VisualType = kVT_Landmark; Behavior = kEB_DoNothingOnComplete; }", -1);
    RTTIObject* read = nullptr;
    ASSERT_TRUE(RTTIObject::CreateFromStream(in, read, CoEffect::StaticType()));
    auto* component = static_cast<CoEffect*>(read);
    EXPECT_FALSE(component->GetDestroyImmediately());
    EXPECT_EQ(component->GetBehavior(), kEB_DoNothingOnComplete);
    component->SetEffect(RsRef<Effect>(effect)); // no entity yet: nothing spawns
    EXPECT_FALSE(component->IsPlaying());
    entity->AddComponent(component);
    auto* event = EventOf<HoldEventInstance>(component->GetInstanceHandle());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->fadeDistances, (Range<float>{2500.0f, 2600.0f}));

    // The event gets the minimum of the two values: 0.3 alone, still 0.3 when the fade-out is 0.6,
    // then 0.6 once the fade rises to 1.0.
    component->SetFade(0.3f);
    EXPECT_FLOAT_EQ(event->fade, 0.3f);
    component->SetFadeOut(0.6f);
    EXPECT_FLOAT_EQ(event->fade, 0.3f);
    component->SetFade(1.0f);
    EXPECT_FLOAT_EQ(event->fade, 0.6f);

    // A render mesh's fade and scale reach a new spawn.
    auto* mesh = new CoRenderMesh();
    entity->AddComponent(mesh);
    mesh->fadeAlpha = 0.25f;
    mesh->uniformScale = 2.0f;
    // The mesh fields were written directly, so a new spawn is needed to pick them up. It also
    // replaces the instance, which is why the event is looked up again below instead of using the
    // earlier pointer.
    component->Restart();
    EffectInstance* restarted = component->GetInstance();
    ASSERT_NE(restarted, nullptr);
    EXPECT_EQ(restarted->scale, 2.0f);
    // The mesh's 0.25 arrives unchanged; it is not multiplied by the 0.6 set as fade-out above.
    EXPECT_FLOAT_EQ(EventOf<HoldEventInstance>(component->GetInstanceHandle())->fade, 0.25f);
    EffectManager::Get()->Update(0.0f);
    EXPECT_EQ(EffectManager::Get()->GetLiveCount(), 1u); // the old instance was released at once
}

TEST_F(CoEffectTest, HidingReleasesAndUnhidingRestarts)
{
    const RsHandle effect = AddEffect(1, kForever);
    CoEffect* component = MakeEffectEntity(effect, kEB_LoopOnComplete);
    Entity* owner = component->GetOwner();
    HideMessage hide;
    component->OnMessageReceived(hide);
    EXPECT_FALSE(component->IsPlaying());
    EXPECT_FALSE(component->GetEnabled());
    component->Tick(kStep); // disabled: the Behavior does not respawn it
    EXPECT_FALSE(component->IsPlaying());
    UnhideMessage unhide;
    component->OnMessageReceived(unhide);
    // Unhiding spawns within the message itself, unlike game.StartEffect, which leaves the spawn
    // to the next tick.
    EXPECT_TRUE(component->IsPlaying());
    owner->DestroyComponent(component); // detaching lets it die at once (made in code)
    // An update of zero seconds lets the manager drop released instances without advancing any
    // effect.
    EffectManager::Get()->Update(0.0f);
    EXPECT_EQ(EffectManager::Get()->GetLiveCount(), 0u);
}

TEST_F(CoEffectTest, TheEntitysSplineReachesTheEventsAndLeavesWithItsComponent)
{
    const RsHandle effect = AddEffect(1, kForever);
    CoEffect* component = MakeEffectEntity(effect, kEB_DoNothingOnComplete);
    Entity* owner = component->GetOwner();
    auto* spline = new CoSpline();
    owner->AddComponent(spline);
    // The spline was added after the spawn, so it has to reach an event that is already running.
    // The event holds the address of the component's own spline, not a copy.
    EXPECT_EQ(EventOf<HoldEventInstance>(component->GetInstanceHandle())->spline, &spline->GetSpline());
    component->Restart(); // a new instance takes it too
    EXPECT_EQ(EventOf<HoldEventInstance>(component->GetInstanceHandle())->spline, &spline->GetSpline());
    owner->DestroyComponent(spline);
    // The pointer must be cleared with the component, or the running event would keep the address
    // of a destroyed spline.
    EXPECT_EQ(EventOf<HoldEventInstance>(component->GetInstanceHandle())->spline, nullptr);
}

class CoEffectScriptTest : public CoEffectTest
{
protected:
    void SetUp() override
    {
        CoEffectTest::SetUp();
        s_scriptWorld = m_world;
        m_savedHooks = Lua::GetEntityHooks();
        // Starting from a copy of the current hooks replaces the name lookup alone and leaves the
        // others as they were.
        Lua::EntityHooks hooks = m_savedHooks;
        hooks.findEntityByName = &FindInScriptWorld;
        Lua::SetEntityHooks(hooks);
        m_state = luaL_newstate();
        GetScriptTable(ScriptLibrary::Game).Register(m_state);
        // Register leaves a value on the Lua stack; popping it lets the chunks start with an empty
        // stack.
        lua_pop(m_state, 1);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the hooks and the world pointer are reset before the base
        // fixture tears down, so no lookup can reach a world that is gone.
        lua_close(m_state);
        Lua::SetEntityHooks(m_savedHooks);
        s_scriptWorld = nullptr;
        CoEffectTest::TearDown();
    }
    // Hides the base's Run, so the script tests tick their components directly. A failed assertion
    // prints Lua's error message but leaves only this helper, and the test goes on.
    void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(m_state, chunk), 0) << lua_tostring(m_state, -1); }

    lua_State* m_state = nullptr;
    Lua::EntityHooks m_savedHooks;
};

TEST_F(CoEffectScriptTest, StopAndStartEffectFollowTheBehavior)
{
    const RsHandle effect = AddEffect(1, kForever);
    CoEffect* looping = MakeEffectEntity(effect, kEB_LoopOnComplete);
    looping->GetOwner()->SetName(Name::Intern("Looping"));
    CoEffect* idle = MakeEffectEntity(effect, kEB_DoNothingOnComplete);
    idle->GetOwner()->SetName(Name::Intern("Idle"));
    EffectManager& manager = *EffectManager::Get();
    ASSERT_EQ(manager.GetLiveCount(), 2u);

    // Both pointers are taken while the effects play and may be read only until the manager update
    // below, which drops the instances.
    EffectInstance* loopingInstance = looping->GetInstance();
    EffectInstance* idleInstance = idle->GetInstance();
    Run("game.StopEffect('Looping')"); // lets it finish
    // The component counts as not playing as soon as it is stopped, although its instance is still
    // finishing.
    EXPECT_FALSE(looping->IsPlaying());
    EXPECT_FALSE(looping->GetEnabled());
    EXPECT_EQ(loopingInstance->state, EffectInstanceBase::kFinishing);
    Run("game.StopEffect('Idle', false)"); // released at once
    EXPECT_EQ(idleInstance->state, EffectInstanceBase::kReleased);
    manager.Update(0.0f);
    EXPECT_EQ(manager.GetLiveCount(), 0u);

    // The last call has the right argument count but names no entity; it must pass without a Lua
    // error.
    Run("game.StopEffect('Idle', false, 3) game.StartEffect('Looping', 1) game.StartEffect('Nobody')");
    EXPECT_FALSE(looping->GetEnabled()); // a wrong argument count does nothing

    Run("game.StartEffect('Looping') game.StartEffect('Idle')");
    EXPECT_TRUE(looping->GetEnabled());
    EXPECT_FALSE(looping->IsPlaying()); // nothing spawns until the next tick
    looping->Tick(kStep);
    idle->Tick(kStep);
    EXPECT_TRUE(looping->IsPlaying());
    // StartEffect only enables the component again. The tick then leaves the spawn to the
    // Behavior, and kEB_DoNothingOnComplete asks for none.
    EXPECT_FALSE(idle->IsPlaying());
}

// Run also asserts that each chunk ends without a Lua error, so an unknown name, a missing
// argument and a nil name must all be ignored quietly.
TEST_F(CoEffectScriptTest, CreateEffectSpawnsNothingForANameThatNamesNoEffect)
{
    (void)AddEffect(1, kForever);
    Run("game.CreateEffect('Effects/NoSuchEffect', 1, 2, 3, 0, 90, 0, 0)");
    Run("game.CreateEffect('Effects/NoSuchEffect', 1, 2, 3, 0, 90, 0)"); // too few arguments
    Run("game.CreateEffect(nil, 1, 2, 3, 0, 90, 0, 0, nil)");
    EXPECT_EQ(EffectManager::Get()->GetLiveCount(), 0u);
}
} // namespace
