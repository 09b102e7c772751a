#pragma once

#include "core/Stream.h"
#include "net/session/NetSession.h"
#include "net/session/NetSessionCallbacks.h"
#include "net/session/NetSessionInfo.h"
#include "net/transport/NetMessage.h"
#include "tests/net/NetTestPeers.h"

#include <fstream>
#include <string>
#include <vector>

// A game message of the tests: a number on the synchronized channel.
class TestChatMessage final : public NetMessage
{
public:
    static constexpr u8 kType = 200;
    TestChatMessage() : NetMessage(kType, 0, 0) {}
    explicit TestChatMessage(u32 value) : TestChatMessage() { m_value = value; }
    void Write(Stream& stream) override { stream.Transfer(&m_value, 4); }
    void Read(Stream& stream) override { stream.Transfer(&m_value, 4); }
    u32 m_value = 0;
};

inline bool StartSessionPeer(const std::string& folder, u64 identity)
{
    if (!StartNetPeer(folder, identity))
        return false;
    NetMessageRegistry::Register(&NetCreateMessage<TestChatMessage>, TestChatMessage::kType);
    return true;
}

// The owner of a session in a test: records what the session reports, one line per event, and hands the host
// on when the host leaves, as the game session does.
class SessionPeer final : public NetSessionCallbacks
{
public:
    explicit SessionPeer(u32 flags = 0) : session(this, flags) {}

    NetSession session;
    std::vector<std::string> log;
    std::vector<std::string> chats; // "value from sender"
    s32 refuseWith = 0;

    s32 ValidateJoin(Stream&) override { return refuseWith; }
    void OnPlayerJoined(s32 slot) override { log.push_back("joined " + std::to_string(slot)); }
    void OnPlayerLeft(s32 slot, s32 reason, bool local) override
    {
        log.push_back("left " + std::to_string(slot) + " " + std::to_string(reason) + (local ? " local" : ""));
        if (slot == session.GetHost())
            session.Migrate(false);
    }
    void OnHostChanged(s32 host) override { log.push_back("host " + std::to_string(host)); }
    void OnAllReady() override { log.push_back("all ready"); }
    void OnSessionFailed(s32 code) override { log.push_back("failed " + std::to_string(code)); }
    void RunDeferred(NetMessage* message) override
    {
        if (message->GetType() == TestChatMessage::kType)
            chats.push_back(std::to_string(static_cast<TestChatMessage*>(message)->m_value) + " from " +
                            std::to_string(message->GetSender()));
        delete message;
    }

    bool HasChat(const std::string& chat) const
    {
        for (const std::string& c : chats)
            if (c == chat)
                return true;
        return false;
    }

    // One frame: the network, then the session.
    void Pump(float dt = 0.02f)
    {
        PumpNet(dt);
        session.Update(dt);
    }
    template <class Done>
    bool PumpUntil(Done done, double seconds, float dt = 0.02f)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (int frame = 0; frame < 20000 && std::chrono::steady_clock::now() < end; ++frame)
        {
            Pump(dt);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return done();
    }
    // As PumpUntil, with the session's time following the wall clock (FrameClock).
    template <class Done>
    bool PumpUntilInRealTime(Done done, double seconds)
    {
        FrameClock clock;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end)
        {
            Pump(clock.Step());
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
};

// A LAN session description hosted by the given identity (as the LAN lobby would list it).
inline NetSessionInfo LanSession(u64 host, u32 maxPlayers = 4)
{
    NetSessionInfo info;
    info.SetHostType(1);
    info.SetMaxPlayers(maxPlayers);
    info.GetRegInfo().SetGUID(host);
    info.GetAddress().SetGUID(host);
    return info;
}

