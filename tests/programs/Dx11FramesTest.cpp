// Both builds draw the same frames: Quill and Quill_DX11 play the DemoPlays session side by side
// with their worlds slowed, each writing its device stand-in's report. Frames pair by the main
// world's tick each was built after: a build's frame that draws as the frames around it pairs with
// what the other build showed at its tick (its frame after that tick, or its frames on either side
// of it when they draw alike). Over the play the worlds' clock decides (from the opening cutscene's
// end, once the level has streamed in, to the battle's start, within the ticks both simulations
// agree on), every pair shows the same draw labels, once the differences of the Direct3D 11
// build's passes are set aside, and the same number of draws a label where neither frame was
// blended between two; draws of merged indices (the batched sets) and draws that read the frame's
// deformation buffer (morphed subsets) count as labels of their own, and the compared frames draw
// the stain's decal, the talker's hair, the batched rocks and the morphed head. Neither program
// leaves a live device object at exit, and while the loading screen shows (over a black screen:
// the level loading, a battle starting) no game frame is presented between two of its pictures.
// The passes that read the screen depth (ambient occlusion, the bloom list's depth downsample, the
// deferred lights) sample, in each build's game frames, only targets something wrote earlier in the
// same frame, the screen depth among them (the linear depth the Direct3D 9 build draws, the copy of
// the depth target the Direct3D 11 build takes).

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Labels only the Direct3D 9 build draws, by design: the fill of the depth-as-colour target
// (this build has none and samples copies of the depth target).
const char* const kDirect3D9Only[] = {"ImageClear/P0"};

// Label families whose draws are compared a frame apiece, not counted: a looping particle system
// far from the camera or out of the last built frame's view stops ageing, so how many systems are
// alive at a tick follows which frames each build happened to build.
const char* const kCountedByPresence[] = {"RenderParticle"};

bool CountedByPresence(const std::string& label)
{
    for (const char* family : kCountedByPresence)
        if (label.rfind(family, 0) == 0)
            return true;
    return false;
}

struct Frame
{
    bool blended = false;
    // Draws as the frames before and after it: a frame whose view changes (an object coming into
    // it or leaving, an ambient mesh passing its draw distance while a camera blends) can show the
    // change a few ticks apart in the two builds, whose cameras follow their own frames' times.
    bool steady = false;
    std::map<std::string, unsigned long> draws; // label -> draws
};

bool SetAside(const std::string& label)
{
    for (const char* only : kDirect3D9Only)
        if (label == only)
            return true;
    return false;
}

// The game frames presented between two pictures of the loading screen less than a tenth of a
// second apart: the screen flickering between the two. Once the main world has ticked, every game
// frame carries its tick and the loading screen's pictures carry none (before, neither does).
std::vector<std::string> GameFramesAmidLoadingScreen(const std::string& report)
{
    const std::regex timed(R"(^frame \d+(#tick=(\d+))?\S* at (\d+) ms)");
    struct Presented
    {
        bool game;
        unsigned long ms;
        std::string line;
    };
    std::vector<Presented> presented;
    bool ticked = false;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
    {
        std::smatch match;
        if (!std::regex_search(line, match, timed))
            continue;
        const bool game = match[1].matched;
        ticked = ticked || (game && std::stoul(match[2].str()) > 0);
        if (ticked)
            presented.push_back({game, std::stoul(match[3].str()), line.substr(0, 60)});
    }
    std::vector<std::string> amid;
    for (size_t i = 1; i + 1 < presented.size(); ++i)
        if (presented[i].game && !presented[i - 1].game && !presented[i + 1].game &&
            presented[i + 1].ms - presented[i - 1].ms < 100ul * kProgramTimeScale)
            amid.push_back(presented[i].line);
    return amid;
}

