/*
 * Creates an entity with a rigid body and a render mesh from a prototype written as text, and
 * checks that the scale given at creation reaches both components. Each scale runs through the
 * text path and the compiled path, which must agree. SetUp registers types, prototypes and scaling
 * before it parses the text that relies on them, and TearDown releases the prototypes before the
 * world goes.
 */
#include "core/EntityHandleTable.h"
#include "physics/CoPhysicsRigidBody.h"
#include "render/CoRenderMesh.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"
#include "sim/SimWorld.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The world lookup lambda captures nothing, so it finds the world through this variable.
SimWorld* s_world = nullptr;

class PrototypeScalingTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EntityHandleTable::Create();
        // Touching the reflected types first makes them known before the prototype text refers to
        // them by name.
        CoTransform::StaticType();
        CoPhysicsRigidBody::StaticType();
        CoRenderMesh::StaticType();
        Entity::ForgetKnownClasses();
        RegisterEntityPrototypes();
        Prototype::RegisterBaseEntity();
        CoPhysicsRigidBody::RegisterPrototypeScaling();
        CoRenderMesh::RegisterPrototypeScaling();
        // There is no physics world, so the test looks only at the values stored in the
        // components.
        m_world = new SimWorld(s32(WorldType::WORLD_Game), nullptr);
        m_world->Initialize();
        s_world = m_world;
        // Only index 0 names a world; any other index gives null.
        Prototype::SetWorldLookup([](s32 index) { return index == 0 ? s_world : nullptr; });
        const char* text = "Prototype Rock : BaseEntity { Add CoPhysicsRigidBody; Add CoRenderMesh; };";
        ASSERT_TRUE(RTTIPrototype::ParseText(u32(std::strlen(text)), m_defined, text, false, "rock.proto"));
    }
    void TearDown() override
    {
        Prototype::FreeCompiledPrototypes();
        Prototype::SetCompiledPrototypesEnabled(false);
        // The parse filled m_defined with references that this fixture has to release, before the
        // registry is emptied.
        for (RTTIPrototype* p : m_defined)
            p->Release();
        m_defined.Free();
        RTTIPrototype::UnregisterAll();
        Prototype::SetWorldLookup(nullptr);
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    SimWorld* m_world = nullptr;
    Array<RTTIPrototype*> m_defined{MemoryTag::Prototype};
    // Only its address is passed on, cast to a Domain pointer; nothing may read it as a real
    // Domain.
    int m_domain = 0;
};

TEST_F(PrototypeScalingTest, AScaleOtherThanOneReachesBodiesAndMeshesOnBothPaths)
{
    for (const bool compiled : {false, true})
    {
        for (const float scale : {1.0f, 2.0f})
        {
            // Names the path and the scale in a failure message, since all four combinations share
            // the same checks.
            SCOPED_TRACE(std::string(compiled ? "compiled" : "text") + " scale " + std::to_string(scale));
            Prototype::SetCompiledPrototypesEnabled(compiled);
            Entity* rock = Prototype::CreateEntity(nullptr, RTTIPrototype::FindByName("Rock"),
                                                   reinterpret_cast<Domain*>(&m_domain), true, vec3(0.0f, 1.0f, 0.0f),
                                                   quat(0.0f, 0.0f, 0.0f, 1.0f), scale);
            ASSERT_NE(rock, nullptr);
            CoPhysicsRigidBody* body = rock->GetComponent<CoPhysicsRigidBody>();
            const CoRenderMesh* mesh = rock->GetComponent<CoRenderMesh>();
            ASSERT_NE(body, nullptr);
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(body->GetScale(), scale);
            EXPECT_EQ(mesh->GetUniformScale(), scale);
            // Exact comparison works because 1 and 0.5, the inverses of the two scales, are exact
            // in binary.
            EXPECT_EQ(mesh->GetInverseScale(), 1.0f / scale);
            EXPECT_EQ(mesh->IsUnitScale(), scale == 1.0f);
            // The scale applies to the components and must not move the entity: the height stays 1
            // at scale 2.
            EXPECT_TRUE(body->GetWorldPosition() == vec3(0.0f, 1.0f, 0.0f));
        }
    }
}
} // namespace
