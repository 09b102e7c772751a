/*
 * Answers the voice system's questions by looking up the current rules, player, HUD or component
 * afresh on each call, so that no entity pointer is kept between calls. The object itself has no
 * state; the shared state is the pair of volume hooks. Register hands the object to VoiceGame, and
 * SetVolumeHooks has to run before a trigger volume can be watched. Where a lookup fails, queries
 * mostly answer null, false or an empty reference and commands do nothing, but IsPlayerMirrow and
 * WearsOneOfCostumes answer true.
 */
#include "game/characters/CharacterVoiceGame.h"

#include "app/QuillApp.h"
#include "core/EntityHandleTable.h"
#include "cutscene/CutsceneHelpers.h"
#include "game/characters/CoControllerQuillPlayer.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionAnimation.h"
#include "game/characters/Stance.h"
#include "game/characters/CoWaypointWalking.h"
#include "game/hud/QuillHUD.h"
#include "game/missions/Mission.h"
#include "game/rules/EnvironmentManager.h"
#include "game/rules/QuillRules.h"
#include "reflection/RTTIPrototype.h"
#include "sim/Action.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "sim/StateMachine.h"

#include <cstring>

namespace
{
// VoiceGame is given this object's address, so it has static storage and outlives any single level
// or set of rules.
CharacterVoiceGame s_voiceGame;
// Both pointers start null and are tested before each call, so watching simply fails until hooks
// are set.
CharacterVoiceGame::VolumeHooks s_volumeHooks;
} // namespace

void CharacterVoiceGame::Register() { VoiceGame::Set(&s_voiceGame); }
void CharacterVoiceGame::Unregister() { VoiceGame::Set(nullptr); }
void CharacterVoiceGame::SetVolumeHooks(const VolumeHooks& hooks) { s_volumeHooks = hooks; }

Entity* CharacterVoiceGame::GetLocalPlayer()
{
    GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr ? rules->GetLocalPlayer() : nullptr;
}

Entity* CharacterVoiceGame::GetFirstPlayer()
{
    GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr ? rules->GetPlayerEntity(0) : nullptr;
}

u32 CharacterVoiceGame::GetActivePlayerCount() { return u32(GameRules::GetActivePlayerCount()); }

bool CharacterVoiceGame::IsCutscenePlaying() { return CutsceneHelpers::IsCutscenePlaying(); }

bool CharacterVoiceGame::HasTalkBubbleDisplay() { return QuillHUD::GetLocalPlayerHud() != nullptr; }

void CharacterVoiceGame::SetTalkBubble(const char* text, const char* speaker, Entity* entity, bool button,
                                       s32 placement, const Name& anchor, const s32* pair, const vec2& offset)
{
    QuillHUD* hud = QuillHUD::GetLocalPlayerHud();
    // Without a HUD the text is dropped, not queued for a later one.
    if (hud == nullptr)
        return;
    // Stays (0, 0) when the caller gives no pair.
    vec2 screenOverride{0.0f, 0.0f};
    if (pair != nullptr)
    {
        // Guards the copy below: were vec2 to grow, it would read past the pair's two words.
        static_assert(sizeof(screenOverride) == 2 * sizeof(s32));
        // The bits are copied, not converted: a word of 0x3F800000 arrives as 1.0f, where a cast
        // would give 1065353216.0f.
        std::memcpy(static_cast<void*>(&screenOverride), pair, sizeof(screenOverride)); // the two words pass through as they are
    }
    // A cleared bubble has no speaker name, which is how the HUD empties it.
    hud->SetTalkBubble(text, text != nullptr ? speaker : nullptr, entity, button, placement, anchor, offset,
                       screenOverride);
}

Entity* CharacterVoiceGame::GetTalkBubbleEntity()
{
    QuillHUD* hud = QuillHUD::GetLocalPlayerHud();
    if (hud == nullptr)
        return nullptr;
    // False comes first, so the exploration bubble wins when both are active.
    for (const bool battle : {false, true})
    {
        const QuillHUD::TalkBubble& bubble = hud->GetBubble(battle);
        // The bubble is const here; the copy gives Get() a reference that is not.
        EntityRef speaker = bubble.speaker;
        // The first active bubble decides, even if its speaker no longer resolves: the answer is
        // then null and the battle bubble is not consulted.
        if (bubble.active != 0)
            return speaker.Get();
    }
    return nullptr;
}

bool CharacterVoiceGame::IsInBattle()
{
    const EnvironmentManager* environment = EnvironmentManager::Get();
    return environment != nullptr && environment->IsInBattle();
}

