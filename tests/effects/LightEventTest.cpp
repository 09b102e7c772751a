#include "WorldEventFixture.h"

#include "effects/LightEvent.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <vector>

namespace
{
LightEvent* MakeLight(float duration, float fadeIn = 0.0f, float fadeOut = 0.0f)
{
    auto* event = new LightEvent();
    event->Duration = duration;
    event->FadeInTime = fadeIn;
    event->FadeOutTime = fadeOut;
    return event;
}

class LightEventTest : public WorldEventTest
{
protected:
    CoPointLight* Light(const EffectHandle& handle)
    {
        auto* instance = Event<LightEventInstance>(handle);
        Entity* entity = instance ? instance->GetLightEntity() : nullptr;
        return entity ? entity->GetComponent<CoPointLight>() : nullptr;
    }
};

// A light of no duration lives through the update in which it starts and goes at the next one.
TEST_F(LightEventTest, ALightOfNoDurationEndsAtItsSecondUpdate)
{
    const EffectHandle handle = Spawn(AddEffect(1, {MakeLight(0.0f)}));
    ASSERT_NE(Light(handle), nullptr);
    EXPECT_EQ(CountLive("LightEvent"), 1u);
    Step(0.1f);
    ASSERT_NE(Light(handle), nullptr);
    EXPECT_FLOAT_EQ(Light(handle)->GetFade(), 1.0f);
    Step(0.1f);
    EXPECT_EQ(CountLive("LightEvent"), 0u);
    Step(0.1f); // the effect saw its only event finish
    EXPECT_EQ(Instance(handle), nullptr);
}

// The intensity rises from 0 over the fade-in; an unlimited light stays until finished, then
// falls over its fade-out and ends; tint alpha and the effect's fade multiply in.
TEST_F(LightEventTest, FadesInHoldsAndFadesOutWhenFinished)
{
    const EffectHandle handle = Spawn(AddEffect(1, {MakeLight(-1.0f, 1.0f, 2.0f)}));
    ASSERT_NE(Light(handle), nullptr);
    EXPECT_EQ(Light(handle)->GetFade(), 0.0f);
    std::vector<float> fades;
    for (int i = 0; i < 6; ++i)
    {
        Step(0.25f);
        fades.push_back(Light(handle)->GetFade());
    }
    EXPECT_EQ(fades, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f}));

    EffectInstance* effect = Instance(handle);
    effect->SetTint(vec4{0.5f, 0.25f, 1.0f, 0.5f});
    effect->SetFade(0.5f);
    Step(0.25f);
    EXPECT_FLOAT_EQ(Light(handle)->GetFade(), 0.25f);
    EXPECT_EQ(Light(handle)->colourMultiplier, (vec3{0.5f, 0.25f, 1.0f}));

    effect->Finish(); // the fade-out starts now and lasts 2 s
    fades.clear();
    for (int i = 0; i < 4; ++i)
    {
        Step(0.5f);
        fades.push_back(Light(handle) ? Light(handle)->GetFade() / 0.25f : -1.0f);
    }
    // The first update after Finish still sees the end of the fade-in window (elapsed = fade-in).
    EXPECT_EQ(fades, (std::vector<float>{1.0f, 0.75f, 0.5f, 0.25f}));
    Step(0.5f);
    Step(0.5f);
    EXPECT_EQ(CountLive("LightEvent"), 0u);
}

// The light sits at the event's offset under the effect and follows the effect's moves.
TEST_F(LightEventTest, FollowsTheEffectAtTheEventsOffset)
{
    LightEvent* event = MakeLight(-1.0f);
    event->Position = vec3{1.0f, 0.0f, 0.0f};
    const EffectHandle handle = Spawn(AddEffect(1, {event}), vec3{0.0f, 2.0f, 0.0f});
    Entity* entity = Event<LightEventInstance>(handle)->GetLightEntity();
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(CoTransform::Find(entity)->GetWorldPosition(), (vec3{1.0f, 2.0f, 0.0f}));
    EffectManager::MoveInstance(quat::FromAxisAngle(vec3{0.0f, 1.0f, 0.0f}, 90.0f), vec3{5.0f, 0.0f, 0.0f},
                                *Instance(handle));
    Step(0.1f);
    const vec3 at = CoTransform::Find(entity)->GetWorldPosition();
    EXPECT_NEAR(at.x, 5.0f, 1e-5f);
    EXPECT_NEAR(at.z, -1.0f, 1e-5f);
}

