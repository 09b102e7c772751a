/*
 * Builds and takes down what a mission puts into the world: its domain, placed objects, object
 * sets, clumps and navigation regions. Calls into the level, the tiles and the renderer go largely
 * through the MissionWorld hooks, which default to the functions at the top and can be replaced as
 * a table. SetUpWorld spawns the main objects into m_domain, while SetPhase swaps the optional
 * sets, each in a domain of its own with a held clump. Missions without a domain or data of their
 * own use the nearest ancestor that has one. TearDownWorld drops the domain and queues its
 * regions; ReleaseClumps gives the clumps back separately.
 */
#include "game/missions/Mission.h"

#include "app/QuillApp.h"
#include "app/script/LuaTableWrapper.h"
#include "game/missions/MissionData.h"
#include "game/missions/MissionResources.h"
#include "game/missions/MissionRules.h"
#include "game/missions/MissionWorld.h"
#include "nav/Navigation.h"
#include "render/PostProcess.h"
#include "resources/Clumps.h"
#include "resources/File.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/RsHandleWord.h"
#include "resources/Rs_InstanceMgr.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/CollisionShapeBundle.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/Level.h"
#include "world/LevelTileManager.h"
#include "world/ObjectData.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>

namespace
{
constexpr u32 kPreloadLevel = 1;
// Clump names are formatted into buffers of this size; longer names are cut.
constexpr size_t kClumpNameSize = 260;

TileManager* LevelTiles()
{
    Level* level = Level::GetCurrent();
    LevelTileManager* tiles = level != nullptr ? level->GetTileManager() : nullptr;
    return tiles != nullptr ? &tiles->GetTiles() : nullptr;
}

// Answers false only when the object data cannot be acquired. The callers own the domain and
// decide what to do with it then.
bool SpawnLevelObjects(u32 objectData, const vec3& offset, Domain* domain, bool loadingScreen)
{
    const ObjectData* data = static_cast<const ObjectData*>(MissionResources::AcquireWord(objectData, "ObjectData"));
    if (data == nullptr)
        return false;
    // Asked only after the data was acquired, so a failed spawn does not bring the screen up.
    if (loadingScreen && MissionWorld::GetHooks().showLoadingScreen != nullptr)
        MissionWorld::GetHooks().showLoadingScreen();
    Array<EntityRef> created(MemoryTag::Gameplay);
    Level::CreatePlacedEntities(data->prototypes, offset, domain, 0, &created);
    (void)Level::CreateOccluders(0, data->occluders, offset, domain, &created);
    MissionResources::ReleaseWord(objectData, "ObjectData");
    return true;
}

void ShowLoadingScreen()
{
    if (QuillApp* app = QuillApp::GetQuill())
        app->SetLoadingScreenVisible(true);
}

// The screen comes back from the fade only after this many seconds at least, so that the domain's
// objects are gone before it clears.
constexpr float kEndFadeHold = 0.3f;

void FadeOutOff()
{
    if (PostProcess* post = PostProcess::Get())
    {
        post->SetFadeout(false);
        post->RaiseFadeHold(kEndFadeHold);
    }
}

void UnloadLevelObjectData(u32 objectData)
{
    Rs_InstanceMgr* rows = Rs_InstanceMgr::Get();
    // Bit 0 of a handle word marks it as valid and the bits from 4 up are its row: 0x51 is valid
    // and names row 5.
    if (rows == nullptr || (objectData & 1u) == 0)
        return;
    RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::ObjectData);
    // The bundle is named by the object data, which is read only when it is loaded now.
    if (const ObjectData* data = static_cast<const ObjectData*>(rows->TryAcquire(objectData >> 4)))
    {
        // Copied out before the release, because data must not be read once its row has been given
        // back.
        const RsHandle collision = data->collision;
        rows->Release(objectData >> 4, type);
        if (collision.IsValid())
            RsHandleWord::UnloadIfUnused(collision.GetWord(), CollisionShapeBundle::GetDescriptor());
    }
    RsHandleWord::UnloadIfUnused(objectData, type);
}

void CollectDomainRegions(Domain& domain, Array<GroundRect>& out)
{
    (void)Navigation::CollectBodyRegions(domain.GetEntities().Data(), domain.GetEntityCount(), out);
}

void RebuildNavigationRegions(const GroundRect* regions, u32 count)
{
    Navigation::UpdateRegions(regions, count);
}

// Borrowed, not copied: the table passed to SetHooks must live as long as it is set. Null selects
// the level's own hooks.
const MissionWorld::Hooks* s_worldHooks = nullptr;

