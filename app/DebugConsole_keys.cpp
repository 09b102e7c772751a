/*
 * Turns key events into edits of a line and its cursor, and submits the finished line as a
 * command. OnKey sends the release of Return to SubmitLine, which records the line, runs it
 * through SubmitCommand and closes the console. Movement, insertion and completion set the cursor
 * through MoveCursor, which keeps it between 0 and the line's length. StepHistory keeps the typed
 * line in m_savedLine, both as the prefix to search for and as the text to come back to.
 */
#include "app/DebugConsole.h"

#include "app/script/LuaNumber.h"
#include "app/script/LuaProtected.h"

#include <SDL2/SDL_clipboard.h>
#include <SDL2/SDL_stdinc.h>
#include <lua.hpp>

#include <cstring>

// The console's line editor: the cursor, the keys, the history and tab completion.

void DebugConsole::SetLine(const char* text)
{
    m_line = String::FromText(MemoryTag::Debug, text != nullptr ? text : "");
    m_cursor = s32(m_line.Length());
}

void DebugConsole::MoveCursor(s32 cursor)
{
    const s32 length = s32(m_line.Length());
    m_cursor = cursor < 0 ? 0 : cursor > length ? length : cursor;
}

void DebugConsole::InsertText(const char* text)
{
    const u32 at = u32(m_cursor) < m_line.Length() ? u32(m_cursor) : m_line.Length();
    String joined(MemoryTag::Debug);
    m_line.Left(s32(at), joined);
    joined.Append(text);
    // Counted before the tail goes on: with "abd" and the cursor at 2, typing c gives "abc" and 1
    // inserted, then the tail "d" and a cursor of 3.
    const s32 inserted = s32(joined.Length() - at);
    joined.Append(m_line.CStr() + at);
    m_line = std::move(joined);
    MoveCursor(s32(at) + inserted);
}

void DebugConsole::StepHistory(s32 step)
{
    // Only a step from the typed line saves it, so later steps match against what was typed, not
    // against a recalled entry.
    if (m_historyPosition == -1)
        m_savedLine = m_line;
    s32 b = m_historyPosition + step;
    if (b < -1)
        return;
    const String* selected = nullptr;
    const u32 prefix = m_savedLine.Length();
    // With "fo" typed and a history of "foo", "bar", "fob", the first step up picks 0, the next
    // skips 1 and picks 2, and a third finds nothing and leaves line and position alone. The count
    // is signed because b can be -1, which compared unsigned would end the loop.
    while (b < s32(m_history.Count()))
    {
        if (b == -1)
        {
            selected = &m_savedLine;
            break;
        }
        const String& line = m_history[u32(b)];
        if (line.Length() >= prefix && std::memcmp(line.CStr(), m_savedLine.CStr(), prefix) == 0)
        {
            selected = &line;
            break;
        }
        b += step;
        if (b < -1)
            break;
    }
    if (selected == nullptr)
        return;
    SetLine(selected->CStr());
    m_historyPosition = b;
}

void DebugConsole::AddToHistory(const String& line)
{
    // A repeated line keeps its old place; a new one goes to index 0, and the oldest drops off the
    // end past the capacity.
    for (const String& known : m_history)
        if (known.Equals(line))
            return;
    m_history.InsertAt(0, line);
    while (m_history.Count() > u32(m_historyCapacity))
        m_history.RemoveAt(m_history.Count() - 1);
}

