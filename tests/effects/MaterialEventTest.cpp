#include "WorldEventFixture.h"

#include "effects/MaterialEvent.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

#include <vector>

namespace
{
class MaterialEventTest : public WorldEventTest
{
protected:
    static MaterialEvent* MakeMaterial(float duration, float fadeIn = 0.0f, float fadeOut = 0.0f)
    {
        auto* event = new MaterialEvent();
        event->MaterialModifiers.Set(RsRef<Material>(RsHandle::FromRow(3)), Array<AttributeModifier*>());
        event->Duration = duration;
        event->FadeInTime = fadeIn;
        event->FadeOutTime = fadeOut;
        return event;
    }
    // An entity with a transform and a render mesh, under `parent` when given.
    CoRenderMesh* AddMesh(const char* name, CoTransform* parent = nullptr, CoTransform** placed = nullptr)
    {
        CoTransform* transform = nullptr;
        Entity* entity = MakeEntity(name, vec3{0.0f, 0.0f, 0.0f}, &transform);
        if (parent)
            transform->SetParent(parent, nullptr);
        auto* mesh = new CoRenderMesh();
        entity->AddComponent(mesh);
        if (placed)
            *placed = transform;
        return mesh;
    }
    static const MaterialModifierTable* Source(const CoRenderMesh& mesh)
    {
        const MaterialModifierState* state = mesh.GetModifierState();
        return state ? state->lastTable : nullptr;
    }
    static float Weight(const CoRenderMesh& mesh) { return mesh.GetMaterialModifierAlpha(); }
    const MaterialModifierTable* TableOf(u32 row) const
    {
        return &static_cast<MaterialEvent*>(m_effects.at(row)->events[0])->MaterialModifiers;
    }
};

// With no duration the modifiers are bound at the start and in the first update, on the target's
// mesh and on the meshes below it, and let go in the second update, which ends the event.
TEST_F(MaterialEventTest, ModifiersOfNoDurationHoldForOneUpdate)
{
    CoTransform* root = nullptr;
    CoRenderMesh* body = AddMesh("Body", nullptr, &root);
    CoRenderMesh* hat = AddMesh("Hat", root);
    const EffectHandle handle = Spawn(AddEffect(1, {MakeMaterial(0.0f)}), {}, body->GetOwner()->GetHandle());
    for (CoRenderMesh* mesh : {body, hat})
    {
        EXPECT_EQ(Source(*mesh), TableOf(1));
        EXPECT_EQ(mesh->GetModifierMask(), 1u);
    }
    Step(0.1f);
    EXPECT_EQ(Source(*hat), TableOf(1));
    Step(0.1f);
    for (CoRenderMesh* mesh : {body, hat})
    {
        EXPECT_EQ(Source(*mesh), nullptr);
        EXPECT_EQ(mesh->GetModifierMask(), 0u);
    }
    EXPECT_EQ(Instance(handle), nullptr); // its only event reported finished
}

// An endless event's weight rises over its fade-in and stays; finishing it lets the weight fall
// over the fade-out before the release. A mesh added below the target meanwhile is picked up.
TEST_F(MaterialEventTest, TheWeightFadesInHoldsAndFadesOutAfterFinish)
{
    CoTransform* root = nullptr;
    CoRenderMesh* body = AddMesh("Body", nullptr, &root);
    const EffectHandle handle = Spawn(AddEffect(1, {MakeMaterial(-1.0f, 1.0f, 0.5f)}), {}, body->GetOwner()->GetHandle());
    std::vector<float> weights{Weight(*body)};
    for (int i = 0; i < 6; ++i)
    {
        Step(0.25f);
        weights.push_back(Weight(*body));
    }
    EXPECT_EQ(weights, (std::vector<float>{0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f}));
    CoRenderMesh* late = AddMesh("Late", root);
    Step(0.25f);
    EXPECT_EQ(Source(*late), TableOf(1));

    Instance(handle)->Finish();
    weights.clear();
    for (int i = 0; i < 3; ++i)
    {
        Step(0.25f);
        weights.push_back(Weight(*body));
    }
    EXPECT_EQ(weights, (std::vector<float>{1.0f, 0.5f, 0.0f}));
    Step(0.25f);
    EXPECT_EQ(Source(*body), nullptr);
    EXPECT_EQ(Source(*late), nullptr);
}

// The weight rule: a fade-out of 0 keeps the weight at 1 to the end; a duration scale doubles a
// finite duration.
TEST_F(MaterialEventTest, WeightsOverTheEventsLife)
{
    struct Case
    {
        float duration, fadeIn, fadeOut, multiplier, elapsed, weight;
    };
    const Case cases[] = {
        {2.0f, 0.0f, 0.0f, 1.0f, 1.999f, 1.0f}, {2.0f, 0.0f, 0.0f, 1.0f, 2.0f, 1.0f},
        {2.0f, 0.0f, 1.0f, 1.0f, 1.5f, 0.5f},   {2.0f, 0.0f, 1.0f, 2.0f, 3.5f, 0.5f},
        {2.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f},   {-1.0f, 0.0f, 1.0f, 2.0f, 100.0f, 1.0f},
    };
    u32 row = 1;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.elapsed);
        const EffectHandle handle =
            Spawn(AddEffect(row++, {MakeMaterial(c.duration, c.fadeIn, c.fadeOut)}), {}, -1, c.multiplier);
        EXPECT_FLOAT_EQ(Event<MaterialEventInstance>(handle)->WeightAt(c.elapsed), c.weight);
    }
}

