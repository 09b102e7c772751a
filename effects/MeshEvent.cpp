/*
 * Shows a mesh for a while as an entity of its own, animated by curves from a shared data
 * resource. The instance's constructor notes which curve groups are constant and works out the end
 * time, Start creates the entity, and Update ages it, evaluates the curves and writes opacity,
 * scale, colours and placement. The data is resolved from its handle at each use, through a
 * resolver that can be replaced, so a null result is handled wherever it is read. Finish adjusts
 * the age or the end time so that Update plays the fade-out, while Stop queues the entity for
 * destruction at once.
 */
#include "effects/MeshEvent.h"

#include "effects/EffectInstance.h"
#include "effects/EventSupport.h"
#include "effects/particles/ParticleTypes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/CoRenderMesh.h"
#include "resources/RsHandleWord.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "world/DomainManager.h"

#include <cmath>

namespace
{
RsObjectManager<MeshEventData> s_meshEventDataManager(MemoryTag::Effect);

const MeshEventData* RequestMeshEventData(RsHandle handle)
{
    return static_cast<const MeshEventData*>(EventSupport::RequestResource(handle, RsBuiltinType::MeshEventData, true));
}
// Resolve goes through this pointer, so replacing it redirects the constructor, Start, Update and
// Finish together.
MeshEventData::Resolver s_meshEventDataResolver = &RequestMeshEventData;

// These values index both the instance's m_flat array, which has five entries, and the values
// array in Update, so a new group needs m_flat to grow as well.
enum CurveGroup : u32
{
    kGroupOffset,
    kGroupRotation,
    kGroupColour,
    kGroupCustomLow,
    kGroupCustomHigh,
    kGroupCount,
};

// The four curves of each group; the rotation group repeats Scale in its unused fourth lane.
void GroupCurves(const MeshEventData& d, u32 group, const AttributeCurve* (&out)[4])
{
    switch (group)
    {
    case kGroupOffset:
        out[0] = &d.OffsetX, out[1] = &d.OffsetY, out[2] = &d.OffsetZ, out[3] = &d.Scale;
        break;
    case kGroupRotation:
        out[0] = &d.RotateX, out[1] = &d.RotateY, out[2] = &d.RotateZ, out[3] = &d.Scale;
        break;
    case kGroupColour:
        out[0] = &d.ColorR, out[1] = &d.ColorG, out[2] = &d.ColorB, out[3] = &d.Transparency;
        break;
    default:
    {
        // The low group covers custom scalars 0 to 3 and the high group 4 to 7, so lane 2 of the
        // high group is CustomScalar[6].
        const u32 first = group == kGroupCustomLow ? 0u : 4u;
        for (u32 k = 0; k < 4; ++k)
            out[k] = &d.CustomScalar[first + k];
    }
    }
}

// Curves whose bounds lie within 0.0001 count as constant, and Update then uses the lower bound
// without evaluating them.
bool IsFlat(const AttributeCurve& curve)
{
    return std::fabs(curve.GetUpperBound() - curve.GetLowerBound()) <= 0.0001f;
}

// Used for the default scale, colour and transparency: Update multiplies by these, so a value of
// one leaves the result unchanged.
AttributeCurve Constant(float value)
{
    return AttributeCurve::MakeLinear({value, value}, {0.0f, 0.0f});
}
} // namespace

vec4 EvaluateCurves4(const AttributeCurve* const curves[4], float t, const vec4& m)
{
    return {EvaluateParticleCurve(*curves[0], t, m.x), EvaluateParticleCurve(*curves[1], t, m.y),
            EvaluateParticleCurve(*curves[2], t, m.z), EvaluateParticleCurve(*curves[3], t, m.w)};
}

// ---- MeshEventData ----

MeshEventData::MeshEventData()
    : Scale(Constant(1.0f)), ColorR(Constant(1.0f)), ColorG(Constant(1.0f)), ColorB(Constant(1.0f)),
      Transparency(Constant(1.0f))
{
}

