/*
 * Builds and tears down an object scope as the watched player moves through a trigger volume. An
 * entry reported to NotifyListeners counts the clump up and sets the watch; Load follows at once
 * or from a later Tick, when Depth reaches 1. A leave counts the clump down and runs Unload, which
 * also releases the watch. Refresh swaps a loaded scope whose object data is no longer the one
 * resolved now. The static functions find the triggers through one live list, kept by constructor
 * and destructor, and act on those in the main world.
 */
#include "game/world/CoScopeTrigger.h"

#include "app/script/ScriptFunctionTable.h"
#include "core/Log.h"
#include "game/rules/QuillRules.h"
#include "physics/PhysicsWorld.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "resources/Clumps.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "world/Domain.h"
#include "world/DomainManager.h"
#include "world/Level.h"
#include "world/LevelData.h"
#include "world/ObjectData.h"

#include <lua.hpp>

#include <cstdio>

QUILL_RTTI_DEFINE(CoScopeTrigger, CoPlayerTrigger, MemoryTag::Object, RTTICreate<CoScopeTrigger>,
                  &CoScopeTrigger::DeclareAttributes, nullptr)

namespace
{
// Widths at or below this store the largest inverse width.
constexpr float kSmallestEdgeWidth = 0.001f;
// Gives widths of 0.001 and below, zero and negative ones included, a finite factor, so that no
// width leads to a division by zero.
constexpr float kLargestInverseEdgeWidth = 1000.0f;
// The clump's request levels: while a player approaches, and when the scope loads.
constexpr u32 kApproachPriority = 1;
constexpr u32 kLoadPriority = 2;

// The function-local static is built on first use, so the list exists whenever the first trigger
// is constructed.
Array<CoScopeTrigger*>& LiveScopeTriggers()
{
    static Array<CoScopeTrigger*> s_triggers(MemoryTag::Object);
    return s_triggers;
}

SimWorld* ScopeTriggerWorld(u32 index)
{
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr ? manager->GetWorld(index) : nullptr;
}

// The owner's world is tested for null by itself: without a simulation manager
// ScopeTriggerWorld(0) is null too, and two nulls would compare equal.
bool InMainWorld(CoScopeTrigger& trigger)
{
    Entity* owner = trigger.GetOwner();
    return owner != nullptr && owner->GetWorld() != nullptr && owner->GetWorld() == ScopeTriggerWorld(0);
}

Entity* FirstPlayer()
{
    QuillRules* rules = QuillRules::GetCurrentQuill();
    return rules != nullptr && rules->GetPlayerSlotCount() != 0 ? rules->GetPlayerEntity(0) : nullptr;
}

// The entities a scope made in the effects and game worlds go now when nothing ticks.
void FlushScopeDeletions()
{
    (void)DomainManager::FlushDeletedDomains();
    for (u32 index : {0u, 1u})
        if (SimWorld* world = ScopeTriggerWorld(index))
            world->FlushPendingDestroys();
}

// True while world 0 or 1 ticks its components. Unload then leaves the pending deletions alone,
// since flushing them could destroy components the running step still visits.
bool InsideStep()
{
    for (u32 index : {0u, 1u})
        if (SimWorld* world = ScopeTriggerWorld(index); world != nullptr && world->IsTickingComponents())
            return true;
    return false;
}

// "enabled" of the script functions: Lua truth.
void EnableScopeTrigger(CoScopeTrigger& trigger, bool enabled)
{
    trigger.SetActive(enabled);
    // Refresh only replaces a loaded scope with outdated data, so this call never builds a first
    // one.
    if (enabled)
        trigger.Refresh();
}

// (scope name, enabled): every scope trigger of the main world loading that scope.
int ScriptSetScopeEnabled(lua_State* state)
{
    // The type test refuses numbers, which lua_tostring would turn into text. A wrong call is
    // ignored without an error.
    if (lua_gettop(state) != 2 || lua_type(state, 1) != LUA_TSTRING)
        return 0;
    const Name name = Name::Intern(lua_tostring(state, 1), Name::LookUp);
    // In Lua only nil and false are false, so a script that passes 0 enables the triggers.
    const bool enabled = lua_toboolean(state, 2) != 0;
    // An empty name would match every trigger whose ScopeToLoad is unset.
    if (name.IsEmpty())
        return 0;
    Array<CoScopeTrigger*> triggers(MemoryTag::Object);
    // Works on a copy, because Refresh can load a scope whose own triggers add themselves to the
    // live list during the loop.
    triggers.Assign(LiveScopeTriggers());
    for (CoScopeTrigger* trigger : triggers)
        if (InMainWorld(*trigger) && trigger->GetScopeToLoad() == name)
            EnableScopeTrigger(*trigger, enabled);
    return 0;
}

// (enabled): every scope trigger of the main world.
int ScriptSetScopesEnabled(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    const bool enabled = lua_toboolean(state, 1) != 0;
    Array<CoScopeTrigger*> triggers(MemoryTag::Object);
    triggers.Assign(LiveScopeTriggers());
    for (CoScopeTrigger* trigger : triggers)
        if (InMainWorld(*trigger))
            EnableScopeTrigger(*trigger, enabled);
    return 0;
}

int ScriptDumpLoadedScopes(lua_State* state)
{
    (void)state;
    return 0;
}

// "scope <what>: <scope>: <its visual entities>".
void LogScopeEntities(const char* what, ObjectScope& scope)
{
    // Each name brings its own leading space, so entities a and b give ": a b", and a scope
    // without live entities ends at the colon.
    String made;
    for (u32 i = 0; i < scope.GetVisualEntityCount(); ++i)
        if (Entity* entity = scope.GetVisualEntity(i).Get())
        {
            made.Append(" ");
            made.Append(entity->GetName().Text());
        }
    Log::Get().Printf(kLogAlways, kLogTrace, "scope %s: %s:%s", what, scope.GetName(), made.CStr());
}
} // namespace

