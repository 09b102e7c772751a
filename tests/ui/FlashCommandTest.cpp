/*
 * Builds and takes down the surroundings in which Flash movies send commands to a script state.
 * Set-up registers the fake device and the log sink, opens the script state and creates the
 * manager over it, then loads the line table and picks the language. Play writes a movie
 * description, opens it and advances it one step, which is when its commands are sent.
 */
#include "tests/ui/FlashCommandTest.h"

#include "core/Thread.h"

#include <lua.hpp>

#include <gtest/gtest.h>

void FlashCommandTest::SetUp()
{
    UiFixture::SetUp();
    Thread::InitMainThread();
    // The manager is created after the device is registered and destroyed before it is withdrawn.
    FlashDevice::Register(&device);
    Log::Get().AddSink(&Collect, this);
    state = luaL_newstate();
    luaL_openlibs(state);
    FlashManager::Create(state)->Init();
    // The second line has no Text, for the case of a line that exists but is empty.
    Add("StringTable", "Strings/Main",
        "StringTable { LineCodeData = { \"LINE0000001\" = LineCodeData { Text = \"Hello/return/there\"; }; "
        "\"LINE0000002\" = LineCodeData { }; }; }");
    Add("Story", "StringTable/Hallowrun", StoryText({{"kLANG_enUS", {"Strings/Main"}, {}}}));
    Manager().SetBaseStory(RsRef<Story>(Handle("StringTable/Hallowrun")));
    ASSERT_TRUE(Manager().SetTextLanguage(Languages::kLANG_enUS));
}

void FlashCommandTest::TearDown()
{
    // ReleaseMovie takes the address of the pointer, hence the reference, and the movies must go
    // while the manager still exists.
    for (DUIMovieInstance*& movie : movies)
        FlashManager::Get()->ReleaseMovie(&movie, true);
    FlashManager::Destroy();
    EXPECT_EQ(lua_gettop(state), 0) << "every command sets the script stack back";
    lua_close(state);
    Log::Get().RemoveSink(this, &Collect);
    FlashDevice::Register(nullptr);
    UiFixture::TearDown();
}

DUIMovieInstance* FlashCommandTest::Play(const std::vector<std::string>& commands)
{
    // The count of movies so far gives each one a resource name of its own.
    const std::string name = "Movie" + std::to_string(movies.size());
    std::string text = "stage 1280 720\nframes 2\n";
    for (const std::string& command : commands)
        text += "command 0 " + command + "\n";
    AddMovie(name, text);
    DUIMovieInstance* movie = FlashManager::OpenMovie(RsRef<DUIMovie>(MovieHandle(name)), false, 20);
    EXPECT_NE(movie, nullptr);
    if (movie == nullptr)
        return nullptr;
    movies.push_back(movie);
    FlashManager::Get()->UpdateMovies(0, FlashManager::kStepTime, true);
    return movie;
}

void FlashCommandTest::Script(const char* text)
{
    if (luaL_dostring(state, text) != 0)
    {
        ADD_FAILURE() << lua_tostring(state, -1);
        // The failed call leaves its message on the stack; left there, it would trip the stack
        // check at tear-down.
        lua_pop(state, 1);
    }
}

void FlashCommandTest::Collect(void* context, u32 channel, s32, const char* line)
{
    if (channel == kLogGui)
        static_cast<FlashCommandTest*>(context)->m_log.push_back(line);
}