bool CharacterVoiceGame::IsPlayerMirrow()
{
    const QuillApp* app = QuillApp::GetQuill();
    return app == nullptr || app->GetSettings().playerIsMirrow;
}

bool CharacterVoiceGame::HasQuestAccomplishment(const Name& name)
{
    const QuillRules* rules = QuillRules::GetCurrentQuill();
    return rules != nullptr && rules->HasQuestAccomplishment(name);
}

void CharacterVoiceGame::AddQuestAccomplishment(const Name& name)
{
    if (QuillRules* rules = QuillRules::GetCurrentQuill())
        rules->AddQuestAccomplishment(name);
}

void CharacterVoiceGame::RemoveQuestAccomplishment(const Name& name)
{
    if (QuillRules* rules = QuillRules::GetCurrentQuill())
        rules->RemoveQuestAccomplishment(name);
}

// Walks the whole handle table and returns the match with the lowest index, so its cost grows with
// the table's capacity, not with the number of matches.
Entity* CharacterVoiceGame::FindEntityOfPrototype(const Name& prototype)
{
    EntityHandleTable* table = EntityHandleTable::Get();
    if (table == nullptr || prototype.IsEmpty())
        return nullptr;
    // The main world is the one of the rules' first player when there is one, else world 0.
    Entity* player = GetFirstPlayer();
    // A player that is in no world also leaves this null, which selects world 0 below.
    SimWorld* mainWorld = player != nullptr ? player->GetWorld() : nullptr;
    for (u32 i = 0; i < table->Capacity(); ++i)
    {
        Entity* entity = table->GetEntity(s32(i));
        // Free slots and entities outside a world are skipped here, which the GetIndex call below
        // relies on.
        if (entity == nullptr || entity->GetWorld() == nullptr)
            continue;
        // With the player in world 2, an entity in world 0 is passed over; with no player world,
        // world 0 is the one searched.
        if (mainWorld != nullptr ? entity->GetWorld() != mainWorld : entity->GetWorld()->GetIndex() != 0)
            continue;
        if (RTTIPrototype::DerivesFrom(entity->GetPrototypeName(), prototype))
            return entity;
    }
    return nullptr;
}

bool CharacterVoiceGame::IsPailBashInteraction(Entity* interactor)
{
    const CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(interactor);
    return controller != nullptr && controller->IsBashInteraction();
}

RsRef<AnimResource> CharacterVoiceGame::GetTalkAnimation(Entity* entity, TalkAnimation animation)
{
    const CoLocomotionAnimation* locomotion =
        entity != nullptr ? entity->GetComponent<CoLocomotionAnimation>() : nullptr;
    const Stance* stance = locomotion != nullptr ? locomotion->GetCurrentStance() : nullptr;
    if (stance == nullptr)
        return RsRef<AnimResource>();
    switch (animation)
    {
    case TalkAnimation::PailBashSwing:
        // The list may be empty, so it is tested before its first entry is read.
        return stance->RangedAttackAnims.IsEmpty() ? RsRef<AnimResource>() : stance->RangedAttackAnims[0].second;
    case TalkAnimation::PailBashReaction:
        return stance->FlinchAnims[kDIRECTION_Forward];
    case TalkAnimation::HonkReaction:
        return stance->ClownHonkReactAnim;
    }
    // Reached for an animation value outside the three cases.
    return RsRef<AnimResource>();
}

// Takes ownership of the action whatever the result: it either joins the controller's action tree
// or is deleted here. The caller must not use the pointer after false. The action must not be
// null.
bool CharacterVoiceGame::RunControllerAction(Entity* interactor, Action* action)
{
    CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(interactor);
    StateMachine* machine = controller != nullptr ? controller->GetStateMachine() : nullptr;
    if (machine == nullptr)
    {
        delete action;
        return false;
    }
    // The owner is set first, so the action already knows its controller when it enters the tree.
    action->SetOwner(controller);
    Action::AddSubAction(&machine->GetRootAction(), action);
    return true;
}

// True once the controller still has this character as its interactor and its root action has no
// live sub-action left. A missing controller, machine or character gives false, so a caller that
// waits for true needs another way out if the player disappears.
bool CharacterVoiceGame::IsControllerDoneWith(Entity* interactor, Entity* character)
{
    CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(interactor);
    StateMachine* machine = controller != nullptr ? controller->GetStateMachine() : nullptr;
    // A machine that is not null implies a controller that is not null, so testing the machine
    // first covers the call to GetInteractor.
    return machine != nullptr && character != nullptr && controller->GetInteractor() == character &&
           machine->GetRootAction().FirstLiveSubAction() == nullptr;
}