void MeshEventData::DeclareAttributes(AttributeArray& list)
{
    using Self = MeshEventData;
    list.Add(new ReferenceAttribute<RsRef<MeshSet>>("Mesh", false, QUILL_MEMBER_POSITION(Self, Mesh)));
    const struct
    {
        const char* name;
        u32 position;
    } curves[] = {
        {"OffsetX", QUILL_MEMBER_POSITION(Self, OffsetX)}, {"OffsetY", QUILL_MEMBER_POSITION(Self, OffsetY)},
        {"OffsetZ", QUILL_MEMBER_POSITION(Self, OffsetZ)}, {"RotateX", QUILL_MEMBER_POSITION(Self, RotateX)},
        {"RotateY", QUILL_MEMBER_POSITION(Self, RotateY)}, {"RotateZ", QUILL_MEMBER_POSITION(Self, RotateZ)},
        {"Scale", QUILL_MEMBER_POSITION(Self, Scale)},     {"ColorR", QUILL_MEMBER_POSITION(Self, ColorR)},
        {"ColorG", QUILL_MEMBER_POSITION(Self, ColorG)},   {"ColorB", QUILL_MEMBER_POSITION(Self, ColorB)},
        {"Transparency", QUILL_MEMBER_POSITION(Self, Transparency)},
    };
    for (const auto& curve : curves)
        list.Add(new ReferenceAttribute<AttributeCurve>(curve.name, false, curve.position));
    static const char* const kCustomNames[8] = {"CustomScalar0", "CustomScalar1", "CustomScalar2", "CustomScalar3",
                                                "CustomScalar4", "CustomScalar5", "CustomScalar6", "CustomScalar7"};
    // The positions step through the array by element size, so CustomScalar3 lies three curves
    // past the first. The name table and the array must keep the same length.
    for (u32 i = 0; i < 8; ++i)
        list.Add(new ReferenceAttribute<AttributeCurve>(
            kCustomNames[i], false, QUILL_MEMBER_POSITION(Self, CustomScalar) + i * u32(sizeof(AttributeCurve))));
    list.Add(new ReferenceAttribute<float>("Lifetime", false, QUILL_MEMBER_POSITION(Self, Lifetime)));
    list.Add(new ReferenceAttribute<float>("EventLifetime", false, QUILL_MEMBER_POSITION(Self, EventLifetime)));
    list.Add(new ReferenceAttribute<float>("FadeInTime", false, QUILL_MEMBER_POSITION(Self, FadeInTime)));
    list.Add(new ReferenceAttribute<float>("FadeOutTime", false, QUILL_MEMBER_POSITION(Self, FadeOutTime)));
}
QUILL_RTTI_DEFINE(MeshEventData, RTTIObject, MemoryTag::Effect, RTTICreate<MeshEventData>,
                  &MeshEventData::DeclareAttributes, nullptr)

void MeshEventData::RegisterTypes()
{
    static bool s_registered = false;
    if (s_registered)
        return;
    s_registered = true;
    EventSupport::RegisterDataType(RsBuiltinType::MeshEventData, s_meshEventDataManager);
}

void MeshEventData::SetResolver(Resolver resolver)
{
    // Passing null restores the built-in resource lookup.
    s_meshEventDataResolver = resolver ? resolver : &RequestMeshEventData;
}

const MeshEventData* MeshEventData::Resolve(RsHandle handle)
{
    return s_meshEventDataResolver(handle);
}

// ---- MeshEvent ----

void MeshEvent::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<Name>("AttachJoint", false, QUILL_MEMBER_POSITION(MeshEvent, AttachJoint)));
    list.Add(new ReferenceAttribute<RsRef<MeshEventData>>("EventData", false,
                                                          QUILL_MEMBER_POSITION(MeshEvent, EventData)));
}
QUILL_RTTI_DEFINE(MeshEvent, fx::Event, MemoryTag::Effect, RTTICreate<MeshEvent>, &MeshEvent::DeclareAttributes,
                  nullptr)

EventInstance* MeshEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                         const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    if ((kindMask & kEventMesh) == 0)
        return nullptr;
    return new MeshEventInstance(*this, parent, target, owner, eventIndex, worldIndex, scale);
}

