#pragma once

#include "core/Array.h"
#include "core/CriticalSection.h"
#include "core/String.h"
#include "core/Types.h"

class Entity;
struct lua_State;

// The lock-step stream as the console sees it. The session manager and its gateway come later in
// the build; the network layer fills this in at start-up. Main thread only.
class DebugConsoleGateway
{
public:
    virtual ~DebugConsoleGateway() = default;
    // The session manager's current game session has a lock-step gateway.
    virtual bool HasGateway() const = 0;
    // Hands the command to that gateway when it runs (not halted, at least one human player) and
    // does not play back a recording, so that every machine runs it at the same tick on behalf of
    // this one's player; false, sending nothing, otherwise.
    virtual bool SendCommand(const char* text) = 0;
};

// The players of the current game session's rules, which the game layer owns. Null entities and
// a count of 0 without rules.
class DebugConsolePlayers
{
public:
    virtual ~DebugConsolePlayers() = default;
    virtual Entity* GetLocalPlayer() const = 0;
    virtual u32 GetPlayerCount() const = 0;
    // The entity of the player's handle; null for an empty handle.
    virtual Entity* GetPlayerEntity(u32 index) const = 0;
    // The rules' local player index; -1 without rules.
    virtual s32 GetLocalPlayerIndex() const = 0;
};

// A key as the input layer reports it: the key code (a keyboard scan code, 1 to 237), its state
// and the modifiers held, with the character the key types (-1 for none).
struct ConsoleKeyEvent
{
    static constexpr u8 kPressed = 1;
    static constexpr u8 kReleased = 2;

    s32 key = 0;
    u8 state = 0;
    u8 shift = 0;
    u8 control = 0;
    u8 alt = 0;
    s32 character = -1;
};

// The one-line command editor whose commands are Lua source text. A command runs at once, or,
// during a lock-step game, travels as an input message that every machine runs at the same tick
// on behalf of the sending player; while it runs the Lua global "__currentPlayer" holds that
// player's index (-1 for the local player), and false between commands.
//
// Commands, keys and the player context run on the main thread, which owns the Lua state; only
// the timed messages are shared, under the console's lock. A script error never leaves the
// console: every call into the state is protected and leaves the stack as it was found.
class DebugConsole final
{
public:
    // Scan codes of the keys the editor handles.
    static constexpr s32 kKeyBack = 14;
    static constexpr s32 kKeyTab = 15;
    static constexpr s32 kKeyP = 25;
    static constexpr s32 kKeyE = 18;
    static constexpr s32 kKeyReturn = 28;
    static constexpr s32 kKeyA = 30;
    static constexpr s32 kKeyF = 33;
    static constexpr s32 kKeyK = 37;
    static constexpr s32 kKeyV = 47;
    static constexpr s32 kKeyB = 48;
    static constexpr s32 kKeyN = 49;
    static constexpr s32 kKeyHome = 199;
    static constexpr s32 kKeyUp = 200;
    static constexpr s32 kKeyLeft = 203;
    static constexpr s32 kKeyRight = 205;
    static constexpr s32 kKeyEnd = 207;
    static constexpr s32 kKeyDown = 208;
    static constexpr s32 kKeyDelete = 211;
    static constexpr s32 kLastKey = 237;

    static constexpr s32 kSpamEnabled = 3;
    static constexpr s32 kHistoryCapacity = 20;

    struct Message
    {
        String text;
        float remaining = 0.0f; // seconds
        u8 keep = 0;            // kept after its time runs out
    };

    explicit DebugConsole(lua_State* state);
    ~DebugConsole();
    DebugConsole(const DebugConsole&) = delete;
    DebugConsole& operator=(const DebugConsole&) = delete;

    // The published console; null before GameApp's start-up creates it and after its shut-down.
    static DebugConsole* Get() { return s_console; }
    static void Publish(DebugConsole* console) { s_console = console; }

