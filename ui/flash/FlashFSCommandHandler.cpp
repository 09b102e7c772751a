#include "ui/flash/FlashFSCommandHandler.h"

#include "app/DebugConsole.h"
#include "app/script/LuaProtected.h"
#include "core/Enum.h"
#include "core/LineCode.h"
#include "core/Log.h"
#include "core/String.h"
#include "core/Thread.h"
#include "core/WString.h"
#include "platform/flash/GFxPlayer.h"
#include "ui/FlashManager.h"
#include "ui/flash/DUIMovie.h"
#include "ui/flash/FlashTranslator.h"

#include <lua.hpp>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

namespace
{
// Room a call asks the script state for before it runs.
constexpr int kCallRoom = 120;

// Script numbers of the protocol pass through single precision.
double ToSingle(double value)
{
    if (std::isnan(value))
        return value;
    if (value > double(FLT_MAX))
        return double(INFINITY);
    if (value < -double(FLT_MAX))
        return -double(INFINITY);
    return double(float(value));
}

// Brackets a script call made for a movie: "__currentPlayer" is the local player meanwhile.
void MarkInterfaceCall(bool inside)
{
    if (DebugConsole* console = DebugConsole::Get())
        console->SetLocalPlayerContext(inside);
}

// The view of the movie that answers go to; null (logged) when the command came from another one.
GFxMovieView* AnswerView(DUIMovieInstance* movie, const char* command)
{
    GFxMovieView* view = movie != nullptr && movie->view != nullptr ? movie->view->view : nullptr;
    if (view == nullptr)
        Log::Get().Printf(kLogGui, kLogWarning, "Flash command %s has no movie to answer", command);
    return view;
}

// The command word: the text up to its first "(".
bool WordIs(const char* command, const char* word)
{
    const size_t length = std::strlen(word);
    return std::strncmp(command, word, length) == 0 && (command[length] == 0 || command[length] == '(');
}

// A dotted call without arguments, "A.B()": "()" at the first "(", nothing after it that opens
// another, and a "." somewhere. Answers the position of the "(", or -1.
s32 DottedCallCut(const char* command)
{
    const char* open = std::strchr(command, '(');
    if (open == nullptr || open[1] != ')' || std::strchr(open + 1, '(') != nullptr ||
        std::strchr(command, '.') == nullptr)
        return -1;
    return s32(open - command);
}

GFxValue ScriptValue(lua_State* state, int index)
{
    switch (lua_type(state, index))
    {
    case LUA_TNUMBER:
        return GFxValue::Number(ToSingle(lua_tonumber(state, index)));
    case LUA_TBOOLEAN:
        return GFxValue::Number(lua_toboolean(state, index) ? 1.0 : 0.0);
    case LUA_TSTRING:
        // lua_tonumber converts a copy for the test; the string value on the stack stays.
        if (lua_isnumber(state, index))
            return GFxValue::Number(ToSingle(lua_tonumber(state, index)));
        return GFxValue::String(lua_tostring(state, index));
    default:
        return GFxValue();
    }
}
} // namespace

FlashFSCommandHandler::FlashFSCommandHandler(lua_State* state) : m_state(state)
{
}

FlashFSCommandHandler::~FlashFSCommandHandler()
{
    GRelease(m_translator);
}

void FlashFSCommandHandler::SetTranslator(FlashTranslator* translator)
{
    if (translator != nullptr)
        translator->AddRef();
    GRelease(m_translator);
    m_translator = translator;
}

void FlashFSCommandHandler::Callback(GFxMovieView* view, const char* command, const char* argument)
{
    if (Thread::IsMainThread() || command == nullptr || m_currentMovie == nullptr ||
        m_currentMovie->view == nullptr || m_currentMovie->view->view != view)
    {
        HandleCommand(view, command, argument);
        return;
    }
    // The script state belongs to the main thread.
    QueuedCommand& queued = m_queued[m_queued.AddDefault()];
    queued.movie = m_currentMovie;
    queued.command.Assign(command);
    queued.argument.Assign(argument != nullptr ? argument : "");
}

void FlashFSCommandHandler::RunQueuedCommands()
{
    DUIMovieInstance* const advanced = m_currentMovie;
    // A command may release a movie, which drops that movie's entries from the queue.
    for (u32 i = 0; i < m_queued.Count(); ++i)
    {
        DUIMovieInstance* movie = m_queued[i].movie;
        if (movie == nullptr || movie->view == nullptr || movie->view->view == nullptr)
            continue;
        const String command(m_queued[i].command);
        const String argument(m_queued[i].argument);
        m_currentMovie = movie;
        HandleCommand(movie->view->view, command.CStr(), argument.CStr());
    }
    m_queued.Resize(0);
    m_currentMovie = advanced;
}

void FlashFSCommandHandler::ForgetMovie(const DUIMovieInstance* movie)
{
    for (QueuedCommand& queued : m_queued)
        if (queued.movie == movie)
            queued.movie = nullptr;
}

