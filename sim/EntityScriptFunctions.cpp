/*
 * Gives scripts their functions for finding, creating, changing and destroying entities,
 * components, states and actions. Each Lua function checks its argument count, turns stack values
 * into objects through the readers, acts, and pushes its results; a wrong count or an unusable
 * object mostly ends in no return value, though the action functions answer false for objects they
 * cannot use. Sim_RegisterScriptFunctions puts the functions into the script libraries and hands
 * the Lua layer the hooks through which it reaches entities.
 */
#include "sim/SimScript.h"

#include "app/script/LuaArgs.h"
#include "app/script/LuaGlue.h"
#include "app/script/LuaNumber.h"
#include "app/script/ScriptFunctionTable.h"
#include "app/script/ScriptLibraries.h"
#include "core/EntityHandleTable.h"
#include "core/Log.h"
#include "sim/Action.h"
#include "sim/AlignAction.h"
#include "sim/AttachAction.h"
#include "sim/CoAmbientAnimator.h"
#include "sim/CoIncluder.h"
#include "sim/CoLocomotion.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/LuaAction.h"
#include "sim/PlayAnimAction.h"
#include "sim/SimWorld.h"
#include "sim/SimulationManager.h"
#include "sim/SleepAction.h"
#include "sim/State.h"
#include "sim/StateMachine.h"
#include "sim/TurnToAction.h"

#include <lua.hpp>

// The "rtti" functions over entities and worlds. Argument errors unwind with longjmp: every
// reader that can raise one runs before any object with a destructor is made, and Names live only
// in the helpers below, which return before the next argument is read.

namespace
{
// Indexed by action status, so the order has to follow the status values; GetActions reads the
// kActionInProgress entry.
const char* const kStatusNames[] = {"Inactive", "InProgress", "Succeeded", "Failed", "Destroyed"};

// Takes true strings only. lua_type tells a string from a number, while the lua_isstring test in
// ClassOfValue lets numbers through as well.
const RTTIType* ClassOfText(lua_State* state, int index)
{
    if (lua_type(state, index) != LUA_TSTRING)
        return nullptr;
    size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    const Name name = Name::Intern(text, u32(length), Name::LookUp);
    return name.IsEmpty() ? nullptr : RTTIType::FindByName(name);
}

// A string or number argument as a class; no class when absent or unknown.
const RTTIType* ClassOfValue(lua_State* state, int index)
{
    if (!lua_isstring(state, index))
        return nullptr;
    size_t length = 0;
    // For a number lua_tolstring turns the stack slot itself into a string. In IterateEntities
    // that slot is the call's own copy of the loop state, so the loop's value is not changed.
    const char* text = lua_tolstring(state, index, &length);
    const Name name = Name::Intern(text, u32(length), Name::LookUp);
    return name.IsEmpty() ? nullptr : RTTIType::FindByName(name);
}

Entity* EntityArg(lua_State* state, int index)
{
    // The static cast relies on Entity's type being passed as the class to read. The result can be
    // null, which callers test before use.
    return static_cast<Entity*>(Lua::GetRTTIObjectArg(state, index, Entity::StaticType(), true));
}

Component* ComponentArg(lua_State* state, int index)
{
    return static_cast<Component*>(Lua::GetRTTIObjectArg(state, index, Component::StaticType(), true));
}

// Typed as RTTIObject because it also serves as the findEntityByName hook; FindByText casts the
// result back to Entity.
RTTIObject* FindEntityNamed(const Name& name)
{
    SimulationManager* manager = SimulationManager::Get();
    return manager != nullptr ? manager->GetEntityNamed(name) : nullptr;
}

// Used as a hook. The cast is unchecked, so the object passed in must already be known to be an
// Entity and must not be null.
RTTIObject* GetComponentOf(RTTIObject* entity, const RTTIType* type)
{
    return static_cast<Entity*>(entity)->GetComponent(type);
}

RTTIObject* ObjectOfEntity(Entity* entity)
{
    return entity;
}

Entity* EntityOfObject(RTTIObject* object)
{
    return DynamicCast<Entity>(object);
}

// The iterator of IterEntities (state: class name or nil, control: the last slot).
int IterateEntities(lua_State* state)
{
    const s32 control = Lua::TruncateToS32(lua_tonumber(state, 2));
    // Nil and a name that matches no class both give a null filter, and the loop then visits every
    // entity.
    const RTTIType* filter = ClassOfValue(state, 1);
    const bool filterIsComponent = filter != nullptr && RTTIType::IsKindOf(filter, Component::StaticType());
    EntityHandleTable* table = EntityHandleTable::Get();
    if (table == nullptr)
        return 0;
    // Read again on each step, so entities that take higher slots while the script's loop runs can
    // still be reached. The bound is inclusive.
    const s32 last = table->HighWater();
    // A control of -1 starts at slot 0 and a control of 7 resumes at slot 8. Values below -1 also
    // start at 0, which keeps a negative slot from reaching GetEntity.
    for (s32 slot = control < -1 ? 0 : control + 1; slot <= last; ++slot)
    {
        Entity* entity = table->GetEntity(slot);
        if (entity == nullptr)
            continue;
        // A component class selects the entities that have such a component.
        if (filter != nullptr && !RTTIType::IsKindOf(entity->GetType(), filter) &&
            !(filterIsComponent && entity->GetComponent(filter) != nullptr))
            continue;
        // The slot goes first because Lua hands the first result back as the next control value.
        lua_pushnumber(state, slot);
        Lua::PushRTTIObject(state, entity);
        return 2;
    }
    // No results read as nil in a generic for, which ends the loop.
    return 0;
}

// Returns the three values a generic for expects: iterator, state and first control. The iterator
// is the closure's first upvalue, so this function works only when it is pushed as a closure that
// carries one.
int IterEntities(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count > 1)
        return 0;
    lua_pushvalue(state, lua_upvalueindex(1));
    if (count == 1 && !lua_isnil(state, 1))
        lua_pushvalue(state, 1);
    else
        lua_pushnil(state);
    // One below the first slot, since the iterator starts its search at control + 1.
    lua_pushnumber(state, -1);
    return 3;
}

