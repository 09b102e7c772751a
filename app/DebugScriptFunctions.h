#pragma once

#include "core/Array.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "core/Types.h"

// The state the "debug" library's functions keep: debug-render groups and tags, terrain debug
// settings, the profiled component class and the memory a script wasted on purpose.
// Process-wide; read and changed on the main thread only.
class DebugScriptState final
{
public:
    static DebugScriptState& Get();

    // Back to the start-up values; the wasted blocks are freed.
    void Reset();

    // Bit (group mod 32) of the debug-render group mask.
    bool IsRenderGroupEnabled(s32 group) const { return (m_renderGroups >> GroupBit(group)) & 1u; }
    void SetRenderGroupEnabled(s32 group, bool enabled);
    u32 GetRenderGroupMask() const { return m_renderGroups; }

    // A tag asked for the first time is entered as disabled.
    bool IsRenderTagEnabled(const Name& tag);
    void SetRenderTagEnabled(const Name& tag, bool enabled) { m_renderTags.Set(tag, enabled); }
    bool HasRenderTag(const Name& tag) const { return m_renderTags.Find(tag) != nullptr; }

    bool terrainDebug = false;
    // While set, the terrain around the camera is not updated.
    bool terrainUpdateLock = false;
    s32 terrainDebugLevel = -1;
    Name profiledComponentClass;

    // Steps the terrain debug level through -1, 0, 1, 2, 3 and round again.
    void CycleTerrainDebugLevel();

    // Allocates `count` blocks of 1024 bytes, or one of count x 1024 bytes, and keeps them until
    // FreeWastedMemory. Stops at the first block the heap refuses, so a script cannot end the
    // process by asking for more than there is; answers the blocks kept.
    u32 WasteMemory(s32 count, bool single);
    void FreeWastedMemory();
    u32 GetWastedBlockCount() const { return m_wasted.Count(); }

private:
    static u32 GroupBit(s32 group) { return u32(group) & 31u; }

    u32 m_renderGroups = 0;
    HashTable<Name, bool> m_renderTags{MemoryTag::Debug};
    Array<void*> m_wasted{MemoryTag::Container};
};

// Registers the "debug" library's functions over that state, the log and the calling thread,
// and their "_G" companions. Runs once; later calls do nothing. Call before the game's Lua state
// is opened.
void App_RegisterDebugScriptFunctions();
