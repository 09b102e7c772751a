// The conventions every function of the game library's engine part and of the domain functions
// follows, one row per case: a count outside the accepted range answers nothing, a nil required
// entity raises the reader's error, a nil may-be-nil entity answers nothing, the script object of
// a destroyed entity reads as no entity without an error, and a missing component answers nothing.

#include "anim/component/AnimScriptFunctions.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/EntityHandleTable.h"
#include "effects/CoEffect.h"
#include "game/rules/ProfileScriptFunctions.h"
#include "game/rules/RulesScriptFunctions.h"
#include "game/world/VolumeScriptFunctions.h"
#include "input/InputScriptFunctions.h"
#include "input/camera/CameraManager.h"
#include "physics/PhysicsScriptFunctions.h"
#include "render/RenderScriptFunctions.h"
#include "sim/Component.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/sim/SimScriptFixture.h"
#include "world/DomainManager.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// One row of the table below. The test pastes `call` into a Lua chunk as the argument of a
// function call, so it has to be an expression, not a statement. That is why a row can also wrap a
// library call, as the `type(...)` row does.
struct Case
{
    // Lua strings inside the call use single quotes, which keeps the C++ literal free of escapes.
    const char* call;
    // An empty string stands for a call that returned no values at all. A call that returned one
    // nil would read "nil" and fail such a row, so the table tells "answers nothing" apart from
    // "answers nil". One returned empty string would also read as "", so that difference is not
    // visible here.
    const char* results; // the results joined by ","; "error" for the reader's error on a nil
};

