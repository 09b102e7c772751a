/*
 * Plays one cutscene and ties its data to the reflection and resource systems. CopyForPlayback
 * makes the instance that plays; BeginPlayback requests the first clumps and starts the timeline's
 * preload, UpdatePlayback enters cutscene mode when needed and advances the timeline, and
 * StopPlayback deletes the timeline and leaves the mode. Entering the mode saves global settings
 * in the instance and leaving writes them back, with inCutsceneMode keeping the two paired. Roles
 * are bound to entities through references, which are looked up again at each use because an
 * entity may be gone by then.
 */
#include "cutscene/Cutscene.h"

#include "audio/Audio.h"
#include "cutscene/CutsceneClump.h"
#include "cutscene/CutsceneCommand.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneManager.h"
#include "cutscene/CutsceneServices.h"
#include "cutscene/CutsceneTimeline.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/RsObjectManager.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_DescriptorRegistry.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/Entity.h"

namespace
{
constexpr u32 kShotLead = 100; // frames of 1/30 s that shot clumps are requested ahead

// Truncates to whole frames: 2.55 s gives 76, and zero or negative times give 0.
u32 Frames(float seconds) { return seconds > 0.0f ? u32(seconds * 30.0f) : 0u; }

// The types are looked up by name, so one that is not registered is passed over; types derived
// from either also count.
bool IsCameraCommand(const CutsceneCommand* command)
{
    for (const char* name : {"CcCameraFollowPath", "CcCameraSetTransform"})
    {
        const RTTIType* type = RTTIType::FindByName(Name::Intern(name, Name::KeepText));
        if (type && RTTIType::IsKindOf(command->GetType(), type))
            return true;
    }
    return false;
}

// A reference may still answer an entity that is waiting to be destroyed, which a null test alone
// would let through.
bool IsLiveEntity(Entity* entity) { return entity && !entity->IsDestroyPending(); }
} // namespace

// Stopping here also takes an instance destroyed in mid-play out of cutscene mode, unless the
// helpers flag a loop restart.
Cutscene::~Cutscene()
{
    StopPlayback();
    if (m_clumpStream && m_ownsClumpStream)
        delete m_clumpStream;
    m_clumpStream = nullptr;
}

void Cutscene::Prepare()
{
    if (!Timeline)
        return;
    // A manager is created only when there is none, and only that one is destroyed at the end; one
    // that already exists is left in place.
    CutsceneManager* temporary = CutsceneManager::Get() ? nullptr : CutsceneManager::Create();
    Timeline->SortCommands();
    bool camera = false;
    {
        CutsceneHelpers::Scope scope(this);
        for (CutsceneCommand* command : Timeline->Commands)
        {
            // The type test is skipped once a camera command has been found, but OnLoaded still
            // runs for every command.
            camera = camera || IsCameraCommand(command);
            command->OnLoaded();
        }
    }
    CutsceneMode = camera;
    if (temporary)
        CutsceneManager::Destroy();
}

// Answers null when the allocation fails. Bound actors, hidden entities and the clump stream are
// not copied, and neither are nonActorTypes, playForever, silencePlayers, detachPlayers or
// letterboxFraming; whoever wants other values than the defaults sets them on the copy.
Cutscene* Cutscene::CopyForPlayback() const
{
    void* block = Memory::AllocAligned(sizeof(Cutscene), 16, MemoryTag::Cutscene);
    if (!block)
        return nullptr;
    Cutscene* copy = new (block) Cutscene();
    copy->Name_ = Name_;
    copy->SoundGroup = SoundGroup;
    copy->Notes = Notes;
    copy->LoopCount = LoopCount;
    // Cloned, not shared, because StopPlayback deletes the timeline of the instance it runs on.
    copy->Timeline = Timeline ? Timeline->Clone() : nullptr;
    copy->CutsceneMode = CutsceneMode;
    copy->Unskippable = Unskippable;
    copy->DefaultLightingGroup = DefaultLightingGroup;
    copy->worldIndex = worldIndex;
    copy->domain = domain;
    copy->teamTypeOverride = teamTypeOverride;
    copy->PreloadTable = PreloadTable;
    copy->AllowLetterbox = AllowLetterbox;
    copy->m_origin = m_origin;
    copy->m_originRotation = m_originRotation;
    // The resource's switches, which the scripts may still change per copy.
    copy->DisableHUD = DisableHUD;
    copy->DisableAmbientMusic = DisableAmbientMusic;
    return copy;
}

