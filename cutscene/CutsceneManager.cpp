#include "cutscene/CutsceneManager.h"

#include "core/Log.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneCommand.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneServices.h"
#include "cutscene/CutsceneTimeline.h"
#include "cutscene/commands/CcScreenFade.h"
#include "input/camera/CameraManager.h"
#include "input/camera/CoCamera.h"
#include "input/control/CoController.h"
#include "render/CoRenderMesh.h"
#include "render/RenderResourceCache.h"
#include "resources/Clumps.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "reflection/WorldType.h"
#include "sim/SimulationManager.h"

#include <algorithm>

namespace
{
CutsceneManager* s_manager = nullptr;
CutsceneHelpers* s_ownedHelpers = nullptr;
HrCutsceneManager* s_gameManager = nullptr;
bool s_skipDelayEnabled = true;

const RsTypeDescriptor* CutsceneType() { return Rs_DescriptorRegistry::FindByName("Cutscene"); }
} // namespace

CutsceneRef::~CutsceneRef()
{
    delete instance;
    instance = nullptr;
    if (resourceRow != u32(-1) && Rs_InstanceMgr::Get() && CutsceneType())
        Rs_InstanceMgr::Get()->Release(resourceRow, CutsceneType());
    if (clump)
        clump->Destroy();
    clump = nullptr;
    for (const ResidentMesh& mesh : residentMeshes)
        for (s32 level = mesh.level; level < s32(MeshInstance::kLevels); ++level)
            RenderResourceCache::ReleaseMeshParts(mesh.meshSet, level);
    for (MaterialList* list : residentMaterials)
        RenderResourceCache::ReleaseMaterialList(list);
}

bool CutsceneRef::AreAssetsLoaded() const { return clump == nullptr || clump->AllLoaded(); }

void CutsceneRef::HoldResident(u32 meshSet, s32 level, MaterialList* materials)
{
    for (s32 part = level; part < s32(MeshInstance::kLevels); ++part)
        RenderResourceCache::AddRefMeshParts(meshSet, part);
    residentMeshes.Add(ResidentMesh{meshSet, level});
    if (materials)
    {
        RenderResourceCache::AddRefMaterialList(materials);
        residentMaterials.Add(materials);
    }
}

float CutsceneRef::GetDuration() const
{
    const CutsceneTimeline* timeline = instance ? instance->Timeline : nullptr;
    return timeline && timeline->GetCommandCount() > 0 ? timeline->Commands[timeline->GetCommandCount() - 1]->StartTime : 0.0f;
}

QUILL_RTTI_DEFINE(CutsceneRef, RTTIObject, MemoryTag::Cutscene, nullptr, nullptr, nullptr)

CutsceneManager::CutsceneManager() = default;

CutsceneManager::~CutsceneManager()
{
    StopAllCutscenes(true);
    for (u32 i = 0; i < m_releasedGroups.Count(); ++i)
        Audio::ReleaseGroupNow(m_releasedGroups[i]);
    if (s_manager == this)
        s_manager = nullptr;
}

CutsceneManager* CutsceneManager::Create()
{
    if (!s_manager)
        Install(new CutsceneManager());
    return s_manager;
}

HrCutsceneManager* HrCutsceneManager::Create()
{
    DestroyGame();
    CutsceneManager::Destroy();
    auto* helpers = new HrCutsceneHelpers();
    CutsceneHelpers::Set(helpers);
    HrCutsceneHelpers::SetGame(helpers);
    s_gameManager = new HrCutsceneManager();
    Install(s_gameManager);
    return s_gameManager;
}

void HrCutsceneManager::DestroyGame()
{
    if (s_gameManager)
    {
        delete s_gameManager; // clears the engine's pointer when it is this manager
        s_gameManager = nullptr;
    }
    if (HrCutsceneHelpers* helpers = HrCutsceneHelpers::GetGame())
    {
        if (CutsceneHelpers::Get() == helpers)
            CutsceneHelpers::Set(nullptr);
        HrCutsceneHelpers::SetGame(nullptr);
        delete helpers;
    }
}

