/*
 * Lays decals and surface effects by casting short rays from the event's place. CreateInstance
 * makes a DecalEventInstance, which takes references on the material's textures, then either
 * spawns a single burst in Start or spawns at a rate from Update. Two countdowns run side by side:
 * one ends the spawning, the other keeps the instance alive until the decals it placed have run
 * out. SpawnOne feeds the second one, and the destructor gives the texture references back.
 */
#include "effects/DecalEvent.h"

#include "effects/EffectInstance.h"
#include "effects/EventSupport.h"
#include "physics/PhysicsWorld.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/RenderResourceCache.h"
#include "render/SceneGraph.h"
#include "render/records/Material.h"
#include "sim/SimWorld.h"

namespace
{
const Material* RequestMaterial(RsHandle handle)
{
    return static_cast<const Material*>(EventSupport::RequestResource(handle, RsBuiltinType::Material, false));
}
// Shared by all decal events; passing null to SetMaterialResolver puts the default back.
DecalEvent::MaterialResolver s_materialResolver = &RequestMaterial;

// The texture handles of the material's slots that its slot mask uses.
void CollectTextures(const Material& material, Array<u32>& out)
{
    const u16 mask = material.GetTextureSlotMask();
    // Bit n of the mask stands for slot n, so a mask of 5 takes slots 0 and 2. A used slot without
    // a valid texture is skipped, and a texture that sits in two used slots is listed twice.
    for (u32 slot = 0; slot < Material::kSlotCount; ++slot)
        if ((mask & (1u << slot)) != 0 && material.textures[slot].IsValid())
            out.Add(material.textures[slot].GetWord());
}

// Null when world 0 is not there or its physics is of another class; SpawnOne then places nothing.
PhysicsWorld* MainPhysicsWorld()
{
    static const Name s_name = Name::Intern("DecalEvent");
    SimWorld* world = EventSupport::FindWorld(0, s_name);
    return world ? dynamic_cast<PhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
}
} // namespace

void DecalEvent::SetMaterialResolver(MaterialResolver resolver)
{
    s_materialResolver = resolver ? resolver : &RequestMaterial;
}

void DecalEvent::DeclareAttributes(AttributeArray& list)
{
    using Self = DecalEvent;
    list.Add(new ReferenceAttribute<RsRef<::Material>>("Material", false, QUILL_MEMBER_POSITION(Self, Material_)));
    list.Add(new ReferenceAttribute<RsRef<::Effect>>("Effect", false, QUILL_MEMBER_POSITION(Self, Effect_)));
    list.Add(new ReferenceAttribute<vec2>("Scale", false, QUILL_MEMBER_POSITION(Self, Scale)));
    list.Add(new ReferenceAttribute<float>("Lifetime", false, QUILL_MEMBER_POSITION(Self, Lifetime)));
    list.Add(new ReferenceAttribute<float>("FadeInTime", false, QUILL_MEMBER_POSITION(Self, FadeInTime)));
    list.Add(new ReferenceAttribute<float>("FadeOutTime", false, QUILL_MEMBER_POSITION(Self, FadeOutTime)));
    list.Add(new ReferenceAttribute<float>("Rotation", false, QUILL_MEMBER_POSITION(Self, Rotation)));
    list.Add(new ReferenceAttribute<float>("SpawnRate", false, QUILL_MEMBER_POSITION(Self, SpawnRate)));
    list.Add(new ReferenceAttribute<float>("SpawnPositionVar", false, QUILL_MEMBER_POSITION(Self, SpawnPositionVar)));
    list.Add(new ReferenceAttribute<float>("SpawnRotationVar", false, QUILL_MEMBER_POSITION(Self, SpawnRotationVar)));
    list.Add(new ReferenceAttribute<float>("SpawnScaleVar", false, QUILL_MEMBER_POSITION(Self, SpawnScaleVar)));
    list.Add(new ReferenceAttribute<float>("EventLifetime", false, QUILL_MEMBER_POSITION(Self, EventLifetime)));
    list.Add(new ReferenceAttribute<float>("VerticalBias", false, QUILL_MEMBER_POSITION(Self, VerticalBias)));
    list.Add(new ReferenceAttribute<CollisionQuery>("CollisionQuery", false, QUILL_MEMBER_POSITION(Self, Query)));
}
QUILL_RTTI_DEFINE(DecalEvent, fx::Event, MemoryTag::Effect, RTTICreate<DecalEvent>, &DecalEvent::DeclareAttributes,
                  nullptr)

