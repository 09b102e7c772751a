#include "../LanPorts.h"
#include "net/lobby/NetLANLobby.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// Runs the program in a data folder (the demo's unless told) with its output on a pipe.
class Program
{
public:
    struct Options
    {
        std::string folder = QUILL_DATA_DIR;
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> environment; // an empty value unsets
    };

    Program() : Program(Options()) {}
    explicit Program(const Options& options)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        std::vector<char*> argv{const_cast<char*>(QUILL_EXE)};
        for (const std::string& argument : options.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(fds[1], STDOUT_FILENO);
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            if (chdir(options.folder.c_str()) != 0)
                _exit(90);
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            for (const auto& [name, value] : options.environment)
            {
                if (value.empty())
                    unsetenv(name.c_str());
                else
                    setenv(name.c_str(), value.c_str(), 1);
            }
            execv(QUILL_EXE, argv.data());
            _exit(91);
        }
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
        while (std::chrono::steady_clock::now() < end && ReadSome(seconds * 1000))
        {
        }
        int status = -1;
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
    // Stops reading: the program's next log line meets a pipe with no reader.
    void CloseOutput()
    {
        close(m_out);
        m_out = -1;
    }
    std::string output;

private:
    bool ReadSome(int timeoutMs)
    {
        if (m_out < 0)
            return false;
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

// The level starts under a black screen held for 0.66 s of frame time, during which each frame
// waits for every pending load and a close request ends the process at once, with no shut-down.
// Waits until the player is in the level and that hold is over.
bool WaitUntilInPlay(Program& program)
{
    if (!program.WaitFor("player 0 spawned", 60))
        return false;
    usleep(1000000);
    return true;
}

TEST(QuillRunTest, RunsFramesOnTheDemoDataAndShutsDownOnInterrupt)
{
    Program program;
    ASSERT_GT(program.Pid(), 0);
    ASSERT_TRUE(program.WaitFor("Main loop: start", 60)) << program.output;
    ASSERT_TRUE(WaitUntilInPlay(program)) << program.output;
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
        "Start-up: boot clump \"LuaScripts\" loaded (7 resources, 6 named by boot.lua)",
        "Start-up: \"Prototype Init\" joined",
        "Start-up: Lua state created, boot.lua run",
        "Start-up: input devices initialised",
        "Start-up: script glue started",
        "Start-up: simulation manager initialised",
        "Start-up: \"Render Thread\" started",
        "Start-up: done",
        "AutoSwap: started", // around the installation
        "AutoSwap: stopped",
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
    EXPECT_EQ(log.find("LuaScripts\": absent"), std::string::npos) << log;
}

// Waits for the main loop (and, with inPlay, for the level to be in play), interrupts the program
// and expects it to exit with 0.
::testing::AssertionResult RunToMainLoopAndInterrupt(Program& program, bool inPlay = true)
{
    if (program.Pid() <= 0)
        return ::testing::AssertionFailure() << "not started";
    if (!program.WaitFor("Main loop: start", 60))
        return ::testing::AssertionFailure() << "no main loop\n" << program.output;
    if (inPlay && !WaitUntilInPlay(program))
        return ::testing::AssertionFailure() << "the level did not start\n" << program.output;
    if (kill(program.Pid(), SIGINT) != 0)
        return ::testing::AssertionFailure() << "no interrupt";
    const int status = program.Finish(60);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "exit status " << status << "\n" << program.output;
    return ::testing::AssertionSuccess();
}

// The start-up creates the line table over the demo's base story, which offers enUS, frFR and
// deDE: a configured language it offers is chosen, another falls back to English; the table is
// destroyed at the shut-down.
TEST(QuillRunTest, StartUpChoosesTheConfiguredLanguageOrEnglish)
{
    struct Case
    {
        const char* chunk;
        const char* chosen;
    };
    const Case cases[] = {
        {"language = 'frFR'", "Start-up: line table created, language kLANG_frFR"},
        {"language = 'itIT'", "Start-up: line table created, language kLANG_enUS"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        Program::Options options;
        options.arguments = {"-cfg", c.chunk};
        Program program(options);
        ASSERT_TRUE(RunToMainLoopAndInterrupt(program));
        const std::string& log = program.output;
        const size_t chosen = log.find(c.chosen);
        ASSERT_NE(chosen, std::string::npos) << log;
        const size_t destroyed = log.find("Shutdown: line table destroyed", chosen);
        ASSERT_NE(destroyed, std::string::npos) << log;
        EXPECT_LT(destroyed, log.find("Shutdown: done")) << log;
    }
}

// Without intermediate data the start-up reads the data build's stamp from the packs.
TEST(QuillRunTest, StartUpReadsTheDataBuildStampFromThePacks)
{
    Program::Options options;
    options.arguments = {"-cfg", "UseIntermediateData = false"};
    Program program(options);
    ASSERT_TRUE(RunToMainLoopAndInterrupt(program));
    EXPECT_NE(program.output.find("Start-up: data build stamp: change 1, \"Quill demo data\""), std::string::npos)
        << program.output;
}

// A copy of the demo data folder that a test may break, removed again at the end.
class DataCopy
{
public:
    explicit DataCopy(const char* name)
        : m_path(std::filesystem::temp_directory_path() /
                 (std::string("quill-") + name + "-" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(m_path);
        std::filesystem::copy(QUILL_DATA_DIR, m_path, std::filesystem::copy_options::recursive);
    }
    ~DataCopy()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    std::string Path() const { return m_path.string(); }
    void Put(const char* file, const char* text) const { std::ofstream(m_path / file, std::ios::binary) << text; }
    void Remove(const char* file) const { std::filesystem::remove(m_path / file); }
    void Truncate(const char* file, std::uintmax_t size) const { std::filesystem::resize_file(m_path / file, size); }

private:
    std::filesystem::path m_path;
};

// A script that never ends during start-up is stopped by Ctrl-C (or SIGTERM), and start-up then
// ends the process at once, without the shut-down, as a window closed during start-up does.
TEST(QuillRunTest, AnEndlessStartUpScriptStopsOnInterrupt)
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer holds a signal for the thread that took it until that thread calls
    // into the C library, which a script loop never does.
    GTEST_SKIP() << "signals wait for a C library call under the thread sanitizer";
#endif
    DataCopy data("endless");
    data.Put("Data/Config/boot.lua", "while true do end\n");
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        const char* runningAfter; // the last line before the script runs
        int signal;
        const char* stopped; // the line that says the script was stopped
        bool mayEndBefore;   // a check for a close request lies between: it may end start-up first
    };
    const Case cases[] = {
        {"configuration",
         {"-cfg", "while true do end"},
         "Start-up: paths:",
         SIGINT,
         "Config: command line skipped",
         false},
        {"boot.lua",
         {},
         "Start-up: \"Prototype Init\" joined",
         SIGTERM,
         "Start-up: Lua state created, boot.lua failed",
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Program::Options options;
        options.folder = data.Path();
        options.arguments = c.arguments;
        Program program(options);
        ASSERT_GT(program.Pid(), 0);
        ASSERT_TRUE(program.WaitFor(c.runningAfter, 60)) << program.output;
        if (c.mayEndBefore)
            usleep(300000); // most often the script runs by now; either way start-up must end
        ASSERT_EQ(kill(program.Pid(), c.signal), 0);
        ASSERT_TRUE(program.WaitFor("window closed during start-up: exit", 30)) << program.output;
        const int status = program.Finish(30);
        ASSERT_TRUE(WIFEXITED(status)) << program.output;
        EXPECT_EQ(WEXITSTATUS(status), 0) << program.output;
        const std::string& log = program.output;
        const size_t stopped = log.find(c.stopped);
        if (!c.mayEndBefore || log.find("Lua state created") != std::string::npos)
        {
            ASSERT_NE(stopped, std::string::npos) << log;
            EXPECT_NE(log.find("stopped by a close request", stopped), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("Shutdown:"), std::string::npos) << log;
    }
}

// A window system that cannot start (the X11 driver asked for, no display) ends the program at
// once with a failure code and says why; nothing of the start-up runs.
TEST(QuillRunTest, AFailedPlatformSetUpExitsAtOnceWithAFailure)
{
    Program::Options options;
    options.environment = {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
    Program program(options);
    ASSERT_GT(program.Pid(), 0);
    EXPECT_TRUE(program.WaitFor("App: the platform set-up failed", 30)) << program.output;
    const int status = program.Finish(30);
    ASSERT_TRUE(WIFEXITED(status)) << program.output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << program.output;
    EXPECT_NE(program.output.find("SDL could not start"), std::string::npos) << program.output;
    EXPECT_NE(program.output.find("App: the platform set-up failed"), std::string::npos) << program.output;
    EXPECT_EQ(program.output.find("Start-up:"), std::string::npos) << program.output;
}

// A data folder with its configuration missing, a pack cut short and a boot script that does
// not compile: each is reported in the log, the program still runs, and Ctrl-C ends it through
// the whole shut-down.
TEST(QuillRunTest, ABrokenDataFolderIsReportedAndShutsDownCleanly)
{
    DataCopy data("broken");
    data.Remove("LWCONFIG");
    data.Remove("Data/Config/Default.cfg");
    data.Put("Data/Config/boot.lua", "this is not a script (\n");
    data.Truncate("Win/Packs/Common.~p", 100);
    Program::Options options;
    options.folder = data.Path();
    options.arguments = {"-cfg", "UsePackfiles = true UseIntermediateData = false"};
    Program program(options);
    ASSERT_TRUE(RunToMainLoopAndInterrupt(program, false));

    const std::string& log = program.output;
    const char* const kReports[] = {
        "Start-up: paths: no LWCONFIG",
        "Config: Data/Config/Default.cfg is missing; the defaults stay",
        "Start-up: data build stamp: the data has no \"Stamp\"", // looked up without intermediate data
        "Common.~p",
        "Start-up: Lua state created, boot.lua not loaded: ",
        "boot.lua:1: '=' expected near 'is'",
        "Shutdown: done",
    };
    for (const char* report : kReports)
        EXPECT_NE(log.find(report), std::string::npos) << report << "\n" << log;
}

// A level id that the level list does not hold is named in the log once, with the ids the list has, and the
// program runs on without a level until it is closed.
TEST(QuillRunTest, AnUnknownLevelIdIsNamedInTheLog)
{
    Program::Options options;
    options.arguments = {"-cfg", "DefaultLevel = 99"};
    Program program(options);
    ASSERT_GT(program.Pid(), 0);
    EXPECT_TRUE(program.WaitFor("no level has the id 99 in the level list (its ids are 1)", 60)) << program.output;
    ASSERT_TRUE(RunToMainLoopAndInterrupt(program, false));
    const size_t first = program.output.find("no level has the id");
    EXPECT_EQ(program.output.find("no level has the id", first + 1), std::string::npos) << program.output;
    EXPECT_EQ(program.output.find("Level loaded."), std::string::npos) << program.output;
    EXPECT_NE(program.output.find("Shutdown: done"), std::string::npos) << program.output;
}

// "levelOverride" names a level by its short name (Worlds/<name>/<name>.LevelData) or by its path;
// a "missionOverride" that no mission list holds is named in the log and the level plays on.
TEST(QuillRunTest, ALevelOverrideLoadsTheLevelItNames)
{
    struct Case
    {
        const char* chunk;
        const char* logged;
    };
    const Case cases[] = {
        {"levelOverride = 'Demo'", "Level loaded."},
        {"levelOverride = 'Worlds/Demo/Demo.LevelData' missionOverride = 'Nope'",
         "mission \"Nope\" is in no mission list"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        Program::Options options;
        options.arguments = {"-cfg", c.chunk};
        Program program(options);
        ASSERT_TRUE(RunToMainLoopAndInterrupt(program));
        EXPECT_NE(program.output.find("Level loaded."), std::string::npos) << program.output;
        EXPECT_NE(program.output.find(c.logged), std::string::npos) << program.output;
        EXPECT_EQ(program.output.find("no level"), std::string::npos) << program.output;
    }
}

// A reader of the log that goes away (the output piped into `head -1`) leaves the program
// running: it plays on, saves, quits by itself and exits 0.
TEST(QuillRunTest, ALogReaderThatGoesAwayLeavesTheGameRunning)
{
    char home[] = "/tmp/quill_closed_log_XXXXXX";
    ASSERT_NE(mkdtemp(home), nullptr);
    Program::Options options;
    options.arguments = {"-cfg", "demoSession = 'Data/Config/DemoSaveAndQuit.lua'"};
    options.environment = {{"XDG_DATA_HOME", home}};
    Program program(options);
    ASSERT_GT(program.Pid(), 0);
    ASSERT_TRUE(program.WaitFor("Start-up: paths:", 60)) << program.output;
    program.CloseOutput();
    const int status = program.Finish(90);
    const bool saved = std::filesystem::exists(std::string(home) + "/Lanternworks/Hallowrun2/auto.sav");
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(saved);
}

// A client that finds no session to join fails its start-up: the program says so and ends with
// a failure code instead of 0. The LAN lobby's ports are shared by every process of the machine:
// a client that finds them all taken as it starts its search waits for one to come free and
// searches. The client's lobby ports are the run's own, so that taking them leaves other runs be.
TEST(QuillRunTest, AClientWithNoHostToJoinExitsWithAFailure)
{
    for (const bool portsTaken : {false, true})
    {
        SCOPED_TRACE(portsTaken ? "every lobby port taken at first" : "the lobby's ports free");
        char folder[] = "/tmp/quill_no_host_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const u16 lanPort = FreeLanFirstPort();
        // Each port the test can take (another process holds the others).
        std::vector<int> held;
        for (u32 i = 0; portsTaken && i < NetLANLobby::kPortCount; ++i)
        {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_port = htons(u16((lanPort != 0 ? lanPort : NetLANLobby::kFirstPort) + i));
            address.sin_addr.s_addr = INADDR_ANY;
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
                held.push_back(fd);
            else if (fd >= 0)
                close(fd);
        }
        Program::Options options;
        options.arguments = {"-cfg", std::string("test.netMode = 4 net.serviceFolder = \"") + folder +
                                         "\" net.productTag = " + std::to_string(getpid()) +
                                         " net.lanFirstPort = " + std::to_string(lanPort)};
        options.environment = {{"XDG_DATA_HOME", std::string(folder) + "/home"}};
        Program program(options);
        ASSERT_GT(program.Pid(), 0);
        if (portsTaken)
        {
            // The client searches once its session manager is made.
            EXPECT_TRUE(program.WaitFor("session manager created", 90)) << program.output;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (const int fd : held)
                close(fd);
        }
        const int status = program.Finish(90);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        ASSERT_TRUE(WIFEXITED(status)) << program.output;
        EXPECT_EQ(WEXITSTATUS(status), 2) << program.output;
        EXPECT_NE(program.output.find("client game: the search found no session"), std::string::npos)
            << program.output;
        EXPECT_NE(program.output.find("client game: no session joined"), std::string::npos) << program.output;
        EXPECT_NE(program.output.find("App: the start-up failed"), std::string::npos) << program.output;
        EXPECT_EQ(program.output.find("Main loop: start"), std::string::npos) << program.output;
    }
}
// A client's LAN search sends its queries to the broadcast address the settings give: a listener on another
// loopback address, which no broadcast reaches, hears the query on the first of the lobby's ports, the port it
// holds (the client takes the next).
TEST(QuillRunTest, TheLanSearchQueriesTheBroadcastAddressSet)
{
    char folder[] = "/tmp/quill_lan_broadcast_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const u16 lanPort = FreeLanFirstPort();
    ASSERT_NE(lanPort, 0);
    const int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    ASSERT_GE(listener, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(lanPort);
    address.sin_addr.s_addr = htonl(0x7F000003); // 127.0.0.3
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    const u32 tag = u32(getpid());
    Program::Options options;
    options.arguments = {"-cfg", std::string("test.netMode = 4 net.serviceFolder = \"") + folder +
                                     "\" net.productTag = " + std::to_string(tag) +
                                     " net.lanFirstPort = " + std::to_string(lanPort) +
                                     " net.lanBroadcast = '127.0.0.3'"};
    options.environment = {{"XDG_DATA_HOME", std::string(folder) + "/home"}};
    Program program(options);
    ASSERT_GT(program.Pid(), 0);
    // The queries go out while the search runs: by its end they wait on the listener.
    EXPECT_TRUE(program.WaitFor("client game: the search found no session", 90)) << program.output;
    u8 query[64] = {};
    const ssize_t received = recv(listener, query, sizeof(query), MSG_DONTWAIT);
    close(listener);
    const int status = program.Finish(90);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    ASSERT_EQ(received, 16) << program.output;
    u32 head[2] = {};
    std::memcpy(head, query, sizeof(head));
    EXPECT_EQ(head[0], tag);
    EXPECT_EQ(head[1], 1u); // a query
    ASSERT_TRUE(WIFEXITED(status)) << program.output;
    EXPECT_EQ(WEXITSTATUS(status), 2) << program.output; // no host answered
}

// A network game without a rendezvous folder has no platform service to run on: the host's and the client's
// failure lines name the cause in words and the missing setting, and the start-up fails with 2.
TEST(QuillRunTest, ANetworkGameWithoutARendezvousFolderNamesTheSetting)
{
    struct Case
    {
        const char* mode;
        const char* line;
    };
    const Case cases[] = {{"2", "network game: hosting failed (error 3: no channel could be opened on the socket"},
                          {"4", "client game: no session joined"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        char folder[] = "/tmp/quill_no_service_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        Program::Options options;
        options.arguments = {"-cfg", std::string("test.netMode = ") + c.mode + " net.productTag = " +
                                         std::to_string(getpid()) +
                                         " net.lanFirstPort = " + std::to_string(FreeLanFirstPort())};
        options.environment = {{"XDG_DATA_HOME", std::string(folder) + "/home"}};
        Program program(options);
        ASSERT_GT(program.Pid(), 0);
        const int status = program.Finish(90);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        ASSERT_TRUE(WIFEXITED(status)) << program.output;
        EXPECT_EQ(WEXITSTATUS(status), 2) << program.output;
        const size_t line = program.output.find(c.line);
        ASSERT_NE(line, std::string::npos) << program.output;
        const std::string rest = program.output.substr(line, program.output.find('\n', line) - line);
        EXPECT_NE(rest.find("net.serviceFolder is not set"), std::string::npos) << rest;
    }
}
} // namespace