HrCutsceneManager* HrCutsceneManager::GetGame() { return s_gameManager; }

void CutsceneManager::Install(CutsceneManager* manager)
{
    s_manager = manager;
    if (!CutsceneHelpers::Get())
    {
        s_ownedHelpers = new CutsceneHelpers();
        CutsceneHelpers::Set(s_ownedHelpers);
    }
    CutsceneHelpers::SetCutscenePlaying(false);
}

void CutsceneManager::Destroy()
{
    if (s_manager && s_manager == s_gameManager)
    {
        HrCutsceneManager::DestroyGame();
        return;
    }
    delete s_manager;
    s_manager = nullptr;
    if (s_ownedHelpers && CutsceneHelpers::Get() == s_ownedHelpers)
        CutsceneHelpers::Set(nullptr);
    delete s_ownedHelpers;
    s_ownedHelpers = nullptr;
}

CutsceneManager* CutsceneManager::Get() { return s_manager; }

void CutsceneManager::SetSkipDelayEnabled(bool enabled) { s_skipDelayEnabled = enabled; }

CutsceneRef* CutsceneManager::CreateCutsceneRef(u32 handle, bool loadNow)
{
    const RsTypeDescriptor* type = CutsceneType();
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if ((handle & 1) == 0 || !type || !rows)
        return nullptr;
    // The asset group comes in beside the resource: at once with loadNow, else as a preload.
    ClumpRef* clump = ClumpRef::Create(handle);
    if (clump)
    {
        (void)clump->AddRef(1);
        if (loadNow)
            clump->Load(1);
        else
            clump->Preload(1);
    }
    const u32 row = handle >> 4;
    const auto* resource = static_cast<const Cutscene*>(rows->AcquireBlocking(row, type));
    CutsceneRef* ref = resource ? CreateCutsceneRefFor(*resource, row) : nullptr;
    if (!ref)
    {
        if (clump)
            clump->Destroy();
        return nullptr;
    }
    ref->clump = clump;
    return ref;
}

bool CutsceneManager::HasBeenViewed(u32 handle) const
{
    const RsTypeDescriptor* type = CutsceneType();
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    if ((handle & 1) == 0 || !type || !rows)
        return false;
    const u32 row = handle >> 4;
    const auto* resource = static_cast<const Cutscene*>(rows->AcquireBlocking(row, type));
    if (!resource)
        return false;
    const bool viewed = HasBeenViewed(resource->Name_);
    rows->Release(row, type);
    return viewed;
}

CutsceneRef* CutsceneManager::CreateCutsceneRefFor(const Cutscene& resource, u32 resourceRow)
{
    auto* ref = new CutsceneRef();
    ref->resource = &resource;
    ref->resourceRow = resourceRow;
    ref->loopsLeft = resource.LoopCount < 0 ? 0x7fffffff : resource.LoopCount;
    ref->instance = resource.CopyForPlayback();
    if (!ref->instance)
    {
        delete ref;
        return nullptr;
    }
    if (m_domainOverride)
        ref->instance->domain = m_domainOverride;
    if (!resource.SoundGroup.IsEmpty())
        Audio::LoadGroup(resource.SoundGroup);
    {
        CutsceneHelpers::Scope scope(ref->instance);
        ref->instance->BeginPlayback();
    }
    m_entries.Add(Entry{ref, kCreated});
    return ref;
}

s32 CutsceneManager::FindEntry(const CutsceneRef* ref) const
{
    for (u32 i = 0; i < m_entries.Count(); ++i)
        if (ref && m_entries[i].ref == ref)
            return s32(i);
    return -1;
}

CutsceneRef* CutsceneManager::FindRefOfInstance(const Cutscene* instance) const
{
    for (const Entry& entry : m_entries)
        if (instance && entry.ref && entry.ref->instance == instance)
            return entry.ref;
    return nullptr;
}