// A light whose entity someone else destroyed ends at its next update.
TEST_F(LightEventTest, ALightWhoseEntityWentEnds)
{
    const EffectHandle handle = Spawn(AddEffect(1, {MakeLight(-1.0f)}));
    Event<LightEventInstance>(handle)->GetLightEntity()->Destroy();
    Step(0.1f);
    Step(0.1f);
    EXPECT_EQ(Instance(handle), nullptr);
}

// A light with an attach joint hangs on that joint of the target's skeleton at the event's offset;
// a joint the rig lacks leaves it in the world at the effect's place.
TEST_F(LightEventTest, ALightHangsOnAJointOfItsTarget)
{
    Entity* walker = MakeSkeletonTarget(vec3{3.0f, 0.0f, 0.0f});
    std::vector<CoTransform*> parents;
    for (const char* joint : {"Hand", "Tail"})
    {
        LightEvent* event = MakeLight(-1.0f);
        event->AttachJoint = Name::Intern(joint);
        event->Position = vec3{0.0f, 0.5f, 0.0f};
        const EffectHandle handle = Spawn(AddEffect(joint[0] == 'H' ? 1u : 2u, {event}), {}, walker->GetHandle());
        CoTransform* placed = CoTransform::Find(Event<LightEventInstance>(handle)->GetLightEntity());
        parents.push_back(placed->GetParent());
        if (placed->GetParent())
        {
            EXPECT_EQ(placed->GetLocalPosition(), (vec3{0.0f, 0.5f, 0.0f}));
        }
    }
    EXPECT_NE(parents[0], nullptr);
    EXPECT_EQ(parents[1], nullptr);
}

// "OuterRadius" is another name of "Radius": the one read last wins.
TEST_F(LightEventTest, TheLastOfRadiusAndOuterRadiusWins)
{
    LightEvent* first = Read<LightEvent>("LightEvent { Radius = 2; OuterRadius = 3; }");
    LightEvent* second = Read<LightEvent>("LightEvent { OuterRadius = 3; Radius = 2; }");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->point.OuterRadius, 3.0f);
    EXPECT_EQ(second->point.OuterRadius, 2.0f);
    delete first;
    delete second;
}

// A projected light keeps an unlimited duration under a duration multiplier and ends at once
// when finished; a limited one has its duration scaled.
TEST_F(LightEventTest, AProjectedLightStaysUnlimitedAndEndsAtOnceWhenFinished)
{
    auto* unlimited = new ProjectedLightEvent();
    unlimited->Duration = -1.0f;
    unlimited->Brightness = 2.0f;
    const EffectHandle handle = Spawn(AddEffect(1, {unlimited}), {}, -1, 2.0f);
    auto* limited = new ProjectedLightEvent();
    limited->Duration = 0.5f;
    const EffectHandle scaled = Spawn(AddEffect(2, {limited}), {}, -1, 2.0f);
    EXPECT_EQ(CountLive("ProjectedLightEvent"), 2u);
    for (int i = 0; i < 8; ++i)
        Step(0.25f);
    EXPECT_EQ(Instance(scaled), nullptr); // 0.5 s scaled to 1 s
    Entity* entity = Event<ProjectedLightEventInstance>(handle)->GetLightEntity();
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->GetComponent<CoProjectedLight>()->Brightness, 2.0f);
    Instance(handle)->Finish();
    EXPECT_EQ(CountLive("ProjectedLightEvent"), 0u);
}

// Lights are not made when their kind is not in the mask or when the gore filter drops them.
TEST_F(LightEventTest, MaskAndFilterKeepTheLightAway)
{
    LightEvent* gore = MakeLight(-1.0f);
    gore->GoreOnly = true;
    SetEffectOptionsSource([](EffectOptions& out)
                           {
                               out.gore = false;
                               return true;
                           });
    const EffectHandle filtered = Spawn(AddEffect(1, {gore}));
    EXPECT_EQ(Event<LightEventInstance>(filtered)->GetLightEntity(), nullptr);

    EffectSpawn spawn;
    spawn.effect = AddEffect(2, {MakeLight(-1.0f)});
    spawn.kindMask = ~u32(kEventLight);
    const EffectHandle masked = EffectManager::Get()->SpawnEffect(spawn);
    ASSERT_NE(Instance(masked), nullptr);
    EXPECT_EQ(Instance(masked)->events[0], nullptr);
    EXPECT_EQ(CountLive("LightEvent"), 0u);
}
} // namespace