void FlashFSCommandHandler::HandleCommand(GFxMovieView* view, const char* command, const char* argument)
{
    if (command == nullptr)
        return;
    if (argument == nullptr)
        argument = "";
    if (m_currentMovie == nullptr || m_currentMovie->view == nullptr || m_currentMovie->view->view != view)
    {
        // Outside an advance of the Flash layer, or from a movie other than the one advanced:
        // the answer would go to the wrong movie.
        Log::Get().Printf(kLogGui, kLogWarning, "Flash command %s refused: it did not come from the movie advanced",
                          command);
        return;
    }
    if (std::strcmp(command, "L:Begin") == 0)
    {
        if (m_collecting != 0)
        {
            Log::Get().Printf(kLogGui, kLogWarning, "Flash call begun again before L:Exec; the first is dropped");
            AbandonCall();
        }
        m_collecting = 1;
        m_argumentCount = 0;
        BeginCall(argument);
        return;
    }
    if (m_collecting != 0)
    {
        if (std::strcmp(command, "L:Exec") == 0)
        {
            ExecCall(argument);
            m_collecting = 0;
        }
        else
            PushArgument(command, argument);
        return;
    }
    HandleKnownCommand(command, argument);
}

void FlashFSCommandHandler::HandleKnownCommand(const char* command, const char* argument)
{
    if (WordIs(command, "GetLineCodeText"))
        ReturnLineCodeText(argument);
    else if (WordIs(command, "DisableMovie"))
        m_currentMovie->requestedVisible = 0;
    else if (WordIs(command, "IsNativeResolution"))
        ReturnNativeResolution(argument);
    else if (WordIs(command, "GetCurrentLanguage"))
        ReturnLanguage();
    else if (std::strcmp(command, "GetPlatform") == 0) // compared whole
        ReturnPlatform();
    else if (const s32 cut = DottedCallCut(command); cut >= 0)
    {
        String path(MemoryTag::Flash);
        path.Assign(command, cut);
        HandleCommand(m_currentMovie->view->view, "L:Begin", path.CStr());
        HandleCommand(m_currentMovie->view->view, "L:Exec", argument);
    }
    else if (!FlashScript::RunChunk(command, argument, m_currentMovie))
        Log::Get().Printf(kLogGui, kLogWarning, "Flash command %s (%s) refused: not a command or expression", command,
                          argument);
}

void FlashFSCommandHandler::BeginCall(const char* path)
{
    m_callFailed = true;
    m_callBase = m_state != nullptr ? lua_gettop(m_state) : 0;
    if (m_state == nullptr || !lua_checkstack(m_state, kCallRoom))
    {
        Log::Get().Printf(kLogGui, kLogWarning, "Flash call %s refused: no script state", path);
        return;
    }
    // Each component indexes the value before it (the first the globals), metamethods and all,
    // each read protected: a path through a missing table gives nil rather than an error.
    const char* at = path;
    bool first = true;
    String component(MemoryTag::Flash);
    for (;;)
    {
        const char* dot = std::strchr(at, '.');
        component.Assign(at, dot != nullptr ? s32(dot - at) : -1);
        if (first)
            (void)Lua::ProtectedGetField(m_state, LUA_GLOBALSINDEX, component.CStr());
        else
        {
            (void)Lua::ProtectedGetField(m_state, -1, component.CStr());
            lua_remove(m_state, -2);
        }
        first = false;
        if (dot == nullptr)
            break;
        at = dot + 1;
    }
    m_callFailed = false;
}

void FlashFSCommandHandler::PushArgument(const char* command, const char* argument)
{
    ++m_argumentCount;
    if (m_callFailed)
        return;
    if (!lua_checkstack(m_state, 1 + kCallRoom))
    {
        Log::Get().Printf(kLogGui, kLogWarning, "Flash call refused: more arguments than the script stack holds");
        lua_settop(m_state, m_callBase);
        m_callFailed = true;
        return;
    }
    if (std::strcmp(command, "boolean") == 0)
        lua_pushboolean(m_state, std::strcmp(argument, "true") == 0);
    else if (std::strcmp(command, "number") == 0)
        lua_pushnumber(m_state, ToSingle(std::strtod(argument, nullptr)));
    else if (std::strcmp(command, "string") == 0)
        lua_pushstring(m_state, argument);
    else
        lua_pushnil(m_state);
}

void FlashFSCommandHandler::AbandonCall()
{
    if (m_state != nullptr && !m_callFailed && lua_gettop(m_state) > m_callBase)
        lua_settop(m_state, m_callBase);
    m_collecting = 0;
    m_argumentCount = 0;
    m_callFailed = false;
}