// One reference, preloaded at level 1; null stays null.
ClumpRef* Hold(ClumpRef* clump)
{
    if (clump != nullptr)
    {
        (void)clump->AddRef(1);
        clump->Preload(kPreloadLevel);
    }
    return clump;
}

// The script class chain of the instance (its "Parent", that class's "Parent", ...): the clump
// of each class, named by its "Type" with "." turned into "/" and ".lua" appended, is merged
// into the mission's clump (made empty under the mission's name when it had none).
ClumpRef* MergeClassClumps(lua_State* state, s32 instanceRef, ClumpRef* clump, const char* missionName)
{
    lua_rawgeti(state, LUA_REGISTRYINDEX, instanceRef);
    lua_getfield(state, -1, "Parent");
    lua_remove(state, -2);
    // Each round starts and ends with exactly one value above the caller's stack, the current
    // class. The walk ends at the first "Parent" that is not a table, and that value is popped
    // after the loop.
    while (lua_istable(state, -1))
    {
        lua_getfield(state, -1, "Type");
        if (lua_type(state, -1) == LUA_TSTRING)
        {
            char name[kClumpNameSize];
            std::snprintf(name, sizeof(name), "%s.lua", lua_tostring(state, -1));
            // A "Type" of "Missions.Base.Siege" becomes "Missions/Base/Siege.lua". The comparison
            // spares only a dot whose whole remaining text is ".lua", which is the suffix just
            // appended.
            for (char* c = name; *c != 0; ++c)
                if (*c == '.' && std::strcmp(c, ".lua") != 0)
                    *c = '/';
            if (ClumpRef* classClump = ClumpRef::CreateByName(name))
            {
                if (clump == nullptr)
                    clump = ClumpRef::InitNamed(missionName);
                if (clump != nullptr)
                    classClump->AddAllTo(*clump);
                // The class clump is only a source for the merge, so it is given back in the same
                // round.
                classClump->Destroy();
            }
        }
        lua_pop(state, 1);
        lua_getfield(state, -1, "Parent");
        lua_remove(state, -2);
    }
    lua_pop(state, 1);
    return clump;
}

} // namespace

void MissionWorld::SetHooks(const Hooks* hooks)
{
    s_worldHooks = hooks;
}

const MissionWorld::Hooks& MissionWorld::GetHooks()
{
    // The entries are matched by position, so their order must follow the fields of Hooks. A
    // replacement table is used whole: a null hook in it means the step is skipped, not that the
    // level's function is used.
    static const Hooks s_level = {
        &LevelTiles,           &SpawnLevelObjects,       &ShowLoadingScreen, &FadeOutOff, &UnloadLevelObjectData,
        &CollectDomainRegions, &RebuildNavigationRegions};
    return s_worldHooks != nullptr ? *s_worldHooks : s_level;
}

// Searches the worlds in the manager's order; when two worlds hold the same name, the first one
// wins.
Entity* Mission::FindLiveEntity(const Name& name)
{
    SimulationManager* manager = SimulationManager::Get();
    if (manager == nullptr || name.IsEmpty())
        return nullptr;
    for (u32 i = 0; i < manager->GetWorldCount(); ++i)
        if (SimWorld* world = manager->GetWorld(i))
            if (Entity* entity = world->GetNames().Find(name))
                return entity;
    return nullptr;
}

// Tries up to three paths and takes the first valid handle. "Act2/Harbor" is looked up as
// "Missions/Campaign/Act2/Harbor", then "Missions/Campaign/Harbor", then "Missions/Act2/Harbor".
// The result is an empty reference when none is found.
RsRef<MissionData> Mission::ResolveMissionData(const Name& name)
{
    const char* text = name.Text();
    // The name is joined under the missions' folder: one that would leave it names no data.
    if (!File::IsConfinedPath(text))
        return RsRef<MissionData>();
    String path(MemoryTag::String);
    path.Assign("Missions/Campaign/");
    path.Append(text);
    u32 handle = MissionResources::Lookup(path.CStr(), MissionData::ClassName());
    const char* slash = std::strchr(text, '/');
    // Only the first folder is dropped, so "A/B/C" is retried as "B/C". A name without a slash
    // skips this try.
    if ((handle & 1u) == 0 && slash != nullptr)
    {
        path.Assign("Missions/Campaign/");
        path.Append(slash + 1);
        handle = MissionResources::Lookup(path.CStr(), MissionData::ClassName());
    }
    if ((handle & 1u) == 0)
    {
        path.Assign("Missions/");
        path.Append(text);
        handle = MissionResources::Lookup(path.CStr(), MissionData::ClassName());
    }
    return (handle & 1u) != 0 ? RsRef<MissionData>(RsHandle(handle)) : RsRef<MissionData>();
}

