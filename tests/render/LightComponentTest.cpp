/*
 * Checks light components without drawing anything: the values Update derives from their settings,
 * their membership in the scene graph's lists, the projection and bounds of a projected light, and
 * their loading, saving and texture counting. Derived values are read after Update or
 * UpdateLights, so a test changes a setting, updates, then looks. Tests that need a place in the
 * world attach lights to entities through the fixture; the others use a light standing alone on
 * the stack. A frame is built on first demand and then kept, so lights have to be attached and
 * updated before that.
 */
#include "reflection/TextInputDataStream.h"
#include "reflection/TextOutputDataStream.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "render/CoRenderMesh.h"
#include "render/RenderResourceCache.h"
#include "render/records/DeviceRsManager.h"
#include "render/records/ShaderCache.h"
#include "resources/RsBuiltinTypes.h"
#include "resources/Rs_Init.h"
#include "resources/Rs_Mount.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "tests/render/RendererFixture.h"

#include <cmath>
#include <string>

namespace
{
class LightComponentTest : public RendererFixture
{
protected:
    void TearDown() override
    {
        // Entities go first, while the scene graph still exists, because a light leaves its list
        // in the graph when it is destroyed. The flush then finishes destructions that were put
        // off, before the base fixture is torn down.
        for (Entity* entity : m_entities)
            delete entity;
        Component::FlushPendingDestroys();
        if (m_frame)
            SceneGraph::DestroyFrame(m_frame);
        RenderResourceCache::Reset();
        RendererFixture::TearDown();
    }

    // An entity at `position` turned by `rotation`, holding the light.
    template <class Light>
    Light* Attach(Light* light, const vec3& position, const quat& rotation = quat{0.0f, 0.0f, 0.0f, 1.0f})
    {
        // The transform is added before the light, so the entity already has one when the light is
        // attached. From then on the light is freed with its entity in TearDown, unless a test
        // removes it first.
        Entity* entity = new Entity;
        m_entities.push_back(entity);
        CoTransform* transform = new CoTransform;
        transform->SetLocalPosition(position);
        transform->SetLocalRotation(rotation);
        entity->AddComponent(transform);
        entity->AddComponent(light);
        return light;
    }

    // A frame seen from the origin looking down -Z, as the render step builds it.
    SceneFrame& Frame()
    {
        // Later calls return the same frame, so a light attached after the first call has no entry
        // in it.
        if (!m_frame)
        {
            EXPECT_TRUE(m_graph->BeginFrame());
            m_frame = m_graph->GetFrameUnderConstruction();
            m_graph->Update(*m_frame, &m_camera);
            m_frame->FinishBuild();
            m_graph->SubmitFrame();
            // A single queued frame is handed out at once because nothing here is blended.
            // Choosing it also takes it off the queue, which is why TearDown has to destroy it.
            EXPECT_EQ(m_graph->ChooseFrame(0.0f, 1.0f, 1.0f / 30.0f), m_frame);
        }
        return *m_frame;
    }