// The last frame drawn after each tick.
std::map<unsigned long, Frame> FramesByTick(const std::string& report)
{
    const std::regex linePattern(R"(frame \d+#tick=(\d+)(,t=[0-9.]+)? at \d+ ms passes \d+ draws \d+(.*) present ok)");
    const std::regex drawPattern(R"( \[([^\]]+)\]x(\d+) t\d+(?: d(\d+))?)");
    std::map<unsigned long, Frame> frames;
    Frame* last = nullptr; // the frame whose draw lines follow
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
    {
        // A draw that read the frame's deformation buffer: a morphed subset.
        if (last && line.rfind("draw ", 0) == 0 && line.find(" vb=Renderer/Deformation ") != std::string::npos)
        {
            const size_t open = line.find(" [");
            const size_t close = line.find(']', open);
            if (open != std::string::npos && close != std::string::npos)
                ++last->draws[line.substr(open + 2, close - open - 2) + " morphed"];
            continue;
        }
        std::smatch match;
        if (!std::regex_match(line, match, linePattern))
        {
            last = line.rfind("frame ", 0) == 0 ? nullptr : last;
            continue;
        }
        Frame frame;
        frame.blended = match[2].matched;
        const unsigned long tick = std::stoul(match[1].str());
        const std::string draws = match[3].str();
        for (std::sregex_iterator it(draws.begin(), draws.end(), drawPattern), end; it != end; ++it)
        {
            const std::string label = (*it)[1].str();
            if (SetAside(label))
                continue;
            const unsigned long count = std::stoul((*it)[2].str());
            if (count != 0)
                frame.draws[label] = CountedByPresence(label) ? 1 : frame.draws[label] + count;
            // Draws of merged indices (the batched sets) are counted apart.
            if ((*it)[3].matched && !CountedByPresence(label))
                frame.draws[label + " batched"] += std::stoul((*it)[3].str());
        }
        last = &(frames[tick] = frame);
    }
    for (auto it = frames.begin(); it != frames.end(); ++it)
        it->second.steady = it != frames.begin() && std::next(it) != frames.end() &&
                            std::prev(it)->second.draws == it->second.draws &&
                            std::next(it)->second.draws == it->second.draws;
    return frames;
}

std::map<unsigned long, std::string> Checksums(const std::string& log)
{
    const std::regex pattern(R"(Net: sim checksum at tick (\d+): ([0-9a-f]+))");
    std::map<unsigned long, std::string> sums;
    for (std::sregex_iterator it(log.begin(), log.end(), pattern), end; it != end; ++it)
        sums[std::stoul((*it)[1].str())] = (*it)[2].str();
    return sums;
}

// The last tick whose checksum both runs wrote alike with every one before it; the scripted
// input is timed in seconds, so the simulations part once it reaches them at other ticks.
unsigned long LastAgreedTick(const std::map<unsigned long, std::string>& a,
                             const std::map<unsigned long, std::string>& b)
{
    unsigned long agreed = 0;
    for (const auto& [tick, sum] : a)
    {
        const auto other = b.find(tick);
        if (other == b.end() || other->second != sum)
            break;
        agreed = tick;
    }
    return agreed;
}

// The first tick from which a run's frames draw alike over a second of the world's clock: the
// level's resources have streamed in by then (until they have, each build's frames show what it
// has loaded so far). Judged by ticks: a loaded machine or a sanitizer draws a frame only every few
// ticks, and at times no 30 frames in a row draw alike anywhere in the run.
unsigned long SettledTick(const std::map<unsigned long, Frame>& frames)
{
    constexpr unsigned long kSettledTicks = 60;
    for (auto start = frames.begin(); start != frames.end(); ++start)
    {
        if (start->first == 0)
            continue;
        for (auto it = start; it != frames.end() && it->second.draws == start->second.draws; ++it)
            if (it->first - start->first >= kSettledTicks)
                return start->first;
    }
    return ~0ul;
}

// The tick of the `count`th frame drawn from `tick` on (the last frame's when there are fewer).
unsigned long FrameTickAfter(const std::map<unsigned long, Frame>& frames, unsigned long tick, int count)
{
    unsigned long found = tick;
    for (auto it = frames.lower_bound(tick); it != frames.end() && count-- > 0; ++it)
        found = it->first;
    return found;
}

// What a build showed at `tick`: its frame after that tick when that frame draws as the ones around
// it, or, when it drew none after that tick, the frames before and after it when both draw alike
// (blended when either was); nothing when its view was changing there. A slow build draws a frame
// only every few ticks, seldom after the very ticks the other build drew after.
std::optional<Frame> ShownAt(const std::map<unsigned long, Frame>& frames, unsigned long tick)
{
    const auto after = frames.lower_bound(tick);
    if (after == frames.end())
        return std::nullopt;
    if (after->first == tick)
        return after->second.steady ? std::optional<Frame>(after->second) : std::nullopt;
    if (after == frames.begin() || std::prev(after)->second.draws != after->second.draws)
        return std::nullopt;
    Frame shown = after->second;
    shown.blended = shown.blended || std::prev(after)->second.blended;
    return shown;
}

