#pragma once

#include "core/Thread.h"

#include <atomic>

// The thread that borrows the device from the render thread and gives it back every 16 ms while
// the start-up copies the data files to the hard-disk cache; it draws and presents nothing.
// Created suspended; the destructor stops and joins it.
class AutoSwap final : public Thread
{
public:
    AutoSwap();
    ~AutoSwap() override;
    AutoSwap(const AutoSwap&) = delete;
    AutoSwap& operator=(const AutoSwap&) = delete;

    // Lets the created thread run (the game resumes it right after the engine's start-up).
    void Resume();
    u32 Run() override;
    // Borrow-and-return rounds made so far.
    u32 Rounds() const { return m_rounds.load(); }

private:
    std::atomic<bool> m_stop{false};
    bool m_started = false;
    std::atomic<u32> m_rounds{0};
};
