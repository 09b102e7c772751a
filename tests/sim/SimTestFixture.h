/*
 * Sets up the state that simulation tests share: registered probe classes, an emptied log, the
 * handle table and one debug world. TearDown goes the other way and flushes pending component
 * destroys while the handle table still exists.
 */
#pragma once

#include "core/EntityHandleTable.h"
#include "sim/Component.h"
#include "sim/SimWorld.h"
#include "tests/sim/SimTestClasses.h"

#include <gtest/gtest.h>

// A handle table of the default size and one world without physics (no worker threads).
class SimFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        SimTest::RegisterClasses();
        SimTest::Log().clear();
        EntityHandleTable::Create();
        m_world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
        m_world->Initialize();
    }
    void TearDown() override
    {
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    Entity* MakeEntity(const char* name = nullptr)
    {
        Entity* entity = Entity::Create(Name::Intern("Probe"), m_world, nullptr);
        // For null, SetName is skipped and the entity stays as Create made it.
        if (name != nullptr)
            entity->SetName(Name::Intern(name));
        return entity;
    }

    SimWorld* m_world = nullptr;
};
