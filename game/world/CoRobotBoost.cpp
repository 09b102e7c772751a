/*
 * Runs a pad that plays a vignette when the first player enters its trigger volume in the power
 * stance. Tick sets the pad's collision layer and registers with the volume once the trigger
 * reference resolves. The volume then reports entries to OnTriggerVolumeChanged, which may call
 * StartVignette, and the cutscene manager reports the end to OnCutsceneFinished. The playing flag
 * ties these together: it keeps the pad a ghost and blocks a second start.
 */
#include "game/world/CoRobotBoost.h"

#include "cutscene/Cutscene.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/rules/GameRules.h"
#include "physics/CoPhysicsRigidBody.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

QUILL_RTTI_DEFINE(CoRobotBoost, Component, MemoryTag::Object, RTTICreate<CoRobotBoost>,
                  &CoRobotBoost::DeclareAttributes, nullptr)

namespace
{
bool ControllerHoldsPowerStance(Entity* player)
{
    const CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player);
    return controller != nullptr && controller->IsInPowerStance();
}

CoRobotBoost::PowerStanceTest s_powerStance = &ControllerHoldsPowerStance;

} // namespace

void CoRobotBoost::DeclareAttributes(AttributeArray& list)
{
    using PhysicsAttributes::AddMember;
    AddMember<EntityRef>(list, "Trigger", QUILL_MEMBER_POSITION(CoRobotBoost, m_trigger));
    AddMember<RsRef<Cutscene>>(list, "Vignette", QUILL_MEMBER_POSITION(CoRobotBoost, m_vignette));
    AddMember<EntityRef>(list, "VignetteOrientationLoc", QUILL_MEMBER_POSITION(CoRobotBoost, m_orientationLoc));
}

// The test is shared by all pads. Null restores the default, so the pointer can be called without
// a check.
void CoRobotBoost::SetPowerStanceTest(PowerStanceTest test)
{
    s_powerStance = test != nullptr ? test : &ControllerHoldsPowerStance;
}

CoRobotBoost::~CoRobotBoost()
{
    if (CoTriggerVolume* volume = ResolveVolume())
        volume->RemoveListener(this);
    m_trigger.Release();
    m_orientationLoc.Release();
    // A set reference means the pad is still listening to the manager, which must not keep a
    // pointer to a destroyed pad.
    if (ref != nullptr)
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RemoveListener(this);
}

Entity* CoRobotBoost::FirstPlayer()
{
    GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr ? rules->GetPlayerEntity(0) : nullptr;
}

CoTriggerVolume* CoRobotBoost::ResolveVolume()
{
    Entity* trigger = m_trigger.Get();
    return trigger != nullptr ? trigger->GetComponent<CoTriggerVolume>() : nullptr;
}

void CoRobotBoost::Tick(float dt)
{
    (void)dt;
    Entity* owner = GetOwner();
    if (owner == nullptr)
        return;
    if (CoPhysicsRigidBody* body = owner->GetComponent<CoPhysicsRigidBody>())
    {
        Entity* player = FirstPlayer();
        // The player can pass through the pad while holding the stance or while the vignette
        // plays; otherwise it is solid. The layer is written just when it differs.
        const bool ghost = m_playing || (player != nullptr && s_powerStance(player));
        const u32 layer = ghost ? kLAYER_Ghost : kLAYER_Fixed;
        if (body->GetCollisionLayer() != layer)
            body->SetCollisionLayer(layer);
    }
    if (m_registered || m_trigger.Get() == nullptr)
        return;
    if (CoTriggerVolume* volume = ResolveVolume())
    {
        volume->AddListener(this);
        m_registered = true;
    }
    else
        m_trigger.Release(); // not a volume: the pad never reacts
}

void CoRobotBoost::OnTriggerVolumeChanged(CoTriggerVolume* volume, const Array<OverlapHit>& entered,
                                          const Array<OverlapHit>& left)
{
    (void)volume;
    Entity* player = FirstPlayer();
    if (player == nullptr)
        return;
    // The stance is tested at the moment of entry, so taking it up while already inside starts
    // nothing. If the player is in both lists, the entry wins.
    if (HitsHold(entered, player))
    {
        m_inside = true;
        if (!m_playing && CoControllerQuillPlayer::Find(player) != nullptr && s_powerStance(player))
            StartVignette(player);
    }
    else if (m_inside && HitsHold(left, player))
        m_inside = false;
}

void CoRobotBoost::StartVignette(Entity* player)
{
    CoTransform* transform = player->GetTransform();
    Entity* locator = m_orientationLoc.Get();
    // The player is turned first because the vignette's origin below is taken from the player's
    // rotation. Without a locator the player's own facing is used.
    if (transform != nullptr && locator != nullptr && locator->GetTransform() != nullptr)
        transform->SetWorldRotation(locator->GetTransform()->GetWorldRotation());
    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* vignette =
        manager != nullptr && m_vignette.IsValid() ? manager->CreateCutsceneRef(m_vignette.GetWord(), true) : nullptr;
    // Only a vignette that started holds the pad: one that could not be made would otherwise
    // leave the pad a ghost that never plays again.
    if (vignette == nullptr)
        return;
    if (vignette->instance != nullptr && transform != nullptr)
    {
        quat rotation = transform->GetWorldRotation();
        (void)quat::Normalize(rotation);
        vignette->instance->SetOriginRotation(rotation);
        vignette->instance->SetOriginPosition(transform->GetWorldPosition());
    }
    // The reference and the listener are in place before the start, so the pad is already watching
    // when the vignette begins.
    ref = vignette;
    manager->AddListener(this);
    manager->StartCutsceneRef(vignette);
    m_playing = true;
}

// Stops listening and clears the reference, so the destructor has nothing left to undo at the
// manager and a later entry can start the vignette again. The next Tick picks the collision layer
// anew.
void CoRobotBoost::OnCutsceneFinished()
{
    m_playing = false;
    if (CutsceneManager* manager = CutsceneManager::Get())
        manager->RemoveListener(this);
    ref = nullptr;
}
