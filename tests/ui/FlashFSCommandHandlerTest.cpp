/*
 * Drives the command handler through movies whose first frame sends commands, then looks at the
 * variables written into the movie, the state of the scripts and the log. A command is one of
 * three kinds: a call collected over several commands from L:Begin to L:Exec, a built-in query
 * that answers in a variable of its own, or a script expression followed by the variable for its
 * result. The last tests cover which movie and which thread a command comes from.
 */
#include "ui/flash/FlashFSCommandHandler.h"

#include "platform/flash/GFxPlayer.h"
#include "tests/ui/FlashCommandTest.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{
// The view belongs to the movie, so the reference is good until the movie is released at
// tear-down.
const GFxMovieView& View(const DUIMovieInstance* movie)
{
    return *movie->view->view;
}

bool Logged(const std::vector<std::string>& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

class FlashFSCommandHandlerTest : public FlashCommandTest
{
};

TEST_F(FlashFSCommandHandlerTest, ACollectedCallGetsItsArgumentsAndStoresItsResults)
{
    // Capture keeps its arguments in a global and returns them unchanged, so one call shows both
    // directions. The count is stored apart with select, because the length of a table with a nil
    // inside is not reliable.
    Script("Test = { Capture = function(...) seen = { n = select('#', ...), ... } return ... end }");
    // The first word of an argument command is its type and the rest its value. "boolean yes"
    // arrives as false, and an unknown type still takes up a place, as nil, so five arguments are
    // passed.
    DUIMovieInstance* movie = Play({"L:Begin Test.Capture", "string Hello", "number 2.5", "boolean yes",
                                    "something odd", "number 0.1", "L:Exec gResult"});
    ASSERT_NE(movie, nullptr);
    Script("assert(seen.n == 5 and seen[1] == 'Hello' and seen[2] == 2.5 and seen[3] == false and seen[4] == nil)");
    Script("assert(seen[5] == 0.10000000149011612, 'numbers pass through single precision')");

    const GFxMovieView& view = View(movie);
    // Several results become an array under the name given to L:Exec, with one element per result,
    // nil included.
    ASSERT_EQ(view.GetArraySize("gResult"), 5u);
    EXPECT_EQ(view.GetArrayElement("gResult", 0)->string, "Hello");
    EXPECT_DOUBLE_EQ(view.GetArrayElement("gResult", 1)->number, 2.5);
    EXPECT_EQ(view.GetArrayElement("gResult", 2)->type, GFxValue::VT_Number) << "false is the number 0";
    EXPECT_EQ(view.GetArrayElement("gResult", 2)->number, 0.0);
    EXPECT_EQ(view.GetArrayElement("gResult", 3)->type, GFxValue::VT_Null);
    EXPECT_DOUBLE_EQ(view.GetArrayElement("gResult", 4)->number, double(0.1f));
    // L:Exec ends the collecting, so a later L:Begin starts afresh.
    EXPECT_FALSE(FlashManager::Get()->GetKitState().commandHandler->IsCollecting());
}

TEST_F(FlashFSCommandHandlerTest, ResultsBecomeNumbersStringsOrNull)
{
    Script("function Four() return true, '3', 'abc', nil end "
           "function One() return 'x7' end "
           "function None() end "
           "Menu = { Show = function(...) shown = select('#', ...) return 42 end }");
    // The second call of One has an L:Exec without a name: it must run without a place for its
    // result. The last command is a plain expression whose answer goes to "shown".
    DUIMovieInstance* movie = Play({"L:Begin Four", "L:Exec four", "L:Begin One", "L:Exec one", "L:Begin None",
                                    "L:Exec none", "L:Begin One", "L:Exec", "Menu.Show() shown"});
    ASSERT_NE(movie, nullptr);
    const GFxMovieView& view = View(movie);
    ASSERT_EQ(view.GetArraySize("four"), 4u);
    EXPECT_EQ(view.GetArrayElement("four", 0)->number, 1.0);
    // A string that reads as a number is handed over as one, so '3' becomes 3.0, while 'abc' and
    // 'x7' stay strings.
    EXPECT_EQ(view.GetArrayElement("four", 1)->type, GFxValue::VT_Number);
    EXPECT_EQ(view.GetArrayElement("four", 1)->number, 3.0);
    EXPECT_EQ(view.GetArrayElement("four", 2)->string, "abc");
    EXPECT_EQ(view.GetArrayElement("four", 3)->type, GFxValue::VT_Null);
    ASSERT_NE(view.FindVariable("one"), nullptr) << "one value is the variable itself";
    EXPECT_EQ(view.FindVariable("one")->string, "x7");
    EXPECT_EQ(view.FindVariable("none"), nullptr) << "no results write nothing";
    Script("assert(shown == 0, 'a dotted call passes no arguments')");
    // The global "shown" in the script and the variable "shown" in the movie are separate: the
    // first holds the argument count 0, the second the returned 42.
    ASSERT_NE(view.FindVariable("shown"), nullptr);
    EXPECT_EQ(view.FindVariable("shown")->number, 42.0);
}

TEST_F(FlashFSCommandHandlerTest, QueriesAnswerInTheirVariables)
{
    // The configured language is static and outlives the test, so the value 6 set here is also put
    // back at the end.
    FlashFSCommandHandler::SetConfiguredLanguage(6);
    DUIMovieInstance* movie = Play({"GetLineCodeText LINE0000001", "GetPlatform", "GetCurrentLanguage",
                                    "IsNativeResolution gNative", "DisableMovie"});
    ASSERT_NE(movie, nullptr);
    const GFxMovieView& view = View(movie);
    ASSERT_NE(view.FindVariable("_g_returnedLineCode"), nullptr);
    // The line text is answered as a wide string, unlike the platform and the language, so it is
    // narrowed for the comparison.
    EXPECT_EQ(view.FindVariable("_g_returnedLineCode")->type, GFxValue::VT_WString);
    EXPECT_EQ(Narrow(view.FindVariable("_g_returnedLineCode")->wide), "Hello\nthere") << "the markup runs";
    EXPECT_EQ(view.FindVariable("_g_returnedPlatform")->string, "Win");
    EXPECT_EQ(view.FindVariable("_g_returnedLanguage")->string, "kLANG_enUS") << "unset reads as the fallback";
    EXPECT_EQ(view.FindVariable("gNative")->number, movie->widescreen ? 1.0 : 0.0);
    EXPECT_EQ(movie->requestedVisible, 0);
    EXPECT_EQ(movie->visible, 1) << "hidden at the next update";
    // DisableMovie leaves just a request on the movie. A second update is needed before the
    // visible flag follows it.
    FlashManager::Get()->UpdateMovies(0, FlashManager::kStepTime, true);
    EXPECT_EQ(movie->visible, 0);

    FlashFSCommandHandler::SetConfiguredLanguage(Languages::kLANG_deDE);
    DUIMovieInstance* german = Play({"GetCurrentLanguage"});
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(View(german).FindVariable("_g_returnedLanguage")->string, "kLANG_deDE");
    FlashFSCommandHandler::SetConfiguredLanguage(6);
}

TEST_F(FlashFSCommandHandlerTest, LineNamesMustBeWellFormedAndInTheTable)
{
    struct Case
    {
        const char* command;
        const char* text;
    };
    // A name is LINE and seven digits, eleven characters in all. The answers tell the failures
    // apart: a malformed name gives an empty text, a well-formed one that is not in the table
    // gives "Unknown Linecode".
    const Case cases[] = {
        {"GetLineCodeText LINE0000002", ""},                      // a line without text
        {"GetLineCodeText LINE0999999", "Unknown Linecode"},      // well formed, not in the table (nor used elsewhere)
        {"GetLineCodeText LINEA000001", ""},                      // a letter in fifth place
        {"GetLineCodeText LINE000001", ""},                       // ten characters
        {"GetLineCodeText(ignored) LINE0000001", "Hello\nthere"}, // the word before "(" decides
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        // A new movie for each case, so that an answer left by the case before cannot be taken for
        // this one's.
        DUIMovieInstance* movie = Play({c.command});
        ASSERT_NE(movie, nullptr);
        const GFxValue* answer = View(movie).FindVariable("_g_returnedLineCode");
        // The variable has to exist even when the text is empty: a movie waiting for its answer
        // gets one in every case of the table.
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(Narrow(answer->wide), c.text);
    }
}

TEST_F(FlashFSCommandHandlerTest, OtherCommandsRunAsExpressions)
{
    // The script defines a GetPlatform of its own, so the answer shows whether the query or the
    // script function ran.
    Script("function Add(a, b) return a + b end function GetPlatform() return 'script' end");
    // The expression runs up to the space and the variable name follows it. "1,'two'" yields two
    // values and so becomes an array, and the last command has no variable, so its result is not
    // kept.
    DUIMovieInstance* movie = Play({"Add(2,3) gSum", "GetPlatform() gAsked", "1,'two' gPair", "Add(1,2)"});
    ASSERT_NE(movie, nullptr);
    const GFxMovieView& view = View(movie);
    EXPECT_EQ(view.FindVariable("gSum")->number, 5.0);
    EXPECT_EQ(view.FindVariable("gAsked")->string, "script") << "GetPlatform with parentheses is not the query";
    EXPECT_EQ(view.FindVariable("_g_returnedPlatform"), nullptr);
    EXPECT_EQ(view.GetArraySize("gPair"), 2u);
}

TEST_F(FlashFSCommandHandlerTest, BadCommandsAndFailingScriptsAreRefusedWithALogLine)
{
    // A strict globals table: reading a missing global raises, so every read must be protected.
    Script("function Fail() error('broken') end gKeep = 'kept' "
           "setmetatable(_G, { __index = function(_, key) error('no global ' .. key) end })");
    // Calls and expressions fail differently. A collected call that fails still writes null to its
    // variable, whether the function raises or its dotted name cannot be looked up, while a
    // failing expression leaves its variable unwritten. The second L:Begin Fail in a row is
    // reported and replaces the open call, which L:Exec then runs.
    DUIMovieInstance* movie =
        Play({"L:Begin Fail", "L:Exec gFailed", "L:Begin Missing.Deep.Call", "string x", "L:Exec gMissing",
              "%%bad gWord", "Missing() gRaised", "L:Begin Fail", "L:Begin Fail", "L:Exec gAgain"});
    ASSERT_NE(movie, nullptr);
    const GFxMovieView& view = View(movie);
    ASSERT_NE(view.FindVariable("gFailed"), nullptr);
    EXPECT_EQ(view.FindVariable("gFailed")->type, GFxValue::VT_Null) << "a failed call gives null";
    ASSERT_NE(view.FindVariable("gMissing"), nullptr);
    EXPECT_EQ(view.FindVariable("gMissing")->type, GFxValue::VT_Null);
    EXPECT_EQ(view.FindVariable("gWord"), nullptr) << "no expression, nothing written";
    EXPECT_EQ(view.FindVariable("gRaised"), nullptr) << "a failed expression writes nothing";
    EXPECT_EQ(view.FindVariable("gAgain")->type, GFxValue::VT_Null);
    // The log is taken once and kept, since taking it empties it and four lines have to be found
    // in it.
    const std::vector<std::string> log = TakeLog();
    EXPECT_TRUE(Logged(log, "broken"));
    EXPECT_TRUE(Logged(log, "%%bad (gWord) refused"));
    EXPECT_TRUE(Logged(log, "no global Missing"));
    EXPECT_TRUE(Logged(log, "begun again"));
    // The strict table is removed first, then a global from before the failures is read, to show
    // that the state is still usable.
    Script("setmetatable(_G, nil) assert(gKeep == 'kept')");
}

TEST_F(FlashFSCommandHandlerTest, ACallWithMoreArgumentsThanTheStackHoldsIsRefused)
{
    Script("function Count(...) return select('#', ...) end");
    // Each argument is a command of its own, so 9002 commands are sent in the movie's first frame.
    std::vector<std::string> commands = {"L:Begin Count"};
    commands.insert(commands.end(), 9000, "number 1");
    commands.push_back("L:Exec gCount");
    DUIMovieInstance* movie = Play(commands);
    ASSERT_NE(movie, nullptr);
    // The refused call is treated like a failed one: L:Exec still writes null instead of leaving
    // the variable out.
    ASSERT_NE(View(movie).FindVariable("gCount"), nullptr);
    EXPECT_EQ(View(movie).FindVariable("gCount")->type, GFxValue::VT_Null);
    EXPECT_TRUE(Logged(TakeLog(), "more arguments"));

    // The answer 1 shows that none of the refused arguments were carried over into the next call.
    DUIMovieInstance* next = Play({"L:Begin Count", "number 1", "L:Exec gCount"});
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(View(next).FindVariable("gCount")->number, 1.0) << "the next call runs as usual";
}

TEST_F(FlashFSCommandHandlerTest, ACommandFromNoMovieBeingAdvancedIsRefused)
{
    Script("function Touch() touched = true end");
    // A movie without commands is enough: the test needs its view, and an update that has come to
    // its end.
    DUIMovieInstance* movie = Play({});
    ASSERT_NE(movie, nullptr);
    FlashFSCommandHandler* handler = FlashManager::Get()->GetKitState().commandHandler;
    ASSERT_NE(handler, nullptr);
    ASSERT_EQ(handler->GetCurrentMovie(), nullptr) << "cleared after the update";
    // The handler is called directly with a valid view. The view does not decide: without a movie
    // being advanced, both an expression and a query are refused.
    handler->Callback(movie->view->view, "Touch()", "");
    handler->Callback(movie->view->view, "GetPlatform", "");
    EXPECT_EQ(View(movie).FindVariable("_g_returnedPlatform"), nullptr);
    Script("assert(touched == nil)");
    EXPECT_TRUE(Logged(TakeLog(), "refused"));
}

TEST_F(FlashFSCommandHandlerTest, CommandsOfAMovieAdvancedOffTheMainThreadRunAtTheNextMainUpdate)
{
    Script("notes = 0 function Note(text) notes = notes + 1 noted = text end");
    // The commands sit on the second frame, so that the first update on the main thread sends none
    // and the step that does can be made on another thread.
    AddMovie("Loading", "stage 1280 720\nframes 3\ncommand 2 L:Begin Note\ncommand 2 string spinning\n"
                        "command 2 L:Exec\n");
    DUIMovieInstance* movie = FlashManager::OpenMovie(RsRef<DUIMovie>(MovieHandle("Loading")), false, 20);
    ASSERT_NE(movie, nullptr);
    // The movie was not opened by Play, so it is added to the list by hand for the tear-down to
    // release.
    movies.push_back(movie);
    FlashManager::Get()->UpdateMovies(0, FlashManager::kStepTime, true); // frame 1
    std::thread loadingScreen([movie] { movie->Advance(FlashManager::kStepTime); }); // frame 2
    // Joining before the checks means that the two threads do not touch the movie or the queue at
    // the same time.
    loadingScreen.join();
    FlashFSCommandHandler* handler = FlashManager::Get()->GetKitState().commandHandler;
    // L:Begin, the argument and L:Exec wait as three separate entries in the order sent. The
    // script state is used by the main thread alone, so the whole call is put off and not just its
    // last step.
    EXPECT_EQ(handler->GetQueuedCount(), 3u);
    Script("assert(notes == 0, 'ran off the main thread')");
    FlashManager::Get()->UpdateMovies(0, FlashManager::kStepTime, true);
    Script("assert(notes == 1 and noted == 'spinning')");
    EXPECT_EQ(handler->GetQueuedCount(), 0u);

    // A movie released before the main thread's update takes its queued commands with it.
    std::thread again([movie] { movie->Advance(FlashManager::kStepTime * 2.0f); }); // frames 1 and 2
    // The main update has moved the movie to its third and last frame. Two steps wrap round to
    // frame 1 and on to frame 2, which queues the three commands again.
    again.join();
    EXPECT_EQ(handler->GetQueuedCount(), 3u);
    FlashManager::Get()->ReleaseMovie(&movies.back(), true);
    // The entry is removed so that the tear-down does not release the movie a second time.
    movies.pop_back();
    FlashManager::Get()->UpdateMovies(0, FlashManager::kStepTime, true);
    // The count is still 1, from the first round: the update after the release found nothing to
    // run.
    Script("assert(notes == 1)");
}
} // namespace
