#pragma once

#include "core/String.h"
#include "cutscene/CutsceneCommand.h"
#include "reflection/RsRef.h"

class Cutscene;

// Runs a line of Lua at once in the debug console's state, for the local machine only. Not run
// while a preview is fast-forwarded to its pause time; a Lua error is the console's to report and
// does not stop the cutscene.
class CcLuaCommand final : public InstantCutsceneCommand<CcLuaCommand, 0xA020>
{
    QUILL_RTTI(CcLuaCommand)
public:
    String LuaCommand{MemoryTag::Cutscene};

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// Names the cutscene that starts when this one stops: it is made now, not started, with this
// cutscene's actors bound, and chained to this cutscene's ref.
class CcSetCutsceneChain final : public InstantCutsceneCommand<CcSetCutsceneChain, 0xB020>
{
    QUILL_RTTI(CcSetCutsceneChain)
public:
    RsRef<Cutscene> Cutscene_;

    void Start() override;

    static void DeclareAttributes(AttributeArray& list);
};

// Holds the terrain's levels of detail for the rest of the cutscene. The hold is one switch, not
// a count: of two overlapping cutscenes the first to end lets the terrain go for both.
class CcFreezeTerrainLOD final : public InstantCutsceneCommand<CcFreezeTerrainLOD, 0x8040>
{
    QUILL_RTTI(CcFreezeTerrainLOD)
public:
    ~CcFreezeTerrainLOD() override;
    void Start() override;

    // Read by the renderer's services for every scene frame built.
    static bool IsTerrainFrozen();

    static void DeclareAttributes(AttributeArray& list);
};

// Does nothing: placed at the end time, it is the timeline's last command, so the cutscene runs
// until then and its duration is that time.
class CcNullCommand final : public InstantCutsceneCommand<CcNullCommand, 0xFF00>
{
    QUILL_RTTI(CcNullCommand)
public:
    void Start() override {}

    static void DeclareAttributes(AttributeArray& list);
};