int GetName(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = EntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    lua_pushstring(state, entity->GetName().Text());
    return 1;
}

// The world of a script's index, or null with a log line: scripts' indices are not trusted.
SimWorld* WorldArg(lua_State* state, int index)
{
    const s32 worldIndex = Lua::GetInt(state, index);
    SimulationManager* manager = SimulationManager::Get();
    // The sign is tested before the cast: -1 as a u32 would be 4294967295.
    SimWorld* world = manager != nullptr && worldIndex >= 0 ? manager->GetWorld(u32(worldIndex)) : nullptr;
    if (world == nullptr)
        Log::Get().Printf(kLogLua, kLogError, "CreateEntity: no world %d", worldIndex);
    return world;
}

// The Name lives only inside this call. It is gone before CreateEntity pushes the result, so an
// error raised during the push cannot jump over its destructor.
Entity* CreateEntityIn(SimWorld* world, const char* prototypeName)
{
    const Name name = prototypeName != nullptr ? Name::Intern(prototypeName) : Name();
    return Entity::Create(name, world, nullptr);
}

int CreateEntity(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 1 && count != 2)
        return 0;
    SimWorld* world = WorldArg(state, 1);
    if (world == nullptr)
        return 0;
    // A second argument that is not a true string counts as no prototype: the number 12 is not
    // taken as "12". The entity is then created with an empty prototype name.
    const char* prototype = count == 2 && lua_type(state, 2) == LUA_TSTRING ? lua_tostring(state, 2) : nullptr;
    Lua::PushRTTIObject(state, CreateEntityIn(world, prototype));
    return 1;
}

// The second object only has to exist; apart from the null test it plays no part. Without it the
// entity is left alone.
int DestroySimpleOrComplexEntity(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = EntityArg(state, 1);
    RTTIObject* other = Lua::GetRTTIObjectArg(state, 2, nullptr, true);
    if (entity != nullptr && other != nullptr)
        entity->Destroy();
    return 0;
}

int DestroyEntity(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    if (Entity* entity = EntityArg(state, 1))
        entity->Destroy();
    return 0;
}

// Empty text passes on an empty Name, the case in which EntityNames::Register generates a name for
// an entity.
void RenameEntity(Entity* entity, const char* text)
{
    entity->SetName(text[0] != '\0' ? Name::Intern(text) : Name());
}

int SetName(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    // Lua::GetString finishes before RenameEntity is entered, so the last read that can raise an
    // error comes before the first Name is made. AddComponent, RemoveComponent and GotoState keep
    // the same order.
    if (Entity* entity = EntityArg(state, 1))
        RenameEntity(entity, Lua::GetString(state, 2));
    return 0;
}