// "e" has a transform and nothing else; "gone" is the script object of a destroyed entity.
const Case kCases[] = {
    {"game.Rand(1, 2, 3)", ""},
    {"game.FRand(1, 2, 3)", ""},
    {"game.GetPlayer()", ""},
    {"game.GetNumPlayers(1)", ""},
    {"game.SetAttachParent(e)", ""},
    {"game.SetAttachParent(nil, e)", "error"},
    {"game.SetAttachParent(gone, e)", ""},
    {"game.GetAttachParent()", ""},
    {"game.GetAttachParent(nil)", ""},
    {"game.GetAttachParent(gone)", ""},
    {"game.SetAbsPosition(e, 1, 2)", ""},
    {"game.SetAbsPosition(nil, 1, 2, 3)", "error"},
    {"game.SetAbsPosition(gone, 1, 2, 3)", ""},
    {"game.GetAbsPosition(e, 1)", ""},
    {"game.GetAbsPosition(nil)", "error"},
    {"game.GetAbsPosition(gone)", ""},
    {"game.GetAbsPosition(bare)", ""},
    {"game.SetRelPosition(e, 1, 2)", ""},
    {"game.SetRelPosition(nil, 1, 2, 3)", "error"},
    {"game.GetRelPosition()", ""},
    {"game.GetRelPosition(nil)", "error"},
    {"game.SetAbsOrientation(e, 1, 2)", ""},
    {"game.SetAbsOrientation(nil, 1, 2, 3)", "error"},
    {"game.GetAbsOrientation()", ""},
    {"game.GetAbsOrientation(nil)", "error"},
    {"game.SetRelOrientation(e, 1, 2)", ""},
    {"game.SetRelOrientation(nil, 1, 2, 3)", "error"},
    {"game.GetRelOrientation()", ""},
    {"game.GetRelOrientation(gone)", ""},
    {"game.SnapToEntity(e)", ""},
    {"game.SnapToEntity(nil, e)", ""},
    {"game.GetDistBetween(e)", ""},
    {"game.GetDistBetween(nil, e)", ""},
    {"game.GetDistBetween2D(e, nil)", ""},
    {"game.GetDistanceSquared(e)", ""},
    {"game.GetDistanceSquared(nil, e)", "error"},
    {"game.IsEntityCloseToEntity(e, e)", ""},
    {"game.IsEntityCloseToEntity(nil, e, 1)", "error"},
    {"game.GetPosRelToEnt(e, 1, 2)", ""},
    {"game.GetPosRelToEnt(nil, 1, 2, 3)", "error"},
    {"game.GetPosRelForwardVec(e, 1, 2, 3)", ""},
    {"game.GetPosRelForwardVec(nil, 1, 2, 3, 4)", "error"},
    {"game.FaceEntity(e)", ""},
    {"game.FaceEntity(nil, e)", ""},
    {"game.GetJointTransform(e)", ""},
    {"game.GetJointTransform(nil, 'Root')", "error"},
    {"game.GetJointTransform(e, 'Root')", ""}, // no skeleton
    {"game.SetAngularVelocity(e, 1, 2)", ""},
    {"game.SetAngularVelocity(nil, 1, 2, 3)", "error"},
    {"game.SetAngularVelocity(e, 1, 2, 3)", ""}, // no physics
    {"game.ApplyLinearImpulse(e, 1, 2)", ""},
    {"game.ApplyLinearImpulse(nil, 1, 2, 3)", "error"},
    {"game.ApplyPointImpulse(e, 1, 2, 3, 4, 5)", ""},
    {"game.ApplyPointImpulse(nil, 1, 2, 3, 4, 5, 6)", "error"},
    {"game.ApplyAngularImpulse(e, 1, 2)", ""},
    {"game.ApplyAngularImpulse(nil, 1, 2, 3)", "error"},
    {"game.ApplyRadialImpulse(e, 1)", ""},
    {"game.ApplyRadialImpulse(nil, 1, 1)", "error"},
    {"game.GetEntitiesInRadius(1, 2, 3)", ""},
    {"type(game.GetEntitiesInRadius(0, 0, 0, 1))", "table"},
    {"game.ApplyPrototype(e)", ""},
    {"game.ApplyPrototype(nil, 'NoSuchPrototype')", "error"},
    {"game.GetEntityOfType()", ""},
    {"game.PlayAnim(e, 'Anim/Wave.Anim')", ""},
    {"game.PlayAnim(nil, 'Anim/Wave.Anim', 1)", ""},
    {"game.ClearBlendStack(e)", ""},
    {"game.ClearBlendStack(nil, 1)", ""},
    {"game.ClearBlendStack(e, 1)", ""}, // no skeleton
    {"game.RemoveCameraSettingOverride(e)", ""},
    {"game.RemoveCameraSettingOverride(nil, 1)", ""},
    {"game.DoGlobalCameraShake(1)", ""},
    {"game.SetCamRotationSensitivity(e)", ""},
    {"game.SetCamRotationSensitivity(nil, 1)", ""},
    {"game.SetCamMoveSensitivity(e)", ""},
    {"game.GetGameTime(1)", ""},
    {"game.SetMaxTicks()", ""},
    {"game.GetMaxTicks(1)", ""},
    {"game.LockSimBubble()", ""},
    {"game.SetGameState()", ""},
    {"game.LoadSaveGame()", ""},
    {"game.WriteSaveGame('a.sav', 1)", ""},
    {"game.DeleteSaveGame()", ""},
    {"game.CreateEffect('Effects/Dust', 1, 2, 3)", ""},
    {"game.SetVibrationLevel()", ""},
    {"game.SetHidden(e)", ""},
    {"game.SetHidden(nil, true)", "error"},
    {"game.IsEntityInsideTV(e)", ""},
    {"game.IsEntityInsideTV(nil, e)", "error"},
    {"game.IsEntityInsideTV(e, nil)", ""},
    {"game.IsEntityInsideTV(e, e)", ""}, // no trigger volume
    {"game.GetKnownDomain()", ""},
    {"game.GetDomain()", ""},
    {"game.GetDomain(nil)", "error"},
    {"game.GetDomain(gone)", ""},
    {"domain.Find()", ""},
    {"domain.GetDomainFromEntity(nil)", "error"},
    {"domain.GetKnownDomain(1, 2)", ""},
    {"domain.GetName(nil)", ""},
    {"domain.GetParent(nil)", ""},
    {"domain.GetChild(nil, 0)", ""},
    {"domain.Create()", ""},
    {"domain.CreateSubDomain('Player')", ""},
    {"domain.Destroy()", ""},
    {"domain.DestroyByName()", ""},
    {"dbg.GetDomainName(nil)", "No domain"},
    {"dbg.FindDomain()", ""},
    {"dbg.DeleteDomain()", ""},
    {"dbg.GetKnownDomain()", ""},
};

