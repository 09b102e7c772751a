/*
 * Checks the script interface to entities, components and actions by running Lua chunks against a
 * live simulation world, and steps the Lua and sleep actions directly from C++. The fixture sets
 * up the handle table, a world and a script state; entities made in C++ reach the script as
 * globals. Chunks of one test share the Lua state, so what a later chunk needs has to be a global,
 * while locals end with their chunk. A chunk's result comes back as text, with nil as an empty
 * string, which is why many chunks use tostring.
 */
#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptGlue.h"
#include "app/script/ScriptLibraries.h"
#include "app/script/ScriptRegistration.h"
#include "core/EntityHandleTable.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "sim/LuaAction.h"
#include "sim/SimScript.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "sim/SleepAction.h"
#include "sim/State.h"
#include "sim/StateMachine.h"
#include "tests/sim/SimScriptFixture.h"
#include "tests/sim/SimTestClasses.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace
{
// Stand-in of the team component, under its real name, for the entity queries.
class CoTeam final : public Component
{
    QUILL_RTTI(CoTeam)
};
QUILL_RTTI_DEFINE(CoTeam, Component, MemoryTag::Entity, RTTICreate<CoTeam>, nullptr, nullptr)

// A component that names another entity by a counted handle.
class CoLink final : public Component
{
    QUILL_RTTI(CoLink)
public:
    // Holding an entity here adds one to the use count of that entity's slot in the handle table;
    // the attribute test below measures this.
    EntityRef Target;
    static void DeclareAttributes(AttributeArray& list)
    {
        // The string is the name scripts pass to SetAttribute and GetAttribute; the position ties
        // it to the member above.
        list.Add(new ReferenceAttribute<EntityRef>("Target", false, QUILL_MEMBER_POSITION(CoLink, Target)));
    }
};
QUILL_RTTI_DEFINE(CoLink, Component, MemoryTag::Entity, RTTICreate<CoLink>, &CoLink::DeclareAttributes, nullptr)

// A state that does nothing, so that a component's machine runs its actions.
class IdleState final : public LW::State
{
    QUILL_RTTI(IdleState)
};
QUILL_RTTI_DEFINE(IdleState, LW::State, MemoryTag::Entity, RTTICreate<IdleState>, nullptr, nullptr)

// give_state(component): the component's machine gets an idle state and enters it.
int GiveState(lua_State* state)
{
    // The argument is requested as a Component, which is what the static_cast relies on.
    Component* component = static_cast<Component*>(Lua::GetRTTIObjectArg(state, 1, Component::StaticType(), true));
    StateMachine* machine = component->GetOrCreateStateMachine();
    LW::State* idle = new IdleState();
    machine->AddState(idle);
    machine->ChangeState(idle);
    return 0;
}

// The game state over one world; the test makes entities in it and hands them to the script.
class ScriptEntityTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SimTest::RegisterClasses();
        CoTeam::StaticType();
        CoLink::StaticType();
        IdleState::StaticType();
        // Comes before the world because entities are entered in this table, and goes after the
        // world for the same reason.
        EntityHandleTable::Create();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();

        m_script.Open();
        m_state = m_script.Get();
        lua_register(m_state, "give_state", &GiveState);
    }

    void TearDown() override
    {
        delete m_world;
        // Components still waiting for deletion may hold counted handles, so they are destroyed
        // while the handle table that keeps the counts still exists.
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
        m_script.Close();
    }

    std::string Run(const char* chunk) { return m_script.Run(chunk); }

    // Sets the global to the script object of a new entity of the world.
    Entity* MakeEntity(const char* global, const char* prototype = "")
    {
        Entity* entity = Entity::Create(Name::Intern(prototype), m_world, nullptr);
        // The push leaves the object on the Lua stack and lua_setglobal pops it again, so the
        // stack is level afterwards.
        Lua::PushRTTIObject(m_state, entity);
        lua_setglobal(m_state, global);
        return entity;
    }

    SimWorld* m_world = nullptr;
    SimScriptState m_script;
    lua_State* m_state = nullptr;
};