s32 CutsceneManager::GetState(const CutsceneRef* ref) const
{
    const s32 at = FindEntry(ref);
    return at < 0 ? -1 : m_entries[u32(at)].state;
}

void CutsceneManager::StartCutsceneRef(CutsceneRef* ref)
{
    s32 at = FindEntry(ref);
    if (at < 0 || m_entries[u32(at)].state > kCreatedQuiet)
        return;
    if (u32(at) + 1 != m_entries.Count())
    {
        const Entry moved = m_entries[u32(at)];
        m_entries[u32(at)] = Entry{nullptr, kStopped};
        m_entries.Add(moved);
        at = s32(m_entries.Count() - 1);
    }
    if (ref->instance->CutsceneMode)
        HoldCharactersInView(*ref);
    Entry& entry = m_entries[u32(at)];
    if (entry.state == kCreatedQuiet)
    {
        entry.state = kPlaying;
        return;
    }
    {
        CutsceneHelpers::Scope scope(ref->instance);
        ref->instance->HideActors();
    }
    entry.state = kPlaying;
    if (CutsceneServices::Get().GetFadeValue() == 1.0f)
    {
        // Started under a black screen: it plays at once when it fades in by itself soon.
        const CutsceneTimeline* timeline = ref->instance->Timeline;
        const CutsceneCommand* fade = nullptr;
        for (u32 i = 0; timeline && i < timeline->GetCommandCount() && !fade; ++i)
            if (RTTIType::IsKindOf(timeline->Commands[i]->GetType(), CcScreenFade::StaticType()))
                fade = timeline->Commands[i];
        entry.state = fade && fade->StartTime < 5.0f ? kPlaying : kWaitingForFade;
    }
}

void CutsceneManager::StopCutscene(CutsceneRef* ref, bool immediately)
{
    const s32 at = FindEntry(ref);
    if (at < 0)
        return;
    if (immediately)
        StopCutsceneAt(u32(at), true, true);
    else
        m_entries[u32(at)].state = m_entries[u32(at)].state == kCreated ? kStopRequestedEarly : kStopNext;
}

void CutsceneManager::StopCutsceneAt(u32 index, bool chain, bool notify)
{
    if (index >= m_entries.Count() || m_entries[index].state > kStopRequestedEarly)
        return;
    CutsceneRef* ref = m_entries[index].ref;
    m_entries[index] = Entry{nullptr, kStopped};
    CutsceneHelpers::Scope scope(ref->instance);
    if (ref->instance->HasWorkLeft() && !ref->instance->endRequested)
    {
        ref->loopsLeft = 0;
        ref->instance->endRequested = true;
    }
    RemoveRef(ref, chain, notify);
}

void CutsceneManager::RemoveRef(CutsceneRef* ref, bool chain, bool notify)
{
    ref->instance->StopPlayback();
    for (u32 i = 0; i < m_listeners.Count();)
    {
        CutsceneListener* listener = m_listeners[i];
        if (listener->ref != ref)
        {
            ++i;
            continue;
        }
        m_listeners.RemoveAt(i);
        if (notify)
            listener->OnCutsceneFinished();
        if (listener->ref == ref)
            listener->ref = nullptr;
    }
    if (chain && ref->chained)
        StartCutsceneRef(ref->chained);
    if (ref == m_previewRef)
    {
        if (CutsceneHelpers* helpers = CutsceneHelpers::Get())
            helpers->preview = false;
        m_previewRef = nullptr;
    }
    if (!ref->instance->SoundGroup.IsEmpty())
    {
        m_releasedGroups.Add(ref->instance->SoundGroup);
        m_releasedSounds.Add(Array<SoundHandle>(MemoryTag::Cutscene));
    }
    for (Entry& entry : m_entries)
        if (entry.ref && entry.ref->chained == ref)
            entry.ref->chained = nullptr;
    delete ref;
}

void CutsceneManager::StopAllCutscenes(bool notify)
{
    StopEntries(nullptr, false, notify);
    m_previewRef = nullptr;
    EndDebugControl();
}

