/*
 * Runs the mission tree: starts children, ticks them, ends them by their reason and brings the
 * tree back after a load. Control flows down from a parent's Tick, which walks a snapshot of its
 * children because script calls may add, end or delete missions meanwhile. Ending has two halves:
 * RunEndSteps calls the mission's own scripts and marks it ended, then Cleanup ends its children,
 * tells the parent and drops the world side before TakeOutAndDelete frees it. The flags m_ending
 * and m_cleaning hold back removals asked for inside those calls. A loaded tree goes through
 * ReadExtra, RebuildAfterLoad and RestartAfterLoad, in that order.
 */
#include "game/missions/Mission.h"

#include "core/Log.h"
#include "game/missions/MissionData.h"
#include "game/missions/MissionResources.h"
#include "game/missions/MissionRules.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/RTTIType.h"
#include "reflection/TypedAttribute.h"
#include "resources/File.h"
#include "sim/Entity.h"
#include "sim/GameNotification.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/Domain.h"

namespace
{
// The per-tick copy of the children keeps this many in place before it allocates.
constexpr u32 kInlineChildren = 32;

// A snapshot of a table's values in table order.
class ChildList
{
public:
    // Copies pointers only, so a listed mission may be deleted during the walk; Tick and
    // RemoveChild ask HoldsChild before using one. With 40 children, 32 go in place and 8 into
    // m_overflow, and index 35 reads m_overflow[3].
    explicit ChildList(const Mission::ChildTable& table) : m_overflow(MemoryTag::Gameplay)
    {
        for (const auto& entry : table)
        {
            if (m_count < kInlineChildren)
                m_inline[m_count] = entry.value;
            else
                m_overflow.Add(entry.value);
            ++m_count;
        }
    }
    u32 Count() const { return m_count; }
    Mission* operator[](u32 i) const { return i < kInlineChildren ? m_inline[i] : m_overflow[i - kInlineChildren]; }

private:
    // Left uninitialised: only slots below m_count hold a pointer.
    Mission* m_inline[kInlineChildren];
    Array<Mission*> m_overflow;
    u32 m_count = 0;
};
} // namespace

Mission::Mission()
    : ActiveChildren(MemoryTag::Gameplay), LoadedSets(MemoryTag::Gameplay), m_setClumps(MemoryTag::Gameplay),
      m_scriptClumps(MemoryTag::Gameplay), m_preloadClumps(MemoryTag::Gameplay), CurrentObjectives(MemoryTag::Gameplay),
      m_heldObjectives(MemoryTag::Gameplay), m_legacyChildren(MemoryTag::Gameplay)
{
    RegisterLive(this, true);
    m_notifications = new GameNotificationManager;
}

Mission::Mission(Mission* parent, const Name& name, Domain* domain, RsRef<MissionData> data) : Mission()
{
    // Set before CreateScriptInstance, since the script class is found by the mission's name.
    MissionName = name;
    m_domain = domain;
    m_parent = parent;
    SetData(data);
    CreateScriptInstance();
    LoadScriptClumps();
    SetUpWorld();
}

Mission::~Mission()
{
    // Undoes the constructor's registration before anything the mission owns is torn down.
    RegisterLive(this, false);
    GameNotificationManager::Destroy(m_notifications);
    m_notifications = nullptr;
    for (const auto& entry : ActiveChildren)
        delete entry.value;
    ActiveChildren.Clear();
    for (Mission* child : m_legacyChildren)
        delete child;
    // Holds missions only when ReadExtra never ran to move them into ActiveChildren.
    m_legacyChildren.Free();
    for (const auto& entry : LoadedSets)
        delete entry.value;
    LoadedSets.Clear();
    if (m_domain != nullptr)
    {
        // Destroy sets the delete-when-removed flag and hands the domain to the next flush.
        m_domain->Destroy();
        m_domain = nullptr;
    }
    ReleaseClumps();
    ReleaseScript();
    // Goes by the held list and not by CurrentObjectives: after a load an objective may be listed
    // there without an acquisition to give back.
    for (const RsRef<QuestObjective>& held : m_heldObjectives)
        MissionResources::Release<QuestObjective>(held);
    m_heldObjectives.Free();
    m_contact.Release();
    SetData(RsRef<MissionData>());
}

