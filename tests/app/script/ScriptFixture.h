#pragma once

#include "app/script/LuaArgs.h"
#include "app/script/ScriptGlue.h"
#include "app/script/ScriptLibraries.h"
#include "app/script/ScriptRegistration.h"
#include "core/Name.h"
#include "core/Vector.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "tests/app/script/LuaTestState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Stand-ins of the simulation layer's entity and component classes, enough for the readers:
// entities with names and components, script objects from EntityGlue.
class TestEntity : public RTTIObject
{
    QUILL_RTTI(TestEntity)
public:
    std::string name;
    std::vector<RTTIObject*> components;
};

class TestComponent : public RTTIObject
{
    QUILL_RTTI(TestComponent)
public:
    TestEntity* owner = nullptr;
};

class CoThing : public TestComponent
{
    QUILL_RTTI(CoThing)
};

class CoOther final : public TestComponent
{
    QUILL_RTTI(CoOther)
};

// A game state with the engine's libraries and both glue scripts (read from the source data
// folder), the entity hooks over a list of live test entities, and helpers to hand objects to
// scripts as globals.
class ScriptFixture : public ::testing::Test
{
public:
    static std::vector<TestEntity*>& Entities();

protected:
    void SetUp() override;
    void TearDown() override;

    // Sets a global to the object's script object.
    void SetGlobal(const char* name, RTTIObject* object);
    TestEntity* MakeEntity(const char* name);
    template <class C>
    C* AddComponent(TestEntity* entity)
    {
        C* component = new C();
        component->owner = entity;
        entity->components.push_back(component);
        return component;
    }
    void DestroyEntity(TestEntity* entity);

    LuaTestState m_lua;
};
