#pragma once

// Runs the test build's program as a child on the demo data, headless, its output in a log file.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Kills the program if the test gives up before it has stopped it, so that a failed run leaves
// nothing running behind it.
struct ProgramChild
{
    pid_t pid = -1;
    ~ProgramChild()
    {
        if (pid > 0)
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // Starts the program in the demo data folder with the dummy video driver and the given
    // environment; its standard output and error go to `log`.
    pid_t Start(const std::string& log, const std::vector<std::pair<std::string, std::string>>& environment)
    {
        pid = fork();
        if (pid == 0)
        {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
            if (chdir(QUILL_DATA_DIR) != 0)
                _exit(90);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            execl(QUILL_EXE, QUILL_EXE, static_cast<char*>(nullptr));
            _exit(91);
        }
        return pid;
    }

    // Waits until the log holds `text` or the time runs out; false when the program stopped by
    // itself first (its pid is then cleared).
    bool WaitForLog(const std::string& log, const std::string& text, int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (ReadWholeFile(log).find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        {
            if (waitpid(pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // Interrupts the program and waits for it: true when it exited with status 0.
    bool InterruptAndWait()
    {
        int status = 0;
        const bool stopped = kill(pid, SIGINT) == 0 && waitpid(pid, &status, 0) == pid;
        pid = -1;
        return stopped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};