EventInstance* DecalEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                          const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    (void)scale;
    // A mask without the decal bit yields no instance. CoEffect sets every bit, so its effects
    // pass.
    if ((kindMask & kEventDecal) == 0)
        return nullptr;
    return new DecalEventInstance(*this, parent, target, owner, eventIndex, worldIndex);
}

DecalEventInstance::DecalEventInstance(const DecalEvent& event, const EffectTransform& parent, s32 target_,
                                       EffectInstance& owner_, s32 eventIndex_, s32 worldIndex_)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_), m_spawnRate(event.SpawnRate),
      m_positionVar(event.SpawnPositionVar), m_rotationVar(event.SpawnRotationVar), m_scaleVar(event.SpawnScaleVar)
{
    transform = event.Place(parent);
    HoldTextures(event);
    const float lifetime = event.EventLifetime >= 0.0f ? event.EventLifetime * owner_.durationScale
                                                       : event.EventLifetime;
    // Both countdowns start equal, so an event whose rays hit nothing finishes in the same update
    // in which its spawning ends.
    m_spawnTimeLeft = lifetime;
    m_lingerTime = lifetime;
}

DecalEventInstance::~DecalEventInstance()
{
    ReleaseTextures();
}

void DecalEventInstance::HoldTextures(const DecalEvent& event)
{
    // Called from the constructor, Start and each running Update, because the material may not be
    // loaded at the first try. The flag stops the attempts after the first success, so the
    // references are taken once.
    if (m_texturesHeld || !event.Material_.IsValid())
        return;
    const Material* material = s_materialResolver(event.Material_);
    if (!material)
        return;
    ReleaseTextures();
    CollectTextures(*material, m_textures);
    RenderResourceCache::AddRef(m_textures.Data(), m_textures.Count());
    m_texturesHeld = true;
}

void DecalEventInstance::ReleaseTextures()
{
    // Releases exactly the list that was passed to AddRef, duplicates included, so the counts
    // balance. The list is empty if the material did not load.
    RenderResourceCache::Release(m_textures.Data(), m_textures.Count());
    m_textures.Resize(0);
}

void DecalEventInstance::Start()
{
    const auto* event = static_cast<const DecalEvent*>(GetEvent());
    if (!event || IsEventFiltered(*event))
    {
        m_state = kEventFinished;
        return;
    }
    HoldTextures(*event);
    // Any time other than zero leaves the spawning to Update; zero means one burst right here.
    if (m_spawnTimeLeft != 0.0f)
    {
        m_state = kEventRunning;
        return;
    }
    // For a burst the countdowns take the decal's lifetime, and SpawnOne lengthens the linger time
    // for rays that hit. The rate serves as a count with its fraction cut off: 3.7 spawns three.
    m_spawnTimeLeft = event->Lifetime;
    m_lingerTime = event->Lifetime;
    const s32 burst = s32(m_spawnRate);
    for (s32 i = 0; i < burst; ++i)
        SpawnOne(*event);
    m_state = kEventFinishing;
}