CoScopeTrigger::CoScopeTrigger()
{
    (void)LiveScopeTriggers().Add(this);
}

CoScopeTrigger::~CoScopeTrigger()
{
    if (m_clump != nullptr)
        m_clump->Destroy();
    m_clump = nullptr;
    m_watched.Release();
    Array<CoScopeTrigger*>& live = LiveScopeTriggers();
    const s32 at = live.Find(this);
    // Filling the gap with the last entry changes the order, so nothing may rely on the order of
    // the live list.
    if (at >= 0)
        live.RemoveAtSwap(u32(at));
}

void CoScopeTrigger::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("ScopeToLoad", false, QUILL_MEMBER_POSITION(CoScopeTrigger, m_scopeToLoad)));
    list.Add(new ReferenceAttribute<RsRef<ObjectData>>("DebugObjectDataToLoad", false,
                                                       QUILL_MEMBER_POSITION(CoScopeTrigger, m_debugObjectData)));
    list.Add(new ReferenceAttribute<vec3>("Offset", false, QUILL_MEMBER_POSITION(CoScopeTrigger, m_offset)));
    // Goes through accessors because the member holds the inverse: a width of 10 is stored as 0.1,
    // the default, and read back as 10.
    list.Add(new AccessorAttribute<float, CoScopeTrigger>("EdgeWidth", false, &CoScopeTrigger::GetEdgeWidthValue,
                                                          &CoScopeTrigger::SetEdgeWidthValue));
}

void CoScopeTrigger::RegisterScriptFunctions()
{
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    static const ScriptFunctionEntry kGame[] = {
        {"SetScopeEnabled", &ScriptSetScopeEnabled},
        {"SetScopesEnabled", &ScriptSetScopesEnabled},
    };
    AppendScriptFunctions(ScriptLibrary::Game, kGame);
    AppendScriptFunction(ScriptLibrary::Debug, "DumpLoadedScopes", &ScriptDumpLoadedScopes);
}

