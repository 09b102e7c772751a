#pragma once

#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/HashTable.h"
#include "core/Matrix.h"
#include "core/Name.h"
#include "core/Quat.h"
#include "core/String.h"
#include "reflection/RTTIObject.h"
#include "reflection/RsRef.h"

class CutsceneClump;
class Domain;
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
    // The shot-by-shot clump table streamed while the cutscene plays; none streams nothing.
    RsRef<CutsceneClump> PreloadTable;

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
    // Skippable unless the cutscene plays forever or is Unskippable.
    void UpdateSkippable();
    void StopPlayback();
    void MarkSkipped();
    void HideActors();

    void BindActor(Entity* entity, const Name& role);
    Entity* FindActor(const Name& role);
    void UnbindActor(const Name& role);
    // Binds every role of the other cutscene to the same entity here.
    void CopyActorsFrom(const Cutscene& other);
    void ClearActors() { m_actors.Clear(); }
    bool IsBoundActor(const Entity* entity);
    void SetGroupEnabled(u32 group, bool enabled);

    // Cutscene space to world space: the rotation quaternion is kept in step with the rotation
    // part of the matrix, whose translation is the origin position.
    const mat4& GetOrigin() const { return m_origin; }
    const quat& GetOriginRotation() const { return m_originRotation; }
    void SetOriginPosition(const vec3& position);
    // Euler angles in degrees; the translation is kept.
    void SetOriginRotation(const Euler& degrees);
    // The matrix's rotation part is rebuilt from the quaternion; the translation is kept.
    void SetOriginRotation(const quat& rotation);
    // The rotation quaternion is taken from the matrix.
    void SetOriginMatrix(const mat4& origin);

    // Prototype names whose entities are hidden while cutscene mode lasts.
    Array<Name> nonActorTypes{MemoryTag::Cutscene};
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
    // The owner scope of the entities the cutscene creates; null for the default domain.
    Domain* domain = nullptr;
    s32 teamTypeOverride = -2; // none
    // The game removes its hot-rod vehicles for the cutscene (scripts set it per instance).
    bool destroyHotrods = true;

    CutsceneClump* GetClumpStream() const { return m_clumpStream; }
    // The shot clumps to use when the instance has none of its own (tests and tools); the
    // copy's instance does not own it.
    void SetClumpStream(CutsceneClump* stream, bool owned);

    static void DeclareAttributes(AttributeArray& list);
    static void RegisterResourceType();
    // Enters a cutscene that was not read from a file (one built from script text) into the
    // resource table as a new loaded row without a file, and answers its handle; none without
    // the resource system. The table owns the object from then on and holds one reference on the
    // row for the registration, so holders that come and go never unload it; releasing that
    // reference (Rs_InstanceMgr::Release) lets the table destroy it.
    // A row given as `reuseRow` is taken again when it is such a row and holds neither an instance
    // nor a reference any more; otherwise a new row is added.
    static RsRef<Cutscene> RegisterAsResource(Cutscene* cutscene, u32 reuseRow = u32(-1));

private:
    HashTable<Name, EntityRef> m_actors{MemoryTag::Cutscene};
    Array<EntityRef> m_hiddenActors{MemoryTag::Cutscene};
    Array<EntityRef> m_hiddenNonActors{MemoryTag::Cutscene};
    Array<u32> m_disabledGroups{MemoryTag::Cutscene};
    CutsceneClump* m_clumpStream = nullptr;
    bool m_ownsClumpStream = true;
    bool m_savedTimeOfDayPause = false;
    bool m_savedAmbientMusic = true;
    mat4 m_origin;
    quat m_originRotation{0.0f, 0.0f, 0.0f, 1.0f};
};