bool CutsceneManager::IsPreviewActive() const
{
    const s32 state = GetState(m_previewRef);
    return state >= kCreated && state <= kPlaying;
}

void CutsceneManager::HoldCharactersInView(CutsceneRef& ref)
{
    CameraManager& cameras = CameraManager::Get();
    Entity* player = CutsceneServices::Get().GetLocalPlayer();
    CoCamera* camera = player ? cameras.GetCameraComponent(player) : nullptr;
    SimulationManager* simulation = SimulationManager::Get();
    SimWorld* world = simulation ? simulation->GetWorld(u32(WorldType::WORLD_Game)) : nullptr;
    if (!camera || !world)
        return;
    camera->UpdateMatrices();
    Array<Component*> controllers(MemoryTag::Cutscene);
    world->GetComponentsOfClass(CoController::StaticType(), controllers);
    for (Component* controller : controllers)
    {
        Entity* character = controller->GetOwner();
        auto* mesh = character ? static_cast<CoRenderMesh*>(character->GetCached(CachedComponent::RenderMesh)) : nullptr;
        if (!mesh || mesh->GetRequestedLevel() < 0 || mesh->GetMeshSetHandle() == MeshInstance::kNoHandle ||
            !camera->IsSphereInView(mesh->sphere))
            continue;
        const s32 level = mesh->GetRequestedLevel();
        ref.HoldResident(mesh->GetMeshSetHandle(), level, mesh->GetLevelList(u32(level)));
    }
}

void CutsceneManager::StopAllCutscenesInDomain(Domain* domain) { StopEntries(domain, true, true); }

void CutsceneManager::ReleaseDomainCutscenes(Domain* domain)
{
    if (domain == nullptr)
        return;
    StopEntries(domain, true, true);
    // Entries stopped while an update runs stay listed until it ends.
    for (Entry& entry : m_entries)
        if (entry.ref && entry.ref->instance && entry.ref->instance->domain == domain)
            entry.ref->instance->domain = nullptr;
    if (m_domainOverride == domain)
        m_domainOverride = nullptr;
}

void CutsceneManager::ReleaseCurrentDomainCutscenes(Domain* domain)
{
    if (s_manager)
        s_manager->ReleaseDomainCutscenes(domain);
}

void CutsceneManager::StopEntries(Domain* domain, bool onlyDomain, bool notify)
{
    // Listeners may start cutscenes while this runs: further passes stop those too, and after
    // the third pass the listeners are no longer told.
    for (u32 pass = 0; pass < 16; ++pass)
    {
        bool stopped = false;
        for (u32 i = 0; i < m_entries.Count(); ++i)
        {
            if (m_entries[i].state >= kStopped || (onlyDomain && m_entries[i].ref->instance->domain != domain))
                continue;
            StopCutsceneAt(i, false, notify && pass < 3);
            stopped = true;
        }
        if (!stopped)
            break;
    }
    if (!m_updating)
    {
        u32 kept = 0;
        for (u32 i = 0; i < m_entries.Count(); ++i)
            if (m_entries[i].state != kStopped)
                m_entries[kept++] = m_entries[i];
        m_entries.Resize(kept);
    }
}

