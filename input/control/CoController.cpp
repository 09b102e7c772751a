/*
 * Connects an entity's controller to player input, to the entity it interacts with and to the
 * cameras. Input enters through DeliverInput, which finds the controller among the entity's
 * components, informs the current state of its state machine and then stores the frame through
 * SetInput. The player controller also owns a focus tracker and an interaction region, which is
 * made when a transform is added and given up on detach or destruction. HUD, region, tutorial and
 * camera-cut services come in as function pointers shared by all controllers.
 */
#include "input/control/CoController.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/ScriptFunctionTable.h"
#include "core/Shapes.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoInteraction.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/StateMachine.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(CoController, Component, MemoryTag::Object, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoController::BaseState, LW::State, MemoryTag::Entity, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoControllerPlayer, CoControllerAgent, MemoryTag::Object, RTTICreate<CoControllerPlayer>,
                  &CoControllerPlayer::DeclareAttributes, nullptr)

namespace
{
// These hooks are optional: each one is tested for null before it is called, so a program that
// registers none still runs.
bool (*s_tutorialCardQuery)() = nullptr;
void (*s_cameraCutHook)() = nullptr;
PlayerHud* (*s_hudFactory)(Entity*) = nullptr;
CoControllerPlayer::RegionHooks s_regionHooks;
// Goes up when the create hook gives a region and down in DestroyRegion, so it counts the regions
// still held by all player controllers together.
u32 s_liveRegions = 0;

// Script: GetInteractor(entity) -> the interactor's script object, or nil; nothing for another
// argument count or an entity without a player controller.
int ScriptGetInteractor(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    auto* entity = static_cast<Entity*>(Lua::GetRTTIObjectArg(state, 1, Entity::StaticType(), false));
    // Find answers null for a null entity, so a missing entity and one without a player controller
    // both end in the return of no results below.
    CoController* controller = CoController::Find(entity);
    auto* player = controller != nullptr ? DynamicCast<CoControllerPlayer>(controller) : nullptr;
    if (player == nullptr)
        return 0;
    if (Entity* interactor = player->GetInteractor())
        Lua::PushRTTIObject(state, interactor);
    else
        lua_pushnil(state);
    return 1;
}
} // namespace

CoController* CoController::Find(const Entity* entity)
{
    if (!entity)
        return nullptr;
    // The first component of a controller type wins, derived types included; a second controller
    // on the same entity would get no input.
    for (Component* component : entity->GetComponents())
        if (RTTIType::IsKindOf(component->GetType(), CoController::StaticType()))
            return static_cast<CoController*>(component);
    return nullptr;
}

void CoController::DeliverInput(Entity* entity, const PlayerInput& input)
{
    CoController* controller = Find(entity);
    if (!controller)
        return;
    // The state runs before SetInput, so inside OnInput the argument is the new frame while a
    // player controller's stored input is still the previous one. States not derived from
    // BaseState are passed over.
    if (const StateMachine* machine = controller->GetStateMachine())
        if (LW::State* state = machine->GetCurrentState())
            if (RTTIType::IsKindOf(state->GetType(), BaseState::StaticType()))
                static_cast<BaseState*>(state)->OnInput(input);
    controller->SetInput(input);
}

CoControllerPlayer::CoControllerPlayer()
{
    // Gives readers a reset frame until the first input is delivered.
    m_input.Reset();
}

CoControllerPlayer::~CoControllerPlayer()
{
    delete m_focusTracker;
    DestroyRegion();
}

void CoControllerPlayer::DeclareAttributes(AttributeArray& list)
{
    auto* interactor = new AccessorAttribute<Entity*, CoControllerPlayer>("Interactor", true,
                                                                          &CoControllerPlayer::GetInteractor, nullptr);
    interactor->SetDescription("The entity with which the Player is interacting.");
    list.Add(interactor);
}

void CoControllerPlayer::RegisterScriptFunctions()
{
    // Registration appends to the script library, so the flag keeps a repeated call from adding
    // the function twice.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "GetInteractor", &ScriptGetInteractor);
}

void CoControllerPlayer::SetHudFactory(PlayerHud* (*create)(Entity* owner))
{
    s_hudFactory = create;
}

PlayerHud* CoControllerPlayer::CreateHUD()
{
    return s_hudFactory != nullptr ? s_hudFactory(GetOwner()) : nullptr;
}

void CoControllerPlayer::SetRegionHooks(const RegionHooks& hooks)
{
    s_regionHooks = hooks;
}

