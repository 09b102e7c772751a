#include "game/rules/GameEnums.h"

#include "core/Enum.h"
#include "game/hud/QuillHUD.h"
#include "cutscene/commands/CcSetObjectShadowType.h"
#include "game/rules/QuillRules.h"
#include "input/camera/CameraSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

namespace
{
TEST(GameEnumsTest, TheRulesTypesEnterTheGamesEnumerationsBothWays)
{
    QuillRules::RegisterTypes();
    struct Case
    {
        const std::type_info& type;
        const char* name;
        s32 value;
    };
    const Case cases[] = {
        {typeid(TargetModes), "kTARGETMODE_ZTargeted", 1},
        {typeid(SecondaryTargetBehavior), "kSTB_FrameBoth", 1},
        {typeid(TransformAxis), "kTRANSFORMAXIS_Z", 2},
        {typeid(HUDElements), "kHUD_All", -1},
        {typeid(InGameModalGUIState), "kInGameModalGUIState_Pause", 1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Enum::GetValue(c.type, c.name), c.value) << c.name;
        EXPECT_STREQ(Enum::GetName(c.type, c.value), c.name);
    }
}
// The later folders' steps run in their places between the rules' own entries. Each step plants a
// value in one of the rules' enumerations: an entry made after the step replaces it, one made
// before leaves it standing.
std::vector<std::string> g_enumSteps;

TEST(GameEnumsTest, TheStepsRunInTheirOrderAmongTheRulesOwnEntries)
{
    QuillRules::RegisterTypes();
    g_enumSteps.clear();
    GameEnumSources sources;
    sources.combatStates = []()
    {
        g_enumSteps.push_back("combat states");
        Enum::AddValue(typeid(TargetModes), "kTARGETMODE_All", 90); // TargetModes comes after
    };
    sources.combatTables = []()
    {
        g_enumSteps.push_back("combat tables");
        Enum::AddValue(typeid(TargetModes), "kTARGETMODE_ZTargeted", 91); // and before this step
        Enum::AddValue(typeid(CameraAxis), "kCAMAXIS_Radius", 92);        // the camera's after
    };
    sources.encounterAttributes = []()
    {
        g_enumSteps.push_back("encounter records");
        Enum::AddValue(typeid(ObjectShadowType), "kST_Disabled", 93); // the shadow types before
    };
    sources.gameTypes = []() { g_enumSteps.push_back("game types"); };
    sources.battleTables = []() { g_enumSteps.push_back("battle tables"); };
    sources.characterTables = []() { g_enumSteps.push_back("character tables"); };
    EnterGameEnums(sources);

    EXPECT_EQ(g_enumSteps, (std::vector<std::string>{"combat states", "combat tables", "encounter records",
                                                     "game types", "battle tables", "character tables"}));
    EXPECT_EQ(Enum::GetValue(typeid(TargetModes), "kTARGETMODE_All"), 2);
    EXPECT_EQ(Enum::GetValue(typeid(TargetModes), "kTARGETMODE_ZTargeted"), 91);
    EXPECT_EQ(Enum::GetValue(typeid(CameraAxis), "kCAMAXIS_Radius"), 0);
    EXPECT_EQ(Enum::GetValue(typeid(ObjectShadowType), "kST_Disabled"), 93);

    // A run without steps puts the rules' own values back.
    EnterGameEnums(GameEnumSources());
    EXPECT_EQ(Enum::GetValue(typeid(TargetModes), "kTARGETMODE_ZTargeted"), 1);
    EXPECT_EQ(Enum::GetValue(typeid(ObjectShadowType), "kST_Disabled"), 0);
    EXPECT_EQ(g_enumSteps.size(), 6u);
}
} // namespace