s32 DecalEventInstance::Update(float dt)
{
    if (m_state != kEventRunning && m_state != kEventFinishing)
        return m_state;
    if (m_state == kEventRunning)
    {
        if (const auto* event = static_cast<const DecalEvent*>(GetEvent()))
            HoldTextures(*event);
        // The clock stands still while the event is faded out, so no backlog of decals bursts out
        // when it becomes visible again.
        if (m_fade - 0.00001f >= 0.0f)
            m_spawnClock += dt;
        const auto* event = static_cast<const DecalEvent*>(GetEvent());
        // Whole spawns are taken from the clock and the rest is kept. At a rate of 4 with 0.6
        // seconds on the clock, 2.4 gives two spawns of 0.25 seconds each and leaves 0.1 for later
        // updates. A rate of 0 gives no spawns, so the division in the loop is not reached.
        const s32 count = s32(m_spawnClock * m_spawnRate);
        for (s32 i = 0; i < count && event; ++i)
        {
            m_spawnClock -= 1.0f / m_spawnRate;
            SpawnOne(*event);
        }
        m_spawnTimeLeft = m_spawnTimeLeft - dt > 0.0f ? m_spawnTimeLeft - dt : 0.0f;
        if (m_spawnTimeLeft <= 0.0f)
            m_state = kEventFinishing;
    }
    // Runs down during spawning too, while new hits in SpawnOne push it up again. The instance
    // must be past spawning and have this at zero before it finishes.
    m_lingerTime = m_lingerTime - dt > 0.0f ? m_lingerTime - dt : 0.0f;
    if (m_state == kEventFinishing && m_lingerTime <= 0.0f)
    {
        m_state = kEventFinished;
        m_spawnTimeLeft = 0.0f;
    }
    return m_state;
}

void DecalEventInstance::SetTransform(const EffectTransform& moved)
{
    if (const fx::Event* event = GetEvent())
        transform = event->Place(moved);
}

void DecalEventInstance::SpawnOne(const DecalEvent& event)
{
    RandomGenerator& random = GetGeneralRandomGenerator();
    // The facing gives the horizontal part of the ray and VerticalBias replaces its height before
    // normalizing. Facing (0, 0, 1) with a bias of -1 becomes about (0, -0.71, 0.71), so the ray
    // of 10 units reaches some 7 down and 7 forward.
    vec3 direction = quat::Rotate(transform.rotation, vec3{0.0f, 0.0f, 1.0f});
    direction.y = event.VerticalBias;
    direction = vec3::GetNormalized(direction);
    float a, b, c;
    // Draws again until the point lies within the unit ball, so the start is spread evenly in all
    // directions and lies at most m_positionVar from the event's position.
    do
    {
        a = EventSupport::SignedDraw(random);
        b = EventSupport::SignedDraw(random);
        c = EventSupport::SignedDraw(random);
    } while (a * a + b * b + c * c > 1.0f);
    const vec3 start = transform.position + vec3{c, b, a} * m_positionVar;
    const float turn = event.Rotation + m_rotationVar * EventSupport::SignedDraw(random);
    // One draw serves both axes and adds the same amount to each: a scale of (1, 2) with a
    // variation of 0.5 and a draw of 1 gives (1.5, 2.5).
    const float s = EventSupport::SignedDraw(random);
    const vec2 size{event.Scale.x + m_scaleVar * s, event.Scale.y + m_scaleVar * s};
    const vec3 end = start + direction * 10.0f;

    PhysicsWorld* physics = MainPhysicsWorld();
    PhysicsHitResult hit;
    // A miss leaves before the linger time is touched, so rays that hit nothing do not keep the
    // instance alive.
    if (!physics || !physics->RayCast(start, end, hit, u32(event.Query)))
        return;
    if (event.Material_.IsValid())
        if (SceneGraph* graph = SceneGraph::Get())
            graph->AddDecalProjector(s32(event.Material_.GetWord()), hit.position + hit.normal * 0.05f, hit.normal,
                                     event.Lifetime, event.FadeInTime, event.FadeOutTime, size.x, size.y, turn,
                                     m_fade);
    if (event.Effect_.IsValid())
    {
        // Turns the effect's z axis to the surface normal, so that it faces away from what was
        // hit.
        EffectTransform at{hit.position, quat::FromZAxisTo(hit.normal)};
        EffectHandle spawned;
        (void)Effect::SpawnWithDefaults(event.Effect_, at, worldIndex, nullptr, -1, spawned);
    }
    // The longest-lasting decal decides: a lifetime of 5 with a fade-out of 2 raises a linger time
    // of 3 to 7, while one of 9 stays.
    const float linger = event.Lifetime + event.FadeOutTime;
    m_lingerTime = m_lingerTime > linger ? m_lingerTime : linger;
    hit.entity.Release();
}
