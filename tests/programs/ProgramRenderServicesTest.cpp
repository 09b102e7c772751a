#include "programs/ProgramRenderServices.h"
#include "core/EntityHandleTable.h"
#include "cutscene/commands/CcControlCommands.h"
#include "physics/CoPhysicsCharacter.h"
#include "physics/CollisionFilter.h"
#include "physics/PhysicsObjects.h"
#include "physics/PhysicsWorld.h"
#include "render/FrameArenaPool.h"
#include "render/SceneFrame.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "world/environment/ClimateRuntime.h"
#include "world/environment/SunAngles.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
TEST(ProgramRenderServicesTest, SunAxisAndWindComeFromTheClimateOnceItBlends)
{
    ProgramRenderServices services;
    WeatherLighting lighting;
    lighting.sunDirection = vec3(0.0f, -1.0f, 0.0f);
    EXPECT_EQ(services.GetSunAxis(lighting, false), vec3(0.0f, 1.0f, 0.0f)) << "no climate: against the record";
    EXPECT_EQ(services.GetGlobalWind(), vec3(0.0f, 0.0f, 0.0f));

    lighting.enabled = 1;
    lighting.sunAngle = 60.0f;
    lighting.sunVisualsAngle = 200.0f;
    mat4 light;
    SceneLighting::GetLightMatrix(lighting, light);
    mat4 sun;
    SceneLighting::GetSunMatrix(lighting, sun);
    EXPECT_EQ(services.GetSunAxis(lighting, false), light.Row(2));
    EXPECT_EQ(services.GetSunAxis(lighting, true), sun.Row(2));

    ClimateRuntime runtime;
    EXPECT_EQ(services.GetGlobalWind(), runtime.GetWindVector());
}
} // namespace

namespace
{
// The frame's terrain level-of-detail switch (render layer 8) is off while a cutscene's freeze
// command holds it; of two overlapping freezes the first to go lets it run again.
TEST(ProgramRenderServicesTest, ACutsceneFreezeSwitchesTheFramesTerrainUpdatesOff)
{
    ProgramRenderServices services;
    FrameArenaPool::Create();
    SceneGraph::SetServices(&services);
    {
        SceneGraph graph;
        const auto terrainUpdates = [&graph] {
            EXPECT_TRUE(graph.BeginFrame());
            SceneFrame& frame = *graph.GetFrameUnderConstruction();
            graph.CopySettingsToFrame(0.0f, frame);
            const u8 on = frame.options.renderLayers[8];
            graph.SubmitFrame();
            return on;
        };
        const u8 before = terrainUpdates();
        ASSERT_NE(before, 0);
        auto first = std::make_unique<CcFreezeTerrainLOD>();
        auto second = std::make_unique<CcFreezeTerrainLOD>();
        for (CcFreezeTerrainLOD* freeze : {first.get(), second.get()})
        {
            freeze->Start();
            freeze->SetStarted(true);
        }
        EXPECT_EQ(terrainUpdates(), 0);
        first.reset();
        EXPECT_EQ(terrainUpdates(), before);
        second.reset();
        EXPECT_EQ(terrainUpdates(), before);
    }
    SceneGraph::SetServices(nullptr);
    FrameArenaPool::Destroy();
}
} // namespace

namespace
{
// Drop shadows find the ground through the physics world's ray (collision mask 21); a character
// answers with its own height only while it stands on the ground.
TEST(ProgramRenderServicesTest, DropShadowsFindTheGroundThroughThePhysicsRayAndGroundedCharacters)
{
    EntityHandleTable::Create();
    Physics::InitCollision(nullptr);
    auto* physics = new PhysicsWorld(vec3(-64.0f, -64.0f, -64.0f), vec3(64.0f, 64.0f, 64.0f), false);
    auto* world = new SimWorld(s32(WorldType::WORLD_Game), physics);
    world->Initialize();
    // A floor whose top is at y = 2 over -4 < x, z < 4.
    btBoxShape floorShape(btVector3(4.0f, 0.5f, 4.0f));
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &floorShape);
    info.m_startWorldTransform.setOrigin(btVector3(0.0f, 1.5f, 0.0f));
    LWRigidBody floor(info);
    physics->AddRigidBody(&floor, kLAYER_Fixed);

    ProgramRenderServices services;
    float height = -1.0f;
    EXPECT_TRUE(services.GetGroundHeight(world, vec3(1.0f, 10.0f, -1.0f), height));
    EXPECT_NEAR(height, 2.0f, 1e-4f);
    EXPECT_FALSE(services.GetGroundHeight(world, vec3(20.0f, 10.0f, 0.0f), height)) << "nothing below";
    EXPECT_FALSE(services.GetGroundHeight(nullptr, vec3(1.0f, 10.0f, -1.0f), height));

    // A character that has not touched the ground yet gives no height of its own, and a mesh
    // with no character above it none either.
    Entity* hero = Entity::Create(Name::Intern("Hero"), world, nullptr);
    auto* transform = new CoTransform();
    hero->AddComponent(transform);
    EXPECT_FALSE(services.GetGroundedCharacterHeight(transform, height));
    auto* character = new CoPhysicsCharacter();
    hero->AddComponent(character);
    ASSERT_GT(character->GetGroundState(), 1u);
    EXPECT_FALSE(services.GetGroundedCharacterHeight(transform, height));
    EXPECT_FALSE(services.GetGroundedCharacterHeight(nullptr, height));

    hero->Destroy();
    world->FlushPendingDestroys();
    physics->RemoveCollisionObject(&floor);
    delete world;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
    Physics::ShutdownCollision();
}
} // namespace