Domain* Mission::CreateMissionDomain(const MissionData* data, Mission* from)
{
    if (data == nullptr)
        return nullptr;
    Domain* domain = new Domain(data->MissionName);
    // The search starts at from itself and stops at the first domain, so missions in between that
    // have none do not break the chain. With no domain found, the new one gets no parent.
    for (Mission* mission = from; mission != nullptr; mission = mission->m_parent)
        if (mission->m_domain != nullptr)
        {
            domain->SetParent(mission->m_domain);
            break;
        }
    return domain;
}

// Counts the mission itself first, then climbs the parents; null when nobody up to the root has a
// domain.
Mission* Mission::NearestWithDomain()
{
    Mission* mission = this;
    while (mission != nullptr && mission->m_domain == nullptr)
        mission = mission->m_parent;
    return mission;
}

Mission* Mission::NearestWithData()
{
    Mission* mission = this;
    while (mission != nullptr && mission->m_dataInstance == nullptr)
        mission = mission->m_parent;
    return mission;
}

void Mission::SetUpWorld()
{
    const MissionWorld::Hooks& world = MissionWorld::GetHooks();
    TileManager* tiles = world.tiles != nullptr ? world.tiles() : nullptr;
    // Without a tile manager nothing is spawned either, not just no focus set.
    if (m_dataInstance == nullptr || tiles == nullptr)
        return;
    const MissionData& data = *m_dataInstance;
    if (Type == kMT_Fixed)
    {
        static const Name s_skirmishOrigin = Name::Intern("Skirmish_MissionOrigin", Name::KeepText);
        static const Name s_skirmishMission = Name::Intern("SkirmishMission", Name::KeepText);
        if (!data.MissionFocusName.IsEmpty())
        {
            Entity* focus = Mission::FindLiveEntity(data.MissionFocusName);
            // The entity's position is used when it is alive. The origin stands in only for the
            // one reserved name; another name that finds no entity leaves the pending focus alone.
            if (focus != nullptr)
            {
                if (CoTransform* transform = CoTransform::Find(focus))
                    tiles->SetPendingFocus(transform->GetWorldPosition());
            }
            else if (data.MissionFocusName == s_skirmishOrigin)
                tiles->SetPendingFocus(vec3(0.0f, 0.0f, 0.0f));
        }
        else if (MissionName == s_skirmishMission)
            tiles->SetPendingFocus(vec3(0.0f, 0.0f, 0.0f));
    }
    if (!data.MissionObjects.IsValid())
        return;
    // A second call keeps the clump already held, so the reference is taken once until
    // ReleaseClumps clears the pointer.
    if (m_objectsClump == nullptr)
        m_objectsClump = Hold(ClumpRef::Create(data.MissionObjects.GetWord()));
    if (world.spawn != nullptr)
        (void)world.spawn(data.MissionObjects.GetWord(), vec3(0.0f, 0.0f, 0.0f), m_domain, !m_noLoadingScreen);
}

// The clump is stored on the nearest mission with a domain, under this mission's name. It
// therefore lives until that owner's ReleaseClumps, even when this mission is a child without a
// domain.
void Mission::LoadScriptClumps()
{
    Mission* owner = NearestWithDomain();
    if (owner == nullptr)
        return;
    char name[kClumpNameSize];
    std::snprintf(name, sizeof(name), "Missions/%s.lua", MissionName.Text());
    ClumpRef* clump = ClumpRef::CreateByName(name);
    // The mission's own clump may be null here; the merge then creates one if a class in the chain
    // has a clump, so the null test has to come after it.
    if (m_script != nullptr && m_scriptRef >= 0)
        clump = MergeClassClumps(m_script->GetState(), m_scriptRef, clump, MissionName.Text());
    if (clump == nullptr)
        return;
    ClumpRef** previous = owner->m_scriptClumps.Find(MissionName);
    // The clump may be the very one already stored, and then it must not be destroyed before it is
    // stored again.
    if (previous != nullptr && *previous != nullptr && *previous != clump)
        (*previous)->Destroy();
    (void)owner->m_scriptClumps.Set(MissionName, Hold(clump));
}

void Mission::AddPreloadClump(ClumpRef* clump)
{
    // Duplicates are not filtered: each entry holds its own reference, and ReleaseClumps gives
    // back one for each.
    if (clump != nullptr)
        m_preloadClumps.Add(Hold(clump));
}

