#pragma once

#include "platform/service/LobbyHub.h"

#include <atomic>
#include <string>
#include <thread>

// The lobby hub serving on a thread of the test, as its own process would.
class HubThread
{
public:
    explicit HubThread(const std::string& folder)
    {
        m_started = m_hub.Start(folder);
        m_thread = std::thread([this] {
            while (!m_stop.load())
                m_hub.Step(5);
        });
    }
    ~HubThread()
    {
        m_stop = true;
        m_thread.join();
    }
    HubThread(const HubThread&) = delete;
    HubThread& operator=(const HubThread&) = delete;

    bool Started() const { return m_started; }

private:
    LobbyHub m_hub;
    bool m_started = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