// An owned stream is deleted before the new one is stored, so the argument must not be the owned
// stream already held. A stream set before BeginPlayback takes the place of the one from
// PreloadTable.
void Cutscene::SetClumpStream(CutsceneClump* stream, bool owned)
{
    if (m_clumpStream && m_ownsClumpStream)
        delete m_clumpStream;
    m_clumpStream = stream;
    m_ownsClumpStream = owned;
}

void Cutscene::BeginPlayback()
{
    if (!m_clumpStream && PreloadTable.IsValid())
    {
        const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName("CutsceneClump");
        Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
        const CutsceneClump* source =
            type && rows ? static_cast<const CutsceneClump*>(
                               rows->Request(PreloadTable.GetRow(), type, 1000, false, true, false))
                         : nullptr;
        if (source)
        {
            // The instance works on its own copy of the shots, so the clump references and
            // requests of this playback stay out of the shared resource.
            m_clumpStream = CutsceneClump::CopyShots(*source);
            m_ownsClumpStream = true;
            if (m_clumpStream)
            {
                // The order matters: AcquireClumps and RequestShots walk the references made here,
                // and without them a request would load nothing.
                m_clumpStream->CreateClumpRefs();
                m_clumpStream->AcquireClumps();
                // Covers frames 0 to 100; UpdatePlayback carries on from frame 100 when the
                // timeline is at time 0.
                m_clumpStream->RequestShots(0, kShotLead);
            }
        }
    }
    if (Timeline)
        Timeline->BeginPreload();
}

void Cutscene::UpdatePlayback(float dt)
{
    // Entered before the timeline is updated, so commands run by this update already find the mode
    // on.
    if (CutsceneMode && !inCutsceneMode)
        EnterCutsceneMode();
    // Actors hidden by HideActors are shown again at the next update, before the timeline moves
    // on. The list is then emptied so that this happens once.
    if (!m_hiddenActors.IsEmpty())
    {
        CutsceneHelpers* helpers = CutsceneHelpers::Get();
        for (EntityRef& actor : m_hiddenActors)
            if (Entity* entity = actor.Get(); entity && helpers)
                helpers->UnhideEntity(entity);
        m_hiddenActors.Resize(0);
    }
    if (!Timeline)
        return;
    if (m_clumpStream)
    {
        const float time = Timeline->GetTime();
        // Asks for the shots that come within the lead during this step: at 2.0 s with a dt of 0.5
        // s these are frames 160 to 175, about 3.3 s ahead.
        m_clumpStream->RequestShots(Frames(time) + kShotLead, Frames(time + dt) + kShotLead);
    }
    Timeline->Update(dt);
}

void Cutscene::UpdateSkippable()
{
    skippable = !(playForever || Unskippable);
}

