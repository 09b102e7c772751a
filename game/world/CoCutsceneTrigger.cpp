/*
 * Plays one cutscene at a time from a rotating list and follows it until it ends. Fire creates the
 * cutscene, registers the trigger as a listener, prepares the instance and starts it last. The end
 * arrives through OnCutsceneFinished or is forced by StopCurrent, and both clear ref, m_current
 * and m_playing, which makes room for the next start. Actors come from two parallel arrays, one of
 * role names and one of entities.
 */
#include "game/world/CoCutsceneTrigger.h"

#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "core/Quat.h"
#include "cutscene/Cutscene.h"
#include "game/world/WorldScriptArgs.h"
#include "physics/PhysicsAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <lua.hpp>

QUILL_RTTI_DEFINE(CoCutsceneTrigger, CoPlayerTrigger, MemoryTag::Object, RTTICreate<CoCutsceneTrigger>,
                  &CoCutsceneTrigger::DeclareAttributes, nullptr)

void CoCutsceneTrigger::DeclareAttributes(AttributeArray& list)
{
#define CUTSCENE_TRIGGER_AT(member) QUILL_MEMBER_POSITION(CoCutsceneTrigger, member)
    using PhysicsAttributes::AddAccessor;
    using PhysicsAttributes::AddMember;
    AddMember<bool>(list, "PlayOnce", CUTSCENE_TRIGGER_AT(m_playOnce));
    AddMember<bool>(list, "PlayForever", CUTSCENE_TRIGGER_AT(m_playForever));
    AddMember<bool>(list, "StopOnExit", CUTSCENE_TRIGGER_AT(m_stopOnExit));
    AddAccessor<RsRef<Cutscene>, CoCutsceneTrigger>(list, "Cutscene", &CoCutsceneTrigger::GetCutscene,
                                                     &CoCutsceneTrigger::SetCutscene,
                                                     "Custscene to play when entering the trigger.");
    AddMember<Array<RsRef<Cutscene>>>(list, "Cutscenes", CUTSCENE_TRIGGER_AT(m_cutscenes),
                                      "Random custscene to play when entering the trigger.");
    AddMember<Array<Name>>(list, "CutsceneAliases", CUTSCENE_TRIGGER_AT(m_aliases));
    AddMember<Array<EntityRef>>(list, "CutsceneEntities", CUTSCENE_TRIGGER_AT(m_entities));
    AddMember<EntityRef>(list, "TransformEntity", CUTSCENE_TRIGGER_AT(m_transformEntity));
#undef CUTSCENE_TRIGGER_AT
}

CoCutsceneTrigger::~CoCutsceneTrigger()
{
    // A ref still set here means the listener was registered and no end has been reported. Taking
    // it out keeps the manager from calling into a destroyed trigger.
    if (ref != nullptr)
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->RemoveListener(this);
    ref = nullptr;
}

RsRef<Cutscene> CoCutsceneTrigger::GetCutscene() const
{
    return m_cutscenes.IsEmpty() ? RsRef<Cutscene>() : m_cutscenes[0];
}

void CoCutsceneTrigger::SetCutscene(const RsRef<Cutscene>& cutscene)
{
    if (m_cutscenes.IsEmpty())
        m_cutscenes.Add(cutscene);
    else
        m_cutscenes[0] = cutscene;
}

void CoCutsceneTrigger::BindEntity(Entity* entity, const Name& role)
{
    if (entity == nullptr)
        return;
    // Entity and role are appended together, since Fire pairs the two arrays by index.
    EntityRef& slot = m_entities[m_entities.AddDefault()];
    EntityRef::FromObject(entity, slot);
    m_aliases.Add(role);
}

void CoCutsceneTrigger::NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left)
{
    CoTriggerVolume::NotifyListeners(entered, left);
    // Occupancy decides, not the two lists: any report that leaves a player inside calls Fire,
    // which returns at once while a cutscene plays or when a play-once trigger is spent.
    if (IsOccupied())
        Fire();
    else if (m_playing && m_stopOnExit)
        StopCurrent();
}