MeshEventInstance::MeshEventInstance(const MeshEvent& event, const EffectTransform& parent, s32 target_,
                                     EffectInstance& owner_, s32 eventIndex_, s32 worldIndex_, float scale)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_), m_scale(scale, scale, scale),
      m_data(event.EventData), m_effectTransform(parent)
{
    // Without data the flat flags stay false, so Update evaluates the curves in full if the data
    // can be resolved later.
    const MeshEventData* data = MeshEventData::Resolve(m_data);
    if (!data)
        return;
    for (u32 group = 0; group < kGroupCount; ++group)
    {
        const AttributeCurve* curves[4];
        GroupCurves(*data, group, curves);
        // The rotation group's fourth lane is a copy of Scale that Update does not read. Testing
        // it would make an animated scale force needless evaluation of constant rotations.
        m_flat[group] = IsFlat(*curves[0]) && IsFlat(*curves[1]) && IsFlat(*curves[2]) &&
                        (group == kGroupRotation || IsFlat(*curves[3]));
    }
    // Only a positive lifetime is scaled, so 2 at a scale of 1.5 becomes 3. Zero and -1 are
    // signals and must pass through unchanged: -1 scaled by 2 would no longer match the endless
    // test in Update.
    m_endTime = data->EventLifetime > 0.0f ? data->EventLifetime * owner_.durationScale : data->EventLifetime;
}

MeshEventInstance::~MeshEventInstance()
{
    QueueMeshDestruction();
}

// Reached from Stop, from Update at the end time and from the destructor, so it must bear being
// called again: an entity that is gone or already pending is left alone.
void MeshEventInstance::QueueMeshDestruction()
{
    Entity* entity = m_meshEntity.Get();
    if (entity && !entity->IsDestroyPending())
        entity->Destroy();
}

void MeshEventInstance::Start()
{
    const auto* event = static_cast<const MeshEvent*>(GetEvent());
    const MeshEventData* data = MeshEventData::Resolve(m_data);
    if (!event || !data || IsEventFiltered(*event))
    {
        m_state = kEventFinished;
        return;
    }
    // Zero stands for a single pass through the curves, so the end time becomes the data's
    // Lifetime.
    if (m_endTime == 0.0f)
        m_endTime = data->Lifetime;
    static const Name s_name = Name::Intern("MeshEvent");
    CoTransform* placed = nullptr;
    Entity* entity = EventSupport::CreatePlacedEntity(s_name, EventSupport::FindWorld(worldIndex, s_name),
                                                      DomainManager::GetKnownDomain(kKD_Terrain), transform, placed);
    // If no entity could be made the instance still runs, and Update ends it at the end time
    // without showing anything.
    if (entity)
    {
        auto* mesh = new CoRenderMesh();
        entity->AddComponent(mesh);
        if (data->Mesh.IsValid())
            mesh->SetMesh(data->Mesh.GetWord());
        // The event does its own fading by writing the opacity in Update.
        mesh->flags &= ~MeshInstance::kFadeInAllowed;
        // The result can be ignored because Update asks the transform whether it has a parent, not
        // whether a joint was named.
        if (!event->AttachJoint.IsEmpty())
            (void)EventSupport::AttachToJoint(EventSupport::FindEntity(target), placed, event->AttachJoint,
                                              Transform::Set(vec3{0.0f, 0.0f, 0.0f}, quat{0.0f, 0.0f, 0.0f, 1.0f}));
        EntityRef::FromObject(entity, m_meshEntity);
    }
    // Update returns at once while the state is waiting, so this must come before the call below.
    m_state = kEventRunning;
    // Places the event from the stored effect transform before the first Update, which moves an
    // unattached entity to the result.
    SetTransform(m_effectTransform);
    (void)Update(0.0f);
}