void Mission::SetDomain(Domain* domain)
{
    // Passing the current domain again changes nothing; passing null gives the old one up and
    // leaves the mission without a domain.
    if (m_domain != nullptr && m_domain != domain)
        m_domain->Destroy();
    m_domain = domain;
}

void Mission::SetData(RsRef<MissionData> data)
{
    // A non-null m_dataInstance means that one acquisition of m_data is held. It has to be
    // released before m_data is overwritten, because the release goes by that reference. When the
    // new data cannot be acquired, Type keeps its earlier value.
    if (m_dataInstance != nullptr)
        MissionResources::Release<MissionData>(m_data);
    m_dataInstance = nullptr;
    m_data = data;
    m_dataInstance = MissionResources::Acquire<MissionData>(data);
    if (m_dataInstance != nullptr)
        Type = m_dataInstance->MissionType;
}

Mission* Mission::Create(Mission* parent, const Name& name, Domain* domain, RsRef<MissionData> data, Entity* contact)
{
    Mission* mission = new Mission(parent, name, domain, data);
    if (contact != nullptr)
        mission->SetContact(contact);
    mission->OnCreated();
    return mission;
}

Mission* Mission::StartChild(const Name& name, const char* title, const char* description, Entity* contact)
{
    MissionRules* rules = MissionRules::GetCurrent();
    if (rules == nullptr)
        return nullptr;
    const RsRef<MissionData> data = ResolveMissionData(name);
    MissionData* instance = MissionResources::Acquire<MissionData>(data);
    Domain* domain = nullptr;
    if (instance != nullptr)
    {
        bool fixedRunning = false;
        // Looks at direct children only. A fixed child that has ended but is not yet reaped still
        // counts, so a new fixed one is refused until it has left the table.
        for (const auto& entry : ActiveChildren)
            fixedRunning = fixedRunning || entry.value->Type == kMT_Fixed;
        if (instance->MissionType == kMT_Fixed && fixedRunning)
        {
            MissionResources::Release<MissionData>(data);
            return nullptr;
        }
        domain = CreateMissionDomain(instance, this);
        // This acquisition served to read the type and make the domain; the Mission constructor
        // takes its own through SetData.
        MissionResources::Release<MissionData>(data);
    }
    Mission* child = rules->CreateMission(this, name, domain, data, contact);
    if (child == nullptr)
        return nullptr;
    if (title != nullptr)
        child->TitleLineCode = Name::Intern(title);
    if (description != nullptr)
        child->DescriptionLineCode = Name::Intern(description);
    // A child already running under this name is deleted here, without end calls or cleanup.
    AdoptChild(name, child);
    return child;
}

void Mission::AdoptChild(const Name& key, Mission* child)
{
    if (child == nullptr)
        return;
    // The pointer comparison lets a mission be adopted again under its own key without being
    // deleted.
    Mission** previous = ActiveChildren.Find(key);
    if (previous != nullptr && *previous != child)
        delete *previous;
    child->m_parent = this;
    (void)ActiveChildren.Set(key, child);
}

// Compares pointers and never reads through child, so it can be asked about a mission that may
// already be deleted. The key is left untouched when the answer is false.
bool Mission::FindChildKey(const Mission* child, Name& key) const
{
    for (const auto& entry : ActiveChildren)
        if (entry.value == child)
        {
            key = entry.key;
            return true;
        }
    return false;
}

bool Mission::HoldsChild(const Mission* child) const
{
    Name key;
    return FindChildKey(child, key);
}