void CutsceneManager::SkipAllCutscenes()
{
    CutsceneServices& services = CutsceneServices::Get();
    bool progress = true;
    while (progress)
    {
        progress = false;
        for (u32 i = 0; i < m_entries.Count(); ++i)
        {
            Entry& entry = m_entries[i];
            if (entry.state == kWaitingForFade)
                entry.state = kPlaying;
            if (entry.state != kPlaying)
                continue;
            Cutscene* instance = entry.ref->instance;
            if (instance->Timeline)
                instance->Timeline->SetPaused(false);
            if (instance->skippable && !instance->skipped)
            {
                CutsceneHelpers::Scope scope(instance);
                instance->MarkSkipped();
                services.ClearLocalSubtitle();
                services.StopAllRumble();
            }
        }
        for (u32 i = 0; i < m_entries.Count(); ++i)
        {
            Entry& entry = m_entries[i];
            if (entry.state >= kStopNext || !entry.ref->instance->skipped || entry.ref->instance->endRequested)
                continue;
            Cutscene* instance = entry.ref->instance;
            if (!instance->HasWorkLeft())
                continue;
            // A skip runs the cutscene to its end in steps of 1/30 s, but never longer than its
            // last start time and a minute more: a timeline that never empties must not hang.
            const u32 limit = u32((entry.ref->GetDuration() + kSkipSlack) / kSkipStep + 0.5f);
            CutsceneHelpers::Scope scope(instance);
            u32 steps = 0;
            while (instance->HasWorkLeft() && !instance->endRequested && steps < limit)
            {
                instance->UpdatePlayback(kSkipStep);
                ++steps;
            }
            if (instance->HasWorkLeft() && !instance->endRequested)
            {
                Log::Get().Printf(kLogGame, 1, "skipped cutscene \"%s\" did not end within %u steps; ending it",
                                  instance->Name_.Text(), limit);
                instance->endRequested = true;
            }
            m_entries[i].state = kStopNext;
            progress = true;
        }
    }
}

void CutsceneManager::ChainCutscene(CutsceneRef* ref, CutsceneRef* next)
{
    if (!ref)
        return;
    ref->chained = next;
    const s32 at = FindEntry(next);
    if (at >= 0 && u32(at) + 1 != m_entries.Count())
    {
        const Entry moved = m_entries[u32(at)];
        m_entries[u32(at)] = Entry{nullptr, kStopped};
        m_entries.Add(moved);
    }
}

void CutsceneManager::AddListener(CutsceneListener* listener) { m_listeners.Add(listener); }

void CutsceneManager::RemoveListener(CutsceneListener* listener)
{
    const s32 at = m_listeners.Find(listener);
    if (at >= 0)
        m_listeners.RemoveAt(u32(at));
}

bool CutsceneManager::IsCutsceneActive() const
{
    for (const Entry& entry : m_entries)
        if ((entry.state == kWaitingForFade || entry.state == kPlaying) && entry.ref->instance->CutsceneMode)
            return true;
    return false;
}

bool CutsceneManager::IsPlaying(const CutsceneRef* ref) const
{
    const s32 state = GetState(ref);
    return state == kWaitingForFade || state == kPlaying;
}

bool CutsceneManager::IsPending(const CutsceneRef* ref) const
{
    const s32 state = GetState(ref);
    return state == kCreated || state == kCreatedQuiet;
}

CutsceneRef* CutsceneManager::FindSkippablePlaying() const
{
    for (const Entry& entry : m_entries)
        if ((entry.state == kWaitingForFade || entry.state == kPlaying) && entry.ref->instance->skippable)
            return entry.ref;
    return nullptr;
}

void CutsceneManager::MarkViewed(CutsceneRef& ref)
{
    const Name& name = ref.instance->Name_;
    if (name.IsEmpty())
        return;
    ref.viewedBefore = m_viewed.Find(name) >= 0;
    if (!ref.viewedBefore)
        m_viewed.Add(name);
}

