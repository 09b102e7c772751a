// Every LAN lobby of the net tests, and of the processes they fork, binds and queries five ports of this run's own.

#include "net/lobby/NetLANLobby.h"
#include "tests/LanPorts.h"

#include <gtest/gtest.h>

namespace
{
struct NetTestsOwnLanPorts : testing::Environment
{
    void SetUp() override { NetLANLobby::SetFirstPort(FreeLanFirstPort()); }
};

[[maybe_unused]] testing::Environment* const s_netTestsOwnLanPorts =
    testing::AddGlobalTestEnvironment(new NetTestsOwnLanPorts);
} // namespace
