/*
 * Registers a polygon of world points with the shared ObstructionManager and keeps the handle for
 * taking it out again. Attaching, the arrival of a physics component and the script function can
 * all switch it on, and each goes through SetActive, which adds or removes the polygon.
 * BuildPolygon reads the positions at the moment of activation, so a later move of the entity or
 * its markers is not picked up until the obstruction is switched off and on again.
 */
#include "nav/CoPathObstruction.h"

#include "app/script/ScriptFunctionTable.h"
#include "core/Quat.h"
#include "nav/NavScriptArgs.h"
#include "physics/CoPhysics.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimulationManager.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(CoPathObstruction, Component, MemoryTag::Object, RTTICreate<CoPathObstruction>,
                  &CoPathObstruction::DeclareAttributes, nullptr)

namespace
{
// Anything but an entity object or the name of an entity does nothing (and raises nothing).
int ScriptSetDynamicPathObstructionActive(lua_State* state)
{
    // The count must be exactly two: a script that passes one or three arguments gets a silent
    // no-op, not a Lua error.
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = NavScriptEntityArg(state, 1);
    CoPathObstruction* obstruction = entity ? entity->GetComponent<CoPathObstruction>() : nullptr;
    // Lua counts only nil and false as false, so a script that passes 0 switches the obstruction
    // on.
    if (obstruction)
        obstruction->SetActive(lua_toboolean(state, 2) != 0);
    return 0;
}
} // namespace

void CoPathObstruction::DeclareAttributes(AttributeArray& list)
{
#define OBSTRUCTION_AT(member) QUILL_MEMBER_POSITION(CoPathObstruction, member)
    list.Add(new ReferenceAttribute<bool>("StartActive", false, OBSTRUCTION_AT(StartActive)));
    Attribute* hard = new ReferenceAttribute<bool>("HardObstruction", false, OBSTRUCTION_AT(HardObstruction));
    hard->SetDescription("A 'hard' obstruction will actually prevent movement through it.                        A "
                         "soft obstruction will only make the path cost more expensive,                        "
                         "making it more likely to be avoided.");
    list.Add(hard);
    list.Add(new ReferenceAttribute<bool>("UsePhysics", false, OBSTRUCTION_AT(UsePhysics)));
    list.Add(new ReferenceAttribute<Array<EntityRef>>("ObstructionPoints", false, OBSTRUCTION_AT(ObstructionPoints)));
    list.Add(
        new ReferenceAttribute<Array<Name>>("ObstructionPointNames", false, OBSTRUCTION_AT(ObstructionPointNames)));
#undef OBSTRUCTION_AT
}

void CoPathObstruction::RegisterScriptFunctions()
{
    AppendScriptFunction(ScriptLibrary::Game, "SetDynamicPathObstructionActive",
                         &ScriptSetDynamicPathObstructionActive);
}

void CoPathObstruction::OnAttached()
{
    // With UsePhysics the footprint needs the body, which may not be on the entity yet, so that
    // case waits for OnComponentAdded.
    if (StartActive && !UsePhysics)
        SetActive(true);
}

void CoPathObstruction::OnDetached()
{
    // Without this the manager would keep the polygon after the component that holds its handle is
    // gone.
    SetActive(false);
}

void CoPathObstruction::OnComponentAdded(Component* other)
{
    if (DynamicCast<CoPhysics>(other) && StartActive && UsePhysics)
        SetActive(true);
}

// Appends to out without clearing it, so the caller passes an empty array.
void CoPathObstruction::BuildPolygon(Array<vec3>& out)
{
    Entity* owner = GetOwner();
    if (UsePhysics)
    {
        CoPhysics* body = owner ? CoPhysics::FindOnEntity(owner) : nullptr;
        if (!body)
            return;
        const Box3 box = body->GetLocalBounds();
        const vec3 position = body->GetWorldPosition();
        const quat rotation = body->GetWorldRotation();
        // The top face of the local box, walked round its edge so that the outline does not cross
        // itself. A box of -1 to 1 in x and -2 to 2 in z gives (1, 2), (1, -2), (-1, -2), (-1, 2).
        const vec3 corners[4] = {vec3(box.max.x, box.max.y, box.max.z), vec3(box.max.x, box.max.y, box.min.z),
                                 vec3(box.min.x, box.max.y, box.min.z), vec3(box.min.x, box.max.y, box.max.z)};
        for (const vec3& corner : corners)
            out.Add(position + quat::Rotate(rotation, corner));
        return;
    }
    // Names are looked up only while the reference list is empty, so references that were set
    // directly win over names. What is found stays in the member and is reused by later
    // activations; if nothing is found, the next activation looks again.
    if (ObstructionPoints.Count() == 0)
    {
        const SimulationManager* simulation = SimulationManager::Get();
        for (const Name& name : ObstructionPointNames)
        {
            const Entity* marker = simulation ? simulation->GetEntityNamed(name) : nullptr;
            if (!marker)
                continue;
            EntityRef reference;
            EntityRef::FromObject(marker, reference);
            // An entity whose name is listed twice contributes one point.
            if (ObstructionPoints.Find(reference) < 0)
                ObstructionPoints.Add(reference);
        }
    }
    for (EntityRef& reference : ObstructionPoints)
    {
        // A marker that no longer exists or has no transform drops out, and the others keep their
        // order.
        Entity* marker = reference.Get();
        CoTransform* transform = marker ? marker->GetTransform() : nullptr;
        if (transform)
            out.Add(transform->GetWorldPosition());
    }
}

void CoPathObstruction::SetActive(bool active)
{
    if ((m_active != 0) == active)
        return;
    // The flag records what was asked for, even if no points turn up below; building is tried
    // again only after a SetActive(false).
    m_active = active ? 1 : 0;
    ObstructionManager& manager = ObstructionManager::Get();
    if (!active)
    {
        // An activation that found no points never filled the handle, so it is checked before
        // removal.
        if (manager.IsValid(m_handle))
            manager.Remove(m_handle);
        return;
    }
    if (manager.IsValid(m_handle))
        return;
    Array<vec3> points{MemoryTag::Navigation};
    BuildPolygon(points);
    if (points.Count() != 0)
        m_handle = manager.Add(points.Data(), points.Count(), HardObstruction);
}
