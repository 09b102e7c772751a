/*
 * Throws pieces of debris as separate entities and tracks them until they are gone. The event only
 * refers to a shared data resource, which the instance resolves anew through a replaceable
 * resolver whenever it needs it. Start either spawns one burst or enters the running state, in
 * which Update spawns at a steady rate until the event's lifetime runs out. SpawnBodies builds
 * each entity from the data and keeps a reference to it. Update drops references whose entity has
 * gone, and the event moves from finishing to finished when none are left.
 */
#include "effects/RigidBodyEvent.h"

#include "core/MathUtil.h"
#include "effects/EffectInstance.h"
#include "effects/EventSupport.h"
#include "physics/CoPhysicsRigidBody.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/CoFadeOut.h"
#include "render/CoRenderMesh.h"
#include "resources/RsHandleWord.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "world/DomainManager.h"

#include <cmath>

namespace
{
RsObjectManager<RigidBodyEventData> s_rigidBodyDataManager(MemoryTag::Effect);

// The default resolver; it can return null, so callers of Resolve test the result.
const RigidBodyEventData* RequestRigidBodyData(RsHandle handle)
{
    return static_cast<const RigidBodyEventData*>(EventSupport::RequestResource(handle, RsBuiltinType::RigidBodyEventData, true));
}
RigidBodyEventData::Resolver s_rigidBodyDataResolver = &RequestRigidBodyData;

vec3 Scaled(const vec3& a, const vec3& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
} // namespace

// ---- RigidBodyEventData ----

void RigidBodyEventData::DeclareAttributes(AttributeArray& list)
{
    using Self = RigidBodyEventData;
    list.Add(new ReferenceAttribute<RsRef<PhysicsRigidBody>>("RigidBody", false, QUILL_MEMBER_POSITION(Self, RigidBody)));
    // Members whose names end in an underscore are declared under the plain name, so the two
    // spellings must not be mixed up when either is changed.
    list.Add(new ReferenceAttribute<RsRef<MeshSet>>("MeshSet", false, QUILL_MEMBER_POSITION(Self, MeshSet_)));
    list.Add(new ReferenceAttribute<RsRef<Effect>>("Effect", false, QUILL_MEMBER_POSITION(Self, Effect_)));
    list.Add(new ReferenceAttribute<EffectBehavior>("EffectBehavior", false,
                                                    QUILL_MEMBER_POSITION(Self, EffectBehavior_)));
    list.Add(new ReferenceAttribute<CollisionLayer>("CollisionLayer", false,
                                                    QUILL_MEMBER_POSITION(Self, CollisionLayer_)));
    list.Add(new ReferenceAttribute<EmitterType>("EmitterType", false, QUILL_MEMBER_POSITION(Self, EmitterType_)));
    list.Add(new ReferenceAttribute<vec3>("EmitterSize", false, QUILL_MEMBER_POSITION(Self, EmitterSize)));
    list.Add(new ReferenceAttribute<vec2>("DirectionCone", false, QUILL_MEMBER_POSITION(Self, DirectionCone)));
    list.Add(new ReferenceAttribute<vec3>("LinearVelocity", false, QUILL_MEMBER_POSITION(Self, LinearVelocity)));
    list.Add(new ReferenceAttribute<vec3>("LinearVelocityVariance", false,
                                          QUILL_MEMBER_POSITION(Self, LinearVelocityVariance)));
    list.Add(new ReferenceAttribute<vec3>("AngularVelocity", false, QUILL_MEMBER_POSITION(Self, AngularVelocity)));
    list.Add(new ReferenceAttribute<vec3>("AngularVelocityVariance", false,
                                          QUILL_MEMBER_POSITION(Self, AngularVelocityVariance)));
    list.Add(new ReferenceAttribute<AttributeCurve>("Lifetime", false, QUILL_MEMBER_POSITION(Self, Lifetime)));
    list.Add(new ReferenceAttribute<float>("EventLifetime", false, QUILL_MEMBER_POSITION(Self, EventLifetime)));
    list.Add(new ReferenceAttribute<float>("FadeOutTime", false, QUILL_MEMBER_POSITION(Self, FadeOutTime)));
    list.Add(new ReferenceAttribute<float>("SpawnRate", false, QUILL_MEMBER_POSITION(Self, SpawnRate)));
}
QUILL_RTTI_DEFINE(RigidBodyEventData, RTTIObject, MemoryTag::Effect, RTTICreate<RigidBodyEventData>,
                  &RigidBodyEventData::DeclareAttributes, nullptr)

void RigidBodyEventData::RegisterTypes()
{
    static bool s_registered = false;
    // Repeated calls return here, so the type is registered once however many callers ask for it.
    if (s_registered)
        return;
    s_registered = true;
    EventSupport::RegisterDataType(RsBuiltinType::RigidBodyEventData, s_rigidBodyDataManager);
    RsHandleWord::BindHandleTypes<PhysicsRigidBody>(&Rs_BuiltinType(RsBuiltinType::PhysicsRigidBody));
}

void RigidBodyEventData::SetResolver(Resolver resolver)
{
    // Null brings back the default resolver, so Resolve always has a function to call.
    s_rigidBodyDataResolver = resolver ? resolver : &RequestRigidBodyData;
}

const RigidBodyEventData* RigidBodyEventData::Resolve(RsHandle handle)
{
    return s_rigidBodyDataResolver(handle);
}

// ---- RigidBodyEvent ----

void RigidBodyEvent::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<RsRef<RigidBodyEventData>>("EventData", false,
                                                               QUILL_MEMBER_POSITION(RigidBodyEvent, EventData)));
}
QUILL_RTTI_DEFINE(RigidBodyEvent, fx::Event, MemoryTag::Effect, RTTICreate<RigidBodyEvent>,
                  &RigidBodyEvent::DeclareAttributes, nullptr)

