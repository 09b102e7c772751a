#pragma once

#include "core/EntityRef.h"
#include "cutscene/CutsceneManager.h"
#include "game/world/TriggerVolumes.h"
#include "reflection/RsRef.h"

class Cutscene;

// A player trigger that plays the next cutscene of its list when a player enters it: at most
// once unless told otherwise, optionally for ever, optionally stopped when the last player
// leaves. The cutscene can be placed at another entity's transform and given entities for named
// actor roles. It learns of the cutscene's end through the cutscene manager's listeners.
// Simulation thread.
class CoCutsceneTrigger final : public CoPlayerTrigger, public CutsceneManager::CutsceneListener
{
    QUILL_RTTI(CoCutsceneTrigger)
public:
    CoCutsceneTrigger() : CoPlayerTrigger(true) {}
    ~CoCutsceneTrigger() override;
    CoCutsceneTrigger(const CoCutsceneTrigger&) = delete;
    CoCutsceneTrigger& operator=(const CoCutsceneTrigger&) = delete;

    void OnDetached() override;
    void NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left) override;
    void OnCutsceneFinished() override;

    // Appends the entity for the role; nothing for a null entity.
    void BindEntity(Entity* entity, const Name& role);

    void SetCutscenes(const Array<RsRef<Cutscene>>& cutscenes) { m_cutscenes.Assign(cutscenes); }
    void SetPlayOnce(bool once) { m_playOnce = once; }
    void SetPlayForever(bool forever) { m_playForever = forever; }
    void SetStopOnExit(bool stop) { m_stopOnExit = stop; }
    void SetTransformEntity(Entity* entity) { EntityRef::FromObject(entity, m_transformEntity); }
    bool IsPlaying() const { return m_playing; }
    CutsceneRef* GetCurrent() const { return m_current; }

    // The first cutscene of the list (none for an empty list); setting replaces it or appends.
    RsRef<Cutscene> GetCutscene() const;
    void SetCutscene(const RsRef<Cutscene>& cutscene);

    static void DeclareAttributes(AttributeArray& list);
    static void RegisterScriptFunctions();

private:
    void Fire();
    void StopCurrent();

    bool m_playOnce = true;
    bool m_playForever = false;
    bool m_stopOnExit = false;
    Array<RsRef<Cutscene>> m_cutscenes;
    Array<Name> m_aliases;
    Array<EntityRef> m_entities;
    EntityRef m_transformEntity;

    bool m_playing = false;
    bool m_playedOnce = false;
    u32 m_nextIndex = 0;
    CutsceneRef* m_current = nullptr;
};