void Mission::TakeOutAndDelete(Mission* child)
{
    // Children are stored under the name they were started by, their MissionName; a child
    // adopted under another key is found by its pointer.
    Mission** byName = ActiveChildren.Find(child->MissionName);
    // Another mission may sit under this name, for example after a rename, so the pointer must
    // match too. The entry goes before the delete, which keeps a dangling pointer out of the table
    // while the destructor runs.
    if (byName != nullptr && *byName == child)
        (void)ActiveChildren.Remove(child->MissionName);
    else
    {
        Name key;
        if (FindChildKey(child, key))
            (void)ActiveChildren.Remove(key);
    }
    delete child;
}

void Mission::Tick(float dt)
{
    if (m_status == kMS_Unstarted)
    {
        // The status is kMS_New while the checkpoint is taken: a save made at that moment later
        // restarts with wasActive false, one made while the mission is active with true.
        m_status = kMS_New;
        if (m_checkpoint)
            if (MissionRules* rules = MissionRules::GetCurrent())
            {
                rules->CallAutosaveHook();
                rules->SaveCheckpoint(2);
            }
        m_status = kMS_Active;
        Start(false, false);
    }
    // An ended mission no longer ticks its children; they are ended by its Cleanup, when the
    // parent reaps it.
    if (m_ended)
        return;

    // Taken after Start, so children started by this mission's own "MissionStart" tick at once,
    // while a child added during the walk waits for the next tick.
    const ChildList children(ActiveChildren);
    for (u32 i = 0; i < children.Count(); ++i)
    {
        Mission* child = children[i];
        // A child removed at once by an earlier step of this walk is gone: skip it.
        if (!HoldsChild(child))
            continue;
        child->Tick(dt);
        if (!HoldsChild(child))
            continue;
        if (!child->m_ended)
        {
            // If the script calls End(false) here, the child stays in the table; the next walk
            // finds it ended and reaps it.
            child->CallScript("Tick", "f", double(dt));
            continue;
        }
        // Reached only for children reaped by this walk; RemoveChild makes no such request.
        if (child->m_endReason == kMER_Cancelled)
            if (MissionRules* rules = MissionRules::GetCurrent())
                rules->RequestRestoreSaved();
        if (child->m_status != kMS_Ended)
            child->RunEndSteps();
        child->Cleanup();
        TakeOutAndDelete(child);
    }
    // A child's script may have ended this mission during the walk.
    if (!m_ended && m_notifications != nullptr)
        m_notifications->Update(dt);
}

void Mission::Start(bool restored, bool wasActive)
{
    SimulationManager* manager = SimulationManager::Get();
    SimWorld* mainWorld = manager != nullptr ? manager->GetWorld(0) : nullptr;
    // World 0 gives the clock; without a manager or that world the start time is 0, which differs
    // from the -1 of a mission never started.
    m_startTime = mainWorld != nullptr ? float(mainWorld->GetTime()) : 0.0f;
    CollectNavigationRegions();
    CallScript("MissionStart", "bb", int(restored), int(wasActive));
    if (m_parent != nullptr)
        m_parent->CallScript("SubMissionStarted", "sbb", MissionName.Text(), int(restored), int(wasActive));
}

void Mission::Fail()
{
    // Set before the call, so a script that ends the mission from "MissionFail" ends it as failed.
    // From here on GetActiveMission and the other child queries pass it over, since they take
    // kMER_Interrupted as "no outcome yet".
    m_endReason = kMER_Failed;
    CallScript("MissionFail", "");
}

void Mission::Cancel()
{
    m_endReason = kMER_Cancelled;
    CallScript("MissionCancel", "");
}

void Mission::Complete()
{
    // The rules hear of the completion now, but Completed turns true only in RunEndSteps. Until
    // then a save still restores the mission.
    m_endReason = kMER_Completed;
    if (!m_missionCode.IsEmpty())
        if (MissionRules* rules = MissionRules::GetCurrent())
            rules->SetMissionComplete(m_missionCode, !m_primary);
    CallScript("MissionComplete", "");
}