// Gives back every clump the mission holds, including script clumps stored here by its
// descendants. The pointers and tables are cleared as well, so a second call finds nothing to
// destroy.
void Mission::ReleaseClumps()
{
    if (m_objectsClump != nullptr)
        m_objectsClump->Destroy();
    m_objectsClump = nullptr;
    for (const auto& entry : m_scriptClumps)
        if (entry.value != nullptr)
            entry.value->Destroy();
    m_scriptClumps.Clear();
    for (const auto& entry : m_setClumps)
        if (entry.value != nullptr)
            entry.value->Destroy();
    m_setClumps.Clear();
    for (ClumpRef* clump : m_preloadClumps)
        if (clump != nullptr)
            clump->Destroy();
    m_preloadClumps.Free();
}

void Mission::LoadSetClump(const Name& name, RsRef<ObjectData> set)
{
    // The new clump is held before the old one is destroyed, so reloading the same set does not
    // let its data go in between.
    ClumpRef* clump = Hold(ClumpRef::Create(set.GetWord()));
    ClumpRef** previous = m_setClumps.Find(name);
    if (previous != nullptr && *previous != nullptr)
        (*previous)->Destroy();
    (void)m_setClumps.Set(name, clump);
}

// The domain goes before the clump, so the set's objects are deleted while their data is still
// held. A set that has only one of the two is handled as well.
void Mission::UnloadSet(const Name& name)
{
    if (Domain** domain = LoadedSets.Find(name))
    {
        delete *domain;
        (void)LoadedSets.Remove(name);
    }
    if (ClumpRef** clump = m_setClumps.Find(name))
    {
        if (*clump != nullptr)
            (*clump)->Destroy();
        (void)m_setClumps.Remove(name);
    }
}

// Works on the nearest mission with data, so a child can switch its ancestor's sets. With A and B
// loaded and a phase that lists B and C, A is unloaded, C is spawned and B stays untouched, with
// offset not applied to it.
void Mission::SetPhase(const Name& phase, const vec3& offset)
{
    Mission* holder = NearestWithData();
    if (holder == nullptr)
        return;
    const MissionData& data = *holder->m_dataInstance;
    if (phase.IsEmpty())
    {
        // The names are copied first because UnloadSet removes entries from the tables being
        // walked.
        Array<Name> loaded(MemoryTag::Gameplay);
        for (const auto& entry : holder->LoadedSets)
            loaded.Add(entry.key);
        // A set whose spawn failed has a clump but no domain; this pass finds it so that its clump
        // is released too.
        for (const auto& entry : holder->m_setClumps)
            if (holder->LoadedSets.Find(entry.key) == nullptr)
                loaded.Add(entry.key);
        for (const Name& name : loaded)
            holder->UnloadSet(name);
        return;
    }
    const Array<Name>* target = data.PhaseAliases.Find(phase);
    // An unknown phase changes nothing, unlike an empty one, which unloads the sets.
    if (target == nullptr)
        return;

    Array<Name> leaving(MemoryTag::Gameplay);
    for (const auto& entry : holder->LoadedSets)
        if (target->Find(entry.key) < 0)
            leaving.Add(entry.key);
    Array<Name> arriving(MemoryTag::Gameplay);
    for (const Name& name : *target)
    {
        const RsRef<ObjectData>* set = data.ObjectSets.Find(name);
        // Skips sets already loaded, names without valid data and names listed twice. The spawn
        // loop below relies on this when it follows the result of ObjectSets.Find without a null
        // test.
        if (holder->LoadedSets.Find(name) != nullptr || set == nullptr || !set->IsValid() || arriving.Find(name) >= 0)
            continue;
        arriving.Add(name);
        // Arriving clumps are held before the leaving sets are unloaded, so data that both use
        // stays loaded across the switch.
        holder->LoadSetClump(name, *set);
    }
    for (const Name& name : leaving)
        holder->UnloadSet(name);
    const MissionWorld::Hooks& world = MissionWorld::GetHooks();
    for (const Name& name : arriving)
    {
        const vec3* setOffset = data.ObjectOffsets.Find(name);
        // The set's own offset and the caller's add up: (10, 0, 0) and (0, 0, 5) place the set at
        // (10, 0, 5).
        const vec3 place = (setOffset != nullptr ? *setOffset : vec3(0.0f, 0.0f, 0.0f)) + offset;
        Domain* domain = new Domain(name);
        if (world.spawn == nullptr || !world.spawn(data.ObjectSets.Find(name)->GetWord(), place, domain, false))
        {
            // The set's data cannot be had: nothing is spawned and the set is not loaded.
            delete domain;
            continue;
        }
        (void)holder->LoadedSets.Set(name, domain);
    }
}

