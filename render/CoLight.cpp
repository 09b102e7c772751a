/*
 * Keeps a local light registered with the scene graph and works out the values behind its
 * intensity and position getters. Attaching picks a random flicker phase and registers the light;
 * detaching or destruction unregisters it. The transform is cached once the entity is ready and
 * dropped when that component is removed. Update uses both: the phase offsets the position in the
 * shared noise, and the transform carries the local position into the world.
 */
#include "render/CoLight.h"

#include "core/GradientNoise.h"
#include "core/Random.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/SceneGraph.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

namespace
{
// The flicker noise every light shares; built from the default start value, so two runs agree.
const GradientNoise& FlickerNoise()
{
    static GradientNoise s_noise(MemoryTag::SceneGraph);
    return s_noise;
}
} // namespace

// No create function is passed, since the pure virtual IsVisible leaves this class abstract.
QUILL_RTTI_DEFINE(CoLight, Component, MemoryTag::Entity, nullptr, &CoLight::DeclareAttributes, nullptr)

void CoLight::DeclareAttributes(AttributeArray& list)
{
    using Self = CoLight;
    list.Add(new ReferenceAttribute<vec3>("Position", false, QUILL_MEMBER_POSITION(Self, Position)));
    list.Add(new ReferenceAttribute<vec3>("Color", false, QUILL_MEMBER_POSITION(Self, Color)));
    list.Add(new ReferenceAttribute<float>("Brightness", false, QUILL_MEMBER_POSITION(Self, Brightness)));
    list.Add(new ReferenceAttribute<float>("BeamBrightness", false, QUILL_MEMBER_POSITION(Self, BeamBrightness)));
    list.Add(new ReferenceAttribute<float>("FlickerRate", false, QUILL_MEMBER_POSITION(Self, FlickerRate)));
    list.Add(new ReferenceAttribute<float>("FlickerScale", false, QUILL_MEMBER_POSITION(Self, FlickerScale)));
    list.Add(new ReferenceAttribute<bool>("AllowSubtractiveBlend", false,
                                          QUILL_MEMBER_POSITION(Self, AllowSubtractiveBlend)));
    list.Add(new ReferenceAttribute<bool>("AffectStaticOnly", false, QUILL_MEMBER_POSITION(Self, AffectStaticOnly)));
    list.Add(new ReferenceAttribute<bool>("ShadowCast", false, QUILL_MEMBER_POSITION(Self, ShadowCast)));
    list.Add(
        new ReferenceAttribute<float>("ShadowAttenuation", false, QUILL_MEMBER_POSITION(Self, ShadowAttenuation)));
    list.Add(new ReferenceAttribute<float>("LODScale", false, QUILL_MEMBER_POSITION(Self, LODScale)));
}

CoLight::CoLight() = default;

CoLight::~CoLight()
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->UnregisterLight(this);
}

void CoLight::OnAttached()
{
    // A uniform value in [0, 1): the float nearest to a value just below 1 is 1 itself.
    const float phase = float(double(GetGeneralRandomGenerator().NextUInt32()) * (1.0 / 4294967296.0));
    m_flickerPhase = phase < 1.0f ? phase : 0.99999994f;
    if (SceneGraph* graph = SceneGraph::Get())
        graph->RegisterLight(this);
}

void CoLight::OnDetached()
{
    if (SceneGraph* graph = SceneGraph::Get())
        graph->UnregisterLight(this);
}

void CoLight::OnEntityReady()
{
    m_transform = GetTransform(this);
}

void CoLight::OnComponentRemoved(Component* other)
{
    // Without this, Update would go on reading a removed component; with null it falls back to the
    // local Position.
    if (other != nullptr && other == m_transform)
        m_transform = nullptr;
}

u64 CoLight::TransformChainVersion(const CoTransform* transform)
{
    u64 version = 0;
    // Stamps 3, 5 and 2 along the chain give 10, so a new stamp on a parent alone also changes the
    // sum.
    for (const CoTransform* t = transform; t != nullptr; t = t->GetParent())
        version += t->GetChangeStamp();
    return version;
}

void CoLight::Update(float dt)
{
    if (FlickerRate > 0.0f)
    {
        // Time advances only while the rate is positive, so a light whose rate returns resumes
        // where it stopped. Rate 2 with dt 0.5 moves the noise position by 1.
        m_flickerTime += FlickerRate * dt;
        m_flickerValue = FlickerNoise().Noise1D(m_flickerTime + m_flickerPhase) * FlickerScale;
    }
    else
        m_flickerValue = 0.0f;

    if (m_transform)
    {
        const Transform world = m_transform->GetWorldTransform();
        // Position is an offset in the entity's own axes, so it is rotated before the world
        // position is added.
        m_worldPosition = quat::Rotate(world.rotation, Position) + world.position;
    }
    else
        m_worldPosition = Position;
}