EventInstance* RigidBodyEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                              const EffectTransform& parent, float scale, s32 worldIndex,
                                              s32 target)
{
    if ((kindMask & kEventRigidBody) == 0)
        return nullptr;
    // The parent transform is passed on without the event's placement, unlike in the other events.
    // The instance keeps that placement apart and applies it to each piece, so SetTransform can
    // store the effect's transform as it comes.
    return new RigidBodyEventInstance(*this, parent, target, owner, eventIndex, worldIndex, scale);
}

// The scale affects the event's offset, not its orientation or the size of the pieces: an offset
// of (0, 2, 0) at a scale of 0.5 becomes (0, 1, 0).
RigidBodyEventInstance::RigidBodyEventInstance(const RigidBodyEvent& event, const EffectTransform& parent,
                                               s32 target_, EffectInstance& owner_, s32 eventIndex_, s32 worldIndex_,
                                               float scale)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_), m_data(event.EventData),
      m_localPosition(event.Position * scale), m_localOrientation(event.Orientation)
{
}

void RigidBodyEventInstance::Start()
{
    // Finishing is set first so that an event without data ends by itself: with no pieces to wait
    // for, the next Update turns it into finished.
    m_state = kEventFinishing;
    const RigidBodyEventData* data = RigidBodyEventData::Resolve(m_data);
    if (!data)
        return;
    m_spawnTimeLeft = data->EventLifetime;
    m_untilFinished = data->EventLifetime == -1.0f;
    // A lifetime of 0 spawns everything now and stays in the finishing state. The rate then serves
    // as a count, cut to a whole number: 7.9 gives 7 pieces.
    if (data->EventLifetime != 0.0f)
        m_state = kEventRunning;
    else
        SpawnBodies(*data, s32(data->SpawnRate));
}

s32 RigidBodyEventInstance::Update(float dt)
{
    if (m_state == kEventRunning)
    {
        m_spawnClock += dt;
        const RigidBodyEventData* data = RigidBodyEventData::Resolve(m_data);
        // While the data does not resolve nothing is due, but the clock keeps running.
        const float due = data ? data->SpawnRate * m_spawnClock : 0.0f;
        if (due >= 1.0f)
        {
            const s32 count = s32(due);
            if (count > 0)
            {
                SpawnBodies(*data, count);
                // The clock restarts from 0 and drops the fraction left over. At a rate of 10 and
                // steps of 0.016 seconds, the seventh step reaches 1.12, spawns one piece and
                // begins again.
                m_spawnClock = 0.0f;
            }
        }
        if (!m_untilFinished)
        {
            m_spawnTimeLeft = m_spawnTimeLeft - dt > 0.0f ? m_spawnTimeLeft - dt : 0.0f;
            // The state is tested again because SpawnBodies may have set it to finished just
            // above, and that must not be turned back into finishing.
            if (m_spawnTimeLeft <= 0.0f && m_state == kEventRunning)
                m_state = kEventFinishing;
        }
    }
    // The index moves on only past an entry that is kept. Removal puts the last entry into the
    // freed slot, so the same index has to be looked at again.
    for (u32 i = 0; i < m_bodies.Count();)
    {
        if (m_bodies[i].Index() != -1 && m_bodies[i].Get())
        {
            ++i;
            continue;
        }
        m_bodies[i].Release();
        m_bodies.RemoveAtSwap(i);
    }
    // Stop and Finish merely set finishing, which ends the spawning; the event is reported as
    // finished once its last piece has gone.
    if (m_state == kEventFinishing && m_bodies.IsEmpty())
        m_state = kEventFinished;
    return m_state;
}

void RigidBodyEventInstance::UnloadResources()
{
    RsHandleWord::UnloadIfUnused(m_data.GetWord(), &Rs_BuiltinType(RsBuiltinType::RigidBodyEventData));
}