void CoScopeTrigger::SetEdgeWidth(float width)
{
    m_inverseEdgeWidth = width > kSmallestEdgeWidth ? 1.0f / width : kLargestInverseEdgeWidth;
}

// The caller owns the result and ends it with Destroy, as the destructor and Refresh do.
ClumpRef* CoScopeTrigger::MakeClump(RsHandle objectData)
{
    if (!objectData.IsValid())
        return nullptr;
    ClumpRef* clump = ClumpRef::Create(objectData.GetWord());
    if (clump == nullptr)
        clump = ClumpRef::InitNamed("CoScopeTrigger");
    (void)clump->AddResource(objectData.GetWord());
    return clump;
}

void CoScopeTrigger::OnAttached()
{
    CoTransform::OnAttached();
    // Detaching keeps the clump, so a second attachment reuses it.
    if (m_clump == nullptr)
        m_clump = MakeClump(ResolveObjectData());
}

void CoScopeTrigger::OnDetached()
{
    Unload();
    CoTransform::OnDetached();
}

// Runs for switching on as well as off. As Unload releases the watch, Tick cannot load until a new
// entry sets it again.
void CoScopeTrigger::OnActiveChanged()
{
    ClearContents();
    Unload();
}

// Resolved anew on each call, because the answer changes with the level and its game state;
// Refresh compares it with the data the scope was built from. A set name decides alone: the debug
// object data is not tried after it.
RsHandle CoScopeTrigger::ResolveObjectData() const
{
    if (m_scopeToLoad.IsEmpty())
        return m_debugObjectData;
    const Level* level = Level::GetCurrent();
    const LevelData* data = level != nullptr ? level->GetData() : nullptr;
    if (data == nullptr)
        return RsHandle();
    // The set of the level's current world state, else its base set.
    return data->GetPodScope(m_scopeToLoad, level->GetGameState());
}

float CoScopeTrigger::Depth(Entity* entity)
{
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (transform == nullptr)
        return 0.0f;
    // Brings the entity's position into the volume's local frame, where SignedDistance is negative
    // inside.
    const vec3 local = quat::InverseRotate(GetWorldRotation(), transform->GetWorldPosition() - GetWorldPosition());
    // With an edge width of 10 the factor is 0.1: 4 units inside give 0.4, 25 units inside give
    // 2.5, cut to 1, and 3 units outside give -0.3, raised to 0.
    const float depth = -SignedDistance(local) * m_inverseEdgeWidth;
    return depth > 0.0f ? (depth < 1.0f ? depth : 1.0f) : 0.0f;
}

void CoScopeTrigger::Tick(float dt)
{
    CoPlayerTrigger::Tick(dt);
    if (m_scope != nullptr)
        return;
    Entity* watched = m_watched.Get();
    // An entry at the edge finds Depth below 1, so loading is polled for here while the watched
    // player walks deeper. The occupant test keeps a player who is no longer inside from loading.
    if (watched != nullptr && HitsHold(GetOccupants(), watched) && Depth(watched) >= 1.0f)
        Load();
}