void CoCutsceneTrigger::Fire()
{
    if (m_playing || (m_playOnce && m_playedOnce))
        return;
    m_playedOnce = true;
    m_playing = true;
    CutsceneManager* manager = CutsceneManager::Get();
    CutsceneRef* made = nullptr;
    if (manager != nullptr && !m_cutscenes.IsEmpty())
    {
        made = manager->CreateCutsceneRef(m_cutscenes[m_nextIndex].GetWord(), true);
        // The list is played in order and wraps around: three cutscenes give the indices 0, 1, 2,
        // 0.
        m_nextIndex = (m_nextIndex + 1) % m_cutscenes.Count();
    }
    m_current = made;
    if (made == nullptr)
    {
        // Nothing will ever report an end: without this the trigger would wait for good.
        m_playing = false;
        return;
    }
    // Besides naming the cutscene, a set ref tells the destructor that the listener has to be
    // removed.
    ref = made;
    manager->AddListener(this);
    // All of this happens before StartCutsceneRef, so the cutscene starts with its world, origin
    // and actors in place.
    if (Cutscene* instance = made->instance)
    {
        if (Entity* owner = GetOwner())
        {
            instance->domain = owner->GetDomain();
            if (SimWorld* world = owner->GetWorld())
                instance->worldIndex = world->GetIndex();
        }
        if (Entity* place = m_transformEntity.Get())
            if (CoTransform* transform = place->GetTransform())
            {
                instance->SetOriginPosition(transform->GetWorldPosition());
                instance->SetOriginRotation(quat::ToEuler(transform->GetWorldRotation()));
            }
        // Data can fill the two arrays to different lengths, so the shorter one sets the limit:
        // three aliases with two entities bind two actors. An entity that is gone leaves its role
        // unbound.
        for (u32 i = 0; i < m_aliases.Count() && i < m_entities.Count(); ++i)
            if (Entity* actor = m_entities[i].Get())
                instance->BindActor(actor, m_aliases[i]);
        if (m_playForever)
        {
            instance->playForever = true;
            instance->skippable = false;
        }
    }
    manager->StartCutsceneRef(made);
}

void CoCutsceneTrigger::StopCurrent()
{
    if (m_current != nullptr)
    {
        // Kept in a local because the members are cleared before the stop. The listener is removed
        // first too, so the stop finds this trigger idle and no longer registered.
        CutsceneRef* current = m_current;
        CutsceneManager* manager = CutsceneManager::Get();
        if (manager != nullptr)
            manager->RemoveListener(this);
        ref = nullptr;
        m_current = nullptr;
        // The manager is asked first, as the cutscene may be neither waiting nor running any more.
        if (manager != nullptr && (manager->IsPending(current) || manager->IsPlaying(current)))
            manager->StopCutscene(current, true);
    }
    m_playing = false;
}

// m_playedOnce stays set, so a play-once trigger remains spent, while another one can fire at the
// next report that finds a player inside.
void CoCutsceneTrigger::OnCutsceneFinished()
{
    ref = nullptr;
    m_current = nullptr;
    m_playing = false;
}

void CoCutsceneTrigger::OnDetached()
{
    // Without stop-on-exit the cutscene plays on after the detach and the listener stays
    // registered; the destructor then removes it.
    if (m_playing && m_stopOnExit)
        StopCurrent();
    CoPlayerTrigger::OnDetached();
}

namespace
{
// (trigger entity, entity, role name): entities as objects or names, as the other world objects
// take them; a nil entity is an argument error.
int ScriptBindEntityToCutsceneTrigger(lua_State* state)
{
    if (lua_gettop(state) != 3)
        return 0;
    Entity* trigger = WorldScriptArgs::RequiredEntityArg(state, 1);
    Entity* entity = WorldScriptArgs::RequiredEntityArg(state, 2);
    if (trigger == nullptr || entity == nullptr)
        return 0;
    const char* role = lua_tostring(state, 3);
    // lua_tostring gives null for a value that is neither a string nor a number, and the role then
    // becomes the empty name.
    if (CoCutsceneTrigger* component = trigger->GetComponent<CoCutsceneTrigger>())
        component->BindEntity(entity, Name::Intern(role != nullptr ? role : ""));
    return 0;
}
} // namespace

void CoCutsceneTrigger::RegisterScriptFunctions()
{
    // Keeps a repeated call from appending the function a second time.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunction(ScriptLibrary::Game, "BindEntityToCutsceneTrigger", &ScriptBindEntityToCutsceneTrigger);
}
