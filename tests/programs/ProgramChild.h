#pragma once

// Runs the test build's program as a child on the demo data, headless, its output in a log file.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef QUILL_TEST_TIME_SCALE
#define QUILL_TEST_TIME_SCALE 1
#endif

// How many times longer than in the other builds the build under test takes to run the program
// (ThreadSanitizer's is several times slower): every wait for the program stretches by it.
inline constexpr int kProgramTimeScale = QUILL_TEST_TIME_SCALE;

// The network games' link time-out (net.gameTimeout, 1 s by default) as a settings line: stretched
// by kProgramTimeScale, so that a process the busy machine starves for a second does not lose its
// peers; empty, leaving the default, in the other builds.
inline std::string NetTimeoutSetting()
{
    return kProgramTimeScale > 1 ? "net.gameTimeout = " + std::to_string(kProgramTimeScale) + "\n" : std::string();
}

// The LAN lobby's five ports of this test process's run, as a settings line: the machine's other programs (other
// build folders' tests among them) take the default ports 2100 to 2104 too, and a process that finds all five
// taken can neither host nor search. Below the ephemeral ports, five apart by the process id.
inline std::string LanPortSetting()
{
    return "net.lanFirstPort = " + std::to_string(20000 + (getpid() % 2400) * 5) + "\n";
}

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
    pid_t Start(const std::string& log, const std::vector<std::pair<std::string, std::string>>& environment,
                const std::vector<std::string>& arguments = {}, const char* program = QUILL_EXE)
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
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program));
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(program, argv.data());
            _exit(91);
        }
        return pid;
    }

    // Waits until the log holds `text` or the time runs out; false when the program stopped by
    // itself first (its pid is then cleared).
    bool WaitForLog(const std::string& log, const std::string& text, int seconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * kProgramTimeScale);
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

    // Waits for the program to end by itself: true when it exited with status 0 in time.
    bool WaitForExit(int seconds) { return WaitForExitCode(seconds, 0); }

    // Waits for the program to end by itself: true when it exited with `code` in time.
    bool WaitForExitCode(int seconds, int code)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * kProgramTimeScale);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (waitpid(pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == code;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Interrupts the program and waits for it: true when it exited with status 0. False at once
    // when the program has already been waited for: kill(-1, ...) would signal every process of
    // the user, the test runner and the shells around it included.
    bool InterruptAndWait()
    {
        if (pid <= 0)
            return false;
        int status = 0;
        const bool stopped = kill(pid, SIGINT) == 0 && waitpid(pid, &status, 0) == pid;
        pid = -1;
        return stopped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// The simulation checksums a run logged, by tick ("sim checksum at tick <tick>: <value>" lines).
inline std::map<int, std::string> ReadChecksums(const std::string& output)
{
    std::map<int, std::string> checksums;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t at = line.find("sim checksum at tick ");
        int tick = 0;
        char value[16] = {};
        if (at != std::string::npos && std::sscanf(line.c_str() + at, "sim checksum at tick %d: %15s", &tick, value) == 2)
            checksums[tick] = value;
    }
    return checksums;
}

// The tick a demo session logged entering a step at ("demo session: <step> at tick <tick>"), -1 when it never
// did. A frame can run more than one tick, so a step entered "at tick 600 or later" may log 601.
inline int DemoSessionStepTick(const std::string& output, const std::string& step)
{
    const std::string line = "demo session: " + step + " at tick ";
    const size_t at = output.find(line);
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + line.size());
}

// How many times `part` occurs in `text`, each counted from its end.
inline size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The tick of the last checksum the log holds, -1 before the first.
inline int LastChecksumTick(const std::string& output)
{
    const std::map<int, std::string> checksums = ReadChecksums(output);
    return checksums.empty() ? -1 : checksums.rbegin()->first;
}

// Expects equal checksums at every tick both runs logged; answers how many ticks were compared.
inline size_t ExpectSameChecksums(const std::map<int, std::string>& first, const std::map<int, std::string>& second)
{
    size_t compared = 0;
    for (const auto& [tick, value] : first)
    {
        const auto other = second.find(tick);
        if (other == second.end())
            continue;
        ++compared;
        EXPECT_EQ(value, other->second) << "tick " << tick;
    }
    return compared;
}

// The count of `label`'s draws on a report line ("[label/P0]xN"); 0 when it drew none.
inline unsigned DrawsOf(const std::string& line, const char* label)
{
    const std::string key = std::string("[") + label + "/P0]x";
    const size_t at = line.find(key);
    return at == std::string::npos ? 0u : unsigned(std::stoul(line.substr(at + key.size())));
}

// On a report line that carries viewports (QUILL_STANDIN_REPORT_VIEWPORTS): the viewport size of
// `label`'s first draw ("1280x720"; "" when the frame does not draw it), and the count of its
// draws at a size ("[label/P0@1280x720]xN"; 0 when there are none).
inline std::string ViewportOf(const std::string& line, const char* label)
{
    const std::string key = std::string("[") + label + "/P0@";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return "";
    const size_t from = at + key.size();
    return line.substr(from, line.find(']', from) - from);
}
inline unsigned DrawsAt(const std::string& line, const char* label, const std::string& size)
{
    const std::string key = std::string("[") + label + "/P0@" + size + "]x";
    const size_t at = line.find(key);
    return at == std::string::npos ? 0u : unsigned(std::stoul(line.substr(at + key.size())));
}

// The device stand-in's frame lines in its report.
inline size_t CountFrameLines(const std::string& report)
{
    size_t count = 0;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        count += line.rfind("frame ", 0) == 0 ? 1 : 0;
    return count;
}

// When a report's frame line ("frame 12#tick=40 at 2406 ms passes ...") was presented, in
// milliseconds since the report was opened; -1 for any other line.
inline long long PresentedMs(const std::string& line)
{
    if (line.rfind("frame ", 0) != 0)
        return -1;
    const size_t at = line.find(" at ");
    long long ms = 0;
    return at != std::string::npos && std::sscanf(line.c_str() + at, " at %lld ms ", &ms) == 1 ? ms : -1;
}

// The main world's tick a report's frame line was built at ("frame 12#tick=40 at 2406 ms ..."); -1
// for a line without one (the loading screen's pictures, the sound kit's calls).
inline long FrameTick(const std::string& line)
{
    if (line.rfind("frame ", 0) != 0)
        return -1;
    const size_t at = line.find("#tick=");
    return at == std::string::npos ? -1 : std::strtol(line.c_str() + at + 6, nullptr, 10);
}

// The stretch of the world's clock that some frames of a report show: from the earliest tick any of
// them was built at to the latest. How many frames a stretch of play gets depends on the machine's
// speed; how much of the play they cover does not, so tests ask for ticks, not frames.
struct TickSpan
{
    long first = -1;
    long last = -1;

    void Add(const std::string& frameLine)
    {
        const long tick = FrameTick(frameLine);
        if (tick < 0)
            return;
        first = first < 0 ? tick : std::min(first, tick);
        last = std::max(last, tick);
    }
    // The ticks from the first to the last; 0 with fewer than two ticks seen.
    long Ticks() const { return first < 0 ? 0 : last - first; }
};

// How long the screen showed the stretch between report lines `from` and `to` (both written by the
// program as things happen): from the first frame presented after the one to the first presented
// after the other. A frame built before an event may be presented after it, so either end may be
// off by the longest wait between two presentations within; that is how slow frames make a stretch
// look shorter than the time the program counted. Tests judge stretches by time, never by frames.
struct ScreenStretch
{
    long long shownMs = -1; // -1 when no frame follows one of the lines
    long long longestFrameMs = 0;

    // Whether the program can have counted `ms` over the stretch: besides the frame at each end, a
    // timer that counts the frame time may count whole the frame in which it started, and one that
    // counts simulation ticks may run a tick and a half ahead of the clock after a slow frame.
    bool CanHaveLasted(long long ms) const { return shownMs >= 0 && shownMs + 2 * longestFrameMs + 100 >= ms; }
};

inline ScreenStretch StretchOnScreen(const std::vector<std::string>& lines, size_t from, size_t to)
{
    ScreenStretch stretch;
    long long first = -1;
    long long previous = -1;
    for (size_t i = from; i < lines.size(); ++i)
    {
        const long long ms = PresentedMs(lines[i]);
        if (ms < 0)
            continue;
        if (first < 0)
            first = ms;
        else
            stretch.longestFrameMs = std::max(stretch.longestFrameMs, ms - previous);
        previous = ms;
        if (i > to)
        {
            stretch.shownMs = ms - first;
            break;
        }
    }
    return stretch;
}

// The renderer's own frames (those with its sky pass, not the loading screen's) of a stretch that
// hides the world: from the first after the report's first `marker` line (a sound call) that
// draws none of the `world` draw labels, up to the next that draws one of them again. The loading
// screen's pictures presented in that stretch are counted: while it shows over a black screen (a
// battle starting), no frame of the renderer is presented. How many
// frames a stretch of simulation gets depends on the machine's speed (the main loop skips a
// render while the render thread is busy, and the ticks do not wait for it), and frames built
// before the marker may still reach the screen after it: tests judge what these frames draw,
// never how many of them a stretch gets.
struct HiddenStretch
{
    std::vector<std::string> frames;
    unsigned loadingFrames = 0;
    bool reshown = false; // a frame after them draws the world again
};

inline HiddenStretch FramesHidingWorldAfter(const std::string& report, const char* marker,
                                            std::initializer_list<const char*> world)
{
    HiddenStretch stretch;
    bool seen = false;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line) && !stretch.reshown;)
    {
        seen = seen || line == marker;
        if (!seen || line.rfind("frame ", 0) != 0)
            continue;
        if (line.find("[ImageReloadSky/") == std::string::npos)
        {
            ++stretch.loadingFrames;
            continue;
        }
        bool drawsWorld = false;
        for (const char* label : world)
            drawsWorld = drawsWorld || line.find(label) != std::string::npos;
        if (!drawsWorld)
            stretch.frames.push_back(line);
        else
            stretch.reshown = !stretch.frames.empty() || stretch.loadingFrames > 0;
    }
    return stretch;
}