void CutsceneManager::Update(float dt)
{
    CutsceneServices& services = CutsceneServices::Get();
    const bool skippableBefore = FindSkippablePlaying() != nullptr;
    if (m_skipRequested)
    {
        if (!m_stickySkip)
            m_skipRequested = false;
        SkipAllCutscenes();
    }
    m_updating = true;
    const bool fadeMoving = services.GetFadeValueAfter(dt) != 1.0f;
    // By index, the count read afresh: listeners and chains append entries while this runs.
    for (u32 i = 0; i < m_entries.Count(); ++i)
    {
        Entry& entry = m_entries[i];
        if (entry.state == kWaitingForFade && fadeMoving)
            entry.state = kPlaying;
        if (entry.state == kPlaying)
        {
            CutsceneRef* ref = entry.ref;
            Cutscene* instance = ref->instance;
            bool finished = false;
            {
                CutsceneHelpers::Scope scope(instance);
                finished = instance->IsFinished();
                if (finished)
                    MarkViewed(*ref);
                if (finished && ref->loopsLeft > 0 && ref->resource && ref->resource->Timeline)
                {
                    --ref->loopsLeft;
                    CutsceneHelpers* helpers = CutsceneHelpers::Get();
                    helpers->loopRestart = true;
                    instance->StopPlayback();
                    instance->Timeline = ref->resource->Timeline->Clone();
                    instance->endRequested = false;
                    instance->BeginPlayback();
                    instance->UpdatePlayback(dt);
                    helpers->loopRestart = false;
                    finished = false;
                }
                else
                    instance->UpdatePlayback(dt);
            }
            if (finished)
                StopCutsceneAt(i, true, true);
        }
        else if (entry.state == kStopNext)
            StopCutsceneAt(i, true, true);
    }
    for (Entry& entry : m_entries)
        if (entry.state == kStopRequestedEarly)
            entry.state = kStopNext;
    m_updating = false;
    u32 kept = 0;
    for (u32 i = 0; i < m_entries.Count(); ++i)
        if (m_entries[i].state != kStopped)
            m_entries[kept++] = m_entries[i];
    m_entries.Resize(kept);

    UpdateReleasedGroups();

    if (s_skipDelayEnabled && FindSkippablePlaying() && !skippableBefore)
        m_skipDelay = std::max(m_skipDelay, kSkipDelayUpdates);
    CutsceneHelpers* helpers = CutsceneHelpers::Get();
    if (helpers && !helpers->pendingTutorialCard.IsEmpty())
    {
        services.ShowTutorialCard(helpers->pendingTutorialCard.Text());
        helpers->pendingTutorialCard = Name();
        m_overlayShowing = services.IsTutorialCardShowing();
    }
    else if (m_overlayShowing && !services.IsTutorialCardShowing())
        m_overlayShowing = false;
    const bool paused = services.IsSessionPaused();
    if (!paused && services.IsSessionRunning() && m_skipDelay == 0)
        ReadSkipInput(dt);
    if (!paused && m_skipDelay > 0)
        --m_skipDelay;
}

void CutsceneManager::ReadSkipInput(float dt)
{
    if (!m_cutsceneInput)
        return;
    CutsceneServices& services = CutsceneServices::Get();
    const bool down = services.IsSkipButtonDown();
    const bool pressed = down && !m_skipWasDown;
    m_skipWasDown = down;
    if (m_debugControl)
    {
        SteerDebugControl(dt);
        return;
    }
    if (!pressed)
        return;
    bool inCutsceneMode = false;
    for (const Entry& entry : m_entries)
        inCutsceneMode = inCutsceneMode || (entry.state == kPlaying && entry.ref->instance->inCutsceneMode);
    const u32 sequence = services.GetInputSequence();
    if (inCutsceneMode && sequence != m_lastSkipSequence)
    {
        m_lastSkipSequence = sequence;
        m_skipRequested = true;
        Log::Get().Printf(kLogAlways, kLogTrace, "cutscene skip pressed");
    }
}

void CutsceneManager::UpdateReleasedGroups()
{
    for (u32 i = 0; i < m_releasedGroups.Count();)
    {
        Array<SoundHandle>& sounds = m_releasedSounds[i];
        for (u32 s = 0; s < sounds.Count();)
        {
            if (sounds[s].Resolve())
                ++s;
            else
                sounds.RemoveAtSwap(s);
        }
        if (!sounds.IsEmpty())
        {
            ++i;
            continue;
        }
        // The cutscene's reference on its group goes now; a refusal of the kit falls back to the
        // audio manager's delayed unload.
        Audio::ReleaseGroupNow(m_releasedGroups[i]);
        m_releasedGroups.RemoveAt(i);
        m_releasedSounds.RemoveAt(i);
    }
}
