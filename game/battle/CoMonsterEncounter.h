#pragma once

#include "anim/data/AnimResource.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "game/characters/Costume.h"
#include "reflection/RsRef.h"
#include "reflection/SoundCue.h"
#include "sim/CoInteraction.h"

class DialogSets;
class MonsterEncounterTable;

// Tells whatever listens on a monster's entity that the monster starts a battle.
class EncounterBattleStartedMessage final : public Message
{
    QUILL_RTTI(EncounterBattleStartedMessage)
};

// A roaming monster of an exploration world: it notices the player close in front of it and
// pounces, or the player bashes it first (the party then has the free hit); 1.5 s later it
// starts a battle against its encounter table's group (or its own prototypes) and waits for the
// result on the player's entity: a won battle removes it for good (or tells the spawner that made
// it), a lost one leaves it in a three-second truce. Main thread, in its world's fixed step.
class CoMonsterEncounter final : public CoInteraction
{
    QUILL_RTTI(CoMonsterEncounter)
public:
    class BaseState;
    class Idle;
    class Passive;
    class PassiveNoMove;
    class Truce;
    class Pounce;
    class Attacked;

    static constexpr float kBattleDelay = 1.5f;
    // How long the pounce's turn toward the player takes.
    static constexpr float kTurnTime = 0.2f;
    static constexpr float kTruceSeconds = 3.0f;
    static constexpr float kNoticeHeight = 3.0f;
    // How long after the bash the monster flinches.
    static constexpr float kHitReactionDelay = 0.1f;
    // The animation layers of the monster's own reactions and of the player's pail swing.
    static constexpr s32 kMonsterAnimLayer = 7;
    static constexpr s32 kPlayerSwingLayer = 21;

    CoMonsterEncounter();

    void OnAttached() override;
    bool CanInteract(Entity* candidate, float distanceSquared, bool forBash) override;
    // The interaction begins as soon as it is requested.
    void OnInteractionRequested() override { BeginInteraction(); }
    // Pounces when it noticed the player, else it was bashed.
    void OnInteractionBegun() override;

    void GoIdle();
    void GoPassive();
    void GoPassiveNoMove();
    void GoPounce();
    void GoAttacked();
    void GoTruce();
    bool IsPouncing() const;
    bool IsPassive() const;
    bool IsIdle() const;

    float GetTruceTime() const { return m_truceTime; }
    void SetSpawner(Entity* spawner) { EntityRef::FromObject(spawner, m_spawner); }
    Entity* GetSpawner() { return m_spawner.Get(); }
    const RsRef<MonsterEncounterTable>& GetEncounterTable() const { return m_encounterTable; }
    void SetEncounterTable(const RsRef<MonsterEncounterTable>& table) { m_encounterTable = table; }

    // Every idle monster of world 0 passive (interaction) or passive without moving; every
    // passive one idle again.
    static void MakeAllPassive(bool interaction);
    static void EndAllPassive();
    // debug.DisableAllEncounters: nothing clears it.
    static void SetEncountersDisabled(bool disabled) { s_encountersDisabled = disabled; }
    static void RegisterScriptFunctions();
    static void DeclareAttributes(AttributeArray& list);

private:
    friend class Idle;
    friend class Truce;
    friend class Pounce;
    friend class Attacked;

    // Whether the player is noticed: height, horizontal distance and the forward half-space.
    bool Notices(Entity* player);
    void SetWalking(bool walking);
    // Starts the battle of the table's entry or of the monster's own prototypes; false when the
    // table gives none (the monster is then in its truce).
    bool StartEncounterBattle(bool freeHit);
    void OnBattleResult(bool won);
    // The battle did not start: the interaction ends and the monster rests in its truce.
    void OnNoBattle();
    void ChangeTo(const char* stateName);

    static inline bool s_encountersDisabled = false;

    Array<PrototypeRef> m_combatProtos;
    RsRef<AnimResource> m_pounceAnim;
    float m_pounceDistance = 2.75f;
    RsRef<DialogSets> m_pounceLineResource;
    Name m_pounceLineSetName;
    RsRef<MonsterEncounterTable> m_encounterTable;
    float m_truceTime = 0.0f;
    bool m_pouncePending = false;
    SoundCue m_pailHitSound;
    EntityRef m_spawner;
};

class CoMonsterEncounter::BaseState : public CoInteraction::BaseState
{
    QUILL_RTTI(BaseState)
protected:
    CoMonsterEncounter* Monster() const { return GetOwner<CoMonsterEncounter>(); }
};

class CoMonsterEncounter::Idle final : public CoMonsterEncounter::BaseState
{
    QUILL_RTTI(Idle)
public:
    void OnEnter() override;
    void Tick(float dt) override;
};

class CoMonsterEncounter::Passive : public CoMonsterEncounter::BaseState
{
    QUILL_RTTI(Passive)
};

class CoMonsterEncounter::PassiveNoMove : public CoMonsterEncounter::Passive
{
    QUILL_RTTI(PassiveNoMove)
public:
    void OnEnter() override;
    void OnExit() override;
};

class CoMonsterEncounter::Truce final : public CoMonsterEncounter::PassiveNoMove
{
    QUILL_RTTI(Truce)
public:
    void Tick(float dt) override;
};

class CoMonsterEncounter::Pounce : public CoMonsterEncounter::BaseState
{
    QUILL_RTTI(Pounce)
public:
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    void OnMessageReceived(Message& message) override;

protected:
    void Begin(bool pounced);

    EntityRef m_player;
    float m_battleTimer = 0.0f;
    bool m_battleStarted = false;
    bool m_pounced = false;
};

class CoMonsterEncounter::Attacked final : public CoMonsterEncounter::Pounce
{
    QUILL_RTTI(Attacked)
public:
    void OnEnter() override;
    void Tick(float dt) override;

private:
    bool m_hitReactionShown = false;
    float m_hitTimer = 0.0f;
};