bool CoControllerPlayer::HasInteractor()
{
    // Index -1 means that no interactor was set. Any other index whose object is null refers to an
    // entity that has gone; the reference is released here, so this query can change the
    // controller.
    if (m_interactor.Index() == -1)
        return false;
    if (m_interactor.Get() != nullptr)
        return true;
    ClearInteractor(nullptr);
    return false;
}

void CoControllerPlayer::SetInteractor(Entity* entity)
{
    // Null does not clear the interactor; that takes ClearInteractor. An entity without a
    // CoInteraction is ignored and the present interactor stays.
    if (entity == nullptr || CoInteraction::Find(entity) == nullptr || entity == m_interactor.Get())
        return;
    EntityRef::FromObject(entity, m_interactor);
}

void CoControllerPlayer::ClearInteractor(Entity*)
{
    // The argument is not looked at: whichever entity is the interactor is let go.
    m_interactor.Release();
}

void CoControllerPlayer::SetFocusTracker(FocusTracker* tracker)
{
    // The controller owns the tracker. Without this test, setting the same one again would delete
    // it and keep a dangling pointer.
    if (tracker == m_focusTracker)
        return;
    delete m_focusTracker;
    m_focusTracker = tracker;
}

void CoControllerPlayer::SetFocusEntity(Entity*, Entity* newEntity, s32, u8)
{
    // The tracker is changed only for a different entity, but the hook below is called each time,
    // even with no tracker or an unchanged focus.
    if (m_focusTracker != nullptr && m_focusTracker->entity.Get() != newEntity)
        EntityRef::FromObject(newEntity, m_focusTracker->entity);
    // The view jumps with the focus: the renderer treats the frame as a new shot.
    if (s_cameraCutHook != nullptr)
        s_cameraCutHook();
}

vec3 CoControllerPlayer::GetMoveDirection(const PlayerInput& input)
{
    CameraManager& cameras = CameraManager::Get();
    Entity* camera = nullptr;
    // An active cutscene camera takes precedence. If it is flagged active but there is none, the
    // player's own cameras are not tried and the result is a default vec3, as it is for a camera
    // entity without a CoCamera.
    if (cameras.CutsceneCameraActive)
        camera = cameras.GetCutsceneCamera();
    else if (PlayerCameraSet* set = cameras.FindPlayerCameras(GetOwner()))
        camera = set->GetTopCamera();
    CoCamera* view = camera != nullptr ? camera->GetComponent<CoCamera>() : nullptr;
    return view != nullptr ? view->StickToWorldDirection(input.State.Sticks[kSI_Move]) : vec3();
}

Entity* CoControllerPlayer::GetChaseCamera()
{
    return CameraManager::Get().GetCameraOfType(GetOwner(), kCAMERA_Chase);
}

void CoControllerPlayer::SetTutorialCardQuery(bool (*query)())
{
    s_tutorialCardQuery = query;
}

void CoControllerPlayer::SetCameraCutHook(void (*hook)())
{
    s_cameraCutHook = hook;
}

u32 CoControllerPlayer::GetLiveRegionCount()
{
    return s_liveRegions;
}

void CoControllerPlayer::DestroyRegion()
{
    // Runs from both OnDetached and the destructor. Clearing m_region makes the second call return
    // here, so the hook and the counter see each region once.
    if (!m_region)
        return;
    if (s_regionHooks.destroy != nullptr)
        s_regionHooks.destroy(m_region);
    m_region = nullptr;
    --s_liveRegions;
}

void CoControllerPlayer::OnDetached()
{
    ClearLocomotionRequests();
    DestroyRegion();
}

void CoControllerPlayer::Tick(float)
{
    // The flag lasts no longer than the next Tick, so whatever reads it has to run before this.
    m_stepFlag = 0;
}

void CoControllerPlayer::OnComponentAdded(Component* added)
{
    // Waits for the transform and makes at most one region at a time. If the create hook gives
    // null, m_region stays empty and a transform added later tries again.
    if (m_region || !CoTransform::Cast(added) || s_regionHooks.create == nullptr)
        return;
    // The range is a half extent: 2 gives a box from -2 to 2 on each axis, 4 units wide.
    const float r = GetInteractionRange();
    m_region = s_regionHooks.create(GetOwner(), Box3(vec3(-r, -r, -r), vec3(r, r, r)));
    if (m_region != nullptr)
        ++s_liveRegions;
}

void CoControllerPlayer::SetInput(const PlayerInput& input)
{
    m_input = input;
    // The countdown is in deliveries of input, not in seconds: from 3 it reaches 0 after three
    // calls.
    if (m_inputCountdown > 0)
        --m_inputCountdown;
    else if (s_tutorialCardQuery && s_tutorialCardQuery())
        m_inputCountdown = 0;
}
