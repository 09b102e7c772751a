// A network match its session ends (the DemoMatchEnds session: both peers ask for the end at tick 300 and it
// goes through the lock-step) without either peer quitting: the client goes back to the front end through every
// step of the return. Its free camera, whose entity went with the level at the game's end, is dropped and none is
// left, its session manager is reset (the session waits in its lobby), the level's unreferenced meshes, textures,
// clips, bodies and rigs are unloaded (counted in the log) and the scripts' garbage is collected; with
// "bSkipToLobby" it stays in that lobby. The client quits a second later and the host once the client has left.

#include "LoopbackMatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
TEST(MatchEndReturnsTest, TheClientReturnsToTheFrontEndThroughEveryStepAndStaysInTheLobby)
{
    LoopbackMatch match("match_end_returns");
    const std::string session = "demoSession = \"Data/Config/DemoMatchEnds.lua\"\n";
    ASSERT_TRUE(match.Play(session, session + "bSkipToLobby = true\n"));
    const std::string& host = match.outputs[0];
    const std::string& client = match.outputs[1];

    const char* const clientSteps[] = {
        "demo session: match started",
        "demo session: ending at tick ",
        "Game: game ended by the session",
        // The client had a free camera, and none is left (the program makes no popup of its own).
        "Game: back to the front end: free camera dropped (its entity went with the level), no popup",
        "Net: the session waits in its lobby",
        "Game: back to the front end: session manager reset",
        "Game: back to the front end: unloaded ",
        "Game: back to the front end: full Lua collection",
        "Game: back to the front end: skipping to the lobby (the session waits in its lobby)",
        "demo session: done",
        "Shutdown: session manager destroyed",
    };
    const char* missing = FirstStepOutOfOrder(client, clientSteps);
    EXPECT_EQ(missing, nullptr) << missing << "\n" << client;

    // The level's resources went with it: its meshes and textures were held by nothing any more.
    const size_t unloaded = client.find("Game: back to the front end: unloaded ");
    ASSERT_NE(unloaded, std::string::npos) << client;
    unsigned meshes = 0;
    unsigned textures = 0;
    unsigned clips = 0;
    unsigned bodies = 0;
    unsigned rigs = 0;
    ASSERT_EQ(std::sscanf(client.c_str() + unloaded,
                          "Game: back to the front end: unloaded %u Mesh, %u Texture, %u AnimResource, "
                          "%u PhysicsRigidBody and %u Rig rows",
                          &meshes, &textures, &clips, &bodies, &rigs),
              5)
        << client;
    EXPECT_GT(meshes, 0u) << client;
    EXPECT_GT(textures, 0u) << client;
    EXPECT_GT(clips, 0u) << client;

    // The host went back to its front end as well, and stayed there until the client had left.
    const char* const hostSteps[] = {
        "demo session: ending at tick ",
        "Game: game ended by the session",
        "Game: back to the front end: session manager reset",
        "Game: back to the front end: full Lua collection",
        "demo session: done",
    };
    missing = FirstStepOutOfOrder(host, hostSteps);
    EXPECT_EQ(missing, nullptr) << missing << "\n" << host;
    for (const std::string* output : {&host, &client})
        EXPECT_EQ(output->find("desync"), std::string::npos) << *output;
}
} // namespace
