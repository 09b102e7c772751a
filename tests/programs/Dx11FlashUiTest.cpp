// Quill_DX11 draws the Flash user interface as Quill does: both play the DemoPlays session side by
// side with their device stand-ins' reports (with viewports). The loading screen's frames, taken in
// their order, and the overlay's frames that show the saving indicator, paired by the main world's
// tick each was built after (from the opening cutscene's end up to the last tick both simulations
// agree on, away from the loading screen's showings), draw the same GFx techniques the same number
// of times at the screen's size; neither program leaves a live device object, Flash textures
// included, at exit.

#include "ProgramChild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace
{
const char* const kSavingIndicator = "GFxVSStripXY16iC32PSCxformGauraudNoAddAlpha";
// Game frames until the HUD is back after the loading screen or the opening cutscene has gone.
constexpr int kHudReturnFrames = 3;

using FlashDraws = std::map<std::string, unsigned long>; // GFx technique -> draws

// The overlay as a build drew it, unchanged, from one frame to the next.
struct SteadyOverlay
{
    FlashDraws draws;
    // The tick of the frame before, which drew the same: the overlay showed these draws at both
    // ends of the ticks from `since` to this frame's.
    long since = 0;
};

struct FlashFrames
{
    // The loading screen's frames (those without a tick marker), in their order.
    std::vector<FlashDraws> loading;
    // The overlay's last frame after each tick, when it drew what the frame before it drew (a movie
    // that changes as its frames advance may show the change a frame apart in the two builds,
    // whose movies advance by their own frames' times).
    std::map<long, SteadyOverlay> steadyOverlay;
    // Each showing of the loading screen, in ticks: from the last one drawn before it to the one
    // of the third game frame after it. The HUD hides while the loading screen shows and is back
    // a frame or two after it goes, and when it goes follows each build's frames' clock.
    std::vector<std::pair<long, long>> loadingSpans;

    std::vector<long> ticks; // of the game frames, in their order
    // Every game frame's overlay, by the frame's tick.
    std::vector<std::pair<long, FlashDraws>> overlays;

    // Whether any game frame from tick `from` to tick `to` drew `draws` in the overlay.
    bool DrewBetween(const FlashDraws& draws, long from, long to) const
    {
        for (const auto& [at, drawn] : overlays)
            if (from <= at && at <= to && drawn == draws)
                return true;
        return false;
    }

    // The tick of the `count`th game frame from `tick` on (the last frame's when there are fewer).
    long FrameTickAfter(long tick, int count) const
    {
        long found = tick;
        for (const long at : ticks)
            if (at >= tick && count-- > 0)
                found = at;
        return found;
    }

    bool NearLoadingScreen(long tick) const
    {
        for (const auto& [from, to] : loadingSpans)
            if (from <= tick && tick <= to)
                return true;
        return false;
    }

    // The steady overlay that spans `tick`, null when none does: a slow build draws a frame only
    // every few dozen ticks, seldom after the very ticks the other build drew after.
    const SteadyOverlay* At(long tick) const
    {
        const auto found = steadyOverlay.lower_bound(tick);
        return found != steadyOverlay.end() && found->second.since <= tick ? &found->second : nullptr;
    }
};

// The GFx draws of a frame line at `size` (the screen's: another size is the screen beside the
// path, which plays into a slot of its own).
FlashDraws FlashDrawsAt(const std::string& line, const std::string& size)
{
    static const std::regex drawPattern(R"( \[(GFx[^/\]]*)/P\d+@(\d+x\d+)\]x(\d+))");
    FlashDraws draws;
    for (std::sregex_iterator it(line.begin(), line.end(), drawPattern), end; it != end; ++it)
        if ((*it)[2].str() == size)
            draws[(*it)[1].str()] += std::stoul((*it)[3].str());
    return draws;
}

FlashFrames ReadFlashFrames(const std::string& report)
{
    static const std::regex tickPattern(R"(^frame \d+#tick=(\d+)[, ])");
    FlashFrames frames;
    FlashDraws previous;
    long previousTick = -1; // -1 after a frame without a tick marker
    long lastTick = -1;
    int framesAfterLoading = -1; // game frames since the loading screen's last one; -1: none open
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("frame ", 0) != 0)
            continue;
        std::smatch tick;
        const bool marked = std::regex_search(line, tick, tickPattern);
        const std::string overlay = ViewportOf(line, "FlashUIComposite");
        const std::string size = marked ? overlay : ViewportOf(line, "ImageCopy");
        const FlashDraws draws = size.empty() ? FlashDraws{} : FlashDrawsAt(line, size);
        if (!marked && !draws.empty())
        {
            frames.loading.push_back(draws);
            if (framesAfterLoading < 0)
                frames.loadingSpans.push_back({lastTick, std::numeric_limits<long>::max()});
            framesAfterLoading = 0;
        }
        const long at = marked ? std::stol(tick[1].str()) : -1;
        if (marked)
        {
            lastTick = at;
            frames.ticks.push_back(at);
            if (framesAfterLoading >= 0 && ++framesAfterLoading == kHudReturnFrames)
            {
                frames.loadingSpans.back().second = at;
                framesAfterLoading = -1;
            }
        }
        if (marked && !overlay.empty())
            frames.overlays.emplace_back(at, draws);
        if (marked && !overlay.empty() && draws == previous)
            frames.steadyOverlay[at] = {draws, previousTick >= 0 && previousTick <= at ? previousTick : at};
        else if (marked)
            frames.steadyOverlay.erase(at);
        previous = draws;
        previousTick = at;
    }
    return frames;
}

