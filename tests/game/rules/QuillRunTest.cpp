/*
 * Starts the built program as a child process, gathers its output through a pipe and judges a
 * whole run by its log. The test waits for the main loop to begin, lets it run for a moment,
 * interrupts it with SIGINT, then collects the remaining output and the exit status. Reads append
 * to one string, so text that arrived while waiting is still there when the log is checked at the
 * end. The destructor kills a child that hasn't been reaped, so a failed assertion leaves no
 * process behind.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Runs the program in the demo data folder with its output on a pipe.
class Program
{
public:
    Program()
    {
        int fds[2];
        // When pipe or fork fails the pid stays or becomes -1, which the test's check for a pid
        // above 0 catches.
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            // _exit leaves at once, without the exit handlers and buffered output the child copied
            // from the test process; 90 tells of a failed folder change, 91 of a failed execl.
            if (chdir(QUILL_DATA_DIR) != 0)
                _exit(90);
            // SDL's dummy driver needs no display, so the window can be created on a headless
            // machine.
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            execl(QUILL_EXE, QUILL_EXE, static_cast<char*>(nullptr));
            _exit(91);
        }
        // The end of output is reported only when no write end is open any more, so the parent
        // must close its copy.
        close(fds[1]);
        m_out = fds[0];
    }
    ~Program()
    {
        if (m_pid > 0 && !m_reaped)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }

    // Reads output until `text` appears or the time runs out; false on time-out or end.
    bool WaitFor(const std::string& text, int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The whole text is searched again after a read, so a phrase split over two reads is still
        // found.
        while (output.find(text) == std::string::npos)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(int(left.count())))
                return false;
        }
        return true;
    }

    // Reads to the end of the output and reaps the process; its wait status.
    int Finish(int seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end && ReadSome(200))
        {
        }
        int status = -1;
        // Up to ten tries a second: 60 seconds give 600 tries, 100 ms apart. The -1 returned after
        // them does not pass WIFEXITED.
        for (int i = 0; i < seconds * 10; ++i)
        {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
            {
                m_reaped = true;
                return status;
            }
            usleep(100000);
        }
        return -1;
    }

    pid_t Pid() const { return m_pid; }
    std::string output;

private:
    bool ReadSome(int timeoutMs)
    {
        pollfd fd{m_out, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0)
            return fd.revents != 0 || errno == EINTR;
        char buffer[4096];
        const ssize_t n = read(m_out, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        output.append(buffer, size_t(n));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
};

TEST(QuillRunTest, RunsFramesOnTheDemoDataAndShutsDownOnInterrupt)
{
    Program program;
    ASSERT_GT(program.Pid(), 0);
    ASSERT_TRUE(program.WaitFor("Main loop: start", 60)) << program.output;
    usleep(300000); // some frames
    ASSERT_EQ(kill(program.Pid(), SIGINT), 0);
    const int status = program.Finish(60);
    ASSERT_TRUE(WIFEXITED(status)) << program.output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << program.output;

    const std::string& log = program.output;
    const char* const kLines[] = {
        "Start-up: paths: LWCONFIG",
        "Start-up: configuration read (UsePackfiles on)",
        "Start-up: resource system started",
        "Start-up: \"Prototype Init\" started",
        "Start-up: main window created",
        "Start-up: graphics device created",
        "Start-up: \"Prototype Init\" joined",
        "Start-up: Lua state created, boot.lua run",
        "Start-up: input devices initialised",
        "Start-up: script glue started",
        "Start-up: simulation manager initialised",
        "Start-up: \"Render Thread\" started",
        "Start-up: done",
        "Start-up: clump list \"Data/Main.Clumps\" read",
        "Main loop: start",
        "Main loop: end after",
        "Shutdown: \"Render Thread\" stopped",
        "Shutdown: simulation manager shut down",
        "Shutdown: graphics device destroyed",
        "Shutdown: Lua state closed",
        "Shutdown: resource system stopped",
        "Shutdown: done",
    };
    // Each search begins at the previous match, so a line that is there but too early fails like a
    // missing one.
    size_t at = 0;
    for (const char* line : kLines)
    {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
        at = found;
    }
    EXPECT_EQ(log.find(" 0 of "), std::string::npos) << log; // the demo's prototype files all load
    EXPECT_EQ(log.find("simulation manager: absent"), std::string::npos) << log;
    EXPECT_EQ(log.find("Glue.lua"), std::string::npos) << log; // both glue scripts load and start
    EXPECT_NE(log.find("prototype files loaded"), std::string::npos) << log;
    const size_t frames = log.find("Main loop: end after ");
    EXPECT_GT(std::atol(log.c_str() + frames + std::strlen("Main loop: end after ")), 0) << log;
}
} // namespace
