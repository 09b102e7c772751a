#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/HashTable.h"
#include "core/Name.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"

class CutsceneClump;
class CutsceneTimeline;
class Entity;

// The data of one cutscene (a "Cutscene" resource) and, for a playing copy, its run-time state.
// The manager makes a copy for every start and drives it through the player operations below,
// with the current cutscene of the helpers pointed at it.
class Cutscene final : public RTTIObject
{
    QUILL_RTTI(Cutscene)
public:
    Name Name_;
    Name SoundGroup;
    s32 LoopCount = 0;
    bool Unskippable = false;
    bool AllowLetterbox = true;
    bool DisableHUD = false;
    bool DisableAmbientMusic = true;
    String Notes;
    CutsceneTimeline* Timeline = nullptr;
    bool CutsceneMode = false;
    u32 DefaultLightingGroup = 0;
    u32 PreloadTable = u32(-16); // a CutsceneClump resource handle

    Cutscene() = default;
    ~Cutscene() override;
    Cutscene(const Cutscene&) = delete;
    Cutscene& operator=(const Cutscene&) = delete;

    // Sorts the timeline of a cutscene built from script text and sets CutsceneMode from
    // whether it holds a camera command.
    void Prepare();
    // The playing copy: attributes copied (DisableHUD and DisableAmbientMusic too), the timeline
    // cloned, run-time state fresh.
    Cutscene* CopyForPlayback() const;

    void BeginPlayback();
    void UpdatePlayback(float dt);
    void EnterCutsceneMode();
    void StopPlayback();
    void MarkSkipped();
    void HideActors();

    void BindActor(Entity* entity, const Name& role);
    Entity* FindActor(const Name& role);
    void SetGroupEnabled(u32 group, bool enabled);
    bool IsGroupDisabled(u32 group) const { return m_disabledGroups.Find(group) >= 0; }

    // Finished: the end was requested, or the timeline has nothing active or left to start and
    // the instance does not play forever.
    bool IsFinished() const;
    bool HasWorkLeft() const;

    bool endRequested = false;
    bool skippable = false;
    bool skipped = false;
    bool playForever = false;
    bool silencePlayers = true;
    bool detachPlayers = true;
    bool inCutsceneMode = false;
    bool letterboxFraming = true;
    s32 worldIndex = 0;

    CutsceneClump* GetClumpStream() const { return m_clumpStream; }
    // The shot clumps to use when the instance has none of its own (tests and tools); the
    // copy's instance does not own it.
    void SetClumpStream(CutsceneClump* stream, bool owned);

    static void DeclareAttributes(AttributeArray& list);
    static void RegisterResourceType();

private:
    HashTable<Name, EntityRef> m_actors{MemoryTag::Cutscene};
    Array<EntityRef> m_hiddenActors{MemoryTag::Cutscene};
    Array<EntityRef> m_hiddenNonActors{MemoryTag::Cutscene};
    Array<u32> m_disabledGroups{MemoryTag::Cutscene};
    CutsceneClump* m_clumpStream = nullptr;
    bool m_ownsClumpStream = true;
    bool m_savedTimeOfDayPause = false;
    bool m_savedAmbientMusic = true;
};