// The draws of the demo level (world 0) in the renderer's frames of a battle, from a report written
// with QUILL_STANDIN_REPORT_TEXTURES: its props' meshes by their vertex buffers and its terrain by
// its passes. The battle's stretch runs from the report's first `marker` line (the battle's beat)
// to its second (the victory's, still in the arena); its frames are judged once the battle's screen
// has taken over (a loading-screen frame, or a frame drawing none of world 0), since a frame built
// before the marker may still reach the screen after it. Each draw line found is returned.
inline std::vector<std::string> WorldZeroDrawsInBattle(const std::string& report, const char* marker)
{
    static const char* const kWorldZero[] = {"vb=Meshes/Lantern/", "vb=Meshes/Tree/", "vb=Meshes/Rock/",
                                             "vb=Meshes/Tuft/",    "vb=Meshes/Screen/", "[RenderQuadTerrain"};
    const auto drawsWorldZero = [](const std::string& draw) {
        return std::any_of(std::begin(kWorldZero), std::end(kWorldZero),
                           [&](const char* label) { return draw.find(label) != std::string::npos; });
    };
    std::vector<std::string> found;
    std::vector<std::string> lines;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    unsigned markers = 0;
    bool takenOver = false;
    for (size_t i = 0; i < lines.size() && markers < 2; ++i)
    {
        if (lines[i] == marker)
            ++markers;
        if (markers != 1 || lines[i].rfind("frame ", 0) != 0)
            continue;
        std::vector<std::string> world;
        for (size_t d = i + 1; d < lines.size() && lines[d].rfind("draw ", 0) == 0; ++d)
            if (drawsWorldZero(lines[d]))
                world.push_back(lines[d]);
        const bool renderer = lines[i].find("[ImageReloadSky/") != std::string::npos;
        if (takenOver && renderer)
            found.insert(found.end(), world.begin(), world.end());
        takenOver = takenOver || !renderer || world.empty();
    }
    return found;
}

