// The program in process with "enableCompiledPrototypes" in the user's configuration: the
// entities are made from compiled prototypes, and the player the game spawns holds every
// component its compiled record lists. (Without the line, the default, the text path makes them.)

#include "InProcessGame.h"

#include "reflection/RTTIPrototype.h"
#include "sim/CompiledPrototype.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"

#include <gtest/gtest.h>

namespace
{
TEST(CompiledPrototypesTest, TheConfigurationSwitchesTheProgramToCompiledPrototypes)
{
    InProcessGame game("");
    game.WriteUserConfig("enableCompiledPrototypes = true\n");
    ASSERT_TRUE(game.Start()) << game.GetLog();
    EXPECT_TRUE(Prototype::AreCompiledPrototypesEnabled());
    Entity* player = game.WaitForLocalPlayer(1.0f / 30.0f);
    ASSERT_NE(player, nullptr) << game.GetLog();
    RTTIPrototype* prototype = RTTIPrototype::FindByName(player->GetPrototypeName());
    ASSERT_NE(prototype, nullptr);
    const CompiledPrototype* compiled = Prototype::GetCompiled(prototype);
    ASSERT_NE(compiled, nullptr) << game.GetLog();
    EXPECT_GE(player->GetComponentCount(), compiled->GetComponentCount());
    for (u32 i = 0; i < compiled->GetComponentCount(); ++i)
        EXPECT_NE(player->GetComponent(compiled->GetComponent(i).GetRTTIType()), nullptr) << i;
    game.Stop();
    EXPECT_FALSE(Prototype::AreCompiledPrototypesEnabled()) << "the switch outlived the program";
}
} // namespace