// The draws of the passes that read the screen depth.
const char* const kScreenDepthReaders[] = {"RenderSSAODepth", "ImageDownsampleDepth", "RenderDeferred",
                                           "CompositeLighting"};

struct DepthReads
{
    size_t draws = 0;          // draws of the reading passes in game frames
    size_t screenDepth = 0;    // of them, those that sampled the screen depth written this frame
    std::vector<std::string> unwritten; // draw lines sampling a target nothing wrote in the frame
};

// The draw lines (QUILL_STANDIN_REPORT_TEXTURES) of the game frames, those of frames drawn after a
// tick: each sampled texture is followed by what last wrote it in the frame.
DepthReads ScreenDepthReads(const std::string& report, const std::string& screenDepth)
{
    DepthReads reads;
    bool game = false;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("frame ", 0) == 0)
        {
            game = line.find("#tick=") != std::string::npos && line.find("#tick=0 ") == std::string::npos;
            continue;
        }
        if (!game || line.rfind("draw ", 0) != 0)
            continue;
        const size_t open = line.find(" [");
        if (open == std::string::npos)
            continue;
        bool reader = false;
        for (const char* family : kScreenDepthReaders)
            reader = reader || line.compare(open + 2, std::strlen(family), family) == 0;
        if (!reader)
            continue;
        ++reads.draws;
        if (line.find("<none") != std::string::npos)
            reads.unwritten.push_back(line);
        const size_t sampled = line.find("=" + screenDepth + "<");
        if (sampled != std::string::npos && line.compare(sampled + screenDepth.size() + 2, 4, "none") != 0)
            ++reads.screenDepth;
    }
    return reads;
}

std::string Describe(const Frame& frame)
{
    std::string text = frame.blended ? "(blended)" : "";
    for (const auto& [label, count] : frame.draws)
        text += " " + label + "x" + std::to_string(count);
    return text;
}

