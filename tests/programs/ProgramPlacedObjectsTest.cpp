#include "programs/ProgramPlacedObjects.h"

#include "core/EntityHandleTable.h"
#include "effects/CoEffect.h"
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
// A placed effect record's visual type reaches the effect component; -1 keeps the effect's own.
TEST(ProgramPlacedObjectsTest, APlacedEffectKeepsItsVisualTypeUnlessTheRecordGivesOne)
{
    SimRegistration::Register();
    EntityHandleTable::Create();
    auto* world = new SimWorld(1, nullptr);
    world->Initialize();
    ProgramPlacedObjects::Register();
    const LevelServices& services = LevelServicesRegistry::Get();
    ASSERT_NE(services.attachPlacedEffect, nullptr);
    ASSERT_NE(services.playPlacedSound, nullptr);
    ASSERT_NE(services.stopPlacedSound, nullptr);
    struct Case
    {
        s32 recordType;
        VisualType expected;
    };
    const Case cases[] = {{-1, kVT_ParticleSystem}, {3, VisualType(3)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.recordType);
        Entity* entity = Entity::Create(Name::Intern("FX1_Cave"), world, nullptr);
        entity->AddComponent(new CoTransform());
        EffectPlacement placement;
        placement.visualType = c.recordType;
        services.attachPlacedEffect(entity, placement);
        CoEffect* effect = entity->GetComponent<CoEffect>();
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetVisualType(), c.expected);
        EXPECT_EQ(effect->GetBehavior(), kEB_LoopOnComplete);
        entity->Destroy();
    }
    // A record without a cue plays nothing.
    EXPECT_EQ(services.playPlacedSound(SoundPlacement(), vec3()), nullptr);
    world->FlushPendingDestroys();
    delete world;
    Component::FlushPendingDestroys();
    EntityHandleTable::Destroy();
}
} // namespace
