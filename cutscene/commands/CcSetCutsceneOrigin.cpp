/*
 * Moves the origin of cutscene space by three routes that all end in CutsceneHelpers::SetOrigin.
 * One command passes its own numbers; the other two look up an entity and share SetOriginToEntity,
 * which copies that entity's world transform once. The origin therefore does not follow an entity
 * that moves after Start. When the helpers, the entity or its transform cannot be found, the
 * origin stays where it was.
 */
#include "cutscene/commands/CcSetCutsceneOrigin.h"

#include "core/Matrix.h"
#include "core/Quat.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/commands/CommandMeta.h"
#include "reflection/CoreAttributeValues.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

namespace
{
// The entity's world position and rotation become the origin; nothing without a transform.
void SetOriginToEntity(Entity* entity)
{
    // A null entity is accepted here, so callers can hand over a lookup result without testing it
    // first.
    CoTransform* transform = entity ? entity->GetTransform() : nullptr;
    CutsceneHelpers* helpers = CutsceneHelpers::Get();
    if (!transform || !helpers)
        return;
    // While the transform is dirty its stored world values may be out of date, so they are brought
    // up to date before the rotation is read.
    if (transform->IsDirty())
        transform->UpdateWorldTransform();
    // SetOrigin takes Euler angles, while the transform holds its rotation as a quaternion; the
    // matrix is the step between the two.
    const Euler angles = Euler::FromMatrix(quat::ToMatrix(transform->GetWorldRotation()));
    if (transform->IsDirty())
        transform->UpdateWorldTransform();
    helpers->SetOrigin(transform->GetWorldPosition(), angles);
}
} // namespace

void CcSetCutsceneOrigin::Start()
{
    // The three components go over in x, y, z order and without conversion, so Orientation must
    // already be in the unit that Euler expects.
    if (CutsceneHelpers* helpers = CutsceneHelpers::Get())
        helpers->SetOrigin(Position, Euler(Orientation.x, Orientation.y, Orientation.z));
}

void CcSetCutsceneOrigin::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Cutscene Origin", "Sets the origin of cutscene space.", "Global");
    DeclareCommandAttribute<vec3>(list, "Position", QUILL_MEMBER_POSITION(CcSetCutsceneOrigin, Position),
                                  "The position of the origin.", "Vector3:vec3");
    DeclareCommandAttribute<vec3>(list, "Orientation", QUILL_MEMBER_POSITION(CcSetCutsceneOrigin, Orientation),
                                  "The orientation of the origin in euler degrees.", "Vector3:vec3");
}

// The role is resolved when the command starts, not when it is loaded, so the actor bound at that
// moment is the one used.
void CcSetCutsceneOriginToActor::Start() { SetOriginToEntity(CutsceneHelpers::FindActor(Actor)); }

void CcSetCutsceneOriginToActor::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Origin To Actor", "Attaches the origin of cutscene space to the joint of an actor.",
                "Global");
    DeclareCommandAttribute<Name>(list, "Actor", QUILL_MEMBER_POSITION(CcSetCutsceneOriginToActor, Actor),
                                  "The actor that the cutscene's transform will be set to.", "String:Name");
}

void CcSetCutsceneOriginToLocator::Start()
{
    // The name is looked up in the world of the cutscene current at Start. An empty Locator skips
    // the lookup.
    SimWorld* world = CutsceneHelpers::GetCutsceneWorld(CutsceneHelpers::GetCurrentCutscene());
    if (world && !Locator.IsEmpty())
        SetOriginToEntity(world->GetNames().Find(Locator));
}

void CcSetCutsceneOriginToLocator::DeclareAttributes(AttributeArray& list)
{
    DeclareMeta(list, "Set Origin To Locator", "Attaches the origin of cutscene space to a global locator.", "Global");
    DeclareCommandAttribute<Name>(list, "Locator", QUILL_MEMBER_POSITION(CcSetCutsceneOriginToLocator, Locator),
                                  "The locator that the cutscene's transform will be set to.", "String:Name");
}

QUILL_RTTI_DEFINE(CcSetCutsceneOrigin, CutsceneCommand, MemoryTag::Object, RTTICreate<CcSetCutsceneOrigin>,
                  &CcSetCutsceneOrigin::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcSetCutsceneOriginToActor, CutsceneCommand, MemoryTag::Object,
                  RTTICreate<CcSetCutsceneOriginToActor>, &CcSetCutsceneOriginToActor::DeclareAttributes, nullptr)
QUILL_RTTI_DEFINE(CcSetCutsceneOriginToLocator, CutsceneCommand, MemoryTag::Object,
                  RTTICreate<CcSetCutsceneOriginToLocator>, &CcSetCutsceneOriginToLocator::DeclareAttributes, nullptr)