void Mission::RunEndSteps()
{
    if (m_ending)
        return; // a script ending the mission again from its own end calls
    m_ending = true;
    // The reason's own step comes before "MissionEnd", so that script already sees Completed set.
    // HasEnded still answers false to it, because m_ended is set after the call.
    switch (m_endReason)
    {
    case kMER_Completed:
        Completed = true;
        break;
    case kMER_Failed:
        if (MissionRules* rules = MissionRules::GetCurrent())
            rules->RequestReload();
        break;
    case kMER_Interrupted:
        CallScript("MissionInterrupted", "");
        break;
    case kMER_Cancelled:
        break;
    }
    CallScript("MissionEnd", "");
    m_ended = true;
    m_status = kMS_Ended;
    m_ending = false;
}

void Mission::End(bool removeNow)
{
    if (m_cleaning)
        return; // being cleaned up: its remover deletes it
    if (m_ending)
    {
        // Asked from inside the end calls: the removal is done once they are over.
        m_removeRequested = m_removeRequested || removeNow;
        return;
    }
    RunEndSteps();
    // Must stay the last step, as RemoveChild deletes this mission. The root has no parent, so for
    // it the request has no effect.
    if ((removeNow || m_removeRequested) && m_parent != nullptr)
        m_parent->RemoveChild(this);
}

void Mission::RemoveChild(Mission* child)
{
    // HoldsChild comes before the first read through child, which lets EndChildren pass pointers
    // from an old snapshot.
    if (child == nullptr || !HoldsChild(child))
        return;
    if (child->m_ending || child->m_cleaning)
    {
        // Asked from the child's own end or cleanup calls: deleting it now would pull the mission
        // from under them. The end step finishing removes it, a running cleanup's caller deletes it.
        child->m_removeRequested = true;
        return;
    }
    // A mission arriving from End has run its end steps already and must not call "MissionEnd"
    // twice.
    if (child->m_status != kMS_Ended)
        child->RunEndSteps();
    child->Cleanup();
    TakeOutAndDelete(child);
}

void Mission::EndChildren()
{
    // RemoveChild changes the table, so the walk needs a copy. A child in the middle of its own
    // end calls is only flagged and stays for now.
    const ChildList children(ActiveChildren);
    for (u32 i = 0; i < children.Count(); ++i)
        RemoveChild(children[i]); // one already taken out by an earlier removal is skipped
}

void Mission::Cleanup()
{
    m_cleaning = true;
    // Children go first, while this mission's script and domain still exist: their outcome calls
    // are made on this script, and only then does the parent hear this mission's own outcome.
    EndChildren();
    if (m_parent != nullptr)
    {
        // The order must follow the numeric values of MissionEndReason. The mask keeps the index
        // within 0 to 3, so a fifth reason with value 4 would wrap to "SubMissionInterrupted".
        static const char* const kOutcome[] = {"SubMissionInterrupted", "SubMissionFail", "SubMissionComplete",
                                               "SubMissionCancel"};
        m_parent->CallScript(kOutcome[u32(m_endReason) & 3u], "s", MissionName.Text());
    }
    TearDownWorld();
    ReleaseClumps();
    OnCleanedUp();
    // The mission is still in its parent's table here. A save made by this call holds it with
    // Completed set, and RebuildAfterLoad then drops it.
    if (!m_missionCode.IsEmpty() && Completed)
        if (MissionRules* rules = MissionRules::GetCurrent())
            rules->CallAutosaveHook();
    m_cleaning = false;
}

void Mission::ResetEndReasons()
{
    // Puts the whole subtree back to "no outcome yet", so GetActiveMission and the other queries
    // find these missions again.
    m_endReason = kMER_Interrupted;
    for (const auto& entry : ActiveChildren)
        entry.value->ResetEndReasons();
}

