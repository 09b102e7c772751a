// Handles one input as a received network message of whatever registered type its first byte names, from every
// sender slot (-1 to 8), on a hosted session in its lobby and again in a running match (the session and the match
// made anew for each input, so every run starts alike). No crash and no index past a table; afterwards the setup
// keeps its slots and the match's input queue its columns (the handlers' own checks are what is tested).
#include "core/EntityHandleTable.h"
#include "net/game/GameSession.h"
#include "net/game/SessionManager.h"
#include "net/lockstep/DeterministicGateway.h"
#include "net/lockstep/SetupData.h"
#include "net/session/NetSession.h"
#include "net/transport/NetMessage.h"
#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"
#include "sim/Component.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The process's network over a rendezvous folder of its own, and the simulation a match runs in; made once.
bool StartProcess()
{
    const std::string folder = "/tmp/net_message_handlers_" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    PlatformServiceSettings settings;
    settings.rendezvousFolder = folder;
    settings.userId = 76561000000009101ull;
    NetSetPlatformServiceSettings(settings);
    NetSetPlatformServiceEnabled(true);
    if (NetStartup() != 0)
        return false;
    EntityHandleTable::Create();
    SimulationManager* simulation = new SimulationManager;
    simulation->Initialize();
    for (s32 i = 0; i < 3; ++i)
    {
        simulation->AddWorld(new SimWorld(i, nullptr));
        simulation->GetWorld(u32(i))->Initialize();
    }
    return true;
}

void Frames(SessionManager& manager, int count)
{
    for (int i = 0; i < count; ++i)
    {
        manager.Update(SimWorld::GetDefaultPeriod());
        SimulationManager::Get()->Update(SimWorld::GetDefaultPeriod());
    }
}

// A hosted local session over the network layer, in its lobby or launched into a running match; null when it
// could not be made.
GameSession* MakeSession(bool running)
{
    SessionSetupParams params;
    params.maxPlayers = 4;
    params.maxTeams = 2;
    SessionManager* manager = SessionManager::Create(params, nullptr);
    if (manager == nullptr || manager->HostGame(0, false) != 0)
        return nullptr;
    GameSession* session = nullptr;
    for (int i = 0; i < 100 && session == nullptr; ++i)
    {
        Frames(*manager, 1);
        session = manager->GetCurrentGameSession();
    }
    if (session == nullptr || session->GetNetSession() == nullptr)
        return nullptr;
    if (!running)
        return session;
    for (int i = 0; i < 100 && session->GetGateway() == nullptr; ++i)
    {
        (void)session->StartLaunch(0, 0);
        Frames(*manager, 1);
    }
    Frames(*manager, 3);
    return session->GetGateway() != nullptr ? session : nullptr;
}

void HandleFromEverySender(const uint8_t* data, size_t size, bool running)
{
    GameSession* session = MakeSession(running);
    if (session == nullptr)
        std::abort(); // the fixture itself failed: nothing would be tested
    const u32 slots = session->GetSetup()->GetPlayerCount();
    const DeterministicGateway* gateway = session->GetGateway();
    const u32 columns = gateway != nullptr ? gateway->GetHumanQueue()->GetColumnCount() : 0;
    for (s32 sender = -1; sender <= 8; ++sender)
    {
        GameSession* current = SessionManager::Get()->GetCurrentGameSession();
        if (current != session)
            break; // a handler ended the session: what follows would test nothing new
        NetMessage* message = NetMessage::Deserialize(data, u32(size), 0, session->GetNetSession());
        if (message == nullptr)
            break;
        message->SetSender(sender);
        message->Handle();
        delete message;
        if (session->GetSetup() == nullptr || session->GetSetup()->GetPlayerCount() != slots)
            std::abort();
        if (gateway != nullptr && session->GetGateway() == gateway && gateway->GetHumanQueue()->GetColumnCount() != columns)
            std::abort();
    }
    SessionManager::Destroy();
    NetSocket::Destroy();
    Component::FlushPendingDestroys();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_started = StartProcess();
    if (!s_started || size > (1u << 16))
        return 0;
    HandleFromEverySender(data, size, false);
    HandleFromEverySender(data, size, true);
    return 0;
}