// Does nothing when the mode is already on; a second pass would save the overridden settings as if
// they were the original ones.
void Cutscene::EnterCutsceneMode()
{
    if (inCutsceneMode)
        return;
    inCutsceneMode = true;
    // Must come before the player loop, which hands skippable to the HUD.
    UpdateSkippable();
    CutsceneServices& services = CutsceneServices::Get();
    m_savedTimeOfDayPause = services.GetTimeOfDayPaused();
    services.SetTimeOfDayPaused(true);
    // Saved even when the music is left on, so that StopPlayback has a real value to restore if a
    // script turns DisableAmbientMusic on during play.
    m_savedAmbientMusic = services.GetAmbientMusic();
    if (DisableAmbientMusic)
        services.SetAmbientMusic(false);
    services.SetRandomEffectOverride(true);
    services.AddCutsceneCount(1);
    services.SetShadowRangeScale(1.0f);
    CutsceneHelpers::SetCutscenePlaying(true);
    Array<Entity*> players(MemoryTag::Cutscene);
    services.GetPlayerEntities(players);
    CutsceneHelpers* helpers = CutsceneHelpers::Get();
    for (Entity* player : players)
    {
        // A skippable cutscene switches the HUD to cutscene mode even when DisableHUD is off.
        if (DisableHUD || skippable)
            services.SetHudCutsceneMode(player, true, skippable);
        if (helpers && (detachPlayers || !nonActorTypes.IsEmpty()))
            helpers->EndPlayerInteraction(nullptr, player);
        if (detachPlayers)
            services.DetachPlayer(player);
        if (silencePlayers)
            services.SilencePlayer(player);
    }
    if (helpers)
        helpers->OnCutsceneModeBegin(this);
    if (helpers && !nonActorTypes.IsEmpty())
        helpers->HideNonActors(m_hiddenNonActors, this, nonActorTypes);
    services.ResetCutsceneCamera(letterboxFraming);
    if (!SoundGroup.IsEmpty())
        Audio::WaitForGroupLoaded(SoundGroup);
}

// May be called more than once, as the destructor does after an explicit stop: the timeline
// pointer is cleared, the lists are emptied and the mode is left only while it is on. A clump
// stream the instance does not own stays set and is not deleted.
void Cutscene::StopPlayback()
{
    delete Timeline;
    Timeline = nullptr;
    if (m_clumpStream && m_ownsClumpStream)
    {
        delete m_clumpStream;
        m_clumpStream = nullptr;
    }
    CutsceneHelpers* helpers = CutsceneHelpers::Get();
    for (EntityRef& actor : m_hiddenActors)
        if (Entity* entity = actor.Get(); IsLiveEntity(entity) && helpers)
            helpers->UnhideEntity(entity);
    m_hiddenActors.Resize(0);
    // When the helpers flag a loop restart this whole block is skipped, so the saved settings are
    // not written back, the cutscene count stays raised and the non-actors remain hidden.
    if (inCutsceneMode && !(helpers && helpers->loopRestart))
    {
        inCutsceneMode = false;
        CutsceneServices& services = CutsceneServices::Get();
        services.SetLocalLetterbox(false);
        services.ClearCutsceneCameraFlag();
        Array<Entity*> players(MemoryTag::Cutscene);
        services.GetPlayerEntities(players);
        for (Entity* player : players)
            if (DisableHUD || skippable)
                services.SetHudCutsceneMode(player, false, skippable);
        services.ClearWeatherEffectOverrides();
        services.SetTimeOfDayPaused(m_savedTimeOfDayPause);
        if (DisableAmbientMusic)
            services.SetAmbientMusic(m_savedAmbientMusic);
        services.AddCutsceneCount(-1);
        // With a count of 2, the first stop brings it to 1 and leaves the shadow range alone; the
        // second brings it to 0 and resets it.
        if (services.GetCutsceneCount() == 0)
            services.SetShadowRangeScale(1.0f);
        CutsceneHelpers::SetCutscenePlaying(false);
        for (EntityRef& hidden : m_hiddenNonActors)
            if (Entity* entity = hidden.Get(); IsLiveEntity(entity) && helpers)
                helpers->UnhideEntity(entity);
        m_hiddenNonActors.Resize(0);
        services.SnapPlayerCameras();
        if (helpers)
            helpers->OnCutsceneModeEnd(this);
    }
    m_disabledGroups.Resize(0);
    DefaultLightingGroup = 0;
}

// Sets flags only; the instance is not stopped here. Ignored when the cutscene is not skippable.
void Cutscene::MarkSkipped()
{
    if (!skippable)
        return;
    skipped = true;
    // IsFinished could not become true through the timeline while this is set. It can be set here
    // if playForever was turned on after skippable was last worked out.
    playForever = false;
    if (!Timeline)
        return;
    Timeline->MarkTornDown();
    for (CutsceneCommand* command : Timeline->Commands)
        command->SetSkipped(true);
}

