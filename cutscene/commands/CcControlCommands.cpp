/*
 * Small commands that act once, in Start, on something outside the timeline: the debug console,
 * the cutscene manager or the terrain switch. Each does nothing when the service it needs is
 * absent. Only the terrain command has an effect to undo, which its destructor does.
 */
#include "cutscene/commands/CcControlCommands.h"

#include "app/DebugConsole.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/commands/CommandMeta.h"
#include "reflection/CoreAttributeValues.h"

namespace
{
// One flag for the whole program, shared by all instances of CcFreezeTerrainLOD.
bool s_terrainFrozen = false;
} // namespace

// The command is dropped, not postponed, while the helpers report advancing. Without helpers it
// still runs.
void CcLuaCommand::Start()
{
    const CutsceneHelpers* helpers = CutsceneHelpers::Get();
    if (LuaCommand.IsEmpty() || (helpers && helpers->advancing))
        return;
    if (DebugConsole* console = DebugConsole::Get())
        console->Execute(LuaCommand.CStr(), -1);
}

void CcLuaCommand::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Lua Command", "Executes the given lua code", "Global");
    DeclareCommandAttribute<String>(list, "LuaCommand", QUILL_MEMBER_POSITION(CcLuaCommand, LuaCommand),
                                    "The lua command to execute (with parameters and scope)", "String:String");
}

void CcSetCutsceneChain::Start()
{
    Cutscene* current = CutsceneHelpers::GetCurrentCutscene();
    CutsceneManager* manager = CutsceneManager::Get();
    // Chaining works on the manager's refs, so a running cutscene that the manager has no ref for
    // cannot be chained from.
    CutsceneRef* running = manager ? manager->FindRefOfInstance(current) : nullptr;
    if (!running || !Cutscene_.IsValid())
        return;
    CutsceneRef* next = manager->CreateCutsceneRef(Cutscene_.GetWord(), false);
    // Checked before chaining, so a cutscene that could not be made leaves the running one as it
    // was.
    if (!next || !next->instance)
        return;
    manager->ChainCutscene(running, next);
    // Cleared first, so that the next cutscene starts with the current one's actors and no
    // bindings of its own. The copy reflects the actors as they are when this command starts.
    next->instance->ClearActors();
    next->instance->CopyActorsFrom(*current);
}

void CcSetCutsceneChain::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Cutscene Chain", "Specifies a cutscene to play right after this one completes.", "Global");
    // The attribute name is spelled out because the member carries a trailing underscore to keep
    // it apart from the type Cutscene.
    DeclareCommandAttribute<RsRef<Cutscene>>(list, "Cutscene", QUILL_MEMBER_POSITION(CcSetCutsceneChain, Cutscene_),
                                             "The cutscene that should chain.", "CutsceneFilename:RsRef<Cutscene>");
}

// The IsStarted test matters because the flag is shared: destroying a command that never ran must
// not release a freeze that another one set.
CcFreezeTerrainLOD::~CcFreezeTerrainLOD()
{
    if (IsStarted())
        s_terrainFrozen = false;
}

void CcFreezeTerrainLOD::Start() { s_terrainFrozen = true; }

bool CcFreezeTerrainLOD::IsTerrainFrozen() { return s_terrainFrozen; }

void CcFreezeTerrainLOD::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Freeze Terrain LOD", "Disables Terrain LOD updates.", "Global");
}

void CcNullCommand::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Null Command", "Marks the end of the cutscene.", "InternalUse");
}

QUILL_RTTI_DEFINE(CcLuaCommand, CutsceneCommand, MemoryTag::Object, RTTICreate<CcLuaCommand>,
                  &CcLuaCommand::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcSetCutsceneChain, CutsceneCommand, MemoryTag::Object, RTTICreate<CcSetCutsceneChain>,
                  &CcSetCutsceneChain::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcFreezeTerrainLOD, CutsceneCommand, MemoryTag::Object, RTTICreate<CcFreezeTerrainLOD>,
                  &CcFreezeTerrainLOD::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcNullCommand, CutsceneCommand, MemoryTag::Object, RTTICreate<CcNullCommand>,
                  &CcNullCommand::DeclareAttributes, nullptr)