void CoScopeTrigger::NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left)
{
    CoTriggerVolume::NotifyListeners(entered, left);
    Entity* watched = m_watched.Get();
    // A leave also counts when nobody is watched or the watched entity is gone. Refresh needs
    // this: its Unload releases the watch, yet the scope it loads again must still go when the
    // player walks out.
    const bool watchedLeft =
        !left.IsEmpty() && (m_watched.Index() == -1 || watched == nullptr || HitsHold(left, watched));
    Entity* player = FirstPlayer();
    const bool playerEntered = HitsHold(entered, player);
    if (!watchedLeft && !playerEntered)
        return;
    if (playerEntered && !watchedLeft)
    {
        if (m_scope == nullptr)
        {
            // The added count stands for the player's visit and is taken back on leaving.
            if (m_clump != nullptr)
            {
                (void)m_clump->AddRef(1);
                m_clump->Preload(kApproachPriority);
            }
            EntityRef::FromObject(player, m_watched);
            // A player put deep inside, as by AfterTeleport, loads now without waiting for a Tick.
            if (Depth(player) >= 1.0f)
                Load();
        }
        else
        {
            Refresh();
        }
        return;
    }
    if (watchedLeft && !playerEntered)
    {
        // A leave without a counted entry can get here, so the test keeps the count from dropping
        // below zero.
        if (m_clump != nullptr && m_clump->GetCount() > 0)
            (void)m_clump->AddRef(-1);
        Unload();
        return;
    }
    // Entering and leaving in one report cancel out, so a loaded scope stays unless its object
    // data changed.
    Refresh();
}

// Expects that no scope is loaded, which the callers here ensure, because m_scope is overwritten.
// Without valid object data nothing happens and m_scope stays null.
void CoScopeTrigger::Load()
{
    const RsHandle data = ResolveObjectData();
    if (!data.IsValid())
        return;
    if (m_clump != nullptr)
        m_clump->Load(kLoadPriority);
    const char* (*getName)(u32) = RsHandle::GetHooks().getName;
    const char* dataName = getName != nullptr ? getName(data.GetWord()) : nullptr;
    char name[kMaxScopeName + 1];
    // Object data named forest at row 3 gives "forest:3", or ":3" when no name can be had. Longer
    // text is cut and still ends with a zero.
    std::snprintf(name, sizeof(name), "%s:%i", dataName != nullptr ? dataName : "", s32(data.GetRow()));
    m_scope = new ObjectScope(data, name);
    m_scope->SetOwner(this);
    m_scope->SetPosition(m_offset);
    SimWorld* main = ScopeTriggerWorld(0);
    (void)m_scope->CreateStaticCollision(main != nullptr ? dynamic_cast<PhysicsWorld*>(main->GetPhysicsWorld())
                                                         : nullptr);
    (void)m_scope->Register();
    (void)m_scope->CreateEntities();
    LogScopeEntities("loaded", *m_scope);
}

// Also does work without a scope: the watch is released and, outside a step, pending deletions are
// flushed.
void CoScopeTrigger::Unload()
{
    m_watched.Release();
    if (m_scope != nullptr)
    {
        // The domain is taken out of the scope first, so that its entities are killed and it is
        // destroyed apart from the scope object.
        if (Domain* domain = m_scope->DetachDomain())
        {
            domain->KillAllEntities();
            domain->Destroy();
        }
        Log::Get().Printf(kLogAlways, kLogTrace, "scope unloaded: %s", m_scope->GetName());
        // Cleared before the delete, so the scope has no owner left to call while it is destroyed.
        m_scope->SetOwner(nullptr);
        delete m_scope;
        m_scope = nullptr;
    }
    if (!InsideStep())
        FlushScopeDeletions();
}

// After a true answer the scope has been deleted, so the caller must drop its pointer.
bool CoScopeTrigger::ReleaseScope(ObjectScope* scope)
{
    if (scope != m_scope)
        return false;
    Unload();
    return true;
}

void CoScopeTrigger::Refresh()
{
    if (m_scope == nullptr)
        return;
    const RsHandle data = ResolveObjectData();
    // Unchanged data ends here, so repeated calls leave the scope and its entities alone.
    if (data == m_scope->GetObjectDataHandle())
        return;
    // The new clump is made and counted before the old scope and clump go. Its count stands for
    // the visit still under way, which the next leave takes back.
    ClumpRef* clump = MakeClump(data);
    if (clump != nullptr)
        (void)clump->AddRef(1);
    Unload();
    if (m_clump != nullptr)
        m_clump->Destroy();
    m_clump = clump;
    // If the data resolved to nothing, the old scope is still gone, m_clump is null and this call
    // does nothing.
    Load();
}

