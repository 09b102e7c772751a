/*
 * Converts four BattleActorType names to their numbers and back through the run-time Enum lookup,
 * so a renamed or renumbered enumerator shows up here.
 */
#include "game/battle/BattleRegistration.h"
#include "game/battle/CoBattleActor.h"

#include "core/Enum.h"

#include <gtest/gtest.h>

#include <typeinfo>

namespace
{
// Data and scripts name actor types both ways; NONE is -1.
TEST(BattleEnumsTest, ActorTypesReadAndWriteBothWaysWithNoneAsMinusOne)
{
    // Comes before the lookups, which find the enum by its type info and not by the compiled
    // enumerators.
    BattleRegistration::Register();
    struct Case
    {
        const char* name;
        s32 value;
    };
    const Case cases[] = {{"kBATTLEACTORTYPE_Tech", 2},
                          {"kBATTLEACTORTYPE_Monster", 0},
                          {"kBATTLEACTORTYPE_Magic", 1},
                          {"kBATTLEACTORTYPE_NONE", -1}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(Enum::GetValue(typeid(BattleActorType), c.name), c.value) << c.name;
        EXPECT_STREQ(Enum::GetName(typeid(BattleActorType), c.value), c.name);
    }
}
} // namespace
