/*
 * Drives small render components by hand, without a running game: a fade-out through its delay,
 * its fade and the destruction of its entity, occluders through attaching and detaching, and
 * attributes through text input. Components register with the scene graph as they are added to an
 * entity, so the tests look at the graph or at a recording service for the effects. The fixture
 * owns the entities and deletes them before the renderer goes down.
 */
#include "reflection/TextInputDataStream.h"
#include "render/CoAnnotation.h"
#include "render/CoFadeOut.h"
#include "render/CoOccluder.h"
#include "render/CoPointLight.h"
#include "render/CoRenderMesh.h"
#include "sim/Entity.h"
#include "tests/render/RendererFixture.h"

#include <vector>

namespace
{
// Records the effect fade-outs the fade-out hands on, apart from the mesh fades.
class FadeServices final : public IRenderServices
{
public:
    void SetEffectFade(Entity* entity, float alpha) override
    {
        (void)entity;
        meshFades.push_back(alpha);
    }
    void SetEffectFadeOut(Entity* entity, float alpha) override
    {
        (void)entity;
        fades.push_back(alpha);
    }
    std::vector<float> meshFades;
    std::vector<float> fades;
};

class SmallRenderComponentsTest : public RendererFixture
{
protected:
    void TearDown() override
    {
        // Entities are deleted first, then the pending destroys are flushed, and the renderer goes
        // last because attached components are still listed in its scene graph.
        for (Entity* entity : m_entities)
            delete entity;
        Component::FlushPendingDestroys();
        RendererFixture::TearDown();
    }

    Entity* NewEntity()
    {
        m_entities.push_back(new Entity);
        return m_entities.back();
    }

    std::vector<Entity*> m_entities;
};

TEST_F(SmallRenderComponentsTest, AFadeOutWaitsFadesMeshLightAndEffectThenDestroysOnce)
{
    FadeServices services;
    // The services object lives on this test's stack, so the graph is given null again at the end
    // of the test.
    SceneGraph::SetServices(&services);
    Entity* entity = NewEntity();
    auto* mesh = new CoRenderMesh;
    auto* light = new CoPointLight;
    // A delay of 10 s, then a fade of 2 s.
    auto* fade = new CoFadeOut(10.0f, 2.0f);
    entity->AddComponent(mesh);
    entity->AddComponent(light);
    entity->AddComponent(fade);
    light->SetFade(0.7f); // dimmed before: the fade-out only lowers it further

    struct Step
    {
        float until;
        float opacity;
        float lightFade;
        bool destroyed;
    };
    // Ticks of 0.5 s: untouched through 10 s, half way at 11 s, destroyed on the tick that reaches
    // 12 s, which leaves the opacity of the tick before.
    const Step steps[] = {{10.0f, 1.0f, 0.7f, false}, {11.0f, 0.5f, 0.5f, false}, {12.0f, 0.25f, 0.25f, true}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.until);
        // Steps of 0.5 are exact in a float, so the elapsed time lands on 10, 11 and 12 without
        // rounding.
        while (fade->GetElapsed() < step.until)
            fade->Tick(0.5f);
        EXPECT_FLOAT_EQ(mesh->GetTransparency(), step.opacity);
        // The light takes the lower of its own 0.7 and the opacity: at 10.5 s the opacity of 0.75
        // leaves it at 0.7, and at 11 s it drops to 0.5.
        EXPECT_FLOAT_EQ(light->GetFade(), step.lightFade);
        EXPECT_EQ(entity->IsDestroyPending(), step.destroyed);
    }
    // One entry for each of the ticks at 10.5, 11 and 11.5 s. The tick that ends the delay and the
    // one that destroys the entity hand nothing on.
    EXPECT_EQ(services.fades, (std::vector<float>{0.75f, 0.5f, 0.25f}));
    EXPECT_TRUE(services.meshFades.empty()); // the mesh's own fade is left to the mesh
    fade->Tick(0.5f); // later ticks find the entity marked and change nothing
    EXPECT_FLOAT_EQ(mesh->GetTransparency(), 0.25f);

    // Without a duration the first tick past the delay destroys at once, with no fade between.
    Entity* quick = NewEntity();
    auto* quickMesh = new CoRenderMesh;
    auto* quickFade = new CoFadeOut(0.5f, 0.0f);
    quick->AddComponent(quickMesh);
    quick->AddComponent(quickFade);
    // This tick only reaches the delay of 0.5 s. The next one, at 0.6 s, is past it and destroys
    // the entity.
    quickFade->Tick(0.5f);
    EXPECT_FALSE(quick->IsDestroyPending());
    quickFade->Tick(0.1f);
    EXPECT_TRUE(quick->IsDestroyPending());
    EXPECT_FLOAT_EQ(quickMesh->GetTransparency(), 1.0f);
    SceneGraph::SetServices(nullptr);
}

TEST_F(SmallRenderComponentsTest, OccludersAreListedWhileAttached)
{
    Entity* first = NewEntity();
    Entity* second = NewEntity();
    auto* a = new CoOccluder;
    auto* b = new CoOccluder;
    EXPECT_EQ(a->OBB.halfExtents, (vec3{0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(a->ObjectOccluder);
    EXPECT_FALSE(a->ShadowOccluder);
    first->AddComponent(a);
    second->AddComponent(b);
    EXPECT_EQ(m_graph->Occluders().Count(), 2u);
    // A second round shows that attaching again adds one entry and leaves no stale one behind.
    for (int round = 0; round < 2; ++round)
    {
        first->RemoveComponent(a);
        ASSERT_EQ(m_graph->Occluders().Count(), 1u);
        EXPECT_EQ(m_graph->Occluders()[0], b);
        first->AddComponent(a);
        EXPECT_EQ(m_graph->Occluders().Count(), 2u);
    }
    first->RemoveComponent(a);
    m_graph->RemoveOccluder(a); // not listed: nothing changes
    EXPECT_EQ(m_graph->Occluders().Count(), 1u);
    // After the last removal no entity holds this occluder, so the test deletes it itself.
    delete a;
}

TEST_F(SmallRenderComponentsTest, AnnotationAndOccluderReadTheirAttributes)
{
    CoAnnotation note;
    EXPECT_EQ(note.TextColor, (Color{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_FLOAT_EQ(note.MaxDrawDistance, 50.0f);
    // The text sets only two attributes, both to values that differ from the defaults checked
    // above.
    TextInputDataStream in("CoAnnotation{Annotation=\"gate\";MaxDrawDistance=12;}", 0);
    Attribute::ReadTyped(in, &note, CoAnnotation::GetAttributes());
    EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage();
    EXPECT_STREQ(note.Annotation.CStr(), "gate");
    EXPECT_FLOAT_EQ(note.MaxDrawDistance, 12.0f);

    CoOccluder occluder;
    // Both flags are the opposite of a new occluder's, so a read that changed nothing would fail
    // the checks.
    TextInputDataStream occluderIn("CoOccluder{ObjectOccluder=false;ShadowOccluder=true;}", 0);
    Attribute::ReadTyped(occluderIn, &occluder, CoOccluder::GetAttributes());
    EXPECT_FALSE(occluderIn.HasErrors()) << occluderIn.GetLastMessage();
    EXPECT_FALSE(occluder.ObjectOccluder);
    EXPECT_TRUE(occluder.ShadowOccluder);
}
} // namespace
