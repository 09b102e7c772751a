/*
 * Builds the Lua state that the script tests share and backs the entity hooks with a static list
 * of live entities. SetUp registers classes and functions, opens the libraries, installs the hooks
 * and then starts the glue scripts; TearDown destroys the remaining entities before it stops the
 * scripts and resets the hooks. MakeEntity and DestroyEntity keep the list in step with what is
 * alive, so the lookup by name does not meet a freed entity.
 */
#include "tests/app/script/ScriptFixture.h"

#include <lua.hpp>

#include <algorithm>
#include <string>

QUILL_RTTI_DEFINE(TestEntity, RTTIObject, MemoryTag::Entity, RTTICreate<TestEntity>, nullptr, nullptr)
QUILL_RTTI_DEFINE(TestComponent, RTTIObject, MemoryTag::Object, nullptr, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoThing, TestComponent, MemoryTag::Object, RTTICreate<CoThing>, nullptr, nullptr)
QUILL_RTTI_DEFINE(CoOther, TestComponent, MemoryTag::Object, RTTICreate<CoOther>, nullptr, nullptr)

namespace
{
RTTIObject* FindByName(const Name& name)
{
    for (TestEntity* entity : ScriptFixture::Entities())
    {
        if (entity->name == name.Text())
            return entity;
    }
    return nullptr;
}

RTTIObject* GetComponent(RTTIObject* entity, const RTTIType* type)
{
    // The first component of the type or of a class derived from it wins: asking for TestComponent
    // finds a CoThing.
    for (RTTIObject* component : static_cast<TestEntity*>(entity)->components)
    {
        if (RTTIType::IsKindOf(component->GetType(), type))
            return component;
    }
    return nullptr;
}

int LoadFromSource(const char* path, lua_State* state)
{
    const std::string file = std::string(QUILL_SOURCE_DATA_DIR) + "/" + path;
    return luaL_loadfile(state, file.c_str());
}
} // namespace

std::vector<TestEntity*>& ScriptFixture::Entities()
{
    static std::vector<TestEntity*> s_entities;
    return s_entities;
}

void ScriptFixture::SetUp()
{
    CoThing::StaticType(); // classes register on first use
    CoOther::StaticType();
    Script_RegisterFunctions();
    Lua::RunOpeners(m_lua, Lua::GetGameOpeners());
    Lua::EntityHooks hooks;
    hooks.entityType = TestEntity::StaticType();
    hooks.componentType = TestComponent::StaticType();
    hooks.findEntityByName = &FindByName;
    hooks.getComponent = &GetComponent;
    Lua::SetEntityHooks(hooks);
    // The glue scripts come from the source tree here, not from a pack.
    Lua::StartGlueScripts(m_lua, &LoadFromSource);
    ASSERT_NE(Lua::GetEntityGlueRef(), RTTIObject::kNoLuaRef);
}

void ScriptFixture::TearDown()
{
    // DestroyEntity shortens the list on each pass, which ends the loop.
    while (!Entities().empty())
        DestroyEntity(Entities().back());
    Lua::StopGlueScripts();
    Lua::SetEntityHooks(Lua::EntityHooks());
}

void ScriptFixture::SetGlobal(const char* name, RTTIObject* object)
{
    Lua::PushRTTIObject(m_lua, object);
    lua_setglobal(m_lua, name);
}

TestEntity* ScriptFixture::MakeEntity(const char* name)
{
    TestEntity* entity = new TestEntity();
    entity->name = name;
    Entities().push_back(entity);
    return entity;
}

void ScriptFixture::DestroyEntity(TestEntity* entity)
{
    // The entity owns its components. It must still be in the list, as erase needs a valid
    // position, so an entity can be destroyed only once.
    for (RTTIObject* component : entity->components)
        delete component;
    Entities().erase(std::find(Entities().begin(), Entities().end(), entity));
    delete entity;
}