    RenderCamera m_camera;
    SceneFrame* m_frame = nullptr;
    std::vector<Entity*> m_entities;
};

struct LightIntensityCase
{
    float brightness;
    bool subtractive;
    float fade;
    float expected;
};

TEST_F(LightComponentTest, IntensityKeepsItsSignOnlyForSubtractiveLightsAndScalesWithTheFade)
{
    const LightIntensityCase cases[] = {
        {1.0f, false, 1.0f, 1.0f},  {-1.0f, false, 1.0f, 1.0f}, {-1.0f, true, 1.0f, -1.0f},
        {2.0f, false, 0.5f, 1.0f},  {-2.0f, true, 0.25f, -0.5f}, {3.0f, false, 0.0f, 0.0f},
    };
    // The expected value is brightness times fade, with the sign dropped unless the light may
    // subtract: -2 at fade 0.25 gives -0.5 for a subtractive light, while -1 at full fade gives 1
    // for an ordinary one.
    for (const LightIntensityCase& c : cases)
    {
        SCOPED_TRACE(c.brightness);
        CoPointLight light;
        light.Brightness = c.brightness;
        light.AllowSubtractiveBlend = c.subtractive;
        light.SetFade(c.fade);
        light.Update(0.1f);
        EXPECT_FLOAT_EQ(light.GetIntensity(), c.expected);
    }
}

TEST_F(LightComponentTest, FlickerIsExactlyZeroWithoutARateAndStaysWithinItsScaleWithOne)
{
    CoPointLight* steady = Attach(new CoPointLight, vec3{0.0f, 0.0f, -10.0f});
    // A large scale without a rate makes a wrongly applied flicker easy to see: the value must be
    // exactly zero, not merely small.
    steady->FlickerScale = 5.0f;
    CoPointLight* flickering = Attach(new CoPointLight, vec3{0.0f, 0.0f, -10.0f});
    flickering->FlickerRate = 3.0f;
    flickering->FlickerScale = 0.5f;
    EXPECT_GE(flickering->GetFlickerPhase(), 0.0f);
    EXPECT_LT(flickering->GetFlickerPhase(), 1.0f);
    bool moved = false;
    // Fifty updates of 0.05 s cover 2.5 s, long enough to see the value leave zero. Without the
    // check on `moved`, a flicker stuck at zero would pass the range test as well.
    for (int i = 0; i < 50; ++i)
    {
        steady->Update(0.05f);
        flickering->Update(0.05f);
        EXPECT_EQ(steady->GetFlickerValue(), 0.0f);
        EXPECT_LE(std::fabs(flickering->GetFlickerValue()), 0.5f);
        moved = moved || flickering->GetFlickerValue() != 0.0f;
        // The flicker is added to a brightness of 1 before the sign is dropped, so with a scale of
        // 0.5 the intensity stays between 0.5 and 1.5.
        EXPECT_FLOAT_EQ(flickering->GetIntensity(), std::fabs(1.0f + flickering->GetFlickerValue()));
    }
    EXPECT_TRUE(moved);
}

TEST_F(LightComponentTest, LightsJoinTheirListOnceFollowTheTransformAndLeaveAtDetach)
{
    const quat turn{0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)}; // 90 degrees about Y
    CoPointLight* point = Attach(new CoPointLight, vec3{5.0f, 1.0f, -20.0f}, turn);
    point->Position = vec3{0.0f, 0.0f, 1.0f};
    point->OuterRadius = 3.0f;
    CoProjectedLight* projected = Attach(new CoProjectedLight, vec3{0.0f, 0.0f, -5.0f});
    ASSERT_EQ(m_graph->PointLights().Count(), 1u);
    ASSERT_EQ(m_graph->ProjectedLights().Count(), 1u);
    m_graph->RegisterLight(point); // a second registration adds nothing
    EXPECT_EQ(m_graph->PointLights().Count(), 1u);

    m_graph->UpdateLights(0.1f);
    // The offset is turned first and moved afterwards: (0, 0, 1) becomes (1, 0, 0) under the
    // quarter turn, and adding the entity's place gives (6, 1, -20).
    const vec3 expected = quat::Rotate(turn, vec3{0.0f, 0.0f, 1.0f}) + vec3{5.0f, 1.0f, -20.0f};
    EXPECT_NEAR(point->GetWorldPosition().x, expected.x, 1e-5f);
    EXPECT_NEAR(point->GetWorldPosition().z, expected.z, 1e-5f);
    EXPECT_NEAR(expected.x, 6.0f, 1e-5f);
    const mat4& volume = point->GetVolumeMatrix();
    // The scale is the diameter, 2 x 3. Finding it unchanged on the diagonal also shows that the
    // sphere ignores the entity's rotation, since a quarter turn about Y would have moved it off
    // m[0][0]. The translation is in the last row.
    EXPECT_FLOAT_EQ(volume.m[0][0], 6.0f);
    EXPECT_FLOAT_EQ(volume.m[2][2], 6.0f);
    EXPECT_NEAR(volume.m[3][0], expected.x, 1e-5f);