void CoScopeTrigger::ForceEnter(Entity* entity)
{
    if (entity == nullptr || HitsHold(GetOccupants(), entity))
        return;
    Array<OverlapHit> entered(MemoryTag::Object);
    MakeHit(entity, entered[entered.AddDefault()]);
    // Added before the report, because Tick loads only for a watched player found among the
    // occupants.
    AddOccupant(entity);
    NotifyListeners(entered, Array<OverlapHit>(MemoryTag::Object));
}

void CoScopeTrigger::ForceLeave(Entity* entity)
{
    Array<OverlapHit> left(MemoryTag::Object);
    MakeHit(entity, left[left.AddDefault()]);
    RemoveOccupant(left[0].entity);
    NotifyListeners(Array<OverlapHit>(MemoryTag::Object), left);
}

void CoScopeTrigger::ForEach(void (*visit)(CoScopeTrigger& trigger, void* context), void* context)
{
    Array<CoScopeTrigger*> triggers(MemoryTag::Object);
    // Triggers that a visit creates join the live list but not this copy, so they are not visited
    // in this round.
    triggers.Assign(LiveScopeTriggers());
    for (CoScopeTrigger* trigger : triggers)
        if (InMainWorld(*trigger))
            visit(*trigger, context);
}

void CoScopeTrigger::ForceAroundTeleport(Entity* player, const vec3& destination, bool beforeMove)
{
    // ForEach takes a plain function pointer, so the lambda captures nothing and gets its
    // arguments through this local struct, which outlives the visits.
    struct Move
    {
        Entity* player;
        vec3 destination;
        bool beforeMove;
    } move{player, destination, beforeMove};
    ForEach(
        [](CoScopeTrigger& trigger, void* context)
        {
            auto* m = static_cast<Move*>(context);
            // A loaded scope whose volume contains the destination matches neither branch, so a
            // teleport within one volume keeps it standing.
            const bool loaded = trigger.GetScope() != nullptr;
            const bool inside = trigger.ContainsPoint(m->destination);
            if (m->beforeMove && loaded && !inside)
                trigger.ForceLeave(m->player);
            else if (!m->beforeMove && !loaded && inside)
                trigger.ForceEnter(m->player);
        },
        &move);
}

void CoScopeTrigger::BeforeTeleport(Entity* player, const vec3& destination)
{
    ForceAroundTeleport(player, destination, true);
}

void CoScopeTrigger::AfterTeleport(Entity* player, const vec3& destination)
{
    ForceAroundTeleport(player, destination, false);
}

void CoScopeTrigger::RefreshAll()
{
    ForEach([](CoScopeTrigger& trigger, void*) { trigger.Refresh(); }, nullptr);
}

u32 CoScopeTrigger::KillAllScopeEntities()
{
    u32 killed = 0;
    ForEach(
        [](CoScopeTrigger& trigger, void* context)
        {
            if (trigger.m_scope == nullptr)
                return;
            // Only the entities go: the scope object stays, and the mark tells
            // RemakeAllScopeEntities which scopes to fill again.
            trigger.m_scope->KillEntities();
            trigger.m_scopeReloading = true;
            // Counts scopes, not entities.
            ++*static_cast<u32*>(context);
        },
        &killed);
    return killed;
}

void CoScopeTrigger::RemakeAllScopeEntities()
{
    // A trigger that went with a killed domain has left the live list.
    ForEach(
        [](CoScopeTrigger& trigger, void*)
        {
            if (!trigger.m_scopeReloading)
                return;
            // Cleared even if the scope was unloaded in between, so that an old mark cannot make
            // the entities of a later scope a second time.
            trigger.m_scopeReloading = false;
            if (trigger.m_scope != nullptr)
            {
                (void)trigger.m_scope->CreateEntities();
                LogScopeEntities("remade", *trigger.m_scope);
            }
        },
        nullptr);
}