// Fills the domains listed in LoadedSets with their objects again. It reads only this mission's
// own data and does not climb to a parent.
void Mission::RebuildSets()
{
    if (m_dataInstance == nullptr)
        return;
    const MissionData& data = *m_dataInstance;
    const MissionWorld::Hooks& world = MissionWorld::GetHooks();
    // The loop may replace an entry's value but adds and removes no keys, so the table can be
    // walked directly.
    for (auto& entry : LoadedSets)
    {
        Domain* domain = entry.value;
        if (domain == nullptr)
            continue;
        if (domain->GetName() != entry.key)
        {
            // A set domain read back from a save holds no entities yet: one registered under the
            // key takes its place.
            Domain* named = new Domain(entry.key);
            // The flag is carried over before the old domain is deleted; the new one would
            // otherwise lose it.
            named->SetContainsPersistentEntities(domain->ContainsPersistentEntities());
            delete domain;
            domain = named;
            entry.value = named;
        }
        else if (DomainManager::FindDomain(entry.key) == nullptr)
            DomainManager::RegisterDomain(domain); // read back under its own name: findable again
        const RsRef<ObjectData>* set = data.ObjectSets.Find(entry.key);
        // A set the data no longer names keeps its domain, but nothing is spawned into it.
        if (set == nullptr || !set->IsValid())
            continue;
        LoadSetClump(entry.key, *set);
        const vec3* setOffset = data.ObjectOffsets.Find(entry.key);
        if (world.spawn != nullptr)
            (void)world.spawn(set->GetWord(), setOffset != nullptr ? *setOffset : vec3(0.0f, 0.0f, 0.0f), domain,
                              false);
    }
}

void Mission::TearDownWorld()
{
    const MissionWorld::Hooks& world = MissionWorld::GetHooks();
    // Done before the domain test, so a fixed mission without a domain gives the streaming mode
    // back too.
    if (Type == kMT_Fixed)
        if (TileManager* tiles = world.tiles != nullptr ? world.tiles() : nullptr)
            tiles->SetStreamingMode(1); // the window follows the player again
    if (m_domain == nullptr)
        return;
    if (world.fadeOutOff != nullptr)
        world.fadeOutOff();
    // Destroy sets the delete-when-removed flag and hands the domain to the next flush, which
    // deletes it with its entities.
    m_domain->Destroy();
    m_domain = nullptr;
    if (m_dataInstance != nullptr && m_dataInstance->MissionObjects.IsValid() && world.unloadObjectData != nullptr)
        world.unloadObjectData(m_dataInstance->MissionObjects.GetWord());
    // The objects are gone: the graphs round them are rebuilt at the end of the tick.
    MissionRules* rules = MissionRules::GetCurrent();
    // Without rules, or with saving disabled, nothing is queued and the regions stay in the
    // member.
    if (!m_navigationRegions.IsEmpty() && rules != nullptr && rules->IsSavingEnabled())
    {
        for (const GroundRect& region : m_navigationRegions)
            Navigation::AddPendingRegion(region);
        m_navigationRegions.Free();
    }
}

// The regions are stored as well as rebuilt, because TearDownWorld needs them once the entities
// are gone. When a condition fails, the earlier regions are left as they were.
void Mission::CollectNavigationRegions()
{
    const MissionWorld::Hooks& world = MissionWorld::GetHooks();
    if (m_domain == nullptr || m_domain->GetEntityCount() == 0 || Level::IsPathFindingDisabled() ||
        world.collectRegions == nullptr)
        return;
    m_navigationRegions.Free();
    world.collectRegions(*m_domain, m_navigationRegions);
    if (world.rebuildRegions != nullptr)
        world.rebuildRegions(m_navigationRegions.Data(), m_navigationRegions.Count());
}

void Mission::RefreshNavigationRegions()
{
    if (m_status == kMS_Active && !m_navigationRegions.IsEmpty())
    {
        // Cleared here as well, because CollectNavigationRegions can return before it does so and
        // would leave the old regions in place.
        m_navigationRegions.Free();
        CollectNavigationRegions();
    }
    // Children are visited whatever this mission's own status is.
    for (const auto& entry : ActiveChildren)
        if (entry.value != nullptr)
            entry.value->RefreshNavigationRegions();
}