// Text the lookup does not know becomes an empty Name, which ends the search here without asking
// the manager.
Entity* FindByText(const char* text)
{
    const Name name = Name::Intern(text, Name::LookUp);
    return name.IsEmpty() ? nullptr : static_cast<Entity*>(FindEntityNamed(name));
}

int GetEntityNamed(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // The result is pushed even when it is null, so a failed search still returns one value, while
    // a wrong argument count returns none.
    Lua::PushRTTIObject(state, FindByText(Lua::GetString(state, 1)));
    return 1;
}

// Hands back the script object of whatever EntityArg accepted as an entity.
int GetEntity(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = EntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    Lua::PushRTTIObject(state, entity);
    return 1;
}

int CreateComponent(lua_State* state)
{
    return Lua::CreateReflectedOfBase(state, Component::StaticType());
}

Component* CreateComponentNamed(const char* text)
{
    return Component::CreateByClassName(Name::Intern(text, Name::LookUp));
}

int AddComponent(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = EntityArg(state, 1);
    // Tested before the component is made; otherwise a bad entity argument would leave a new
    // component that nothing owns.
    if (entity == nullptr)
        return 0;
    Component* component = CreateComponentNamed(Lua::GetString(state, 2));
    if (component != nullptr)
        entity->AddComponent(component);
    // Also reached when no component could be created, so the script gets one value in either
    // case.
    Lua::PushRTTIObject(state, component);
    return 1;
}

int AddExistingComponent(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = EntityArg(state, 1);
    Component* component = ComponentArg(state, 2);
    if (entity == nullptr || component == nullptr)
        return 0;
    // A component belongs to one entity: attaching it to a second would leave both holding it.
    // A removed one is queued for deletion, and the flush would delete it under its new entity.
    const char* refusal = nullptr;
    if (component->IsDestroyPending())
        refusal = "was removed and is being deleted";
    else if (component->GetOwner() != nullptr && component->GetOwner() != entity)
        refusal = "belongs to another entity";
    if (refusal != nullptr)
    {
        Log::Get().Printf(kLogLua, kLogError, "AddExistingComponent: the %s %s", component->GetType()->GetNameText(),
                          refusal);
        return 0;
    }
    // A component that this entity already owns is not added a second time, but the call still
    // returns it as a success.
    if (component->GetOwner() == nullptr)
        entity->AddComponent(component);
    Lua::PushRTTIObject(state, component);
    return 1;
}

void RemoveComponentNamed(Entity* entity, const char* text)
{
    entity->RemoveComponentByName(Name::Intern(text, Name::LookUp));
}

int RemoveComponent(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    if (Entity* entity = EntityArg(state, 1))
        RemoveComponentNamed(entity, Lua::GetString(state, 2));
    return 0;
}

// The entity must not be null; both callers test it first. A class argument that is not a string
// or is unknown gives null, which HasComponent reports as false.
Component* ComponentOfClassArg(lua_State* state, Entity* entity, int index)
{
    const RTTIType* type = ClassOfText(state, index);
    return type != nullptr ? entity->GetComponent(type) : nullptr;
}

int HasComponent(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = EntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    lua_pushboolean(state, ComponentOfClassArg(state, entity, 2) != nullptr);
    return 1;
}

int GetComponent(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Entity* entity = EntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    Lua::PushRTTIObject(state, ComponentOfClassArg(state, entity, 2));
    return 1;
}

// The script walks a snapshot: components added or removed inside the loop do not change the
// table. It is keyed by class name, so of two components with the same class name only the later
// one appears.
int IterComponents(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Entity* entity = EntityArg(state, 1);
    if (entity == nullptr)
        return 0;
    // Pushed first to stand as the iterator; the filled table and the closing nil follow as its
    // state and first control.
    lua_getglobal(state, "next");
    lua_createtable(state, 0, int(entity->GetComponentCount()));
    for (Component* component : entity->GetComponents())
    {
        lua_pushstring(state, component->GetType()->GetNameText());
        Lua::PushRTTIObject(state, component);
        // Takes the key and value off the stack, leaving the table on top for the next round.
        lua_rawset(state, -3);
    }
    lua_pushnil(state);
    return 3;
}

int GetComponentOwner(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Component* component = ComponentArg(state, 1);
    if (component == nullptr)
        return 0;
    Lua::PushRTTIObject(state, component->GetOwner());
    return 1;
}