// Two events on one mesh: the later one binds its table and the first one's weight no longer
// reaches the mesh; when the later one ends, the first binds again at its next update.
TEST_F(MaterialEventTest, TheTopmostLayerHoldsTheMesh)
{
    CoRenderMesh* body = AddMesh("Body");
    const s32 target = body->GetOwner()->GetHandle();
    const EffectHandle first = Spawn(AddEffect(1, {MakeMaterial(-1.0f, 1.0f)}), {}, target);
    Step(0.5f);
    const EffectHandle second = Spawn(AddEffect(2, {MakeMaterial(-1.0f)}), {}, target);
    EXPECT_EQ(Source(*body), TableOf(2));
    EXPECT_EQ(body->GetModifierMask(), 3u);
    Step(0.25f);
    EXPECT_EQ(Source(*body), TableOf(2));
    EXPECT_EQ(Weight(*body), 1.0f);

    Instance(second)->Stop();
    EXPECT_EQ(Source(*body), nullptr);
    Step(0.25f);
    EXPECT_EQ(Source(*body), TableOf(1));
    EXPECT_EQ(body->GetModifierMask(), 1u);
    EXPECT_FLOAT_EQ(Weight(*body), 0.75f); // its clock ran on under the other: 0.75 s into the fade-in
    EXPECT_NE(Instance(first), nullptr);
}

// Finishing a stopped event runs it again: it binds once more and fades out before it ends.
TEST_F(MaterialEventTest, FinishAfterStopFadesOutOnceMore)
{
    CoRenderMesh* body = AddMesh("Body");
    const EffectHandle handle = Spawn(AddEffect(1, {MakeMaterial(-1.0f, 0.0f, 0.5f)}), {}, body->GetOwner()->GetHandle());
    auto* instance = Event<MaterialEventInstance>(handle);
    instance->Stop();
    EXPECT_EQ(Source(*body), nullptr);
    instance->Finish();
    EXPECT_EQ(instance->Update(0.25f), kEventFinishing);
    EXPECT_EQ(Source(*body), TableOf(1));
    EXPECT_EQ(Weight(*body), 1.0f);
    EXPECT_EQ(instance->Update(0.25f), kEventFinishing);
    EXPECT_FLOAT_EQ(Weight(*body), 0.5f);
    instance->Update(0.25f);
    EXPECT_EQ(instance->Update(0.25f), kEventFinished);
    EXPECT_EQ(Source(*body), nullptr);
}
} // namespace
