#pragma once

#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

// Starts the network layer of one test process under an identity that shares the rendezvous folder.
inline bool StartNetPeer(const std::string& folder, u64 identity)
{
    PlatformServiceSettings settings;
    settings.rendezvousFolder = folder;
    settings.userId = identity;
    NetSetPlatformServiceSettings(settings);
    NetSetPlatformServiceEnabled(true);
    if (NetStartup() != 0 || !PlatformService::IsRunning())
        return false;
    NetSocket::Create(1);
    return true;
}

inline void StopNetPeer()
{
    NetSocket::Destroy();
    NetShutdown();
}

// One frame of the network: the platform callbacks, then the socket, with a fixed step.
inline void PumpNet(float dt = 0.01f)
{
    PlatformService::RunCallbacks();
    if (NetSocket* socket = NetSocket::Get())
        socket->Update(dt);
}

// Pumps until done says so, at most `seconds` of real time and 20000 frames.
template <class Done>
bool PumpNetUntil(Done done, double seconds, float dt = 0.01f)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (int frame = 0; frame < 20000 && std::chrono::steady_clock::now() < end; ++frame)
    {
        PumpNet(dt);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
}

// Flags between the processes of a test: empty files in the shared folder.
inline void RaiseFlag(const std::string& folder, const char* name) { std::ofstream(folder + "/" + name) << "1"; }
inline bool FlagRaised(const std::string& folder, const char* name)
{
    return std::ifstream(folder + "/" + name).good();
}