    // Without its transform the light stands at its offset.
    point->GetOwner()->RemoveComponent(point->GetOwner()->GetComponent(CoTransform::StaticType()));
    point->Update(0.1f);
    EXPECT_EQ(point->GetTransformComponent(), nullptr);
    EXPECT_FLOAT_EQ(point->GetWorldPosition().z, 1.0f);

    projected->GetOwner()->RemoveComponent(projected);
    EXPECT_EQ(m_graph->ProjectedLights().Count(), 0u);
    // A removed component no longer belongs to the entity, so TearDown would not free it.
    delete projected;

    // Destroyed while still attached, a light leaves its list all the same.
    CoPointLight* stray = new CoPointLight;
    // This light has no entity and is registered by hand, so its destructor is the one thing that
    // can take it off the list. The update at the end walks the list again and would touch freed
    // memory if the pointer had stayed.
    m_graph->RegisterLight(stray);
    ASSERT_EQ(m_graph->PointLights().Count(), 2u);
    delete stray;
    EXPECT_EQ(m_graph->PointLights().Count(), 1u);
    m_graph->UpdateLights(0.1f);
}

TEST_F(LightComponentTest, PointLightIsVisibleOnlyWhenOnLitSwitchedInAndInView)
{
    CoPointLight* light = Attach(new CoPointLight, vec3{0.0f, 0.0f, -20.0f});
    light->OuterRadius = 2.0f;
    // World positions are worked out here, before Frame() builds its entries and tests them
    // against the view.
    m_graph->UpdateLights(0.0f);
    SceneFrame& frame = Frame();
    EXPECT_TRUE(light->IsVisible(frame));
    EXPECT_EQ(frame.pointLights.Count(), 1u); // the frame build made its entry

    light->SetEnabled(false);
    EXPECT_FALSE(light->IsVisible(frame));
    light->SetEnabled(true);
    light->SetFade(0.0f); // a finished fade-out never lifts by itself
    light->Update(1.0f);
    EXPECT_FALSE(light->IsVisible(frame));
    light->SetFade(1.0f);
    // The switches belong to the frame, not to the light, so the bit is put back before the next
    // condition is tried.
    frame.switches.bytes[FrameSwitches::kPointLights] = 0;
    EXPECT_FALSE(light->IsVisible(frame));
    frame.switches.bytes[FrameSwitches::kPointLights] = 1;
    // The offset is added to the entity's place, so the light moves from z = -20 to z = 20. Its
    // radius of 2 does not reach back to the camera.
    light->Position = vec3{0.0f, 0.0f, 40.0f}; // behind the camera
    light->Update(0.0f);
    EXPECT_FALSE(light->IsVisible(frame));
}