void Mission::RebuildAfterLoad()
{
    if (!MissionContactName.IsEmpty())
        SetContact(FindLiveEntity(MissionContactName));
    if (m_dataInstance != nullptr)
    {
        // The new domain is linked under an ancestor's, so this mission must have its own before
        // its children are rebuilt at the end. Without data there is no domain, no world setup and
        // no OnCreated call.
        if (m_domain == nullptr)
            m_domain = CreateMissionDomain(m_dataInstance, m_parent);
        SetUpWorld();
        OnCreated();
        RebuildSets();
    }
    LoadScriptClumps();
    const ChildList children(ActiveChildren);
    for (u32 i = 0; i < children.Count(); ++i)
    {
        Mission* child = children[i];
        // Such a child was saved between its completion and its removal; it goes before anything
        // is rebuilt for it.
        if (child->Completed)
            TakeOutAndDelete(child);
        else
            child->RebuildAfterLoad();
    }
}

void Mission::RestartAfterLoad()
{
    // Read before the next line overwrites the status that came from the save.
    const bool wasActive = m_status == kMS_Active;
    m_status = kMS_Active;
    Start(true, wasActive);
    const ChildList children(ActiveChildren);
    // Level missions restart first, then the others, each group in table order: with A, B and C
    // where only B is a level mission, the order is B, A, C.
    for (int pass = 0; pass < 2; ++pass)
        for (u32 i = 0; i < children.Count(); ++i)
            if (children[i]->m_levelMission == (pass == 0) && HoldsChild(children[i]))
                children[i]->RestartAfterLoad();
}

// Tries this mission, then the keys of its direct children, then each child's subtree depth first.
// A direct child therefore wins over a deeper match, even one under an earlier sibling.
Mission* Mission::FindInTree(const Name& key, bool byCode)
{
    if ((byCode ? m_missionCode : MissionName) == key)
        return this;
    // Children are looked up by the key they were started under either way.
    if (Mission** child = ActiveChildren.Find(key))
        return *child;
    for (const auto& entry : ActiveChildren)
        if (Mission* found = entry.value->FindInTree(key, byCode))
            return found;
    return nullptr;
}

Mission* Mission::FindByName(const Name& name)
{
    return FindInTree(name, false);
}

Mission* Mission::FindByCode(const Name& code)
{
    return FindInTree(code, true);
}

Mission* Mission::GetActiveMission()
{
    // A persistent mission anywhere from here up to the root hides this whole subtree.
    if (IsPersistentInChain())
        return nullptr;
    for (const auto& entry : ActiveChildren)
    {
        Mission* child = entry.value;
        if (child->m_endReason != kMER_Interrupted || child->m_persistent)
            continue;
        // An optional child is searched but never returned itself: with a non-optional child below
        // it that one is the answer, otherwise the walk moves on to the next sibling.
        Mission* deeper = child->GetActiveMission();
        if (deeper != nullptr && !deeper->Optional)
            return deeper;
        if (!child->Optional)
            return child;
    }
    return nullptr;
}

Mission* Mission::GetExclusiveChild()
{
    // Optional is not looked at, so an optional child can be the answer here, unlike in
    // GetActiveMission.
    for (const auto& entry : ActiveChildren)
        if (!entry.value->m_goMission && !entry.value->m_persistent && entry.value->m_endReason == kMER_Interrupted)
            return entry.value;
    return nullptr;
}

Mission* Mission::GetGoChild()
{
    for (const auto& entry : ActiveChildren)
        if (entry.value->m_goMission && entry.value->m_endReason == kMER_Interrupted)
            return entry.value;
    return nullptr;
}

void Mission::CollectCodedChildren(Array<Mission*>& out)
{
    // Direct children only, appended after whatever the array already holds.
    for (const auto& entry : ActiveChildren)
        if (!entry.value->m_missionCode.IsEmpty() && entry.value->m_endReason == kMER_Interrupted)
            out.Add(entry.value);
}

bool Mission::IsPersistentInChain() const
{
    for (const Mission* mission = this; mission != nullptr; mission = mission->m_parent)
        if (mission->m_persistent)
            return true;
    return false;
}

void Mission::SetContact(Entity* entity)
{
    // The reference and the name change together, as only the name is saved and RebuildAfterLoad
    // finds the entity by it. Null clears both.
    EntityRef::FromObject(entity, m_contact);
    MissionContactName = entity != nullptr ? entity->GetName() : Name();
}

