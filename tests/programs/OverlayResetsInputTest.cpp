// The program in process on the demo level with scripted input: the player walks (W held from 5 s)
// while F12 opens the platform service's overlay at 6 s and closes it at 7 s. Once it has closed,
// and only then, every input device of the input layer takes a fresh time stamp and forgets what it
// held, once each, as the log says device by device; W, still held, walks the player on.

#include "InProcessGame.h"

#include "app/LWApp.h"
#include "game/rules/GameRules.h"
#include "input/InputDeviceList.h"
#include "input/PhysicalInputDevice.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// DIK_W is 0x11 (17), DIK_F12 0x58 (88).
constexpr const char* kScript = "5.0 key 17 1\n"
                                "6.0 key 88 1\n"
                                "6.1 key 88 0\n"
                                "7.0 key 88 1\n"
                                "7.1 key 88 0\n"
                                "9.5 key 17 0\n";

// The reset lines of the log ("input device N (kind i) reset, time stamp S"): device and stamp.
struct ResetLine
{
    unsigned device;
    unsigned long long stamp;
};

std::vector<ResetLine> ResetLines(const std::string& log)
{
    std::vector<ResetLine> lines;
    std::istringstream text(log);
    for (std::string line; std::getline(text, line);)
    {
        const size_t at = line.find("input device ");
        const size_t stamp = line.find(" reset, time stamp ");
        if (at == std::string::npos || stamp == std::string::npos)
            continue;
        lines.push_back({unsigned(std::strtoul(line.c_str() + at + 13, nullptr, 10)),
                         std::strtoull(line.c_str() + stamp + 19, nullptr, 10)});
    }
    return lines;
}

TEST(OverlayResetsInputTest, ClosingTheOverlayResetsEveryDeviceOnceAndThePlayerWalksOn)
{
    // The platform service runs over a rendezvous folder of this run's own.
    const std::string folder = std::string(::testing::TempDir()) + "overlay_resets_input_" + std::to_string(getpid());
    InProcessGame game(kScript, "net.serviceFolder = \"" + folder + "\"");
    ASSERT_TRUE(game.Start());
    const float period = LWApp::GetStepPeriod();
    Entity* player = game.WaitForLocalPlayer(period);
    ASSERT_NE(player, nullptr);
    SimWorld* world = SimulationManager::Get()->GetWorld(0);
    ASSERT_LT(world->GetTime(), 4.0) << "the script's first press comes at 5 s";
    const InputDeviceList& devices = InputDeviceList::Get();

    double resetAt = -1.0;
    std::vector<unsigned long long> stampsBefore, stampsAfter;
    vec3 atClose, atEnd;
    for (int frame = 0; frame < 1200 && world->GetTime() < 9.0; ++frame)
    {
        std::vector<unsigned long long> stamps;
        for (u32 i = 0; i < devices.GetDeviceCount(); ++i)
            stamps.push_back(devices.GetDevice(i)->GetPollTime());
        game.Frame(period);
        if (resetAt < 0.0 && !ResetLines(game.GetLog()).empty())
        {
            resetAt = world->GetTime();
            stampsBefore = stamps;
            for (u32 i = 0; i < devices.GetDeviceCount(); ++i)
                stampsAfter.push_back(devices.GetDevice(i)->GetPollTime());
            atClose = player->GetTransform()->GetWorldPosition();
        }
    }
    atEnd = player->GetTransform()->GetWorldPosition();
    ASSERT_GE(world->GetTime(), 9.0) << "the main world did not run";
    ASSERT_GE(resetAt, 7.0) << "the devices were reset before the overlay closed (or never)\n" << game.GetLog();
    EXPECT_LT(resetAt, 7.5) << "the close reset the devices late";

    // Each device once, none twice, with a stamp newer than its poll before and no newer than its
    // poll since.
    const std::vector<ResetLine> lines = ResetLines(game.GetLog());
    ASSERT_GT(devices.GetDeviceCount(), 1u) << "the demo has a keyboard and a mouse";
    ASSERT_EQ(lines.size(), devices.GetDeviceCount()) << game.GetLog();
    for (u32 i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].device, i);
        EXPECT_GT(lines[i].stamp, stampsBefore[i]);
        EXPECT_LE(lines[i].stamp, stampsAfter[i]);
    }
    // Still held through the reset, W walks the player on.
    const vec3 step = atEnd - atClose;
    EXPECT_GT(std::sqrt(step.x * step.x + step.z * step.z), 1.5f) << "the player stopped at the overlay's close";
    game.Stop();
}
} // namespace