std::string Describe(const FlashDraws& draws)
{
    std::string text;
    for (const auto& [label, count] : draws)
        text += " " + label + "x" + std::to_string(count);
    return text;
}

TEST(Dx11FlashUiTest, LoadingMovieAndSavingIndicatorDrawAsInTheOtherBuild)
{
    DemoPlaysRun direct3D9;
    DemoPlaysRun direct3D11;
    const std::vector<std::pair<std::string, std::string>> viewports = {{"QUILL_STANDIN_REPORT_VIEWPORTS", "1"}};
    std::thread other([&] { direct3D11.Run("dx11_flash_ui_11", viewports, QUILL_DX11_EXE); });
    direct3D9.Run("dx11_flash_ui_9", viewports);
    other.join();
    ASSERT_FALSE(HasFatalFailure());

    for (const DemoPlaysRun* run : {&direct3D9, &direct3D11})
    {
        EXPECT_NE(run->output.find("Loading screen: first movie drawn"), std::string::npos) << run->output;
        EXPECT_NE(run->text.find("\nexit live objects: none\n"), std::string::npos) << run->ReportTail();
    }

    const FlashFrames frames9 = ReadFlashFrames(direct3D9.text);
    const FlashFrames frames11 = ReadFlashFrames(direct3D11.text);
    // Each build's loading screen draws as many frames as its loading takes: the first ones pair.
    const size_t loading = std::min(frames9.loading.size(), frames11.loading.size());
    EXPECT_GT(loading, 0u) << "Direct3D 9: " << frames9.loading.size() << ", Direct3D 11: " << frames11.loading.size();
    for (size_t i = 0; i < loading; ++i)
        EXPECT_EQ(frames9.loading[i], frames11.loading[i])
            << "loading frame " << i << "\nDirect3D 9:" << Describe(frames9.loading[i])
            << "\nDirect3D 11:" << Describe(frames11.loading[i]);

    // The scripted input is timed in seconds, so the simulations part once they reach it at other
    // ticks: frames after the last tick both agree on may show other things.
    const std::map<int, std::string> sums9 = ReadChecksums(direct3D9.output);
    const std::map<int, std::string> sums11 = ReadChecksums(direct3D11.output);
    long agreed = -1;
    for (const auto& [tick, sum] : sums9)
    {
        const auto found = sums11.find(tick);
        if (found == sums11.end() || found->second != sum)
            break;
        agreed = tick;
    }
    // While the opening cutscene plays the HUD skips its display, so its movies stay as the last
    // frame before it left them, and which those are follows the screen fade on the frames' clock,
    // not the ticks. The overlay is compared from the tick the session saw the cutscene over, the
    // later of the two builds' (each sees it on a frame of its own).
    const int over9 = DemoSessionStepTick(direct3D9.output, "cutscene over");
    const int over11 = DemoSessionStepTick(direct3D11.output, "cutscene over");
    ASSERT_GE(over9, 0) << direct3D9.output;
    ASSERT_GE(over11, 0) << direct3D11.output;
    // The HUD is back a frame or two after, on each build's frames.
    const long cutsceneOver = std::max(frames9.FrameTickAfter(std::max(over9, over11), kHudReturnFrames),
                                       frames11.FrameTickAfter(std::max(over9, over11), kHudReturnFrames));

    // Each build's steady frames against the other build's steady overlay at their ticks. The
    // movies advance by each build's own frames' times, so a loaded machine can hold one build's
    // movie a step behind the other's at the same tick (a text of the indicator shown a few frames
    // later): a steady overlay the other build did not hold at that tick must then be one the other
    // build drew within a second of ticks around it.
    constexpr long kMovieSlackTicks = 60;
    size_t saving = 0;
    for (const auto& [frames, others, name, otherName] :
         {std::make_tuple(&frames9, &frames11, "Direct3D 9", "Direct3D 11"),
          std::make_tuple(&frames11, &frames9, "Direct3D 11", "Direct3D 9")})
        for (const auto& [tick, steady] : frames->steadyOverlay)
        {
            const SteadyOverlay* paired = others->At(tick);
            if (tick < cutsceneOver || tick > agreed || paired == nullptr || frames9.NearLoadingScreen(tick) ||
                frames11.NearLoadingScreen(tick))
                continue;
            if (steady.draws.count(kSavingIndicator) == 0 && paired->draws.count(kSavingIndicator) == 0)
                continue;
            ++saving;
            if (steady.draws == paired->draws)
                continue;
            EXPECT_TRUE(others->DrewBetween(steady.draws, tick - kMovieSlackTicks, tick + kMovieSlackTicks))
                << "tick " << tick << "\n" << name << ":" << Describe(steady.draws) << "\n"
                << otherName << ":" << Describe(paired->draws) << " (and no frame of it within "
                << kMovieSlackTicks << " ticks drew the first)";
        }
    // The indicator shows for a few seconds after the cutscene; even a build several times slower
    // pairs some of their frames.
    EXPECT_GT(saving, 0u) << "ticks agreed up to " << agreed;
}
} // namespace