// The component a state or action function works on: the object when it is a component.
Component* AsComponent(RTTIObject* object)
{
    return DynamicCast<Component>(object);
}

int GetCurrentState(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    // Read without demanding a class, then cast. An object that is no component, a component
    // without a machine and a machine without a current state all end in no return value.
    Component* component = AsComponent(Lua::GetRTTIObjectArg(state, 1, nullptr, true));
    StateMachine* machine = component != nullptr ? component->GetStateMachine() : nullptr;
    LW::State* current = machine != nullptr ? machine->GetCurrentState() : nullptr;
    if (current == nullptr)
        return 0;
    lua_pushstring(state, current->GetType()->GetNameText());
    return 1;
}

LW::State* FindStateNamed(StateMachine* machine, const char* text)
{
    const Name name = Name::Intern(text, Name::LookUp);
    return name.IsEmpty() ? nullptr : machine->FindState(name);
}

// An unknown state name leaves the machine in its present state, and the script is told nothing
// either way.
int GotoState(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Component* component = ComponentArg(state, 1);
    StateMachine* machine = component != nullptr ? component->GetStateMachine() : nullptr;
    if (machine == nullptr)
        return 0;
    if (LW::State* target = FindStateNamed(machine, Lua::GetString(state, 2)))
        machine->ChangeState(target);
    return 0;
}

int CreateAction(lua_State* state)
{
    return Lua::CreateReflectedOfBase(state, Action::StaticType());
}

// Answers true once the action is queued under the root action of the component's machine. The
// root holds running actions for whatever state is current, so no state is asked for here.
int AddAction(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    // Both objects are read before either is judged, and without a demanded class, so one of the
    // wrong class leads to the false result below.
    RTTIObject* target = Lua::GetRTTIObjectArg(state, 1, nullptr, true);
    RTTIObject* object = Lua::GetRTTIObjectArg(state, 2, nullptr, true);
    Component* component = AsComponent(target);
    Action* action = DynamicCast<Action>(object);
    if (component == nullptr || action == nullptr)
    {
        lua_pushboolean(state, 0);
        return 1;
    }
    // An action runs in one queue: queued twice it would be stepped and deleted twice.
    if (const char* refusal = Action::CanAdopt(nullptr, action))
    {
        Log::Get().Printf(kLogLua, kLogError, "AddAction: the %s %s", action->GetType()->GetNameText(), refusal);
        lua_pushboolean(state, 0);
        return 1;
    }
    StateMachine* machine = component->GetStateMachine();
    if (machine == nullptr)
    {
        // Reached only when CanAdopt had no objection. The earlier false results leave the action
        // untouched, but here, with no machine to run it, it is deleted.
        delete action;
        lua_pushboolean(state, 0);
        return 1;
    }
    Action::AddSubAction(&machine->GetRootAction(), action);
    lua_pushboolean(state, 1);
    return 1;
}

// Nests one action under another. Unlike AddAction, it gives CanAdopt the parent too, since a
// cycle can only be recognised when both ends are known.
int AddSubActionToAction(lua_State* state)
{
    if (lua_gettop(state) != 2)
        return 0;
    Action* parent = DynamicCast<Action>(Lua::GetRTTIObjectArg(state, 1, nullptr, true));
    Action* child = DynamicCast<Action>(Lua::GetRTTIObjectArg(state, 2, nullptr, true));
    if (parent == nullptr || child == nullptr)
    {
        lua_pushboolean(state, 0);
        return 1;
    }
    // A second queue or a cycle would step the child twice, or for ever, and delete it twice.
    if (const char* refusal = Action::CanAdopt(parent, child))
    {
        Log::Get().Printf(kLogLua, kLogError, "AddSubActionToAction: the %s %s", child->GetType()->GetNameText(),
                          refusal);
        lua_pushboolean(state, 0);
        return 1;
    }
    Action::AddSubAction(parent, child);
    lua_pushboolean(state, 1);
    return 1;
}

// The first running action of the component's machine, when the machine has a current state.
Action* FirstRunningAction(Component* component)
{
    StateMachine* machine = component != nullptr ? component->GetStateMachine() : nullptr;
    if (machine == nullptr || machine->GetCurrentState() == nullptr)
        return nullptr;
    // The action comes back whatever its status; GetCurrentAction and GetActions test for
    // kActionInProgress themselves.
    return machine->GetRootAction().GetFirstSubAction();
}

