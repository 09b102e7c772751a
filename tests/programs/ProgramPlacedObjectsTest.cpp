/*
 * Tests the functions that turn placed level records into components on an entity. Each test
 * builds a world without physics, lets ProgramPlacedObjects::Register fill the level services
 * table, and calls the entries through that table as function pointers. The records are filled by
 * hand, and the resulting effect or light component is read back field by field. Registration and
 * the handle table come before the world, and the teardown ends with the handle table.
 */
#include "programs/ProgramPlacedObjects.h"

#include "core/EntityHandleTable.h"
#include "effects/CoEffect.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "sim/CoTransform.h"
#include "sim/Component.h"
#include "sim/Entity.h"
#include "sim/SimRegistration.h"
#include "sim/SimWorld.h"
#include "world/LevelServices.h"
#include "world/ObjectData.h"

#include <gtest/gtest.h>

namespace
{
// A placed effect record's visual type and scale reach the effect component; a visual type of -1
// keeps the effect's own.
TEST(ProgramPlacedObjectsTest, APlacedEffectKeepsItsVisualTypeUnlessTheRecordGivesOne)
{
    SimRegistration::Register();
    EntityHandleTable::Create();
    auto* world = new SimWorld(1, nullptr);
    world->Initialize();
    ProgramPlacedObjects::Register();
    const LevelServices& services = LevelServicesRegistry::Get();
    // These stop the test before a null function pointer could be called further down.
    ASSERT_NE(services.attachPlacedEffect, nullptr);
    ASSERT_NE(services.playPlacedSound, nullptr);
    ASSERT_NE(services.stopPlacedSound, nullptr);
    struct Case
    {
        s32 recordType;
        VisualType expected;
        float scale;
    };
    // With -1 the component must read back kVT_ParticleSystem, with 3 it must read back
    // VisualType(3). The scale is taken from the record in both rows; 2.5 in the second shows that
    // it is not just a default of 1.
    const Case cases[] = {{-1, kVT_ParticleSystem, 1.0f}, {3, VisualType(3), 2.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.recordType);
        Entity* entity = Entity::Create(Name::Intern("FX1_Cave"), world, nullptr);
        entity->AddComponent(new CoTransform());
        EffectPlacement placement;
        placement.visualType = c.recordType;
        placement.header.scale = c.scale;
        services.attachPlacedEffect(entity, placement);
        CoEffect* effect = entity->GetComponent<CoEffect>();
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetVisualType(), c.expected);
        EXPECT_EQ(effect->GetBehavior(), kEB_LoopOnComplete);
        EXPECT_EQ(effect->GetSpawnScale(), c.scale);
        entity->Destroy();
    }
    // A record without a cue plays nothing.
    EXPECT_EQ(services.playPlacedSound(SoundPlacement(), vec3()), nullptr);
    // Entities destroyed in the loop are flushed while their world still exists; the component
    // flush follows the world's deletion, and the handle table goes last.
    world->FlushPendingDestroys();
    delete world;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}

// A light record becomes a point light without a texture and a projected light with one, each
// carrying the record's block and following its entity.
TEST(ProgramPlacedObjectsTest, APlacedLightRecordMakesAPointOrAProjectedLightThatFollowsItsEntity)
{
    SimRegistration::Register();
    EntityHandleTable::Create();
    auto* world = new SimWorld(1, nullptr);
    world->Initialize();
    ProgramPlacedObjects::Register();
    const LevelServices& services = LevelServicesRegistry::Get();
    ASSERT_NE(services.attachPlacedLight, nullptr);

    // Single array elements are set on purpose: the checks below then show both that the right
    // channel is carried over and that the others keep their defaults, 0 for position and 1 for
    // colour and state.
    LightPlacement point;
    point.position[1] = 2.0f;
    point.color[0] = 0.5f;
    point.state[2] = 0.25f;
    point.brightness = 3.0f;
    point.beamBrightness = 0.75f;
    point.flickerRate = 4.0f;
    point.flickerScale = 0.5f;
    point.shadowCast = 1;
    point.innerRadius = 1.5f;
    point.outerRadius = 6.0f;
    // The copy shares every value set so far, so one set of common checks serves both records; the
    // texture added next is what selects the other kind of light.
    LightPlacement projected = point;
    projected.texture = RsHandle::FromRow(4);
    projected.diameter = 3.0f;
    projected.farDistance = 20.0f;
    projected.fieldOfView = 45.0f;

    for (const LightPlacement* record : {&point, &projected})
    {
        SCOPED_TRACE(record == &point ? "point" : "projected");
        Entity* entity = Entity::Create(Name::Intern("Light1_Cave"), world, nullptr);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        services.attachPlacedLight(entity, *record);
        // Asking for the base class finds the light whichever of the two kinds was attached.
        CoLight* light = entity->GetComponent<CoLight>();
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->Position, vec3(0.0f, 2.0f, 0.0f));
        EXPECT_EQ(light->Color, vec3(0.5f, 1.0f, 1.0f));
        // The record's state block arrives as the colour multiplier: state[2] = 0.25 becomes its
        // third component.
        EXPECT_EQ(light->colourMultiplier, vec3(1.0f, 1.0f, 0.25f));
        EXPECT_EQ(light->Brightness, 3.0f);
        EXPECT_EQ(light->BeamBrightness, 0.75f);
        EXPECT_EQ(light->FlickerRate, 4.0f);
        EXPECT_EQ(light->FlickerScale, 0.5f);
        EXPECT_TRUE(light->ShadowCast);
        if (record == &point)
        {
            auto* pointLight = entity->GetComponent<CoPointLight>();
            ASSERT_NE(pointLight, nullptr);
            // The point record must not leave a projected light on the entity as well.
            EXPECT_EQ(entity->GetComponent<CoProjectedLight>(), nullptr);
            EXPECT_EQ(pointLight->InnerRadius, 1.5f);
            EXPECT_EQ(pointLight->OuterRadius, 6.0f);
        }
        else
        {
            auto* projectedLight = entity->GetComponent<CoProjectedLight>();
            ASSERT_NE(projectedLight, nullptr);
            // Handles are compared by their raw word, here the one built from row 4.
            EXPECT_EQ(projectedLight->Texture_.GetWord(), RsHandle::FromRow(4).GetWord());
            EXPECT_EQ(projectedLight->GetDiameter(), 3.0f);
            EXPECT_EQ(projectedLight->GetFarDistance(), 20.0f);
            EXPECT_EQ(projectedLight->GetFieldOfView(), 45.0f);
        }
        // The record's position acts as an offset from the entity: moving the entity to (10, 0,
        // -4) with the offset (0, 2, 0) must give (10, 2, -4). The light is updated by hand with a
        // zero time step, as this test never steps the world.
        transform->SetWorldPosition(vec3(10.0f, 0.0f, -4.0f));
        light->Update(0.0f);
        EXPECT_EQ(light->GetWorldPosition(), vec3(10.0f, 2.0f, -4.0f));
        entity->Destroy();
    }
    world->FlushPendingDestroys();
    delete world;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}
} // namespace
