#pragma once

#include "core/EntityHandleTable.h"
#include "game/characters/CharacterRegistration.h"
#include "input/camera/CameraManager.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimRegistration.h"
#include "sim/SimWorld.h"

#include <gtest/gtest.h>

// One world without physics and the characters layer registered; entities placed by name.
class CharacterFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        SimRegistration::Register();
        CharacterRegistration::Register();
        EntityHandleTable::Create();
        m_world = new SimWorld(0, nullptr);
        m_world->Initialize();
    }
    void TearDown() override
    {
        CameraManager::Get().Shutdown();
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    Entity* Place(const char* name, const vec3& position, const quat& rotation = quat())
    {
        Entity* entity = Entity::Create(Name::Intern(""), m_world, nullptr);
        if (name != nullptr)
            entity->SetName(Name::Intern(name));
        entity->AddComponent(new CoTransform());
        entity->GetTransform()->SetWorldTransform(position, rotation);
        return entity;
    }

    SimWorld* m_world = nullptr;
};