TEST_F(LightComponentTest, ProjectionIsOrthographicBelowTheSmallestFieldOfViewAndPerspectiveFromIt)
{
    CoProjectedLight flat;
    flat.SetDiameter(4.0f);
    flat.SetFarDistance(0.0f); // the orthographic depth divides by -0.00001, never by zero
    flat.Update(0.0f);
    EXPECT_EQ(flat.GetApexDistance(), 0.0f);
    // A parallel projection maps the diameter onto the clip range of width 2, so the scale is 2 /
    // 4 = 0.5.
    EXPECT_FLOAT_EQ(flat.GetProjection().m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(flat.GetProjection().m[1][1], 0.5f);
    EXPECT_FLOAT_EQ(flat.GetProjection().m[2][2], -100000.0f);
    EXPECT_TRUE(std::isfinite(flat.GetViewProjection().m[2][2]));

    CoProjectedLight narrow;
    // Even this tiny angle counts as perspective. The apex distance is half the diameter divided
    // by the tangent of half the angle, so it grows very large as the angle nears zero.
    narrow.SetFieldOfView(0.00001f);
    narrow.Update(0.0f);
    EXPECT_GT(narrow.GetApexDistance(), 1000.0f);

    // Apex distance 0.005 stays below 0.1: the near plane is 0.1.
    CoProjectedLight wide;
    wide.SetFieldOfView(90.0f);
    wide.SetDiameter(0.01f);
    wide.SetFarDistance(10.0f);
    wide.Update(0.0f);
    EXPECT_NEAR(wide.GetApexDistance(), 0.005f, 1e-6f);
    // The far plane is measured from the apex, not from the light: 0.005 + 10 = 10.005.
    const mat4 reference = mat4::Perspective(90.0f, 1.0f, 0.1f, wide.GetApexDistance() + 10.0f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(wide.GetProjection().m[r][c], reference.m[r][c]) << r << c;
    // The projection runs down from its apex 0.005 above the light, from 0.1 to 10.005 away.
    EXPECT_NEAR(wide.GetBounds().min.y, -10.0f, 1e-3f);
    // The bounds start at the near plane, 0.005 - 0.1 = -0.095, and not at the light itself.
    EXPECT_NEAR(wide.GetBounds().max.y, -0.095f, 1e-3f);
}

TEST_F(LightComponentTest, ProjectedLightWithoutTransformBuildsOnceAndAgainOnlyAfterASetter)
{
    CoProjectedLight light;
    light.Position = vec3{0.0f, 5.0f, 0.0f};
    light.SetFarDistance(20.0f);
    EXPECT_TRUE(light.IsDirty());
    light.Update(0.0f);
    EXPECT_FALSE(light.IsDirty());
    // The light shines down from y = 5 over 20 units, so it ends at -15, and the middle of that
    // stretch is -5.
    EXPECT_NEAR(light.GetBounds().min.y, -15.0f, 1e-3f);
    EXPECT_NEAR(light.GetVolumeMatrix().m[3][1], -5.0f, 1e-3f); // centre halfway down

    light.Position = vec3{0.0f, 50.0f, 0.0f}; // not a setter: the frustum stays
    light.Update(0.0f);
    EXPECT_NEAR(light.GetBounds().min.y, -15.0f, 1e-3f);
    // The setter marks the frustum for rebuilding, and the rebuild also picks up the Position
    // written earlier: 50 - 20 = 30.
    light.SetDiameter(2.0f);
    light.Update(0.0f);
    EXPECT_NEAR(light.GetBounds().min.y, 30.0f, 1e-3f);
    // The squared length of the row is compared, 2 x 2 = 4, so the result does not depend on how
    // the volume is turned about its vertical axis.
    EXPECT_FLOAT_EQ(light.GetVolumeMatrix().m[0][0] * light.GetVolumeMatrix().m[0][0] +
                        light.GetVolumeMatrix().m[0][2] * light.GetVolumeMatrix().m[0][2],
                    4.0f); // the side row scaled by the diameter
}

TEST_F(LightComponentTest, ProjectedLightFollowsHideAndUnhideAndItsTransformChain)
{
    CoProjectedLight* light = Attach(new CoProjectedLight, vec3{0.0f, 10.0f, 0.0f});
    light->SetFarDistance(5.0f);
    light->Update(0.0f);
    EXPECT_NEAR(light->GetBounds().min.y, 5.0f, 1e-3f);
    HideMessage hide;
    light->OnMessageReceived(hide);
    EXPECT_FALSE(light->IsEnabled());
    UnhideMessage unhide;
    light->OnMessageReceived(unhide);
    EXPECT_TRUE(light->IsEnabled());

    CoTransform* transform = light->GetTransformComponent();
    ASSERT_NE(transform, nullptr);
    // No setter of the light is called here. Moving the transform alone must rebuild the frustum,
    // giving 20 - 5 = 15.
    transform->SetLocalPosition(vec3{0.0f, 20.0f, 0.0f});
    light->Update(0.0f);
    EXPECT_NEAR(light->GetBounds().min.y, 15.0f, 1e-3f);
}

TEST_F(LightComponentTest, OldRadiusLoadsTheOuterRadiusAndIsNeverWrittenBack)
{
    CoPointLight light;
    TextInputDataStream in("CoPointLight{Radius=7;InnerRadius=2;}", 0);
    Attribute::ReadTyped(in, &light, CoPointLight::GetAttributes());
    EXPECT_FALSE(in.HasErrors()) << in.GetLastMessage();
    EXPECT_FLOAT_EQ(light.OuterRadius, 7.0f);
    EXPECT_FLOAT_EQ(light.InnerRadius, 2.0f);

    TextOutputDataStream out;
    Attribute::WriteTyped(out, CoPointLight::ClassName(), &light, CoPointLight::GetAttributes());
    const std::string text = out.Finish().CStr();
    EXPECT_NE(text.find("OuterRadius"), std::string::npos) << text;
    size_t radii = 0;
    // The search also matches inside longer names, so InnerRadius and OuterRadius count once each
    // and an old Radius attribute would make three.
    for (size_t at = text.find("Radius"); at != std::string::npos; at = text.find("Radius", at + 1))
        ++radii;
    EXPECT_EQ(radii, 2u) << text; // InnerRadius and OuterRadius only
}

TEST_F(LightComponentTest, ShaderNameAndTextureOfAProjectedLight)
{
    // Names are looked up among the registered shaders, so the built-in ones have to be there
    // before SetShaderName.
    ShaderCache::RegisterBuiltIns();
    CoProjectedLight light;
    light.SetShaderName(String("RenderDeferredProjectedLight"));
    ASSERT_NE(light.shader, nullptr);
    EXPECT_STREQ(light.GetShaderName().CStr(), "RenderDeferredProjectedLight");
    light.SetShaderName(String(""));
    EXPECT_EQ(light.shader, nullptr);
    EXPECT_STREQ(light.GetShaderName().CStr(), "");

    // Only textures whose rows the resource system knows are counted.
    Rs_RegisterBuiltinTypes();
    Rs_GetSettings() = Rs_Settings{};
    Rs_Init();
    SceneDrawContext& context = m_graph->GetContext();
    const RsTypeDescriptor* type = &Rs_BuiltinType(RsBuiltinType::Texture);
    const RsRef<Texture> first(RsHandle(RuntimeRows::Register(type, context.WhiteTexture())));
    const RsRef<Texture> second(RsHandle(RuntimeRows::Register(type, context.BlackTexture())));
    ASSERT_TRUE(first.IsValid() && second.IsValid());
    {
        // The inner scope ends the light's life while the resource system is still up, so the
        // count after its destructor can be read.
        CoProjectedLight projected;
        projected.SetTexture(first);
        projected.SetTexture(first); // the same texture again stays counted once
        EXPECT_EQ(RenderResourceCache::TextureCount(first.GetWord()), 1);
        projected.SetTexture(second);
        EXPECT_EQ(RenderResourceCache::TextureCount(first.GetWord()), 0);
        EXPECT_EQ(RenderResourceCache::TextureCount(second.GetWord()), 1);
        EXPECT_EQ(projected.GetTextureReferences().Count(), 1u);
    }
    EXPECT_EQ(RenderResourceCache::TextureCount(second.GetWord()), 0); // the destructor let go
    // Teardown runs against the setup: deferred releases are worked off first, then the rows lose
    // their textures, and the resource system stops last.
    RenderResourceCache::ProcessDeferred();
    RuntimeRows::Detach(first.GetWord());
    RuntimeRows::Detach(second.GetWord());
    Rs_Shutdown();
}
} // namespace