void Mission::AddObjective(RsRef<QuestObjective> objective)
{
    // The alias is stored in the record, so it must be acquired before a duplicate can be
    // recognised; a duplicate gives the acquisition straight back and triggers no autosave.
    QuestObjective* record = MissionResources::Acquire<QuestObjective>(objective);
    if (record == nullptr)
        return;
    if (CurrentObjectives.Find(record->ObjectiveAlias) != nullptr)
    {
        MissionResources::Release<QuestObjective>(objective);
        return;
    }
    // The mission keeps the acquisition while it holds the objective.
    (void)CurrentObjectives.Set(record->ObjectiveAlias, objective);
    m_heldObjectives.Add(objective);
    if (MissionRules* rules = MissionRules::GetCurrent())
        rules->CallAutosaveHook();
}

bool Mission::HasObjective(const Name& alias) const
{
    return CurrentObjectives.Find(alias) != nullptr;
}

bool Mission::RemoveObjective(const Name& alias)
{
    const RsRef<QuestObjective>* held = CurrentObjectives.Find(alias);
    if (held == nullptr)
        return false;
    // A copy, because held points into the table entry that is removed next.
    const RsRef<QuestObjective> objective = *held;
    (void)CurrentObjectives.Remove(alias);
    const s32 at = m_heldObjectives.Find(objective);
    // An objective that could not be acquired after a load is listed but not held, so there is
    // nothing to release for it.
    if (at >= 0)
    {
        m_heldObjectives.RemoveAt(u32(at));
        MissionResources::Release<QuestObjective>(objective);
    }
    return true;
}

void Mission::CollectObjectives(Array<QuestObjective*>& out) const
{
    // The first pass takes the checked records, the second the unchecked ones; records that cannot
    // be acquired are left out of both.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& entry : CurrentObjectives)
        {
            // The mission holds an acquisition of each of its objectives; the array borrows them.
            QuestObjective* record = MissionResources::Acquire<QuestObjective>(entry.value);
            if (record == nullptr)
                continue;
            if (record->bChecked == (pass == 0))
                out.Add(record);
            MissionResources::Release<QuestObjective>(entry.value);
        }
}

void Mission::PrintTree(u32 depth) const
{
    String line(MemoryTag::String);
    for (u32 i = 0; i < depth; ++i)
        line.Append("\t");
    line.Append(MissionName.Text());
    line.Append(" ");
    line.Append(TitleLineCode.Text());
    Log::Get().Printf(kLogGame, kLogTrace, "%s", line.CStr());
    for (const auto& entry : ActiveChildren)
        entry.value->PrintTree(depth + 1);
}

void Mission::MoveLegacyChildren()
{
    // Keyed by name, so of two legacy children with the same name the later one replaces and
    // deletes the earlier.
    for (Mission* child : m_legacyChildren)
        if (child != nullptr)
        {
            const Name key = child->MissionName;
            AdoptChild(key, child);
        }
    // Empties the list, otherwise the destructor would delete the moved children a second time.
    m_legacyChildren.Free();
}

