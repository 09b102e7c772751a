/*
 * Counts pushes to decide when a command is registered as a climate update hook. Start and
 * OnShotEnd move the command's own count and, with ReplacePrevious, the counts of earlier commands
 * the opposite way.
 */
#include "cutscene/commands/CutsceneClimateCheat.h"

#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneTimeline.h"
#include "reflection/TypedAttribute.h"
#include "world/environment/ClimateRuntime.h"

CutsceneClimateCheat::~CutsceneClimateCheat()
{
    // Done whatever the count is, since a hook left behind would refer to a deleted object.
    if (ClimateRuntime* runtime = ClimateRuntime::Get())
        runtime->RemoveUpdateHook(this);
}

void CutsceneClimateCheat::Push()
{
    // The hook is added just on the step from 0 to 1. A command popped to -1 before it starts
    // reaches 0 here and stays unregistered.
    if (++m_pushCount == 1)
        if (ClimateRuntime* runtime = ClimateRuntime::Get())
            runtime->AddUpdateHook(this);
}

void CutsceneClimateCheat::Pop()
{
    if (--m_pushCount == 0)
        if (ClimateRuntime* runtime = ClimateRuntime::Get())
            runtime->RemoveUpdateHook(this);
}

void CutsceneClimateCheat::AdjustEarlier(s32 delta)
{
    Cutscene* cutscene = CutsceneHelpers::GetCurrentCutscene();
    if (cutscene == nullptr || cutscene->Timeline == nullptr)
        return;
    for (CutsceneCommand* command : cutscene->Timeline->Commands)
    {
        // Commands with an equal start time do not suppress each other. The type test also makes
        // the cast below valid.
        if (command == this || command->StartTime >= StartTime ||
            !RTTIType::IsKindOf(command->GetType(), GetType()))
            continue;
        auto* earlier = static_cast<CutsceneClimateCheat*>(command);
        if (delta > 0)
            earlier->Push();
        else
            earlier->Pop();
    }
}

void CutsceneClimateCheat::Start()
{
    if (IsSkipped())
        return;
    // If A is at 1 and B replaces it, A drops to 0 and B rises to 1; B's shot end reverses both.
    if (ReplacePrevious)
        AdjustEarlier(-1);
    Push();
}

void CutsceneClimateCheat::OnShotEnd()
{
    if (!CurrentShotOnly)
        return;
    Pop();
    if (ReplacePrevious)
        AdjustEarlier(+1);
}

void CutsceneClimateCheat::DeclareCheatAttributes(AttributeArray& list, u32 currentShotOnlyAt, u32 replacePreviousAt,
                                                  bool replacePrevious)
{
    auto* shot = new ReferenceAttribute<bool>("CurrentShotOnly", false, currentShotOnlyAt);
    shot->SetDescription("If true, restores original values at the end of this shot");
    shot->AppendMetadata("Boolean:bool");
    list.Add(shot);
    if (!replacePrevious)
        return;
    auto* replace = new ReferenceAttribute<bool>("ReplacePrevious", false, replacePreviousAt);
    replace->SetDescription("If true, temporarily disables previous commands of the same type");
    replace->AppendMetadata("Boolean:bool");
    list.Add(replace);
}
