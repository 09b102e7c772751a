#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "core/Types.h"
#include "platform/flash/GKitInterfaces.h"

class DUIMovieInstance;
class FlashTranslator;
class GFxMovieView;
struct lua_State;

// Receives every command of every movie (installed in each movie definition) and turns it into
// script calls on the game's script state, writing the results back into movie variables:
//   "L:Begin" PATH, then "string"/"number"/"boolean" ARG ..., then "L:Exec" [RESULT]
//       calls the function at the dotted PATH with the collected arguments;
//   "Menu.Show()" RESULT   the same for a dotted call without arguments;
//   "GetLineCodeText" NAME, "GetCurrentLanguage", "GetPlatform", "IsNativeResolution" PATH,
//   "DisableMovie"         answers and requests of the movie itself;
//   anything else          evaluated as a script expression, its values stored in the variable
//                          the argument names.
// A movie is outside input: every entry into the script state is a protected call, the stack
// is always set back, and a command that has no movie to answer, or that cannot run, is refused
// with a log line. Runs inside the Flash lock on the main thread: a movie advanced on another
// thread (the loading screen's) has its commands queued, to run at the main thread's next update.
class FlashFSCommandHandler final : public GFxFSCommandHandler
{
public:
    static constexpr const char* kPlatform = "Win";

    explicit FlashFSCommandHandler(lua_State* state);
    ~FlashFSCommandHandler() override;

    void Callback(GFxMovieView* view, const char* command, const char* argument) override;
    void HandleCommand(GFxMovieView* view, const char* command, const char* argument);
    // Main thread, Flash lock held: the queued commands in order, each with its movie current.
    void RunQueuedCommands();
    // The movie is going: its queued commands are dropped.
    void ForgetMovie(const DUIMovieInstance* movie);
    u32 GetQueuedCount() const { return m_queued.Count(); }

    // The movie being advanced; answers and results go to it. Set and cleared by the Flash layer.
    void SetCurrentMovie(DUIMovieInstance* movie) { m_currentMovie = movie; }
    DUIMovieInstance* GetCurrentMovie() const { return m_currentMovie; }
    // Takes a reference to the translator (null drops the held one).
    void SetTranslator(FlashTranslator* translator);
    bool IsCollecting() const { return m_collecting != 0; }
    s32 GetArgumentCount() const { return m_argumentCount; }

    // The language the configuration named (a Languages value, 6 while unset), which
    // "GetCurrentLanguage" answers; kLANG_enUS while unset, as the line table then falls back to it.
    static void SetConfiguredLanguage(s32 language) { s_configuredLanguage = language; }
    static s32 GetConfiguredLanguage() { return s_configuredLanguage; }

private:
    void HandleKnownCommand(const char* command, const char* argument);
    void BeginCall(const char* path);
    void ExecCall(const char* resultPath);
    void PushArgument(const char* command, const char* argument);
    // Drops a call being collected, with whatever it pushed.
    void AbandonCall();
    void ReturnLineCodeText(const char* name);
    void ReturnLanguage();
    void ReturnPlatform();
    void ReturnNativeResolution(const char* path);

    struct QueuedCommand
    {
        DUIMovieInstance* movie = nullptr;
        String command;
        String argument;
    };

    DUIMovieInstance* m_currentMovie = nullptr;
    FlashTranslator* m_translator = nullptr;
    Array<QueuedCommand> m_queued{MemoryTag::Flash};
    lua_State* m_state;
    u8 m_collecting = 0;
    s32 m_argumentCount = 0;
    // The stack height below the function being collected, and whether the call can still run.
    s32 m_callBase = 0;
    bool m_callFailed = false;

    static inline s32 s_configuredLanguage = 6;
};

// The script side of the command protocol.
namespace FlashScript
{
// Writes the top n script values into the movie variable at the path: one value as the variable
// itself, several as an array of n elements (deepest first). Numbers, and strings that read as
// numbers, are numbers; booleans are 1 or 0; other strings are strings; everything else null.
void StoreResults(lua_State* state, s32 n, DUIMovieInstance* movie, const char* path);
// Evaluates the command as a script expression ("return " and the command, chunk "Flash") on the
// Flash layer's script state in protected mode and stores its values at the path (none without a
// path). A run error is logged and writes nothing; false when the text is no expression at all.
// The stack is always set back.
bool RunChunk(const char* command, const char* path, DUIMovieInstance* movie);
} // namespace FlashScript
