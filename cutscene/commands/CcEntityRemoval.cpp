/*
 * Takes entities out of the world by two routes. The kill command looks a name up in the
 * simulation and prefers the entity's own death over plain destruction, while the remove command
 * passes a role name to the cutscene helpers. Neither saves anything for a later restore.
 */
#include "cutscene/commands/CcEntityRemoval.h"

#include "cutscene/CutsceneHelpers.h"
#include "cutscene/commands/CommandMeta.h"
#include "sim/CoDamageableBase.h"
#include "sim/Entity.h"
#include "sim/SimulationManager.h"

void CcKillEntity::Start()
{
    SimulationManager* simulation = SimulationManager::Get();
    // A missing simulation, an empty name and an unknown name all end as null, and the command
    // then does nothing.
    Entity* entity = simulation && !EntityName.IsEmpty() ? simulation->GetEntityNamed(EntityName) : nullptr;
    if (!entity)
        return;
    // The cast relies on the Damageable slot holding a CoDamageableBase.
    auto* damageable = static_cast<CoDamageableBase*>(entity->GetCached(CachedComponent::Damageable));
    // Kill runs only when there is a damageable component and DestroyImmediately is off. Only a
    // true result ends the command here; false falls through to Destroy.
    if (damageable && !DestroyImmediately && damageable->Kill(0.0f, 0))
        return;
    // Keeps an entity already on its way out from being destroyed a second time.
    if (!entity->IsDestroyPending())
        entity->Destroy();
}

void CcKillEntity::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Kill Entity", "Kill or destroy a game entity (if it exists)", "Global");
    DeclareCommandAttribute<Name>(list, "EntityName", QUILL_MEMBER_POSITION(CcKillEntity, EntityName),
                                  "The name of the entity to kill.", "String:Name");
    DeclareCommandAttribute<bool>(list, "DestroyImmediately", QUILL_MEMBER_POSITION(CcKillEntity, DestroyImmediately),
                                  "If true, ignore any CoDamageable logic and immediately destroy the entity.",
                                  "Boolean:bool:false");
}

void CcRemoveEntity::Start()
{
    if (CutsceneHelpers* helpers = CutsceneHelpers::Get())
        helpers->RemoveActor(ActorName);
}

void CcRemoveEntity::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Remove Entity", "Removes the named actor from the scene", "Actor");
    DeclareCommandAttribute<Name>(list, "ActorName", QUILL_MEMBER_POSITION(CcRemoveEntity, ActorName),
                                  "The name of the actor that is being removed.", "ControllingActor:Name");
}

QUILL_RTTI_DEFINE(CcKillEntity, CutsceneCommand, MemoryTag::Object, RTTICreate<CcKillEntity>,
                  &CcKillEntity::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcRemoveEntity, CutsceneCommand, MemoryTag::Object, RTTICreate<CcRemoveEntity>,
                  &CcRemoveEntity::DeclareAttributes, nullptr)