bool CharacterVoiceGame::IsWizardPowerActive()
{
    // Interned on the first call and reused, which keeps the later comparisons to Name against
    // Name.
    static const Name s_wizard = Name::Intern("Costume_Wizard", Name::KeepText);
    Entity* player = GetFirstPlayer();
    const CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player);
    const CoInventory* inventory = CoInventory::Find(player);
    // The power flag does not say whose power is running, so the equipped costume is checked as
    // well.
    return controller != nullptr && controller->IsCostumePowerActive() && inventory != nullptr &&
           inventory->GetEquippedCostume() == s_wizard;
}

void CharacterVoiceGame::SetWaypointWalkingStopped(Entity* entity, bool stopped)
{
    if (entity == nullptr)
        return;
    if (auto* walker = entity->GetComponent<CoWaypointWalking>())
        CoWaypointWalking::SetStopped(walker, stopped);
}

bool CharacterVoiceGame::IsMissionRunning(const Name& missionPath)
{
    const GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr && rules->FindMission(missionPath);
}

bool CharacterVoiceGame::HasCompletedMission(const Name& mission)
{
    const GameRules* rules = GameRules::GetCurrent();
    return rules != nullptr && rules->HasCompletedMission(mission);
}

// The new mission becomes a child of the rules' root mission. Without rules or a root nothing
// starts, and the caller is not told; IsMissionRunning can be asked afterwards.
void CharacterVoiceGame::StartMission(const Name& missionPath, const char* title, const char* description,
                                      Entity* contact)
{
    GameRules* rules = GameRules::GetCurrent();
    if (Mission* root = rules != nullptr ? rules->GetRootMission() : nullptr)
        (void)root->StartChild(missionPath, title, description, contact);
}

// An entity without an inventory passes any costume condition, so characters that cannot change
// costume are not shut out. With an inventory, an empty alias list gives false.
bool CharacterVoiceGame::WearsOneOfCostumes(Entity* entity, const Array<Name>& aliases)
{
    const CoInventory* inventory = CoInventory::Find(entity);
    if (inventory == nullptr)
        return true;
    for (const Name& alias : aliases)
        if (inventory->GetEquippedCostume() == alias)
            return true;
    return false;
}

// True only if the hook itself accepts the watcher; a null volume, null watcher or unset hook
// gives false.
bool CharacterVoiceGame::WatchTriggerVolume(Entity* volume, IVolumeWatcher* watcher)
{
    return s_volumeHooks.watch != nullptr && volume != nullptr && watcher != nullptr &&
           s_volumeHooks.watch(volume, watcher);
}

void CharacterVoiceGame::UnwatchTriggerVolume(Entity* volume, IVolumeWatcher* watcher)
{
    // The volume is not tested here, unlike in WatchTriggerVolume, so the hook receives it even
    // when null.
    if (s_volumeHooks.unwatch != nullptr && watcher != nullptr)
        s_volumeHooks.unwatch(volume, watcher);
}

// Searches world 0 for a player controller component instead of asking the rules, so it can find a
// player while GetFirstPlayer returns null. With several controllers, the first one the world
// lists is taken.
Entity* CharacterVoiceGame::FindFirstPlayerController()
{
    SimulationManager* simulation = SimulationManager::Get();
    SimWorld* world = simulation != nullptr ? simulation->GetWorld(0) : nullptr;
    if (world == nullptr)
        return nullptr;
    Array<Component*> controllers(MemoryTag::Voice);
    world->GetComponentsOfClass(CoControllerQuillPlayer::StaticType(), controllers);
    return controllers.Count() > 0 ? controllers[0]->GetOwner() : nullptr;
}

bool CharacterVoiceGame::AddPlayerInputListener(Entity* player, PlayerInputListener* listener)
{
    CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player);
    if (controller == nullptr)
        return false;
    // The listener goes to this entity's controller, so removal must name the same player.
    controller->AddInputListener(listener);
    return true;
}

void CharacterVoiceGame::RemovePlayerInputListener(Entity* player, PlayerInputListener* listener)
{
    // Does nothing once the controller is gone, so a late removal needs no check by the caller.
    if (CoControllerQuillPlayer* controller = CoControllerQuillPlayer::Find(player))
        controller->RemoveInputListener(listener);
}