// Every function of the library's engine part, the domain library and the debug library's domain
// functions, with the simulation, physics-less main world and domains the conventions need.
class GameLibraryConventionsTest : public testing::Test
{
protected:
    // Works in stages: the global tables and script functions come first, then the world, then the
    // script state, and last the three entities that the rows name. Entities need the world to be
    // created in, and the globals need an open script state to be set in.
    void SetUp() override
    {
        (void)CoTransform::StaticType();
        Entity::ForgetKnownClasses();
        // Set up before any entity exists and taken down last in TearDown, so the table outlives
        // every entity made here.
        EntityHandleTable::Create();
        DomainManager::Init();
        Sim_RegisterScriptFunctions();
        AnimScriptFunctions::Register();
        PhysicsScriptFunctions::Register();
        CameraManager::RegisterScriptFunctions();
        RegisterInputScriptFunctions();
        Render_RegisterScriptFunctions();
        CoEffect::RegisterTypes();
        DomainManager::RegisterScriptFunctions();
        ProfileScriptFunctions::Register();
        RulesScriptFunctions::Register();
        VolumeScriptFunctions::Register();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
        m_manager.AddWorld(m_world);
        m_script.Open();
        lua_State* state = m_script.Get();
        // The empty table is popped and stored under the global name `dbg`, the same name that is
        // then passed to Register. The debug functions are put into the state by hand here, after
        // Open.
        lua_newtable(state);
        lua_setglobal(state, "dbg");
        GetScriptTable(ScriptLibrary::Debug).Register(state, "dbg");
        // Drops whatever the steps above left on the Lua stack, so the code that follows starts
        // from an empty one.
        lua_settop(state, 0);

        Entity* entity = Entity::Create(Name(), m_world, nullptr);
        // The transform is the only component given to `e`. Rows that need a skeleton, physics or
        // a trigger volume rely on that: adding such a component here would take away the
        // missing-component case they check.
        entity->AddComponent(new CoTransform());
        m_script.SetGlobal("e", entity);
        // Has no component at all, not even a transform, so that reading its position reaches the
        // missing-component case with a live entity.
        m_script.SetGlobal("bare", Entity::Create(Name(), m_world, nullptr));
        Entity* gone = Entity::Create(Name(), m_world, nullptr);
        gone->AddComponent(new CoTransform());
        // The global is set while the entity is still alive, and the entity is destroyed
        // afterwards. Lua therefore keeps a script object whose entity has gone, which is
        // different from passing nil: `game.GetAbsPosition(gone)` answers nothing, while
        // `game.GetAbsPosition(nil)` raises an error.
        m_script.SetGlobal("gone", gone);
        gone->Destroy();
        // Both flushes, the world's and then the components', run before the first row, so that no
        // row meets `gone` with its destruction still pending.
        m_world->FlushPendingDestroys();
        Component::FlushPendingDestroys();
    }
    void TearDown() override
    {
        // The script state closes first, while the entities its globals refer to still have their
        // world and handle table. Domains go next, then the worlds, then the components still
        // waiting to be destroyed, and the handle table at the end.
        m_script.Close();
        DomainManager::FlushDeletedDomains();
        DomainManager::Shutdown();
        m_manager.ResetWorlds();
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    SimulationManager m_manager;
    // Handed to m_manager in SetUp. The fixture never deletes it itself; TearDown goes through the
    // manager's ResetWorlds.
    SimWorld* m_world = nullptr;
    SimScriptState m_script;
};

// All rows run in table order against one world and one script state, so whatever a row changes on
// `e` is still there for the rows after it. A new row should not depend on a fresh entity.
TEST_F(GameLibraryConventionsTest, CountsNilsDestroyedEntitiesAndMissingComponents)
{
    for (const Case& c : kCases)
    {
        // Every row fails at the same source line, so the trace is what names the call in the
        // failure output.
        SCOPED_TRACE(c.call);
        // `select('#', ...)` counts the results including nils, which the length of a table would
        // not do reliably. The loop then runs to that count and turns each value into text. No
        // results give n = 0 and "", a single nil gives n = 1 and "nil", and the results 1 and 2
        // would give "1,2". `pack` and the other names are local, so one row leaves no helper
        // behind for the next.
        const std::string chunk = std::string("local function pack(...) return {n = select('#', ...), ...} end "
                                              "local r = pack(") +
                                  c.call + ") local t = {} for i = 1, r.n do t[i] = tostring(r[i]) end "
                                           "return table.concat(t, ',')";
        const std::string result = m_script.Run(chunk.c_str());
        // Converted to a string because comparing two `const char*` would compare addresses, not
        // text.
        if (std::string(c.results) == "error")
        {
            // Only this fragment of the message is required, so the wording around it may change
            // without breaking the rows. The text Run gives back is shown on failure, which also
            // covers a call that raised nothing.
            EXPECT_NE(result.find(", got nil"), std::string::npos) << result;
            continue;
        }
        // An exact match, so an unexpected Lua error fails an ordinary row too. EXPECT lets the
        // remaining rows run after a failure, and one run reports every row that broke.
        EXPECT_EQ(result, c.results);
    }
}
} // namespace