// Advances the age first, then samples the curves at the fraction of Lifetime reached, looping:
// with a Lifetime of 2 and an age of 5, fmod gives 1 and t is 0.5. The end test lies outside the
// entity block, so an instance without an entity or data can still end.
s32 MeshEventInstance::Update(float dt)
{
    if (m_state == kEventWaiting)
        return m_state;
    m_age += dt;
    Entity* entity = m_meshEntity.Get();
    const auto* event = static_cast<const MeshEvent*>(GetEvent());
    const MeshEventData* data = MeshEventData::Resolve(m_data);
    CoTransform* placed = entity ? CoTransform::Find(entity) : nullptr;
    if (entity && event && data && placed)
    {
        // A data without a Lifetime holds its curves at their start rather than at no number.
        const float t = data->Lifetime > 0.0f ? std::fmod(m_age, data->Lifetime) / data->Lifetime : 0.0f;
        vec4 values[kGroupCount];
        for (u32 group = 0; group < kGroupCount; ++group)
        {
            const AttributeCurve* curves[4];
            GroupCurves(*data, group, curves);
            values[group] = m_flat[group] ? vec4{curves[0]->GetLowerBound(), curves[1]->GetLowerBound(),
                                                 curves[2]->GetLowerBound(), curves[3]->GetLowerBound()}
                                          : EvaluateCurves4(curves, t, vec4{1.0f, 1.0f, 1.0f, 1.0f});
        }
        // A zero fade-in skips the division and gives full weight.
        float w = m_age - data->FadeInTime >= 0.0f ? 1.0f : m_age / data->FadeInTime;
        // The fade-out multiplies the fade-in weight, so the two combine when they overlap. With
        // an end time of 10 and a fade-out of 2, age 9 leaves 1 and gives a factor of 0.5. The
        // test against -1 is needed because an endless event would otherwise count as past its
        // end.
        if (m_endTime - data->FadeOutTime < m_age && m_endTime != -1.0f)
        {
            m_state = kEventFinishing;
            const float left = m_endTime - m_age > 0.0f ? m_endTime - m_age : 0.0f;
            w *= data->FadeOutTime > 0.0f ? left / data->FadeOutTime : 0.0f;
        }
        if (auto* mesh = entity->GetComponent<CoRenderMesh>())
        {
            const vec4& colour = values[kGroupColour];
            // Four factors meet here: the fade set from outside, the fade-in and fade-out weight,
            // the transparency curve and the tint's alpha.
            mesh->opacity = m_fade * w * colour.w * m_tint.w;
            // The scale curve travels in the fourth lane of the offset group.
            mesh->SetUniformScale(m_scale.x * values[kGroupOffset].w);
            // The alpha lane stays at one because the tint's alpha and the transparency are
            // already in the opacity.
            mesh->effectColours[3] = vec4{m_tint.x * colour.x, m_tint.y * colour.y, m_tint.z * colour.z, 1.0f};
            mesh->effectColours[0] = values[kGroupCustomLow];
            mesh->effectColours[1] = values[kGroupCustomHigh];
        }
        const vec3 offset{values[kGroupOffset].x, values[kGroupOffset].y, values[kGroupOffset].z};
        const quat r = Euler::ToQuat(Euler{values[kGroupRotation].x, values[kGroupRotation].y,
                                           values[kGroupRotation].z});
        // An attached mesh is placed relative to its parent, so the event's own position and
        // orientation are applied here. Without a parent, the instance's transform already
        // includes them through Place.
        if (placed->GetParent())
        {
            placed->SetLocalTransform(event->Position + quat::Rotate(event->Orientation, offset), event->Orientation);
            placed->SetLocalRotation(r);
        }
        else
        {
            placed->SetWorldTransform(transform.position + quat::Rotate(transform.rotation, offset),
                                      transform.rotation);
            placed->SetWorldRotation(r);
        }
    }
    // An end time of -1 is below any positive age, so it has to be excluded here too or an endless
    // event would finish at once.
    if (m_endTime <= m_age && m_endTime != -1.0f)
    {
        QueueMeshDestruction();
        m_state = kEventFinished;
    }
    return m_state;
}

void MeshEventInstance::Stop()
{
    QueueMeshDestruction();
    m_state = kEventStopped;
}

void MeshEventInstance::Finish()
{
    // Once the fade-out has begun, another call must not move the age back and restart it.
    if (m_state == kEventFinishing || m_state == kEventFinished)
        return;
    m_state = kEventFinishing;
    const MeshEventData* data = MeshEventData::Resolve(m_data);
    const float fadeOut = data ? data->FadeOutTime : 0.0f;
    // With an end time of 10 and a fade-out of 2 the age jumps to 8, which also shifts the looping
    // curves. An endless event keeps its age and gets an end instead: at age 7.5 it ends at 9.5,
    // and Update's fade and end tests start to apply.
    if (m_endTime >= 0.0f)
        m_age = m_endTime - fadeOut;
    else
        m_endTime = m_age + fadeOut;
}

void MeshEventInstance::UnloadResources()
{
    RsHandleWord::UnloadIfUnused(m_data.GetWord(), &Rs_BuiltinType(RsBuiltinType::MeshEventData));
}

void MeshEventInstance::SetTransform(const EffectTransform& moved)
{
    // Kept without the event's own offset, so that Start can place from it again without adding
    // that offset twice.
    m_effectTransform = moved;
    if (const fx::Event* event = GetEvent())
        transform = event->Place(moved);
}
