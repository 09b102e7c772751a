// The program in process on the demo data: every error code the session layer can log or show names a text of
// the demo's languages through the system line codes, and the codes outside the table fall to the unknown
// error's text, not to a missing line.

#include "InProcessGame.h"

#include "net/game/SessionManager.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(NetworkErrorTextsTest, EverySessionErrorCodeNamesAText)
{
    InProcessGame game("");
    ASSERT_TRUE(game.Start());
    struct Case
    {
        s32 code;
        const char* text;
    };
    const Case cases[] = {{2, "An internal error ended the network game."},
                          {3, "The network is not available."},
                          {4, "You are not connected to the network service."},
                          {5, "Sign in to the network service to play online."},
                          {6, "Your account may not play this kind of game online."},
                          {7, "Your account may not play this kind of game online."},
                          {8, "You were disconnected from the network service."},
                          {9, "The game could not be reached."},
                          {10, "The game is no longer available."},
                          {12, "The connection to another player failed."},
                          {14, "The connection to the game is too slow."},
                          {15, "The game has already started."},
                          {16, "The game is full."},
                          {17, "The network session is full."},
                          {18, "An unknown network error occurred."},
                          {19, "The players could not agree on the game's result."},
                          {20, "The host left and no other player could take over."},
                          {21, "You were removed from the game."},
                          {22, "The connection to the game was lost."},
                          {23, "The game is closing."},
                          {24, "The connection to the game was lost."},
                          {25, "The connection to the game was lost."},
                          {0, "An unknown network error occurred."},
                          {99, "An unknown network error occurred."}};
    for (const Case& c : cases)
        EXPECT_EQ(std::string(SessionManager::GetNetworkErrorText(c.code)), c.text) << "code " << c.code;
    // 11 and 13 name the side whose address translation stands in the way, by the socket's class.
    for (s32 code : {11, 13})
    {
        const std::string text = SessionManager::GetNetworkErrorText(code);
        EXPECT_EQ(text.find('<'), std::string::npos) << "code " << code << ": " << text;
        EXPECT_FALSE(text.empty()) << "code " << code;
    }
}
} // namespace
