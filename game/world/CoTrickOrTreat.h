#pragma once

#include "core/Array.h"
#include "core/Name.h"
#include "cutscene/CutsceneManager.h"
#include "reflection/RsRef.h"
#include "sim/CoInteraction.h"

class Cutscene;
class DialogSets;
class MonsterEncounterTable;

// Sent by a trick-or-treat door to its own entity on the tick after its cutscene ended.
class DoneTrickOrTreatMessage final : public Message
{
    QUILL_RTTI(DoneTrickOrTreatMessage)
public:
    DoneTrickOrTreatMessage() = default;
};

// A house door the party trick-or-treats at: the party lines up facing it and one of its
// cutscenes, picked at random, plays at the door; the tick after it ended the door tells its
// entity (DoneTrickOrTreatMessage) and the screen fades in. Before trick-or-treating time it
// plays a short dialogue instead. What the visit gives is up to the cutscenes and scripts, which
// may start the door's battle (StartBattle). A door whose entity name is a quest accomplishment
// is done. Simulation thread.
class CoTrickOrTreat final : public CoInteraction, public CutsceneManager::CutsceneListener
{
    QUILL_RTTI(CoTrickOrTreat)
public:
    class BaseState;
    class Idle;
    class PlayCutscene;
    class PreTrickOrTreat;

    CoTrickOrTreat();
    ~CoTrickOrTreat() override;
    CoTrickOrTreat(const CoTrickOrTreat&) = delete;
    CoTrickOrTreat& operator=(const CoTrickOrTreat&) = delete;

    void OnAttached() override;
    void OnDetached() override;
    void Tick(float dt) override;
    bool CanInteract(Entity* candidate, float distanceSquared, bool forBash) override;
    void OnInteractionRequested() override;
    void OnInteractionBegun() override;
    void OnCutsceneFinished() override;

    // Draws an entry of the encounter table and starts its battle; false when none started.
    bool StartBattle();
    // Whether the interactor and every party member present wear a costume.
    bool PassesOutfitCheck(Entity* interactor);
    bool IsIn(const RTTIType* stateType) const;

    void SetCutscenes(const Array<RsRef<Cutscene>>& cutscenes) { m_cutscenes.Assign(cutscenes); }
    void SetOutfitCheck(bool check) { m_outfitCheck = check; }
    void SetDoorActorName(const Name& role) { m_doorActorName = role; }
    void SetHideNonActorsOfType(const Name& type) { m_hideNonActorsOfType = type; }
    void SetEncounterTable(const RsRef<MonsterEncounterTable>& table) { m_encounterTable = table; }
    void SetPreTrickOrTreat(bool pre, const RsRef<DialogSets>& dialog, const Name& set)
    {
        m_preTrickOrTreat = pre;
        m_preDialogSet = dialog;
        m_preSetName = set;
    }
    // Where the player stands, in the door's frame.
    const vec3& GetStandPoint() const { return m_standPoint; }

    // The battle of the door's entity (game.StartTrickOrTreatBattle); false for no door.
    static bool StartBattleAt(Entity* door);
    static void DeclareAttributes(AttributeArray& list);

private:
    friend class PlayCutscene;
    friend class PreTrickOrTreat;

    void ChangeTo(const char* stateName);
    void LineUp();
    // Starts the picked cutscene; false when there is none to play.
    bool StartCutscene();
    // The interaction ends; the report and the fade-in follow on the next tick.
    void EndVisit();

    Array<RsRef<Cutscene>> m_cutscenes;
    bool m_outfitCheck = true;
    Name m_doorActorName;
    RsRef<MonsterEncounterTable> m_encounterTable;
    bool m_preTrickOrTreat = false;
    RsRef<DialogSets> m_preDialogSet;
    Name m_preSetName;
    Name m_hideNonActorsOfType;
    vec3 m_standPoint{0.729f, 0.0f, 0.511f};
    bool m_done = false;
};

class CoTrickOrTreat::BaseState : public CoInteraction::BaseState
{
    QUILL_RTTI(BaseState)
protected:
    CoTrickOrTreat* Door() const { return GetOwner<CoTrickOrTreat>(); }
};

class CoTrickOrTreat::Idle final : public CoTrickOrTreat::BaseState
{
    QUILL_RTTI(Idle)
};

class CoTrickOrTreat::PlayCutscene final : public CoTrickOrTreat::BaseState
{
    QUILL_RTTI(PlayCutscene)
public:
    void OnEnter() override;
    void Tick(float dt) override;
    void Think(float dt) override;

private:
    bool m_started = false;
};

class CoTrickOrTreat::PreTrickOrTreat final : public CoTrickOrTreat::BaseState
{
    QUILL_RTTI(PreTrickOrTreat)
public:
    void OnEnter() override;
    void Think(float dt) override;
};
