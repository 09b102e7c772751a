#pragma once

#include "audio/Audio.h"
#include "core/Array.h"
#include "core/EntityRef.h"
#include "core/Name.h"
#include "reflection/RTTIObject.h"

class ClumpRef;
class Cutscene;
class CutsceneRef;
class Domain;
class Entity;
struct MaterialList;

// One playing cutscene as scripts and components hold it: its private copy of the resource,
// the cutscene to chain to, the loops left, and what it keeps loaded for its life (the resource's
// asset group and the meshes of the characters in view when it began). Owned by the manager.
class CutsceneRef final : public RTTIObject
{
    QUILL_RTTI(CutsceneRef)
public:
    CutsceneRef() = default;
    ~CutsceneRef() override;
    CutsceneRef(const CutsceneRef&) = delete;
    CutsceneRef& operator=(const CutsceneRef&) = delete;

    Cutscene* instance = nullptr;
    CutsceneRef* chained = nullptr;
    s32 loopsLeft = 0;
    bool viewedBefore = false;
    const Cutscene* resource = nullptr;
    u32 resourceRow = u32(-1); // the resource row referenced for the life of the ref, if any
    ClumpRef* clump = nullptr; // the resource's asset group, referenced; null when it has none

    struct ResidentMesh
    {
        u32 meshSet;
        s32 level; // held from this level of detail to the coarsest
    };
    Array<ResidentMesh> residentMeshes{MemoryTag::Cutscene};
    Array<MaterialList*> residentMaterials{MemoryTag::Cutscene};

    float GetDuration() const;
    // Every resource of the asset group is loaded; true without a group.
    bool AreAssetsLoaded() const;
    // Keeps the mesh set's levels from `level` and the material list resident until the ref goes
    // (a null list holds nothing).
    void HoldResident(u32 meshSet, s32 level, MaterialList* materials);
};

// Runs every playing cutscene: moves each entry through its states, updates its player once
// per step of the main world, runs skips, tells listeners when a cutscene has ended, remembers
// which were viewed, and holds the sound group of a finished cutscene until its sounds end.
class CutsceneManager
{
public:
    enum State : s32
    {
        kCreated = 0,
        kCreatedQuiet = 1,
        kWaitingForFade = 2,
        kPlaying = 3,
        kStopNext = 4,
        kStopRequestedEarly = 5,
        kStopped = 6,
    };

    class CutsceneListener
    {
    public:
        virtual ~CutsceneListener() = default;
        virtual void OnCutsceneFinished() = 0;
        CutsceneRef* ref = nullptr;
    };

    static constexpr s32 kSkipDelayUpdates = 80;
    static constexpr float kSkipStep = 1.0f / 30.0f;
    static constexpr float kSkipSlack = 60.0f;

    CutsceneManager();
    virtual ~CutsceneManager();
    CutsceneManager(const CutsceneManager&) = delete;
    CutsceneManager& operator=(const CutsceneManager&) = delete;

    // Makes the global manager and a plain CutsceneHelpers when none exists.
    static CutsceneManager* Create();
    static void Destroy();
    static CutsceneManager* Get();
    static void Install(CutsceneManager* manager);

    // A ref for a loaded resource (handle form: resolved through the resource manager).
    CutsceneRef* CreateCutsceneRef(u32 handle, bool loadNow);
    CutsceneRef* CreateCutsceneRefFor(const Cutscene& resource, u32 resourceRow = u32(-1));
    void StartCutsceneRef(CutsceneRef* ref);
    void StopCutscene(CutsceneRef* ref, bool immediately);
    void StopCutsceneAt(u32 index, bool chain, bool notify);
    void StopAllCutscenes(bool notify);
    // Stops, with listeners told, every cutscene whose entities belong to the domain.
    void StopAllCutscenesInDomain(Domain* domain);
    // The domain is being destroyed: its cutscenes are stopped (listeners told) and forgotten, so
    // that no entry names it afterwards, not even one an update in progress still lists.
    void ReleaseDomainCutscenes(Domain* domain);
    // The domains' release hook (Domain::SetCutsceneRelease): the current manager's
    // ReleaseDomainCutscenes, nothing without a manager.
    static void ReleaseCurrentDomainCutscenes(Domain* domain);
    // Every cutscene made from now on creates its entities in this domain (null: its own).
    void SetDomainOverride(Domain* domain) { m_domainOverride = domain; }
    void SkipAllCutscenes();
    void ChainCutscene(CutsceneRef* ref, CutsceneRef* next);
    void AddListener(CutsceneListener* listener);
    void RemoveListener(CutsceneListener* listener);
    bool IsCutsceneActive() const;
    bool IsPlaying(const CutsceneRef* ref) const;
    bool IsPending(const CutsceneRef* ref) const;
    CutsceneRef* FindSkippablePlaying() const;
    bool HasBeenViewed(const Name& name) const { return m_viewed.Find(name) >= 0; }
    // By resource handle: the resource is loaded, waiting, to read its name; false when it
    // cannot be.
    bool HasBeenViewed(u32 handle) const;
    s32 GetState(const CutsceneRef* ref) const;
    // The entry's ref whose playing copy is the instance; null when none (a preview's instance is
    // in the list, a cutscene read by a tool is not).
    CutsceneRef* FindRefOfInstance(const Cutscene* instance) const;
    u32 GetEntryCount() const { return m_entries.Count(); }