void RigidBodyEventInstance::SpawnBodies(const RigidBodyEventData& data, s32 count)
{
    const fx::Event* event = GetEvent();
    // A filtered event ends at once, without waiting for pieces thrown earlier.
    if (!event || IsEventFiltered(*event))
    {
        m_state = kEventFinished;
        return;
    }
    static const Name s_name = Name::Intern("RigidBodyEvent");
    SimWorld* world = EventSupport::FindWorld(0, s_name);
    if (!world)
        return;
    // The generator belongs to the world and is shared. Changing the number or order of the draws
    // below changes what a given seed produces, here and for whoever draws next.
    RandomGenerator& random = world->GetRandomGenerator();
    Domain* domain = DomainManager::GetKnownDomain(kKD_Terrain);
    // The cone's angles are turned into cosines because a height drawn evenly between two cosines
    // spreads directions evenly over that part of the sphere; even draws of the angle would crowd
    // them near the axis.
    const float c1 = std::cos(data.DirectionCone.x * kDegToRad);
    const float c2 = std::cos(data.DirectionCone.y * kDegToRad);
    for (s32 n = 0; n < count; ++n)
    {
        Entity* entity = Entity::Create(s_name, world, domain);
        if (!entity)
            continue;
        vec3 offset{0.0f, 0.0f, 0.0f};
        // Other emitter types leave the offset at zero, so their pieces start at the event's
        // position. The three draws are used in reverse, the first for z and the last for x.
        if (data.EmitterType_ == kEMITTER_Box)
        {
            const float a = EventSupport::SignedDraw(random);
            const float b = EventSupport::SignedDraw(random);
            const float c = EventSupport::SignedDraw(random);
            offset = vec3{c * data.EmitterSize.x, b * data.EmitterSize.y, a * data.EmitterSize.z};
        }
        const float phi = 2.0f * kPi * EventSupport::UnitDraw(random);
        const float z = c1 + (c2 - c1) * EventSupport::UnitDraw(random);
        // Completes the unit vector: for a cone of 0 to 60 degrees, a draw of 0.5 gives a height
        // of 0.75 and a ring radius of about 0.66. The test keeps rounding from passing a negative
        // number to the square root.
        const float ring = std::sqrt(1.0f - z * z > 0.0f ? 1.0f - z * z : 0.0f);
        const vec3 d{std::cos(phi) * ring, std::sin(phi) * ring, z};
        const quat cone = quat::FromTwoVectors(d, vec3{0.0f, 0.0f, 1.0f}, vec3{1.0f, 0.0f, 0.0f});
        quat rotation = transform.rotation * m_localOrientation * cone;
        quat::Normalize(rotation);
        // The box offset is turned by the effect's rotation but not by the event's own
        // orientation.
        const vec3 position = transform.position + quat::Rotate(transform.rotation, m_localPosition + offset);

        // A piece is placed either by its physics body or, when the data has none, by a plain
        // transform component that stays where it is put.
        if (data.RigidBody.IsValid())
        {
            auto* body = new CoPhysicsRigidBody(CollisionWord::Make(data.CollisionLayer_), data.RigidBody);
            body->SetWorldTransform(position, rotation);
            float r[6];
            for (float& draw : r)
                draw = EventSupport::SignedDraw(random);
            // The first three draws vary the linear velocity and the last three the spin, each
            // group in reverse. A variance of 2 and a draw of -0.5 change that axis by -1.
            const vec3 linear = data.LinearVelocity + Scaled(data.LinearVelocityVariance, vec3{r[2], r[1], r[0]});
            // The linear velocity is given in the piece's own frame, so the cone steers it; the
            // angular velocity is passed on unrotated.
            body->SetVelocity(quat::Rotate(rotation, linear));
            body->SetAngularVelocity(data.AngularVelocity + Scaled(data.AngularVelocityVariance, vec3{r[5], r[4], r[3]}));
            entity->AddComponent(body);
        }
        else
        {
            auto* placed = new CoTransform();
            entity->AddComponent(placed);
            placed->SetWorldTransform(position, rotation);
        }
        if (data.MeshSet_.IsValid())
        {
            auto* mesh = new CoRenderMesh();
            mesh->SetMesh(data.MeshSet_.GetWord());
            mesh->SetActive(true);
            entity->AddComponent(mesh);
        }
        if (data.Effect_.IsValid())
        {
            auto* bodyEffect = new CoEffect(data.Effect_, data.EffectBehavior_, 1.0f);
            entity->AddComponent(bodyEffect);
            bodyEffect->SetFadeOut(1.0f);
        }
        const float lifetime = EvaluateParticleCurve(data.Lifetime, 0.0f, EventSupport::SignedDraw(random));
        const float fade = data.FadeOutTime > 0.0f ? (data.FadeOutTime < 2.5f ? data.FadeOutTime : 2.5f) : 0.0f;
        // The lifetime is held between 0.01 and 15 seconds, so a curve value of 20 becomes 15, and
        // the fade is at most 2.5. This component is added to all pieces because the event cannot
        // finish while one remains.
        entity->AddComponent(new CoFadeOut(lifetime < 0.01f ? 0.01f : (lifetime > 15.0f ? 15.0f : lifetime), fade));
        EntityRef handle;
        EntityRef::FromObject(entity, handle);
        // A reference is kept instead of a pointer because the entity can disappear between
        // updates, and Update has to notice that.
        m_bodies.Add(static_cast<EntityRef&&>(handle));
    }
}
