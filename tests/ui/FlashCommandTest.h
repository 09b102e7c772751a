#pragma once

#include "core/Log.h"
#include "tests/ui/FakeFlashDevice.h"
#include "tests/ui/UiFixture.h"
#include "ui/FlashManager.h"
#include "ui/flash/DUIMovie.h"

#include <string>
#include <utility>
#include <vector>

struct lua_State;

// The Flash layer over a script state of its own and a line table of two lines, with movies that
// send commands from their first frame; the interface channel's log lines are kept.
class FlashCommandTest : public UiFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens a movie whose first frame sends the commands ("NAME ARGS"), advances it once and
    // answers it (released at tear-down).
    DUIMovieInstance* Play(const std::vector<std::string>& commands);
    // Runs the script text on the state; the test fails when it raises.
    void Script(const char* text);
    std::vector<std::string> TakeLog() { return std::exchange(m_log, {}); }
    static std::string Narrow(const GWString& text) { return std::string(text.begin(), text.end()); }

    FakeFlashDevice device;
    lua_State* state = nullptr;
    std::vector<DUIMovieInstance*> movies;

private:
    static void Collect(void* context, u32 channel, s32 level, const char* line);
    std::vector<std::string> m_log;
};