// One run of the program on the demo data with the stand-ins' report, interrupted once the report
// holds `frames` frame lines, expected to exit with code 0. The files are named after this process
// (runs in other build folders share the temporary folder) and removed when the test passed.
// Run fails the test, with the log, when the frames never come or the program does not stop.
struct FramesRun
{
    std::string report;
    std::string log;
    std::string output; // the program's log
    std::string text;   // the report

    void Run(const std::string& name, size_t frames)
    {
        const std::string stem = std::string(::testing::TempDir()) + name + "_" + std::to_string(getpid());
        report = stem + "_report.txt";
        log = stem + "_log.txt";
        std::remove(report.c_str());
        ProgramChild child;
        ASSERT_GT(child.Start(log, {{"QUILL_STANDIN_REPORT", report}}), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100 * kProgramTimeScale);
        while (CountFrameLines(ReadWholeFile(report)) < frames && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_GE(CountFrameLines(ReadWholeFile(report)), frames) << ReadWholeFile(log);
        ASSERT_EQ(kill(child.pid, SIGINT), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
        child.pid = -1;
        output = ReadWholeFile(log);
        text = ReadWholeFile(report);
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    }
    ~FramesRun()
    {
        if (!report.empty() && !::testing::Test::HasFailure())
        {
            std::remove(report.c_str());
            std::remove(log.c_str());
        }
    }
};

// One run of the DemoPlays session (its input script, the stand-ins' report, a user folder of its
// own) played to its end, expected to quit by itself with code 0. The files are named after this
// process and removed, with the user folder, when the test passed.
struct DemoPlaysRun
{
    std::string log;
    std::string report;
    std::string user;
    std::string output; // the program's log
    std::string text;   // the report

    // `extra` adds to the program's environment (QUILL_STANDIN_REPORT_VIEWPORTS, say); `session` is
    // a session that plays the DemoPlays input (DemoPlaysSlowed.lua, say); `settings` adds settings
    // statements ("test.drawEveryTick = true", say).
    void Run(const std::string& name, const std::vector<std::pair<std::string, std::string>>& extra = {},
             const char* program = QUILL_EXE, const char* session = "Data/Config/DemoPlays.lua",
             const std::string& settings = "")
    {
        const std::string stem = std::string(::testing::TempDir()) + name + "_" + std::to_string(getpid());
        log = stem + ".txt";
        report = stem + "_report.txt";
        user = stem + "_home";
        std::remove(report.c_str());
        ProgramChild child;
        std::vector<std::pair<std::string, std::string>> environment = {
            {"XDG_DATA_HOME", user},
            {"QUILL_INPUT_SCRIPT", "Data/Config/DemoPlays.input"},
            {"QUILL_STANDIN_REPORT", report}};
        environment.insert(environment.end(), extra.begin(), extra.end());
        // The local game logs its checksums, so that runs can be compared tick by tick.
        const std::string chunk =
            std::string("demoSession = \"") + session + "\" test.logSimChecksums = true " + settings;
        ASSERT_GT(child.Start(log, environment, {"-cfg", chunk}, program), 0);
        // Generous: the run is judged by its worlds' clock, and a loaded machine falls behind the wall clock.
        const bool quitCleanly = child.WaitForExit(270);
        output = ReadWholeFile(log);
        text = ReadWholeFile(report);
        ASSERT_TRUE(quitCleanly) << output;
    }
    // The report's end, where the live objects at exit are listed.
    std::string ReportTail() const { return text.substr(text.size() > 2000 ? text.size() - 2000 : 0); }
    ~DemoPlaysRun()
    {
        if (user.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(user, ignored);
        if (!::testing::Test::HasFailure())
        {
            std::remove(log.c_str());
            std::remove(report.c_str());
        }
    }
};

// The first step that is not found in the text after the step before it; null when every step
// follows in order.
template <size_t N>
const char* FirstStepOutOfOrder(const std::string& text, const char* const (&steps)[N])
{
    size_t at = 0;
    for (const char* step : steps)
    {
        const size_t found = text.find(step, at);
        if (found == std::string::npos)
            return step;
        at = found;
    }
    return nullptr;
}

// The log shows the render thread started, then stopped, then the renderer shut down.
inline void ExpectRenderThreadStartsAndStopsInOrder(const std::string& output)
{
    const size_t started = output.find("\"Render Thread\" started");
    const size_t stopped = output.find("\"Render Thread\" stopped");
    const size_t rendererDown = output.find("renderer shut down");
    ASSERT_NE(started, std::string::npos) << output;
    ASSERT_NE(stopped, std::string::npos) << output;
    ASSERT_NE(rendererDown, std::string::npos) << output;
    EXPECT_LT(started, stopped);
    EXPECT_LT(stopped, rendererDown);
}
