/*
 * Strips an entity down to this component or rebuilds it, whenever the answer of AreMet changes.
 * UpdateAll calls Update on the gates of the world, and Update compares the new answer with
 * m_enabled. Disable saves the position, rotation and scale that Enable later hands to the
 * prototype. Enable destroys the component it runs on, and the fresh one created with the entity
 * carries on with the same prototype.
 */
#include "game/world/CoRequirements.h"

#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/rules/QuillRules.h"
#include "physics/CoPhysicsRigidBody.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/RTTIPrototype.h"
#include "reflection/TypedAttribute.h"
#include "render/CoRenderMesh.h"
#include "sim/CoInteraction.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "sim/StateMachine.h"

QUILL_RTTI_DEFINE(CoRequirements, Component, MemoryTag::Object, RTTICreate<CoRequirements>,
                  &CoRequirements::DeclareAttributes, nullptr)

namespace
{
bool IsReached(QuillRules& rules, const Name& name)
{
    return rules.HasCompletedMission(name) || rules.HasQuestAccomplishment(name);
}
} // namespace

// The prototype being instantiated can be asked for during construction, so it is kept now for a
// later rebuild. It may be null, in which case Enable looks one up by type name.
CoRequirements::CoRequirements() : m_preRequisites(MemoryTag::Entity), m_postRequisites(MemoryTag::Entity)
{
    SetCachedPrototype(Prototype::GetInstantiating());
}

CoRequirements::~CoRequirements()
{
    SetCachedPrototype(nullptr);
}

void CoRequirements::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Array<Name>>("PreRequisites", false,
                                                 QUILL_MEMBER_POSITION(CoRequirements, m_preRequisites)));
    list.Add(new ReferenceAttribute<Array<Name>>("PostRequisites", false,
                                                 QUILL_MEMBER_POSITION(CoRequirements, m_postRequisites)));
    list.Add(new ReferenceAttribute<Name>("DisableOnCostumePower", false,
                                          QUILL_MEMBER_POSITION(CoRequirements, m_disableOnCostumePower)));
}

// Holds one reference to the cached prototype. The new one is retained before the old one is
// released, and null just releases.
void CoRequirements::SetCachedPrototype(RTTIPrototype* prototype)
{
    if (prototype == m_prototype)
        return;
    if (prototype != nullptr)
        prototype->AddRef();
    if (m_prototype != nullptr)
        m_prototype->Release();
    m_prototype = prototype;
}

void CoRequirements::UpdateAll()
{
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* world = manager != nullptr ? manager->GetWorld(0) : nullptr;
    if (world == nullptr)
        return;
    // A snapshot: enabling replaces the gate with a fresh one.
    Array<Component*> gates(MemoryTag::Gameplay);
    world->GetComponentsOfClass(StaticType(), gates);
    // An earlier update in this loop may have removed or destroyed a gate that is still in the
    // snapshot.
    for (Component* gate : gates)
        if (gate->GetOwner() != nullptr && !gate->IsDestroyPending())
            static_cast<CoRequirements*>(gate)->Update();
}

// With prerequisites A and B and post-requisite C, reaching A alone gives false, A and B give
// true, and C then makes it false again. Empty lists block nothing.
bool CoRequirements::AreMet(QuillRules& rules) const
{
    for (const Name& name : m_preRequisites)
        if (!IsReached(rules, name))
            return false;
    for (const Name& name : m_postRequisites)
        if (IsReached(rules, name))
            return false;
    if (m_disableOnCostumePower.IsEmpty())
        return true;
    Entity* player = rules.GetLocalPlayer();
    const CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player);
    const CoInventory* inventory = CoInventory::Find(player);
    // Without a controller or an inventory the power counts as off, so the entity stays.
    return controller == nullptr || inventory == nullptr || !controller->IsCostumePowerActive() ||
           inventory->GetEquippedCostume() != m_disableOnCostumePower;
}

void CoRequirements::Update()
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    if (rules == nullptr || GetOwner() == nullptr)
        return;
    const bool met = AreMet(*rules);
    // Acts on changes alone. The flag starts out true, so a new entity whose requirements fail is
    // stripped on its first update.
    if (met == m_enabled)
        return;
    if (met)
        Enable();
    else
        Disable(*rules);
}

void CoRequirements::Disable(QuillRules& rules)
{
    Entity* entity = GetOwner();
    // The interaction is a component of this entity, so it has to end before the components are
    // removed below.
    if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(rules.GetPlayerEntity(0)))
        if (controller->GetInteractor() == entity)
            if (CoInteraction* interaction = CoInteraction::Find(entity))
                interaction->EndInteraction();
    if (CoTransform* transform = entity->GetTransform())
    {
        m_savedPosition = transform->GetWorldPosition();
        m_savedRotation = transform->GetWorldRotation();
    }
    if (const CoRenderMesh* mesh = entity->GetComponent<CoRenderMesh>())
        m_savedScale = mesh->GetUniformScale();
    // When both components exist, the body's scale replaces the mesh's. With neither, the earlier
    // value stays, which starts as 1.
    if (const CoPhysicsRigidBody* body = entity->GetComponent<CoPhysicsRigidBody>())
        m_savedScale = body->GetScale();
    entity->RemoveComponentsExcept(this);
    m_enabled = false;
}

void CoRequirements::Enable()
{
    Entity* entity = GetOwner();
    RTTIPrototype* prototype = m_prototype;
    if (prototype == nullptr)
        prototype = RTTIPrototype::FindByName(entity->GetType()->GetName());
    if (prototype == nullptr)
    {
        // With nothing to rebuild from, the stripped entity is removed altogether.
        entity->Destroy();
        m_enabled = true;
        return;
    }
    // The prototype outlives this component, which is gone once the entity is rebuilt.
    prototype->AddRef();
    // Copied to locals because the component is destroyed below, after which its members must not
    // be read.
    const vec3 position = m_savedPosition;
    const quat rotation = m_savedRotation;
    const float scale = m_savedScale;
    if (StateMachine* machine = GetOwnStateMachine())
        machine->EndCurrentState();
    entity->RemoveComponent(this);
    Component::Destroy(this);
    entity->SetReadyDeferred(true);
    (void)prototype->Instantiate(entity, true, position, rotation, scale);
    // Clearing the flag gives every component its entity-ready call.
    if (entity->IsReadyDeferred())
        entity->SetReadyDeferred(false);
    // Gives the new gate the prototype used for this rebuild, including one found by name, so the
    // next cycle can use it. It must take its own reference before the local one is released.
    if (CoRequirements* fresh = entity->GetComponent<CoRequirements>())
        fresh->SetCachedPrototype(prototype);
    prototype->Release();
}
