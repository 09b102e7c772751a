#pragma once

#include "anim/component/CoSkeleton.h"
#include "core/EntityHandleTable.h"
#include "game/characters/CharacterRegistration.h"
#include "input/camera/CameraManager.h"
#include "physics/CoPhysicsCharacter.h"
#include "reflection/RTTIPrototype.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimRegistration.h"
#include "sim/SimWorld.h"

#include <gtest/gtest.h>

#include <string>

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

// The fixture's world as the world of every prototype, with text prototypes parsed into it and
// released at the end; entities made from them belong to a stand-in domain.
class PrototypeFixture : public CharacterFixture
{
protected:
    void SetUp() override
    {
        CharacterFixture::SetUp();
        // The physics and animation layers register these at start-up.
        CoSkeleton::StaticType();
        CoPhysicsCharacter::StaticType();
        Entity::ForgetKnownClasses();
        RegisterEntityPrototypes();
        Prototype::RegisterBaseEntity();
        s_prototypeWorld = m_world;
        Prototype::SetWorldLookup([](s32) { return s_prototypeWorld; });
    }
    void TearDown() override
    {
        m_world->FlushPendingDestroys();
        Prototype::FreeCompiledPrototypes();
        for (RTTIPrototype* prototype : m_defined)
            prototype->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        Prototype::SetWorldLookup(nullptr);
        CharacterFixture::TearDown();
    }

    bool Define(const std::string& text, const char* file)
    {
        return RTTIPrototype::ParseText(u32(text.size()), m_defined, text.c_str(), false, file);
    }
    Domain* TestDomain() { return reinterpret_cast<Domain*>(&m_domainToken); }

    static inline SimWorld* s_prototypeWorld = nullptr;
    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
    int m_domainToken = 0;
};
