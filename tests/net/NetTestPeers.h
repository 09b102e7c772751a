#pragma once

#include "net/transport/NetSocket.h"
#include "net/transport/NetStartup.h"
#include "platform/service/PlatformService.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

// The step of one frame of a test process: the real time since the previous frame, at most a tenth of a
// second. The session's clocks (connect deadlines, the socket's time-out, arbitration) then never run ahead of the
// wall clock, so a peer process that the machine's load holds back for a while is not taken for a silent one, as
// it was with a fixed step per frame (a thousand quick frames made ten seconds in well under one).
class FrameClock
{
public:
    float Step()
    {
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - m_last).count();
        m_last = now;
        return float(elapsed < 0.1 ? elapsed : 0.1);
    }

private:
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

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
