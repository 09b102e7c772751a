/*
 * Starts light-property commands on real light components in a bare world and checks which values
 * reach the light. The fixture's Scope makes its cutscene the current one, so a command finds its
 * actor by role among the bound entities, or through CutsceneServices when the role is the local
 * player's. Each command gets a direct Start, with no timeline or manager involved. The cutscene's
 * origin lies away from zero, so a position taken from the command cannot be confused with the
 * actor's own place.
 */
#include "core/EntityHandleTable.h"
#include "cutscene/Cutscene.h"
#include "cutscene/CutsceneHelpers.h"
#include "cutscene/CutsceneServices.h"
#include "cutscene/commands/CcLightSetProperties.h"
#include "reflection/WorldType.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// A cutscene with its origin at (10, 0, 0), current for the test, and actors made on demand.
class LightCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handle table has to exist before the first entity is made and is the last thing
        // TearDown removes.
        EntityHandleTable::Create();
        m_world = new SimWorld(s32(WorldType::WORLD_Debug), nullptr);
        m_world->Initialize();
        m_cutscene.SetOriginPosition(vec3(10.0f, 0.0f, 0.0f));
        m_scope = std::make_unique<CutsceneHelpers::Scope>(&m_cutscene);
    }
    void TearDown() override
    {
        // The scope ends first, then the world goes, and the component destroys still pending
        // after that are flushed while the handle table exists.
        m_scope.reset();
        delete m_world;
        Component::FlushPendingDestroys();
        EntityHandleTable::Destroy();
    }

    // An actor of the role at (1, 2, 3) holding the light.
    Entity* Actor(const char* role, Component* light)
    {
        Entity* entity = Entity::Create(Name::Intern(role), m_world, nullptr);
        auto* transform = new CoTransform;
        transform->SetLocalPosition(vec3(1.0f, 2.0f, 3.0f));
        entity->AddComponent(transform);
        // The light is handed over as a raw pointer and no test deletes it; callers keep their
        // pointer only to read the values afterwards.
        entity->AddComponent(light);
        m_cutscene.BindActor(entity, Name::Intern(role));
        return entity;
    }

    SimWorld* m_world = nullptr;
    Cutscene m_cutscene;
    // Held by pointer so that TearDown can end the scope before the world is deleted, which a
    // plain member could not do.
    std::unique_ptr<CutsceneHelpers::Scope> m_scope;
};

TEST_F(LightCommandsTest, PointLightTakesTheValuesAndMovesOnlyForANonZeroPosition)
{
    auto* light = new CoPointLight;
    // Blue and the flicker rate differ from a new command's defaults, so the checks after the loop
    // show that Start writes these values even when only the role and position were set.
    light->Color = vec3(0.0f, 0.0f, 1.0f);
    light->FlickerRate = 3.0f;
    Entity* lamp = Actor("lamp", light);

    // A y of 0.000001 still counts as zero and leaves the lamp at (1, 2, 3), while 0.5 moves it to
    // the origin plus the position, (10, 0, 0) + (0, 0.5, 0) = (10, 0.5, 0). The moving row must
    // stay last, because the rows share one lamp and nothing puts it back.
    const struct
    {
        vec3 position;
        vec3 expected;
    } moves[] = {
        {{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}},
        {{0.0f, 0.000001f, 0.0f}, {1.0f, 2.0f, 3.0f}},
        {{0.0f, 0.5f, 0.0f}, {10.0f, 0.5f, 0.0f}},
    };
    for (const auto& move : moves)
    {
        SCOPED_TRACE(move.position.y);
        CcPointLightSetProperties command;
        command.ActorName = Name::Intern("lamp");
        command.Position = move.position;
        command.Start();
        const vec3 at = lamp->GetTransform()->GetWorldPosition();
        EXPECT_NEAR(at.x, move.expected.x, 1e-5f);
        EXPECT_NEAR(at.y, move.expected.y, 1e-5f);
        EXPECT_NEAR(at.z, move.expected.z, 1e-5f);
    }
    // A new command's defaults: white, brightness 1, outer radius 10, no flicker, attenuation 1.
    EXPECT_EQ(light->Color, vec3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(light->Brightness, 1.0f);
    EXPECT_EQ(light->OuterRadius, 10.0f);
    EXPECT_EQ(light->FlickerRate, 0.0f);
    EXPECT_EQ(light->ShadowAttenuation, 1.0f);

    // An actor with a projected light only, or an unknown actor, is left alone.
    auto* projector = new CoProjectedLight;
    projector->Color = vec3(0.5f, 0.5f, 0.5f);
    Actor("projector", projector);
    for (const char* role : {"projector", "nobody"})
    {
        CcPointLightSetProperties command;
        command.ActorName = Name::Intern(role);
        command.Color = vec3(1.0f, 0.0f, 0.0f);
        command.Start();
    }
    EXPECT_EQ(projector->Color, vec3(0.5f, 0.5f, 0.5f));
}

// The local player is the actor "PlayerOne" without any binding: a lamp it carries takes the values.
class PlayerServices final : public CutsceneServices
{
public:
    Entity* player = nullptr;
    Entity* GetLocalPlayer() override { return player; }
};

TEST_F(LightCommandsTest, TheLocalPlayersLampIsTheActorPlayerOne)
{
    PlayerServices services;
    CutsceneServices::Set(&services);
    auto* lamp = new CoPointLight;
    // The entity is called "player" and is never bound to a role, so only GetLocalPlayer can lead
    // the command from "PlayerOne" to it.
    services.player = Entity::Create(Name::Intern("player"), m_world, nullptr);
    services.player->AddComponent(new CoTransform);
    services.player->AddComponent(lamp);
    CcPointLightSetProperties command;
    command.ActorName = Name::Intern("PlayerOne");
    command.Color = vec3(1.0f, 0.0f, 0.0f);
    command.Start();
    // The services object lives on this function's stack, so the global pointer is cleared before
    // it goes out of scope.
    CutsceneServices::Set(nullptr);
    EXPECT_EQ(lamp->Color, vec3(1.0f, 0.0f, 0.0f));
}

TEST_F(LightCommandsTest, ProjectedLightTakesItsProjectionAndIsRebuilt)
{
    auto* light = new CoProjectedLight;
    Actor("spot", light);
    CcProjectedLightSetProperties command;
    command.ActorName = Name::Intern("spot");
    command.ProjectionVector = vec3(1.0f, 0.0f, 0.0f);
    command.FieldOfView = 30.0f;
    command.FadeInDistance = 4.0f;
    command.Brightness = -2.0f;
    command.AllowSubtractiveBlend = true;
    light->Update(0.0f); // clears the rebuild flag
    // Stops the test here if the flag is still set, since the check after Start would then prove
    // nothing.
    ASSERT_FALSE(light->IsDirty());
    command.Start();
    EXPECT_TRUE(light->IsDirty());
    EXPECT_EQ(light->GetProjectionVector(), vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(light->GetFieldOfView(), 30.0f);
    EXPECT_EQ(light->FadeInDistance, 4.0f);
    // Nothing in the test sets this value: the projected light ends with 0 where a default
    // point-light command gives 1.
    EXPECT_EQ(light->ShadowAttenuation, 0.0f);
    // With AllowSubtractiveBlend on, the negative brightness reaches the intensity with its sign
    // kept.
    EXPECT_FLOAT_EQ(light->GetIntensity(), -2.0f);
}
} // namespace