int GetCurrentAction(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Action* action = FirstRunningAction(AsComponent(Lua::GetRTTIObjectArg(state, 1, nullptr, true)));
    if (action == nullptr || action->GetStatus() != kActionInProgress)
        return 0;
    lua_pushstring(state, action->GetType()->GetNameText());
    return 1;
}

// Returns a table with at most one entry, from class name to status text: a running action of a
// class named SleepAction gives SleepAction = "InProgress". With no component, state or running
// action the table is empty, so scripts can index the result without a nil test.
int GetActions(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Component* component = ComponentArg(state, 1);
    Action* action = FirstRunningAction(component);
    lua_newtable(state);
    if (action != nullptr && action->GetStatus() == kActionInProgress)
    {
        lua_pushstring(state, kStatusNames[kActionInProgress]);
        lua_setfield(state, -2, action->GetType()->GetNameText());
    }
    return 1;
}

// Works only while the machine has a current state; without one the queue is left as it is.
int ClearActions(lua_State* state)
{
    if (lua_gettop(state) != 1)
        return 0;
    Component* component = ComponentArg(state, 1);
    StateMachine* machine = component != nullptr ? component->GetStateMachine() : nullptr;
    if (machine != nullptr && machine->GetCurrentState() != nullptr)
        machine->GetRootAction().ClearSubActions();
    return 0;
}

// The names are what scripts call, so changing one breaks the scripts that use it. A new function
// becomes visible only through an entry here or an append of its own.
const ScriptFunctionEntry kRtti[] = {
    {"GetName", &GetName},
    {"IterEntities", &IterEntities},
    {"CreateEntity", &CreateEntity},
    {"DestroySimpleOrComplexEntity", &DestroySimpleOrComplexEntity},
    {"DestroyEntity", &DestroyEntity},
    {"SetName", &SetName},
    {"GetEntityNamed", &GetEntityNamed},
    {"GetEntity", &GetEntity},
    {"CreateComponent", &CreateComponent},
    {"AddComponent", &AddComponent},
    {"AddExistingComponent", &AddExistingComponent},
    {"RemoveComponent", &RemoveComponent},
    {"HasComponent", &HasComponent},
    {"GetComponent", &GetComponent},
    {"IterComponents", &IterComponents},
    {"GetComponentOwner", &GetComponentOwner},
    {"GetCurrentState", &GetCurrentState},
    {"GotoState", &GotoState},
    {"CreateAction", &CreateAction},
    {"AddAction", &AddAction},
    {"AddSubActionToAction", &AddSubActionToAction},
    {"GetCurrentAction", &GetCurrentAction},
    {"GetActions", &GetActions},
    {"ClearActions", &ClearActions},
};
} // namespace

void Sim_RegisterScriptFunctions()
{
    // Later calls return at once, so the appends below run a single time and no function is
    // entered twice.
    static bool s_done = false;
    if (s_done)
        return;
    s_done = true;
    AppendScriptFunctions(ScriptLibrary::Rtti, kRtti);
    // The same function as DestroyEntity in the rtti library, so a change to that one changes
    // both.
    AppendScriptFunction(ScriptLibrary::Game, "Kill", &DestroyEntity);
    Sim_RegisterTransformScriptFunctions();
    Sim_RegisterGameScriptFunctions();
    Sim_RegisterDebugScriptFunctions();
    Lua::SetEntityIterator(&IterateEntities);

    // The Lua layer works on entities through these types and plain function pointers. The two
    // object conversions are compiled here, where Entity's full definition is known.
    Lua::EntityHooks hooks;
    hooks.entityType = Entity::StaticType();
    hooks.componentType = Component::StaticType();
    hooks.findEntityByName = &FindEntityNamed;
    hooks.getComponent = &GetComponentOf;
    hooks.objectOfEntity = &ObjectOfEntity;
    hooks.entityOfObject = &EntityOfObject;
    Lua::SetEntityHooks(hooks);

    // The returned types are dropped; these two calls are made only for their effect.
    LuaAction::StaticType();
    SleepAction::StaticType();
    CoLocomotion::RegisterScriptFunctions();
    AlignAction::RegisterScriptFunctions();
    CoAmbientAnimator::RegisterScriptFunctions();
    CoIncluder::RegisterScriptFunctions();
    PlayAnimAction::RegisterScriptFunctions();
    AttachAction::RegisterScriptFunctions();
    TurnToAction::RegisterScriptFunctions();
}
