/*
 * Builds an attribute from a getter and a null setter, then hands the new object to the list.
 */
#include "cutscene/commands/CommandMeta.h"

#include "cutscene/CutsceneCommand.h"
#include "reflection/TypedAttribute.h"

void DeclareControllingActorMeta(AttributeArray& list)
{
    auto* actor = new AccessorAttribute<Name, CutsceneCommand>("ActorName", true, &CutsceneCommand::GetEmptyMeta, nullptr);
    actor->AppendMetadata("Hidden");
    actor->AppendMetadata("ControllingActor");
    list.Add(actor);
}