void FlashFSCommandHandler::ExecCall(const char* resultPath)
{
    const bool hasPath = resultPath != nullptr && resultPath[0] != 0;
    if (m_callFailed || lua_gettop(m_state) != m_callBase + 1 + m_argumentCount)
    {
        // The call never had its function, or the stack changed under it: nothing runs and the
        // movie reads null.
        if (!m_callFailed)
            Log::Get().Printf(kLogGui, kLogError, "Flash call refused: the script stack changed during it");
        AbandonCall();
        if (hasPath)
            if (GFxMovieView* view = AnswerView(m_currentMovie, "L:Exec"))
                view->SetVariable(resultPath, GFxValue());
        return;
    }
    const int base = m_callBase;
    (void)lua_checkstack(m_state, kCallRoom);
    MarkInterfaceCall(true);
    const int status = lua_pcall(m_state, m_argumentCount, LUA_MULTRET, 0);
    MarkInterfaceCall(false);
    if (status != 0)
    {
        Log::Get().Printf(kLogGui, kLogWarning, "Flash call failed: %s",
                          lua_isstring(m_state, -1) ? lua_tostring(m_state, -1) : "(no message)");
        lua_pop(m_state, 1);
        lua_pushnil(m_state); // the movie receives null
    }
    const s32 results = lua_gettop(m_state) - base;
    if (results > 0 && hasPath)
        FlashScript::StoreResults(m_state, results, m_currentMovie, resultPath);
    lua_settop(m_state, base);
    m_argumentCount = 0;
}

void FlashFSCommandHandler::ReturnLineCodeText(const char* name)
{
    // Line names are 11 characters with a digit in fifth place.
    const bool wellFormed = std::strlen(name) == 11 && name[4] >= '0' && name[4] <= '9';
    const char* line = wellFormed ? FlashTranslator::GetLineText(name) : "";
    WString text(MemoryTag::Flash);
    if (!text.AssignUtf8(line))
        text.AppendBytes(line); // a line that is not UTF-8 keeps its bytes
    FlashTranslator::ExpandMarkup(text);
    if (GFxMovieView* view = AnswerView(m_currentMovie, "GetLineCodeText"))
        view->SetVariable("_g_returnedLineCode", GFxValue::WString(text.CStr()));
}

void FlashFSCommandHandler::ReturnLanguage()
{
    const s32 language = s_configuredLanguage >= 0 && s_configuredLanguage < 6 ? s_configuredLanguage : 0;
    Languages::Register();
    const char* name = Enum::GetName(typeid(Languages::Language), language);
    if (GFxMovieView* view = AnswerView(m_currentMovie, "GetCurrentLanguage"))
        view->SetVariable("_g_returnedLanguage", GFxValue::String(name != nullptr ? name : "kLANG_enUS"));
}

void FlashFSCommandHandler::ReturnPlatform()
{
    if (GFxMovieView* view = AnswerView(m_currentMovie, "GetPlatform"))
        view->SetVariable("_g_returnedPlatform", GFxValue::String(kPlatform));
}

void FlashFSCommandHandler::ReturnNativeResolution(const char* path)
{
    if (GFxMovieView* view = AnswerView(m_currentMovie, "IsNativeResolution"))
        if (!view->SetVariable(path, GFxValue::Number(m_currentMovie->widescreen != 0 ? 1.0 : 0.0)))
            Log::Get().Printf(kLogGui, kLogWarning, "Flash command IsNativeResolution refused: no variable named");
}

void FlashScript::StoreResults(lua_State* state, s32 n, DUIMovieInstance* movie, const char* path)
{
    if (n <= 0 || state == nullptr || path == nullptr)
        return;
    GFxMovieView* view = AnswerView(movie, "L:Exec");
    if (view == nullptr)
        return;
    if (n == 1)
    {
        view->SetVariable(path, ScriptValue(state, -1), GFxMovieView::SV_Normal);
        return;
    }
    view->SetVariableArraySize(path, unsigned(n), GFxMovieView::SV_Normal);
    for (s32 i = 0; i < n; ++i)
    {
        const GFxValue value = ScriptValue(state, -n + i);
        view->SetVariableArray(path, unsigned(i), &value, 1, 1);
    }
}

bool FlashScript::RunChunk(const char* command, const char* path, DUIMovieInstance* movie)
{
    FlashManager* manager = FlashManager::Get();
    lua_State* state = manager != nullptr ? manager->GetLuaState() : nullptr;
    if (state == nullptr)
        return true; // nothing to run it on
    // The program's floating-point mode (single precision, round to nearest) is what SSE
    // arithmetic does already; there is no control word to save and restore around the chunk.
    String chunk(MemoryTag::Flash);
    chunk.Assign("return ");
    chunk.Append(command);
    const int base = lua_gettop(state);
    if (!lua_checkstack(state, kCallRoom))
        return false;
    // The chunk starts with "return ", so it is always source text, never a precompiled chunk.
    if (luaL_loadbuffer(state, chunk.CStr(), chunk.Length(), "Flash") != 0)
    {
        lua_settop(state, base);
        return false;
    }
    MarkInterfaceCall(true);
    const int status = lua_pcall(state, 0, LUA_MULTRET, 0);
    MarkInterfaceCall(false);
    if (status != 0)
    {
        Log::Get().Printf(kLogGui, kLogWarning, "Flash expression %s failed: %s", command,
                          lua_isstring(state, -1) ? lua_tostring(state, -1) : "(no message)");
        lua_settop(state, base);
        return true; // it ran; its error is logged here
    }
    const s32 results = lua_gettop(state) - base;
    if (results > 0 && path != nullptr && path[0] != 0)
        StoreResults(state, results, movie, path);
    lua_settop(state, base);
    return true;
}