// Each hidden entity is remembered by reference, so UpdatePlayback or StopPlayback can show it
// again even if its role is unbound meanwhile. An entity bound to two roles is hidden twice and
// listed twice, so it is also shown twice.
void Cutscene::HideActors()
{
    CutsceneHelpers* helpers = CutsceneHelpers::Get();
    for (auto& binding : m_actors)
    {
        Entity* entity = binding.value.Get();
        if (!IsLiveEntity(entity) || !entity->GetWorld() || !helpers)
            continue;
        helpers->HideEntity(entity);
        m_hiddenActors.Add(binding.value);
    }
}

void Cutscene::BindActor(Entity* entity, const Name& role)
{
    EntityRef handle;
    EntityRef::FromObject(entity, handle);
    m_actors.Set(role, handle);
}

// An unknown role or an entity that is gone gives null, and that null still goes through the
// helpers, whose answer may differ from the bound entity.
Entity* Cutscene::FindActor(const Name& role)
{
    EntityRef* handle = m_actors.Find(role);
    Entity* entity = handle ? handle->Get() : nullptr;
    CutsceneHelpers* helpers = CutsceneHelpers::Get();
    return helpers ? helpers->ResolveEntity(entity) : entity;
}

// Roles bound only in this cutscene keep their entities.
void Cutscene::CopyActorsFrom(const Cutscene& other)
{
    for (const auto& binding : other.m_actors)
        m_actors.Set(binding.key, binding.value);
}

void Cutscene::UnbindActor(const Name& role) { (void)m_actors.Remove(role); }

bool Cutscene::IsBoundActor(const Entity* entity)
{
    // Without the null test, a null argument would match a binding whose entity no longer exists.
    for (auto& binding : m_actors)
        if (entity && binding.value.Get() == entity)
            return true;
    return false;
}

// A group is added only when it is not yet listed, so it appears at most once and a single enable
// undoes any number of disables.
void Cutscene::SetGroupEnabled(u32 group, bool enabled)
{
    const s32 at = m_disabledGroups.Find(group);
    if (enabled && at >= 0)
        m_disabledGroups.RemoveAt(u32(at));
    else if (!enabled && at < 0)
        m_disabledGroups.Add(group);
}

void Cutscene::SetOriginPosition(const vec3& position) { m_origin.SetRow(3, position, 1.0f); }

void Cutscene::SetOriginRotation(const Euler& degrees)
{
    // Kept aside because the next steps replace the whole matrix with a pure rotation, which would
    // move the origin back to zero.
    const vec3 position = m_origin.Row(3);
    m_originRotation = Euler::ToQuat(degrees);
    m_origin = Euler::ToMatrix(degrees);
    m_origin.SetRow(3, position, 1.0f);
}

void Cutscene::SetOriginRotation(const quat& rotation)
{
    const vec3 position = m_origin.Row(3);
    m_originRotation = rotation;
    m_origin = quat::ToMatrix(rotation);
    m_origin.SetRow(3, position, 1.0f);
}

void Cutscene::SetOriginMatrix(const mat4& origin)
{
    m_origin = origin;
    m_originRotation = quat::FromMatrix(origin);
}

// Commands that have not started count as work, so a gap in which nothing is active does not end
// the cutscene. Without a timeline only playForever keeps it going.
bool Cutscene::HasWorkLeft() const
{
    return playForever || (Timeline && (Timeline->HasActiveCommands() || !Timeline->HasStartedAll()));
}

// A requested end wins even over playForever.
bool Cutscene::IsFinished() const { return endRequested || !HasWorkLeft(); }