void Mission::ReadExtra(InputDataStream& stream)
{
    (void)stream;
    // Comes first so that legacy children pass the same checks as the others. The test of
    // m_refused below relies on each child's ReadExtra having run before its parent's.
    MoveLegacyChildren();
    // Entries of other classes or that could not be read are left empty; refused children go.
    Array<Name> empty(MemoryTag::Gameplay);
    for (const auto& entry : ActiveChildren)
        if (entry.value == nullptr || entry.value->m_refused)
            empty.Add(entry.key);
    // The keys were gathered beforehand because removing an entry would disturb a walk of the
    // table. Deleting a null entry does nothing.
    for (const Name& key : empty)
    {
        Mission** child = ActiveChildren.Find(key);
        delete *child;
        (void)ActiveChildren.Remove(key);
    }
    // The name becomes the path of the mission's data and of its script class: a name that would
    // leave their folders is refused, and the mission with it.
    if (!File::IsConfinedPath(MissionName.Text()))
    {
        Log::Get().Printf(kLogGame, kLogWarning,
                          "checkpoint: the mission \"%s\" is not restored: its name leaves its folder",
                          MissionName.Text());
        // The parent's ReadExtra deletes a child marked this way; for a root, IsRefused tells its
        // owner.
        m_refused = true;
        return;
    }
    // The data reference is not saved; it is found again from the name.
    SetData(ResolveMissionData(MissionName));
    // Held as AddObjective holds them; one that cannot be had now stays listed.
    for (const auto& entry : CurrentObjectives)
        if (MissionResources::Acquire<QuestObjective>(entry.value) != nullptr)
            m_heldObjectives.Add(entry.value);
    CreateScriptInstance();
    // Parent links are not saved either, and RebuildAfterLoad and the outcome calls depend on
    // them.
    for (const auto& entry : ActiveChildren)
        entry.value->m_parent = this;
}

// The strings are the names used in saves, so renaming one cuts off existing saves. The end reason
// and m_ended are not listed: a loaded mission starts from their defaults, interrupted and not
// ended.
void Mission::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("MissionName", false, QUILL_MEMBER_POSITION(Mission, MissionName)));
    list.Add(new ReferenceAttribute<MissionType>("Type", false, QUILL_MEMBER_POSITION(Mission, Type)));
    list.Add(
        new ReferenceAttribute<ChildTable>("ActiveChildren", false, QUILL_MEMBER_POSITION(Mission, ActiveChildren)));
    list.Add(new ReferenceAttribute<HashTable<Name, Domain*>>("LoadedSets", false,
                                                              QUILL_MEMBER_POSITION(Mission, LoadedSets)));
    list.Add(new ReferenceAttribute<bool>("Completed", false, QUILL_MEMBER_POSITION(Mission, Completed)));
    list.Add(new ReferenceAttribute<bool>("Optional", false, QUILL_MEMBER_POSITION(Mission, Optional)));
    list.Add(new ReferenceAttribute<MissionStatus>("MissionStatus", false, QUILL_MEMBER_POSITION(Mission, m_status)));
    list.Add(new ReferenceAttribute<Name>("TitleLineCode", false, QUILL_MEMBER_POSITION(Mission, TitleLineCode)));
    list.Add(new ReferenceAttribute<Name>("DescriptionLineCode", false,
                                          QUILL_MEMBER_POSITION(Mission, DescriptionLineCode)));
    list.Add(new ReferenceAttribute<HashTable<Name, RsRef<QuestObjective>>>(
        "CurrentObjectives", false, QUILL_MEMBER_POSITION(Mission, CurrentObjectives)));
    list.Add(
        new ReferenceAttribute<Name>("MissionContactName", false, QUILL_MEMBER_POSITION(Mission, MissionContactName)));
    // The first format's names, read only.
    Attribute* legacyName = new ReferenceAttribute<Name>("Name", false, QUILL_MEMBER_POSITION(Mission, MissionName));
    // Both "Name" and "MissionName" fill the same member; with the written flag cleared, new saves
    // carry only the latter.
    legacyName->ClearFlags(kAttrWritten);
    list.Add(legacyName);
    Attribute* legacyChildren =
        new ReferenceAttribute<Array<Mission*>>("Children", false, QUILL_MEMBER_POSITION(Mission, m_legacyChildren));
    legacyChildren->ClearFlags(kAttrWritten);
    list.Add(legacyChildren);
}
QUILL_RTTI_DEFINE(Mission, RTTIObject, MemoryTag::Gameplay, RTTICreate<Mission>, &Mission::DeclareAttributes, nullptr)

void Mission::RegisterTypes()
{
    MissionData::RegisterTypes();
    QuestObjective::RegisterResourceType();
    (void)ObjectiveData::GetAttributes();
    (void)StaticType();
}