    virtual void Update(float dt);

    // The cutscene the debug script functions preview; null when none. Cleared when its ref goes
    // and by StopAllCutscenes.
    CutsceneRef* GetPreviewRef() const { return m_previewRef; }
    void SetPreviewRef(CutsceneRef* ref) { m_previewRef = ref; }
    // The preview ref exists and its entry is not started, waiting or playing (states 0 to 3).
    bool IsPreviewActive() const;

    // Steering an entity with the first pad while a preview plays: the skip input goes to
    // SteerDebugControl instead while it runs. Beginning does nothing while a control runs.
    void BeginDebugControl(Entity* entity);
    // Gives back the held input and removes a dummy entity made for the control.
    void EndDebugControl();
    bool IsDebugControlActive() const { return m_debugControl; }
    Entity* GetControlledEntity() { return m_controlledEntity.Get(); }

    void RequestSkip() { m_skipRequested = true; }
    void SetStickySkip(bool sticky) { m_stickySkip = sticky; }
    // The sticky skip off and a skip request it kept forgotten, so it reaches no later cutscene.
    void ClearStickySkip()
    {
        m_stickySkip = false;
        m_skipRequested = false;
    }
    void SetCutsceneInput(bool enabled) { m_cutsceneInput = enabled; }
    s32 GetSkipDelay() const { return m_skipDelay; }
    // The skip button is not read for at least this many more updates.
    void RaiseSkipDelay(s32 updates) { m_skipDelay = m_skipDelay > updates ? m_skipDelay : updates; }
    // The configuration switch "EnableCutsceneSkipDelay".
    static void SetSkipDelayEnabled(bool enabled);
    u32 GetReleasedGroupCount() const { return m_releasedGroups.Count(); }
    // While a video or a tutorial card that a command started is showing: set by the command, and
    // cleared by the update that finds it gone. Videos have no player here, so only cards count.
    bool IsOverlayShowing() const { return m_overlayShowing; }
    void SetOverlayShowing(bool showing) { m_overlayShowing = showing; }

private:
    struct Entry
    {
        CutsceneRef* ref = nullptr;
        s32 state = kCreated;
    };

    s32 FindEntry(const CutsceneRef* ref) const;
    void RemoveRef(CutsceneRef* ref, bool chain, bool notify);
    void StopEntries(Domain* domain, bool onlyDomain, bool notify);
    void MarkViewed(CutsceneRef& ref);
    void ReadSkipInput(float dt);
    void SteerDebugControl(float dt);
    // Takes the meshes of the characters the local player sees into the ref's resident lists.
    void HoldCharactersInView(CutsceneRef& ref);
    void UpdateReleasedGroups();

    Array<CutsceneListener*> m_listeners{MemoryTag::Cutscene};
    Array<Entry> m_entries{MemoryTag::Cutscene};
    Array<Name> m_viewed{MemoryTag::Cutscene};
    Array<Name> m_releasedGroups{MemoryTag::Cutscene};
    Array<Array<SoundHandle>> m_releasedSounds{MemoryTag::Cutscene};
    Domain* m_domainOverride = nullptr;
    bool m_updating = false;
    bool m_stickySkip = false;
    bool m_skipRequested = false;
    bool m_cutsceneInput = true;
    bool m_debugControl = false;
    bool m_debugInputHeld = false;
    bool m_overlayShowing = false;
    EntityRef m_controlledEntity;
    CutsceneRef* m_previewRef = nullptr;
    s32 m_skipDelay = 0;
    u32 m_lastSkipSequence = u32(-1);
    bool m_skipWasDown = false;
};

// The game's manager: the engine's update, created by the game's rules.
class HrCutsceneManager final : public CutsceneManager
{
public:
    // Replaces any engine manager: the game's manager and HrCutsceneHelpers become both the
    // engine's global objects and the game's own, and the cutscene-playing flag is cleared.
    static HrCutsceneManager* Create();
    // Destroys both and clears the four pointers.
    static void DestroyGame();
    // The game's pointer; null outside the rules' lifetime.
    static HrCutsceneManager* GetGame();
    void Update(float dt) override { CutsceneManager::Update(dt); }
};