// Declares the stored data only. Run-time fields such as skippable, worldIndex and the origin are
// left out, so reading or writing through this list does not touch them.
void Cutscene::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("Name", false, QUILL_MEMBER_POSITION(Cutscene, Name_)));
    list.Add(new ReferenceAttribute<Name>("SoundGroup", false, QUILL_MEMBER_POSITION(Cutscene, SoundGroup)));
    list.Add(new ReferenceAttribute<s32>("LoopCount", false, QUILL_MEMBER_POSITION(Cutscene, LoopCount)));
    list.Add(new ReferenceAttribute<bool>("Unskippable", false, QUILL_MEMBER_POSITION(Cutscene, Unskippable)));
    list.Add(new ReferenceAttribute<bool>("AllowLetterbox", false, QUILL_MEMBER_POSITION(Cutscene, AllowLetterbox)));
    list.Add(new ReferenceAttribute<bool>("DisableHUD", false, QUILL_MEMBER_POSITION(Cutscene, DisableHUD)));
    list.Add(new ReferenceAttribute<bool>("DisableAmbientMusic", false,
                                          QUILL_MEMBER_POSITION(Cutscene, DisableAmbientMusic)));
    list.Add(new ReferenceAttribute<String>("Notes", false, QUILL_MEMBER_POSITION(Cutscene, Notes)));
    list.Add(new ReferenceAttribute<CutsceneTimeline*>("Timeline", false, QUILL_MEMBER_POSITION(Cutscene, Timeline)));
    list.Add(new ReferenceAttribute<bool>("CutsceneMode", false, QUILL_MEMBER_POSITION(Cutscene, CutsceneMode)));
    list.Add(new ReferenceAttribute<u32>("DefaultLightingGroup", false,
                                         QUILL_MEMBER_POSITION(Cutscene, DefaultLightingGroup)));
    list.Add(new ReferenceAttribute<RsRef<CutsceneClump>>("PreloadTable", false,
                                                          QUILL_MEMBER_POSITION(Cutscene, PreloadTable)));
}

QUILL_RTTI_DEFINE(Cutscene, RTTIObject, MemoryTag::Cutscene, RTTICreate<Cutscene>, &Cutscene::DeclareAttributes,
                  nullptr)

namespace
{
// Static because the type descriptor keeps a pointer to it after registration.
RsObjectManager<Cutscene> s_cutsceneManager(MemoryTag::Cutscene);
} // namespace

void Cutscene::RegisterResourceType()
{
    // The program's table numbers the type (unloaded once nothing references it); this fills in
    // its manager and text form.
    RsTypeDescriptor& descriptor = Rs_BuiltinType(RsBuiltinType::Cutscene);
    descriptor.manager = &s_cutsceneManager;
    RsHandleWord::BindHandleTypes<Cutscene>(&descriptor);
    Rs_DescriptorRegistry::Register(&descriptor, &Cutscene::GetAttributes, &RsWriteObject<Cutscene>,
                                    &RsReadObject<Cutscene>);
}

RsRef<Cutscene> Cutscene::RegisterAsResource(Cutscene* cutscene, u32 reuseRow)
{
    const RsTypeDescriptor* type = Rs_DescriptorRegistry::FindByName("Cutscene");
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // On this return, and when no row can be added, the table has not taken the object and the
    // caller still owns it.
    if (!cutscene || !type || !rows)
        return RsRef<Cutscene>();
    bool reusable = false;
    {
        ScopedLock lock(rows->GetLock());
        const Rs_Row* old = rows->GetRow(reuseRow);
        // All of this is tested under the table's lock. Another type's row, a row that comes from
        // a file or one still held in some way is refused, and a new row is added instead.
        reusable = old && old->instance == 0 && old->references == 0 && old->acquisitions == 0 &&
                   rows->GetDescriptor(reuseRow) == type && rows->GetFile(reuseRow) == nullptr;
    }
    const u32 row = reusable ? reuseRow : rows->AddRows(1, type, 0);
    if (row == Rs_InstanceMgr::kNoRow)
        return RsRef<Cutscene>();
    {
        ScopedLock lock(rows->GetLock());
        Rs_Row* entry = rows->GetRow(row);
        entry->info |= Rs_Row::kInUse;
        // Set before the instance is attached, so the row does not hold an object while its
        // reference count is still zero, the state in which this type is unloaded.
        entry->references = 1;
    }
    rows->SetInstance(row, cutscene);
    return RsRef<Cutscene>(RsHandle::FromRow(row));
}
