#pragma once

#include <chrono>
#include <thread>

// Polls `done` every `step` until it holds, for at most a minute, and returns its last answer.
// The minute only ends a run that has hung: sanitized threads on a loaded machine can take
// seconds to get there, so a test never bounds such a wait by a count of short sleeps.
template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds step = std::chrono::milliseconds(1))
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(step);
    }
    return true;
}
