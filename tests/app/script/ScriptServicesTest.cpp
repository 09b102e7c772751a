/*
 * Checks that script functions hand their work to callbacks installed through SetScriptServices,
 * and that input names resolve through enumerations installed the same way. The callbacks write
 * what they receive into s_calls as text, which Calls joins for comparison. TearDown puts back
 * empty services, so the callbacks do not stay installed for later tests.
 */
#include "app/script/ScriptServices.h"

#include "core/Enum.h"
#include "resources/RsHandleWord.h"
#include "tests/app/script/ScriptFixture.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
enum class ButtonInputs : s32
{
    Jump,
    Fire
};

// What the later layers were asked, as text.
std::vector<std::string> s_calls;

std::string NameOf(RTTIObject* object)
{
    // The cast holds because the entities here are TestEntity objects; null is reported as "none".
    return object != nullptr ? static_cast<TestEntity*>(object)->name : "none";
}

void SetControlled(s32 player, RTTIObject* entity)
{
    s_calls.push_back("controls " + std::to_string(player) + " " + NameOf(entity));
}

void SetSkeletonMaster(RTTIObject* entity, RTTIObject* master, u32 animMap)
{
    s_calls.push_back("master " + NameOf(entity) + " " + NameOf(master) +
                      (animMap == RsHandleWord::kNull ? " no-map" : " map"));
}

class ScriptServicesTest : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        s_calls.clear();
        SetGlobal("hero", MakeEntity("hero"));
        SetGlobal("horse", MakeEntity("horse"));
        // The global is set while the entity lives; destroying it afterwards leaves a script
        // object without an entity.
        TestEntity* gone = MakeEntity("gone");
        SetGlobal("gone", gone);
        DestroyEntity(gone);
    }
    void TearDown() override
    {
        SetScriptServices(ScriptServices());
        ScriptFixture::TearDown();
    }

    // Runs each call and answers what reached the services.
    std::string Calls(const std::vector<const char*>& chunks)
    {
        s_calls.clear();
        // select('#') turns the number of results into the answer, so "0" means that the call gave
        // nothing back to Lua.
        for (const char* chunk : chunks)
            EXPECT_EQ(m_lua.Run((std::string("return select('#', ") + chunk + ")").c_str()), "0") << chunk;
        std::string all;
        for (const std::string& call : s_calls)
            all += (all.empty() ? "" : ", ") + call;
        return all;
    }
};

TEST_F(ScriptServicesTest, ScriptFunctionsReachTheLayerThatInstalledThemAndNothingBefore)
{
    const std::vector<const char*> chunks = {
        "input.SetEntityForVG(2.7, hero)",
        "input.SetEntityForVG(1, gone)", // destroyed: nothing
        "input.SetEntityForVG(1)",
        "anim.SetMaster(hero, horse, 'Maps/Ride')",
        "anim.SetMaster(hero, horse)",
        "anim.SetMaster(hero, nil, 'Maps/Ride')", // no master: cleared, the map is not read
        "anim.SetMaster(nil, horse)",
        "anim.SetMaster(hero)",
    };
    EXPECT_EQ(Calls(chunks), "");

    ScriptServices services;
    services.setControlledEntity = &SetControlled;
    services.setSkeletonMaster = &SetSkeletonMaster;
    SetScriptServices(services);
    // Eight calls leave four records. 2.7 reaches the callback as player 2; calls with a
    // destroyed, missing or nil entity or a left-out master are dropped, while an explicit nil
    // master is passed on as null. The named map also arrives as the null handle here.
    EXPECT_EQ(Calls(chunks),
              "controls 2 hero, master hero horse no-map, master hero horse no-map, master hero none no-map");
    // A wrong type raises, unlike a destroyed entity. pcall answers false first, so select(2, ...)
    // leaves just the message.
    EXPECT_NE(m_lua.Run("return select(2, pcall(input.SetEntityForVG, 1, 5))").find("expected TestEntity, got number"),
              std::string::npos);
}

TEST_F(ScriptServicesTest, InputNamesAreTheEnumeratorsOfTheInstalledEnumerations)
{
    s32 value = 7;
    EXPECT_FALSE(Input::ParseButtonInput("BI_Fire", value)); // not installed yet
    Enum::AddValue(typeid(ButtonInputs), "BI_Jump", 0);
    Enum::AddValue(typeid(ButtonInputs), "BI_Fire", 1);
    ScriptServices services;
    // Added names are not enough: the parser finds them through the type installed here. The stick
    // enumeration stays unset, so BI_Jump fails as a stick input below.
    services.buttonInputs = &typeid(ButtonInputs);
    SetScriptServices(services);
    EXPECT_TRUE(Input::ParseButtonInput("BI_Fire", value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(Input::ParseButtonInput("BI_Duck", value));
    EXPECT_EQ(value, 1); // untouched
    EXPECT_FALSE(Input::ParseStickInput("BI_Jump", value));
    EXPECT_EQ(value, 1);
}

TEST_F(ScriptServicesTest, LightUserdataTextsAndThePlatform)
{
    char pointerText[32];
    // The text of %p depends on the C library, so the expected text is made with the same format;
    // 255 is the 'ff' of the cases.
    std::snprintf(pointerText, sizeof(pointerText), "%p", reinterpret_cast<void*>(uintptr_t(255)));
    // Texts are read as hexadecimal with or without 0x, and 'zz', which has no digits, gives the
    // same value as '0'. A missing argument answers nothing, while LightuserdataToString raises on
    // a value of another type.
    const struct
    {
        const char* chunk;
        std::string expected;
    } cases[] = {
        {"return game.GetPlatform()", "Win"},
        {"return select('#', game.GetPlatform(1))", "0"},
        {"return type(game.StringToLightuserdata('ff'))", "userdata"},
        {"return game.LightuserdataToString(game.StringToLightuserdata('ff'))", pointerText},
        {"return game.StringToLightuserdata('0x10') == game.StringToLightuserdata('10')", "true"},
        {"return game.StringToLightuserdata('zz') == game.StringToLightuserdata('0')", "true"},
        {"return select('#', game.StringToLightuserdata())", "0"},
        {"return select(2, pcall(game.LightuserdataToString, 1))", "Not lightuserdata"},
        {"return select(2, pcall(game.LightuserdataToString, 'ff'))", "Not lightuserdata"},
        {"return select('#', game.LightuserdataToString())", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_lua.Run(c.chunk), c.expected) << c.chunk;
}
} // namespace
