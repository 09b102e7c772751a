/*
 * Calls the game's script functions from Lua chunks and checks their results as text, along with
 * the effect on the entities behind them. The fixture publishes its entities as Lua globals, so a
 * chunk names them directly, and changes made by one chunk are seen by the next. Most checks go
 * through a helper that tells no result, a nil result and a script error apart, since the
 * functions use all three. Randomness is made repeatable by reseeding the general generator.
 */
#include "core/EntityHandleTable.h"
#include "core/Random.h"
#include "sim/Component.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "tests/sim/SimScriptFixture.h"
#include "tests/sim/SimTestClasses.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// The main world of a simulation manager with two entities that have transforms ("a" at the
// origin, "b" at (3, 4, 0)) and one without ("bare"), handed to the game's Lua state.
class GameScriptFunctionsTest : public testing::Test
{
protected:
    // Order matters: the handle table has to exist before the first entity, and the script state
    // has to be open before Make stores entities in its globals.
    void SetUp() override
    {
        SimTest::RegisterClasses();
        EntityHandleTable::Create();
        m_manager = new SimulationManager();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
        m_manager->AddWorld(m_world);
        m_script.Open();
        m_a = Make("a", vec3(0.0f, 0.0f, 0.0f));
        m_b = Make("b", vec3(3.0f, 4.0f, 0.0f));
        Entity* bare = Entity::Create(Name(), m_world, nullptr);
        m_script.SetGlobal("bare", bare);
    }
    // The script state closes before the entities its globals refer to are gone. The handle table
    // goes last, after the manager and the queued components.
    void TearDown() override
    {
        m_script.Close();
        delete m_manager;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    // The entity has no given name, so chunks reach it only through the global it is stored in.
    Entity* Make(const char* global, const vec3& position)
    {
        Entity* entity = Entity::Create(Name(), m_world, nullptr);
        CoTransform* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetWorldPosition(position);
        m_script.SetGlobal(global, entity);
        return entity;
    }

    std::string Run(const char* chunk) { return m_script.Run(chunk); }

    SimulationManager* m_manager = nullptr;
    SimWorld* m_world = nullptr;
    SimScriptState m_script;
    Entity* m_a = nullptr;
    Entity* m_b = nullptr;
};

// Each call's results joined by ",", numbers rounded to 4 decimals; "error" for a script error.
std::string Results(SimScriptState& script, const char* call)
{
    // Counting with select('#') keeps nils: a call that returns one nil gives "nil", a call that
    // returns nothing gives "". Rounding hides float noise, for example 2.00004 becomes
    // floor(20000.9) / 10000 = 2.
    const std::string chunk = std::string("local function pack(...) return {n = select('#', ...), ...} end "
                                          "local r = pack(") +
                              call +
                              ") local t = {} for i = 1, r.n do local v = r[i] "
                              "if type(v) == 'number' then v = math.floor(v * 1e4 + 0.5) / 1e4 + 0 end "
                              "t[i] = tostring(v) end return table.concat(t, ',')";
    const std::string result = script.Run(chunk.c_str());
    // Only the prefix is tested and the message is dropped, so expectations do not depend on its
    // wording.
    return result.rfind("error", 0) == 0 ? "error" : result;
}

// A wrong number of arguments yields no results instead of an error. A nil entity is an error for
// some functions, such as GetAbsPosition, and simply no result for others, such as GetDistBetween.
TEST_F(GameScriptFunctionsTest, CountsNilsAndMissingComponentsFollowTheConventions)
{
    struct Case
    {
        const char* call;
        const char* results;
    };
    // The rows share one state and run in order. From a to b the distance is sqrt(9 + 16) = 5, its
    // square 25, and 3 once the height of 4 is left out. A yaw of 90 turns forward from +Z to +X,
    // so two units ahead of a is (2, 0, 0). SetRelPosition with too few arguments must leave b at
    // (3, 4, 0), which the later distances rely on.
    const Case cases[] = {
        {"game.GetAbsPosition(b)", "3,4,0"},
        {"game.GetAbsPosition(b, 1)", ""},
        {"game.GetAbsPosition()", ""},
        {"game.GetAbsPosition(nil)", "error"},
        {"game.GetAbsPosition(bare)", ""},
        {"game.GetAbsPosition(42)", "error"},
        {"game.GetRelPosition(b)", "3,4,0"},
        {"game.SetRelPosition(b, 1, 2)", ""},
        {"game.GetAttachParent(nil)", ""},
        {"game.GetAttachParent(b)", "nil"},
        {"game.GetDistBetween(a, b)", "5"},
        {"game.GetDistBetween(a, nil)", ""},
        {"game.GetDistBetween2D(a, b)", "3"},
        {"game.GetDistanceSquared(a, b)", "25"},
        {"game.GetDistanceSquared(a, nil)", "error"},
        {"game.GetDistanceSquared(a, bare)", ""},
        // The height is ignored: 3 apart on the ground.
        {"game.IsEntityCloseToEntity(a, b, 3)", "true"},
        {"game.IsEntityCloseToEntity(a, b, 2.9)", "false"},
        {"game.IsEntityCloseToEntity(a, b)", ""},
        {"game.GetPosRelToEnt(b, 1, 0, 0)", "4,4,0"},
        {"game.GetPosRelForwardVec(a, 0, 90, 0, 2)", "2,0,0"},
        {"game.GetPosRelForwardVec(a, 0, 90, 0)", ""},
        {"game.FaceEntity(a, nil)", ""},
        {"game.Rand(5, 5)", "5"},
        {"game.Rand(1, 2, 3)", ""},
        {"game.FRand(2, 2)", "2"},
        {"game.SetMaxTicks(0)", ""},
        {"game.GetMaxTicks()", "-1"},
        {"game.GetGameTime()", "0"},
        {"game.GetGameTime(1)", ""},
        {"game.ApplyPrototype(a)", ""},
        {"game.GetEntityOfType('NoSuchPrototype')", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(Results(m_script, c.call), c.results);
    }

    // The script object of a destroyed entity reads as no entity, without an error.
    Run("gone = b");
    m_b->Destroy();
    // The world's queue holds the entity and the component queue is separate, so both are flushed
    // before the lookup.
    m_world->FlushPendingDestroys();
    Component::FlushPendingDestroys();
    // The global still holds a script object, unlike nil, which the same function answers with an
    // error.
    EXPECT_EQ(Results(m_script, "game.GetAbsPosition(gone)"), "");
}

// The script side works in degrees, and an entity's front is its world +Z axis.
TEST_F(GameScriptFunctionsTest, OrientationsCrossInDegreesAndFaceEntityTurnsFrontToTheTarget)
{
    Run("game.SetAbsOrientation(a, 0, 90, 0)");
    EXPECT_EQ(Run("local x, y, z = game.GetAbsOrientation(a) return string.format('%.3f %.3f %.3f', x, y, z)"),
              "0.000 90.000 0.000");
    // b lies along +X and 4 above: +Z turns to +X in the plane; the offset turns it further.
    Run("game.SetAbsOrientation(a, 0, 0, 0) game.FaceEntity(a, b)");
    vec3 front = m_a->GetTransform()->GetWorldZAxis();
    // Facing ignores the height difference: b is 4 above, yet the front stays level and points
    // along +X.
    EXPECT_NEAR(front.x, 1.0f, 1e-5f);
    EXPECT_NEAR(front.y, 0.0f, 1e-5f);
    Run("game.FaceEntity(a, b, 90)");
    front = m_a->GetTransform()->GetWorldZAxis();
    // Another 90 degrees from +X ends on the Z axis; the absolute value accepts either direction
    // of turn.
    EXPECT_NEAR(std::abs(front.z), 1.0f, 1e-5f);
    EXPECT_NEAR(front.y, 0.0f, 1e-5f);

    // Snapping copies the target's world placement.
    Run("game.SnapToEntity(a, b)");
    EXPECT_EQ(Run("local x, y, z = game.GetAbsPosition(a) return x .. ',' .. y .. ',' .. z"), "3,4,0");
}

TEST_F(GameScriptFunctionsTest, RandomNumbersStayInRangeAndRepeatWithTheSeed)
{
    std::string first;
    for (int run = 0; run < 2; ++run)
    {
        // Both runs start from the same seed and draw in the same order, so the sequences must
        // match.
        GetGeneralRandomGenerator().Reinit(77);
        std::string draws;
        for (int i = 0; i < 200; ++i)
        {
            const double any = std::atof(Run("return game.Rand()").c_str());
            const double above = std::atof(Run("return game.Rand(3)").c_str());
            const double real = std::atof(Run("return game.FRand()").c_str());
            ASSERT_GE(any, 0.0);
            // The upper bound is 2^31 - 2 and may itself be drawn, whereas the real number below
            // must stay under the largest float.
            ASSERT_LE(any, 2147483646.0);
            ASSERT_GE(above, 3.0);
            ASSERT_LE(above, 2147483646.0);
            ASSERT_GE(real, 0.0);
            ASSERT_LT(real, 3.4028235e38);
            // Only the first of the three draws is recorded, which is enough to compare 200 values
            // per run.
            draws += std::to_string(any) + ",";
        }
        if (run == 0)
            first = draws;
        else
            EXPECT_EQ(draws, first);
    }
    // A range that wraps to no size spans every 32-bit value without dividing.
    EXPECT_NE(Run("return game.Rand(0, -1)"), "");
}

TEST_F(GameScriptFunctionsTest, PrototypesApplyInPlaceAndEntitiesOfAPrototypeAreFoundInTheMainWorld)
{
    // The base has to be registered before the text is parsed, because Lamp derives from
    // BaseEntity.
    RegisterEntityPrototypes();
    Prototype::RegisterBaseEntity();
    Array<RTTIPrototype*> defined(MemoryTag::Prototype);
    const char* text = "Prototype Lamp : BaseEntity { Add CoProbe; };";
    ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(text)), defined, text, false, "lamp.proto"));

    // A known prototype without entities gives one nil, whereas an unknown prototype name gives no
    // result at all.
    EXPECT_EQ(Results(m_script, "game.GetEntityOfType('Lamp')"), "nil");
    // Only the address of this int is used, as a distinct non-null domain. It is no Domain object,
    // so nothing may read through the pointer.
    int domainToken = 0;
    Entity* made = Prototype::CreateEntity(m_world, RTTIPrototype::FindByName("Lamp"),
                                           reinterpret_cast<Domain*>(&domainToken), false, vec3(), quat(), 1.0f);
    ASSERT_NE(made, nullptr);
    m_script.SetGlobal("made", made);
    EXPECT_EQ(Run("return tostring(game.GetEntityOfType('Lamp') == made)"), "true");

    // Applied to a live entity, the prototype adds its components and leaves the entity in place;
    // the entity is then one of the prototype's too.
    Run("game.ApplyPrototype(b, 'Lamp')");
    EXPECT_NE(m_b->GetComponent<CoProbe>(), nullptr);
    EXPECT_EQ(m_b->GetTransform()->GetWorldPosition(), vec3(3.0f, 4.0f, 0.0f));
    // Both made and b belong to Lamp now, and the lookup returns the one that joined last.
    EXPECT_EQ(Run("return tostring(game.GetEntityOfType('Lamp') == b)"), "true");
    EXPECT_EQ(Results(m_script, "game.ApplyPrototype(b, 'NoSuchPrototype')"), "");

    // Parsing handed the test a reference to each prototype, which is given back here. Emptying
    // the registry then keeps Lamp from being found by later tests.
    for (RTTIPrototype* prototype : defined)
        prototype->Release();
    RTTIPrototype::UnregisterAll();
}
} // namespace