TEST_F(ScriptEntityTest, AScriptBuildsEntitiesQueriesThemAndRunsAnActionThroughTheTicks)
{
    // Each note adds one word to the result, so the expected string reads in the order of the
    // calls. The probe and the sleeper are globals because the tick loop asks for them from later
    // chunks.
    const char* script = R"(
        local out = {}
        local function note(text) out[#out + 1] = tostring(text) end

        rtti.SetName(a, "Alpha")
        note(rtti.GetName(a))
        note(rtti.GetEntity(a) == a)
        note(rtti.GetClassName(rtti.AddComponent(a, "CoTeam")))
        rtti.AddComponent(c, "CoTeam")
        probe = rtti.AddComponent(b, "CoProbe")
        note(rtti.HasComponent(a, "CoTeam"))
        note(rtti.HasComponent(b, "CoTeam"))
        note(rtti.GetComponentOwner(rtti.GetComponent(a, "CoTeam")) == a)

        local visited = {}
        for slot, entity in rtti.IterEntities("CoTeam") do
            visited[#visited + 1] = (entity == a and "a" or entity == c and "c" or "?")
        end
        note(table.concat(visited, ","))

        rtti.RemoveComponent(c, "CoTeam")
        note(rtti.GetComponent(c, "CoTeam"))

        give_state(probe)
        sleeper = rtti.CreateAction("SleepAction")
        rtti.SetAttribute(sleeper, "Frames", 2)
        note(rtti.AddAction(probe, sleeper))
        note(rtti.GetCurrentAction(probe))

        rtti.DestroyEntity(c)
        rtti.DestroyEntity(c)
        return table.concat(out, " ")
    )";
    // The order of creation matters: it gives a the lower slot, and the expected "a,c" depends on
    // that. The entity b lies between them without the team component and must be skipped.
    MakeEntity("a");
    MakeEntity("b", "Probe");
    MakeEntity("c");
    // CoTeam's entities come in slot order, the sleeper is queued.
    EXPECT_EQ(Run(script), "Alpha true CoTeam true false true a,c nil true nil");
    EXPECT_EQ(m_world->GetPendingDestroyCount(), 1u); // destroyed twice, queued once

    // The sleeper starts at the first tick and ends at its third step.
    u32 ticks = 0;
    // Before the first tick there is no current action, and without the second condition the loop
    // would end before it began. With Frames at 2 the sleeper is current after ticks 1 and 2 and
    // gone after tick 3.
    while (Run("return rtti.GetCurrentAction(probe)") != "" || ticks == 0)
    {
        m_world->Tick();
        // Keeps a sleeper that never ends from hanging the test; the count of 11 then fails the
        // check below.
        if (++ticks > 10)
            break;
        if (ticks == 1)
        {
            EXPECT_EQ(Run("return rtti.GetCurrentAction(probe)"), "SleepAction");
        }
    }
    EXPECT_EQ(ticks, 3u);
    // In Lua, next gives nil for an empty table, so the finished action has also left the
    // component's list and is not merely no longer current.
    EXPECT_EQ(Run("return next(rtti.GetActions(probe))"), "");
}

TEST_F(ScriptEntityTest, ClassNamesAreChecked)
{
    // Entity is a registered class but not a component. The count is 0, so nothing at all is
    // returned; a returned nil would count as 1.
    EXPECT_EQ(Run("return select('#', rtti.CreateComponent('Entity'))"), "0");
    EXPECT_EQ(Run("return rtti.GetClassName(rtti.CreateComponent('CoTeam'))"), "CoTeam");
    MakeEntity("e");
    // An entity is passed where the other tests pass a component; the answer is false rather than
    // an error.
    EXPECT_EQ(Run("return tostring(rtti.AddAction(e, rtti.CreateAction('SleepAction')))"), "false");
}

TEST_F(ScriptEntityTest, EntitiesAreMadeInWorldsOfTheManagerAndFoundByName)
{
    {
        // The block ends the manager before TearDown removes the handle table. The world added
        // here is handed to the manager and is not the fixture's world, which the manager does not
        // know.
        SimulationManager manager;
        SimWorld* world = new SimWorld(0, nullptr);
        world->Initialize();
        manager.AddWorld(world);
        EXPECT_EQ(Run("made = rtti.CreateEntity(0, 'Probe') rtti.SetName(made, 'Made') "
                      "return tostring(rtti.GetEntityNamed('Made') == made)"),
                  "true");
        EXPECT_EQ(Run("return tostring(rtti.GetEntity('Made') == made)"), "true");
        // A world index the manager does not have makes nothing.
        EXPECT_EQ(Run("return tostring(select('#', rtti.CreateEntity(7)) + select('#', rtti.CreateEntity(-1)))"), "0");
        EXPECT_EQ(Run("return tostring(rtti.GetEntityNamed('Nobody'))"), "nil");
    }
}

TEST_F(ScriptEntityTest, LuaActionsRunTheScriptTable)
{
    // CreateAction is the global that a LuaAction calls with its name. The counter's OnTick
    // returns true on its second call alone, so the steps read in progress, succeeded, in
    // progress. The routine yields once and then returns true, which gives the same sequence
    // through OnThink. The number case returns 5 instead of a table, and its steps fail.
    Run(R"(
        log = {}
        function CreateAction(name, entity, action)
            log[#log + 1] = name
            if name == "number" then return 5 end
            local t = { n = 0 }
            function t:OnActivated() log[#log + 1] = "activated" end
            function t:OnTick(dt) self.n = self.n + 1 if self.n == 2 then return true end end
            function t:OnDeactivated() log[#log + 1] = "deactivated" end
            if name == "routine" then
                t.OnTick = nil
                t.OnThink = coroutine.create(function() coroutine.yield() return true end)
            end
            return t
        end)");
    struct Case
    {
        const char* name;
        s32 steps[3];
    };
    const Case cases[] = {
        {"counter", {kActionInProgress, kActionSucceeded, kActionInProgress}},
        {"number", {kActionFailed, kActionFailed, kActionFailed}},
        {"routine", {kActionInProgress, kActionSucceeded, kActionInProgress}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No state machine is involved, so the test makes the calls of an action's life itself:
        // activate, three steps, deactivate.
        LuaAction action;
        action.SetName(c.name);
        action.OnActivated();
        // Each step must leave the Lua stack as it found it; a value left behind would pile up
        // with every frame.
        const s32 top = lua_gettop(m_state);
        for (s32 expected : c.steps)
        {
            // The routine has its OnTick removed and runs from OnThink, so it is driven through
            // Think.
            const s32 status = std::string(c.name) == "routine" ? action.Think(0.1f) : action.Tick(0.1f);
            EXPECT_EQ(status, expected);
            EXPECT_EQ(lua_gettop(m_state), top);
        }
        action.OnDeactivated();
        EXPECT_FALSE(action.HasTable());
    }
    // "number" is followed by neither activated nor deactivated: without a table there are no
    // methods to call.
    EXPECT_EQ(Run("return table.concat(log, ' ')"),
              "counter activated deactivated number routine activated deactivated");
}

// Each of these would link one object into two owners (two queues, a queue holding itself, an
// entity and the pending deletions); the script is refused and the ticks after it stay sound.
TEST_F(ScriptEntityTest, ActionsAndComponentsJoinOneOwnerOnly)
{
    MakeEntity("a");
    MakeEntity("b");
    // The first action tries to join several owners; x, y and z are then built into a chain, x
    // holding y and y holding z, which goes to the second machine as a whole. The removed team
    // component is waiting for deletion when it is offered to b.
    const char* script = R"(
        local out = {}
        local function note(value) out[#out + 1] = tostring(value) end
        local function sleeper()
            local s = rtti.CreateAction("SleepAction")
            rtti.SetAttribute(s, "Frames", 3)
            return s
        end
        p = rtti.AddComponent(a, "CoProbe")
        q = rtti.AddComponent(b, "CoProbe")
        give_state(p)
        give_state(q)

        local twice = sleeper()
        note(rtti.AddAction(p, twice))
        note(rtti.AddAction(p, twice))            -- the same machine again
        note(rtti.AddAction(q, twice))            -- a second machine
        note(rtti.AddAction(rtti.AddComponent(b, "CoTeam"), twice)) -- no machine: kept, not deleted

        local x, y = sleeper(), sleeper()
        note(rtti.AddSubActionToAction(x, x))
        note(rtti.AddSubActionToAction(x, y))
        note(rtti.AddSubActionToAction(y, x))     -- a cycle
        local z = sleeper()
        note(rtti.AddSubActionToAction(y, z))
        note(rtti.AddSubActionToAction(z, x))     -- a longer cycle
        note(rtti.AddAction(q, x))

        local team = rtti.AddComponent(a, "CoTeam")
        rtti.RemoveComponent(a, "CoTeam")
        note(select('#', rtti.AddExistingComponent(b, team)))
        return table.concat(out, " ")
    )";
    // The fifth to tenth words belong to the chain. Adding x under z is refused although the two
    // are not directly linked, so the check has to look further up than the immediate parent. The
    // final 0 means that adding the removed component returned no value.
    EXPECT_EQ(Run(script), "true false false false false true false true false true 0");
    // In the earlier test a sleeper with Frames 2 ended at its third step, so one with 3 needs
    // about four and the chain of three about twelve. The 24 ticks leave room, and they also carry
    // out the deletion of a's removed component.
    for (int i = 0; i < 24; ++i) // every sleeper ends, the queued chain one after the other
        m_world->Tick();
    // This component came from the AddAction call on a component without a machine; it must
    // survive the deletion of the one removed from a.
    EXPECT_EQ(Run("return tostring(rtti.GetComponent(b, 'CoTeam') ~= nil)"), "true"); // b's own
    EXPECT_EQ(Run("return rtti.GetCurrentAction(p) or 'none'"), "none");
    EXPECT_EQ(Run("return rtti.GetCurrentAction(q) or 'none'"), "none");
}

// Look-ups that raise (a strict-globals guard, an action table whose __index raises) are script
// errors of the step like any other: the action fails and the engine goes on.
TEST_F(ScriptEntityTest, LuaActionLookUpsThatRaiseFailTheStep)
{
    // The guard on the globals is set last, after CreateAction exists. An __index function runs
    // only for absent keys, so CreateAction is still found normally until it is set to nil further
    // down.
    Run(R"(
        function CreateAction(name)
            if name == "guarded" then
                return setmetatable({}, { __index = function(_, key) error("no method " .. key) end })
            end
            return { OnThink = coroutine.create(function() return true end) }
        end
        setmetatable(_G, { __index = function(_, key) error("undeclared global " .. key) end })
    )");
    LuaAction guarded;
    guarded.SetName("guarded");
    guarded.OnActivated();
    const s32 top = lua_gettop(m_state);
    // Activation already looks up a method and raises, yet the table is kept; the failure is
    // reported by the steps that follow.
    EXPECT_TRUE(guarded.HasTable());
    EXPECT_EQ(guarded.Tick(0.1f), kActionFailed);
    // Think fails on its own look-up, since the failed Tick before it did not drop the table.
    EXPECT_EQ(guarded.Think(0.1f), kActionFailed);
    guarded.OnDeactivated();
    EXPECT_EQ(lua_gettop(m_state), top);

    LuaAction routine; // the finished coroutine is cleared from a plain table
    routine.SetName("routine");
    routine.OnActivated();
    EXPECT_EQ(routine.Think(0.1f), kActionSucceeded);
    // Resuming a finished coroutine is an error in Lua, so the result in progress shows that it
    // was cleared and not run again.
    EXPECT_EQ(routine.Think(0.1f), kActionInProgress);
    routine.OnDeactivated();

    Run("CreateAction = nil"); // now an undeclared global: the guard raises
    LuaAction missing;
    missing.OnActivated();
    EXPECT_FALSE(missing.HasTable());
    EXPECT_EQ(missing.Tick(0.1f), kActionFailed);
    // Compared with the value taken at the start of the test, so all three actions together,
    // including the failed activation, leave nothing on the stack.
    EXPECT_EQ(lua_gettop(m_state), top);
}

TEST_F(ScriptEntityTest, SleepActionsCountTimeAndSteps)
{
    SleepAction byTime(0.05f);
    // A step is about 0.033 s: the first stays below 0.05, the second reaches about 0.067 and ends
    // the sleep.
    EXPECT_EQ(byTime.Think(1.0f / 30.0f), kActionInProgress);
    EXPECT_EQ(byTime.Think(1.0f / 30.0f), kActionSucceeded);
    SleepAction byFrames;
    byFrames.SetFrames(0);
    // With no frames to wait it ends at its first step, in line with Frames 2 ending at the third;
    // the length of the step plays no part.
    EXPECT_EQ(byFrames.Think(1.0f), kActionSucceeded);
    // With neither a time nor a frame count set, the action does not end by itself.
    SleepAction forever;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(forever.Think(1.0f), kActionInProgress);
}

// An entity handle attribute crosses as the entity's script object; it takes live entities only,
// and every handle it drops gives its use back.
TEST_F(ScriptEntityTest, EntityHandleAttributesHoldLiveEntities)
{
    MakeEntity("a");
    Entity* b = MakeEntity("b");
    Run("link = rtti.AddComponent(a, 'CoLink')");
    EntityHandleTable* table = EntityHandleTable::Get();
    const s32 slot = EntityHandleTable::IndexOf(b);
    // The count is compared with this starting value, because b may already be in use elsewhere.
    const u32 uses = table->At(slot).useCount.load();
    struct Case
    {
        const char* value;
        const char* readBack;
        u32 extraUses;
    };
    // The rows share one link and must stay in this order. A row with b makes the link hold b, and
    // the row after it shows what happens to that handle. Storing a also gives 0 extra uses,
    // because the count watched is that of b's slot. The last row needs no fresh b: the refused
    // table before it left b in place.
    const Case cases[] = {
        {"b", "b", 1},        {"nil", "nil", 0},
        {"b", "b", 1},        {"'b'", "nil", 0}, // a name is not a table
        {"b", "b", 1},        {"a", "a", 0},
        {"b", "b", 1},        {"{}", "error", 1}, // the argument error, the handle unchanged
        {"link", "error", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        // The value is pasted in as Lua source, so b is the global entity while 'b' is a string.
        // If the call raises, pcall gives the message as r, and that is what comes back.
        const std::string set = Run((std::string("local ok, r = pcall(rtti.SetAttribute, link, 'Target', ") + c.value +
                                     ") return ok and tostring(r) or r")
                                        .c_str());
        if (std::string(c.readBack) == "error")
            EXPECT_NE(set.find("expected Entity, got "), std::string::npos) << set;
        else
            EXPECT_EQ(set, "true");
        // Entities are compared by identity with the two globals; after a refused value the link
        // must still read as b.
        EXPECT_EQ(Run("local t = rtti.GetAttribute(link, 'Target') "
                      "return t == a and 'a' or t == b and 'b' or tostring(t)"),
                  c.readBack == std::string("error") ? "b" : c.readBack);
        EXPECT_EQ(table->At(slot).useCount.load(), uses + c.extraUses);
    }
    // A table that is no script object is named this way in the message, so the script's author
    // can tell it from an object of a wrong class.
    EXPECT_NE(Run("return select(2, pcall(rtti.SetAttribute, link, 'Target', {}))").find("<non-magical table>"),
              std::string::npos);

    // A destroyed entity reads as nil.
    b->Destroy();
    m_world->FlushPendingDestroys();
    EXPECT_EQ(Run("return tostring(rtti.GetAttribute(link, 'Target'))"), "nil");
}
} // namespace