    // The later layers; null for none (a local game without players). Borrowed for the process.
    static void SetGateway(DebugConsoleGateway* gateway) { s_gateway = gateway; }
    static DebugConsoleGateway* GetGateway() { return s_gateway; }
    static void SetPlayers(DebugConsolePlayers* players) { s_players = players; }
    static DebugConsolePlayers* GetPlayers() { return s_players; }

    // Runs the command now, or (local false, during a live lock-step game) through the stream.
    void SubmitCommand(const char* text, bool local);
    // Runs the command now on behalf of the player (-1: the local player). A command is tried as
    // an expression ("return " in front), else as it stands; what it answers and the errors it
    // raises are dropped.
    void Execute(const char* text, s32 player);

    // Whether a line typed at this machine's console runs now: not a command of a script, of a
    // cutscene or of a peer (a lock-step game runs even its own player's lines from the stream).
    static bool IsRunningTypedLine() { return s_typedCommands > 0; }

    // The player on whose behalf the running command acts; -1 between commands.
    s32 GetCurrentPlayerIndex() const;
    Entity* GetCurrentPlayerEntity() const;
    // Brackets the user interface's script calls during a lock-step game (the local player).
    void SetLocalPlayerContext(bool local);

    // True when the key was used. Nothing is handled while the console is closed.
    bool OnKey(const ConsoleKeyEvent& event);
    // The clock and the messages' times; the messages age by dt, the clock by dt clamped to 1/30 s.
    void Update(float dt);
    // Takes the keyboard for text; nothing when already open.
    void Open();
    void Close();
    bool IsOpen() const { return m_open != 0; }

    // A timed message; a kept one stays after its time runs out.
    void AddMessage(const char* text, float seconds, bool keep);
    void ClearMessages();
    // A copy, taken under the lock.
    Array<Message> CopyMessages();

    s32 GetSpamLevel() const { return m_spamLevel; }
    void SetSpamLevel(s32 level) { m_spamLevel = level; }
    bool IsSpamEnabled() const { return m_spamLevel == kSpamEnabled; }
    void ToggleSpam() { m_spamLevel = IsSpamEnabled() ? 1 : kSpamEnabled; }

    void SetColour(float r, float g, float b, float a);
    const float* GetColour() const { return m_colour; }
    float GetClock() const { return m_clock; }
    lua_State* GetState() const { return m_state; }

    const String& GetLine() const { return m_line; }
    // Replaces the line; the cursor goes to its end.
    void SetLine(const char* text);
    s32 GetCursor() const { return m_cursor; }
    s32 GetHistoryPosition() const { return m_historyPosition; }
    const Array<String>& GetHistory() const { return m_history; }
    const String& GetLastCommand() const { return m_lastCommand; }

    // The "app" functions ToggleConsoleSpam and IsConsoleSpamEnabled and the "game" functions
    // QueueCommand and GetCommandPlayerIndex; once.
    static void RegisterScriptFunctions();

private:
    // Sets "__currentPlayer" to the number, or to false for none.
    void SetPlayerGlobal(bool set, s32 player);
    void InsertText(const char* text);
    void MoveCursor(s32 cursor);
    void StepHistory(s32 step);
    void AddToHistory(const String& line);
    void CompleteTab();
    void SubmitLine();
    static void ReadClipboard(String& out);

    static inline DebugConsole* s_console = nullptr;
    static inline DebugConsoleGateway* s_gateway = nullptr;
    static inline DebugConsolePlayers* s_players = nullptr;
    static inline thread_local s32 s_typedCommands = 0;

    u8 m_open = 0;
    float m_clock = 0.0f;
    lua_State* m_state;
    s32 m_cursor = 0;
    s32 m_spamLevel = 1;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CriticalSection m_lock;
    Array<Message> m_messages;
    String m_line;
    String m_savedLine;
    s32 m_historyPosition = -1;
    s32 m_historyCapacity = kHistoryCapacity;
    Array<String> m_history;
    String m_lastCommand;
};