void DebugConsole::CompleteTab()
{
    if (m_state == nullptr)
        return;
    const int base = lua_gettop(m_state);
    (void)Lua::ProtectedGetField(m_state, LUA_GLOBALSINDEX, "TabCompletion");
    // The function gets the line and the cursor; its first answer is the new line, its second the
    // new cursor, and the third is ignored. lua_pcall pads missing answers with nil, so both slots
    // can be read.
    lua_pushlstring(m_state, m_line.CStr(), m_line.Length());
    lua_pushnumber(m_state, double(m_cursor));
    // A missing function fails the call like a failing one: line and cursor stay.
    if (lua_pcall(m_state, 2, 3, 0) == 0)
    {
        const int type = lua_type(m_state, base + 1);
        if (type == LUA_TSTRING || type == LUA_TNUMBER)
        {
            size_t length = 0;
            const char* text = lua_tolstring(m_state, base + 1, &length);
            m_line = String::FromText(MemoryTag::Debug, text, s32(length));
        }
        if (lua_isnumber(m_state, base + 2))
            MoveCursor(Lua::TruncateToS32(lua_tonumber(m_state, base + 2)));
        else
            MoveCursor(m_cursor); // the old cursor within the new line
    }
    lua_settop(m_state, base);
}

void DebugConsole::ReadClipboard(String& out)
{
    char* text = SDL_GetClipboardText(); // "" when there is no clipboard to read
    out = String::FromText(MemoryTag::Debug, text != nullptr ? text : "");
    SDL_free(text);
}

void DebugConsole::SubmitLine()
{
    if (!m_line.IsEmpty())
    {
        // The command may reach the console again (a script that opens or closes it), so it runs
        // on a copy.
        String command(m_line);
        // The history and m_lastCommand keep the line as typed: "!foo()" is stored with its mark,
        // and only the copy that runs loses it.
        AddToHistory(command);
        m_lastCommand = command;
        const bool local = command.CStr()[0] == '!';
        if (local)
            command.Erase(1, 0);
        // Run now, it is the user's own; sent to the stream, it runs later as any player's does.
        ++s_typedCommands;
        SubmitCommand(command.CStr(), local);
        --s_typedCommands;
    }
    // Reached for an empty line too, so Return alone closes the console.
    Close();
}

bool DebugConsole::OnKey(const ConsoleKeyEvent& event)
{
    if (!m_open || event.key < 1 || event.key > kLastKey)
        return false;
    if (event.key == kKeyReturn)
    {
        if (event.state == ConsoleKeyEvent::kReleased)
            SubmitLine();
        return true; // the press is swallowed: the command runs on the release
    }
    if (event.state != ConsoleKeyEvent::kPressed)
        return false;

    const s32 length = s32(m_line.Length());
    switch (event.key)
    {
    case kKeyBack:
        if (m_cursor > 0)
        {
            // The cursor moves first because the erase works at its position: from 3 in "abc" it
            // goes to 2, and c is removed.
            MoveCursor(m_cursor - 1);
            m_line.Erase(1, m_cursor);
        }
        return true;
    case kKeyTab: CompleteTab(); return true;
    case kKeyUp: StepHistory(1); return true;
    case kKeyDown: StepHistory(-1); return true;
    case kKeyLeft: MoveCursor(m_cursor - 1); return true;
    case kKeyRight: MoveCursor(m_cursor + 1); return true;
    case kKeyHome: MoveCursor(0); return true;
    case kKeyEnd: MoveCursor(length); return true;
    case kKeyDelete: m_line.Erase(1, m_cursor); return true;
    default: break;
    }

    if (event.control)
    {
        switch (event.key)
        {
        case kKeyE: MoveCursor(length); return true;
        case kKeyP: StepHistory(1); return true;
        case kKeyA: MoveCursor(0); return true;
        case kKeyF: MoveCursor(m_cursor + 1); return true;
        case kKeyK: m_line.Erase(length - m_cursor, m_cursor); return true;
        case kKeyV:
        {
            String pasted;
            ReadClipboard(pasted);
            InsertText(pasted.CStr());
            return true;
        }
        case kKeyB: MoveCursor(m_cursor - 1); return true;
        case kKeyN: StepHistory(-1); return true;
        default: return false;
        }
    }
    if (event.alt)
        return false;

    // Codes of 0 and below type nothing, and one above 255 would not fit the single byte inserted
    // below.
    if (event.character <= 0 || event.character > 255)
        return false;
    const char text[2] = {char(event.character), 0};
    InsertText(text);
    return true;
}
