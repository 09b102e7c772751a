#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

// A test's helper process: a forked child that runs one function and exits with its result. A child that
// outlives its time-out is killed, by its own alarm and by Wait, so no test can hang on it.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess()
    {
        if (m_pid > 0)
            Wait();
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Start(const std::function<int()>& body, int timeoutSeconds)
    {
        std::fflush(nullptr);
        m_timeout = timeoutSeconds;
        m_pid = fork();
        if (m_pid == 0)
        {
            alarm(unsigned(timeoutSeconds));
            const int result = body();
            std::fflush(nullptr);
            _exit(result);
        }
        return m_pid > 0;
    }

    // The child's exit code; -1 when it was killed or timed out.
    int Wait()
    {
        if (m_pid <= 0)
            return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_timeout + 2);
        int status = 0;
        while (waitpid(m_pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
                m_pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_timeout = 10;
};
