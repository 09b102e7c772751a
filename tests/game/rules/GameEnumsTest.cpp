#include "game/rules/GameEnums.h"

#include "core/Enum.h"
#include "game/hud/QuillHUD.h"
#include "game/rules/QuillRules.h"

#include <gtest/gtest.h>

#include <typeinfo>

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
} // namespace