TEST(Dx11FramesTest, BothBuildsDrawTheSameLabelsForEachTick)
{
    DemoPlaysRun direct3D9;
    DemoPlaysRun direct3D11;
    // Side by side (two whole sessions one after the other took longer than the test may), with the
    // worlds at a third of their speed, and every tick drawn: a frame that takes longer than a tick
    // would leave the ticks under it undrawn, and a loaded machine or a sanitizer drew a frame only
    // every twenty ticks or so, too few to find the level's frames settled or the views steady.
    const char* const session = "Data/Config/DemoPlaysSlowed.lua";
    const char* const everyTick = "test.drawEveryTick = true";
    const std::vector<std::pair<std::string, std::string>> textures = {{"QUILL_STANDIN_REPORT_TEXTURES", "1"}};
    std::thread other([&] { direct3D11.Run("dx11_frames_11", textures, QUILL_DX11_EXE, session, everyTick); });
    direct3D9.Run("dx11_frames_9", textures, QUILL_EXE, session, everyTick);
    other.join();
    ASSERT_FALSE(HasFatalFailure());

    for (const DemoPlaysRun* run : {&direct3D9, &direct3D11})
    {
        EXPECT_NE(run->text.find("\nexit live objects: none\n"), std::string::npos) << run->ReportTail();
        const std::vector<std::string> amid = GameFramesAmidLoadingScreen(run->text);
        EXPECT_TRUE(amid.empty()) << amid.size() << " game frames between loading-screen pictures, the first: "
                                  << (amid.empty() ? std::string() : amid.front());
    }

    const struct
    {
        const DemoPlaysRun* run;
        const char* screenDepth;
    } builds[] = {{&direct3D9, "Screen/LinearDepth"}, {&direct3D11, "Screen/ScreenDepth"}};
    for (const auto& build : builds)
    {
        const DepthReads reads = ScreenDepthReads(build.run->text, build.screenDepth);
        EXPECT_GT(reads.draws, 0u) << build.screenDepth;
        EXPECT_GT(reads.screenDepth, 0u) << build.screenDepth << ": " << reads.draws << " draws of the readers";
        EXPECT_TRUE(reads.unwritten.empty()) << reads.unwritten.size() << " draws sample a target unwritten this frame, "
                                             << "the first: " << (reads.unwritten.empty() ? "" : reads.unwritten[0]);
    }

    // The scripted input is timed on the world's clock, but the frames are not: while the opening
    // cutscene plays, its camera follows each build's frames' times, and the HUD is back a frame or
    // two after it ends; in the battle the main world stands still, and after it the level streams
    // back in as fast as each build loads it. The play compared runs from the third frame after the
    // later of the two builds saw the cutscene over to the battle's start.
    const unsigned long agreed = LastAgreedTick(Checksums(direct3D9.output), Checksums(direct3D11.output));
    const std::map<unsigned long, Frame> frames9 = FramesByTick(direct3D9.text);
    const std::map<unsigned long, Frame> frames11 = FramesByTick(direct3D11.text);
    const unsigned long settled = std::max(SettledTick(frames9), SettledTick(frames11));
    const int over9 = DemoSessionStepTick(direct3D9.output, "cutscene over");
    const int over11 = DemoSessionStepTick(direct3D11.output, "cutscene over");
    const int battle9 = DemoSessionStepTick(direct3D9.output, "battle");
    const int battle11 = DemoSessionStepTick(direct3D11.output, "battle");
    ASSERT_GE(std::min(over9, over11), 0) << direct3D9.output << direct3D11.output;
    ASSERT_GE(std::min(battle9, battle11), 0) << direct3D9.output << direct3D11.output;
    constexpr int kHudReturnFrames = 3;
    const unsigned long over = static_cast<unsigned long>(std::max(over9, over11));
    const unsigned long from = std::max({settled, FrameTickAfter(frames9, over, kHudReturnFrames),
                                         FrameTickAfter(frames11, over, kHudReturnFrames)});
    const unsigned long to = std::min(agreed, static_cast<unsigned long>(std::min(battle9, battle11)));
    ASSERT_GT(to, from) << "no play to compare: settled at " << settled << ", the cutscene over at " << over
                        << ", the battle at " << std::min(battle9, battle11) << ", agreed up to " << agreed;

    size_t paired = 0;
    size_t counted = 0;
    unsigned long firstPaired = ~0ul;
    unsigned long lastPaired = 0;
    std::set<std::string> pairedLabels;
    const struct
    {
        const std::map<unsigned long, Frame>* frames;
        const std::map<unsigned long, Frame>* others;
        const char* name;
        const char* otherName;
    } directions[] = {{&frames9, &frames11, "Direct3D 9", "Direct3D 11"},
                      {&frames11, &frames9, "Direct3D 11", "Direct3D 9"}};
    for (const auto& direction : directions)
        for (const auto& [tick, frame] : *direction.frames)
        {
            if (tick < from || tick > to || !frame.steady)
                continue;
            const std::optional<Frame> shown = ShownAt(*direction.others, tick);
            if (!shown)
                continue;
            ++paired;
            firstPaired = std::min(firstPaired, tick);
            lastPaired = std::max(lastPaired, tick);
            std::map<std::string, unsigned long> labels;
            std::map<std::string, unsigned long> otherLabels;
            for (const auto& [label, count] : frame.draws)
            {
                labels[label] = 1;
                pairedLabels.insert(label);
            }
            for (const auto& [label, count] : shown->draws)
                otherLabels[label] = 1;
            EXPECT_EQ(labels, otherLabels) << "tick " << tick << "\n" << direction.name << ":" << Describe(frame)
                                           << "\n" << direction.otherName << ":" << Describe(*shown);
            if (frame.blended || shown->blended)
                continue;
            ++counted;
            EXPECT_EQ(frame.draws, shown->draws) << "tick " << tick << "\n" << direction.name << ":"
                                                 << Describe(frame) << "\n" << direction.otherName << ":"
                                                 << Describe(*shown);
        }
    // How many frames each build draws depends on the machine's speed (a loaded machine or
    // ThreadSanitizer draws far fewer): the pairs compared are judged by the play they cover, of
    // which they span at least half.
    ASSERT_GT(paired, 0u) << frames9.size() << " and " << frames11.size() << " frames from " << from << " to " << to;
    EXPECT_GE(2 * (lastPaired - firstPaired), to - from)
        << paired << " pairs from tick " << firstPaired << " to " << lastPaired << " of " << from << " to " << to;
    if (kProgramTimeScale == 1)
    {
        EXPECT_GT(counted, 0u);
    }
    // The compared frames hold the stain's decal, the talker's hair, the ruin's batched rocks and
    // the player's morphed head.
    for (const char* label : {"RenderDecal/P0", "RenderHair/P0", "RenderMesh/P0 batched", "RenderMesh/P0 morphed"})
        EXPECT_EQ(pairedLabels.count(label), 1u) << label;
}
} // namespace
