/*
 * Makes the simulation's classes known to reflection by calling StaticType on them, adds enums,
 * notifications and messages, then hands the handle table and the entity lookup the small
 * functions through which they deal with entities. RegisterProgramTypes runs all of this before it
 * adds the prototypes. SimWorld::Initialize finds its key classes by name, so registration has to
 * come before a world is initialised.
 */
#include "sim/SimRegistration.h"

#include "core/EntityHandleTable.h"
#include "reflection/EntityLookup.h"
#include "reflection/WorldType.h"
#include "sim/Action.h"
#include "sim/CoActionQueue.h"
#include "sim/AlignAction.h"
#include "sim/CoAmbientAnimator.h"
#include "sim/CoDamageableBase.h"
#include "sim/CoDebugRender.h"
#include "sim/CoIncluder.h"
#include "sim/AttachAction.h"
#include "sim/CoInteraction.h"
#include "sim/CoLocator.h"
#include "sim/CoLocomotion.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/GameNotification.h"
#include "sim/SimNotifications.h"
#include "sim/GameplayMessages.h"
#include "sim/MovementAction.h"
#include "sim/PlayAnimAction.h"
#include "sim/Prototype.h"
#include "sim/PrototypeRsMgr.h"
#include "sim/OrientWithAction.h"
#include "sim/State.h"
#include "sim/TurnToAction.h"
#include "sim/WaitForComponentAction.h"

void SimRegistration::Register()
{
    // The returned types are dropped; the calls are made for the registration alone. A SimWorld
    // key class that nobody has registered when the world is initialised matches nothing, and its
    // tick list stays empty.
    Entity::StaticType();
    Component::StaticType();
    CoTransform::StaticType();
    Action::StaticType();
    LW::State::StaticType();
    CoActionQueue::StaticType();
    CoActionQueue::BaseState::StaticType();
    CoActionQueue::Default::StaticType();
    CoLocomotion::StaticType();
    CoInteraction::StaticType();
    CoInteraction::BaseState::StaticType();
    WaitForComponentAction::StaticType();
    PlayAnimAction::StaticType();
    AttachAction::StaticType();
    DetachAction::StaticType();
    AlignAction::StaticType();
    TurnToAction::StaticType();
    OrientWithAction::StaticType();
    MovementAction::StaticType();
    MoveToPointAction::StaticType();
    MoveToEntityAction::StaticType();
    PathToPointAction::StaticType();
    PathToEntityAction::StaticType();
    FollowEntityAction::StaticType();
    CoAmbientAnimator::StaticType();
    CoAmbientAnimator::BaseState::StaticType();
    CoAmbientAnimator::Idle::StaticType();
    CoDebugRender::StaticType();
    CoDebugRender::RegisterEnums();
    CoIncluder::StaticType();
    CoLocator::StaticType();
    CoDamageableBase::StaticType();
    CoDamageableBase::RegisterEnums();
    GameNotification::StaticType();
    GameNotificationManager::StaticType();
    SimNotifications::Register();
    GameplayMessages::Register();
    RegisterWorldTypeEnum();
    Entity::ForgetKnownClasses();

    EntityHandleTable::SetIndexOfEntity([](const Entity* entity) { return entity->GetHandle(); });
    EntityLookup::Hooks hooks;
    hooks.asObject = [](Entity* entity) -> RTTIObject* { return entity; };
    // The way up to RTTIObject is an implicit conversion, but a reflected object need not be an
    // entity, so the way down takes the checked cast.
    hooks.fromObject = [](RTTIObject* object) { return DynamicCast<Entity>(object); };
    EntityLookup::SetHooks(hooks);
}

void SimRegistration::RegisterProgramTypes()
{
    // Goes first so that the entity and component classes are registered before the prototypes.
    Register();
    Prototype::RegisterBaseEntity();
    PrototypeRsMgr::Register();
}
