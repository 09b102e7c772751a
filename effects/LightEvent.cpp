/*
 * Plays point lights and projected lights as timeline events. The event classes hold the authored
 * values and create an instance when the kind mask allows it; the instance copies those values, so
 * changes during play leave the shared event alone. Start makes an entity carrying the light
 * component, Update sets its strength from the elapsed time, and Stop destroys the entity. Both
 * kinds share the fade curve and the entity creation below, and a duration of -1 means that the
 * light has no end of its own.
 */
#include "effects/LightEvent.h"

#include "effects/EffectInstance.h"
#include "effects/EventSupport.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/CoPointLight.h"
#include "render/CoProjectedLight.h"
#include "render/records/ShaderCache.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "world/DomainManager.h"

namespace
{
template <class T>
void AddMember(AttributeArray& list, const char* name, u32 position)
{
    list.Add(new ReferenceAttribute<T>(name, false, position));
}

// The fade weight of a light at `elapsed`: rising over the fade-in, falling over the fade-out
// before a limited end.
float FadeWeight(float elapsed, float duration, float fadeIn, float fadeOut, bool limited)
{
    // With a duration of 4, a fade-in of 1 and a fade-out of 2, the weight is 0.5 at 0.5, 1 from 1
    // to 2, 0.5 at 3 and 0 at 4. The fade-in is tested first and wins where the two overlap. A
    // zero fade-in is never divided by from time zero on, and a zero fade-out is not reached
    // because the callers ask only while elapsed is at most duration.
    float weight = 1.0f;
    if (elapsed < fadeIn)
        weight = elapsed / fadeIn;
    else if (limited && elapsed > duration - fadeOut)
        weight = (duration - elapsed) / fadeOut;
    return weight;
}

// The prototype name serves both to resolve the world and to create the entity. Returns null when
// either step fails. The placed transform is not passed on; callers find it on the entity.
Entity* CreateLightEntity(const char* prototype, s32 worldIndex, const EffectTransform& at)
{
    const Name name = Name::Intern(prototype);
    CoTransform* placed = nullptr;
    return EventSupport::CreatePlacedEntity(name, EventSupport::FindWorld(worldIndex, name),
                                            DomainManager::GetKnownDomain(kKD_Terrain), at, placed);
}
} // namespace

// ---- LightEvent ----

void LightEvent::DeclareAttributes(AttributeArray& list)
{
    AddMember<vec3>(list, "Color", QUILL_MEMBER_POSITION(LightEvent, light.Color));
    AddMember<float>(list, "Brightness", QUILL_MEMBER_POSITION(LightEvent, light.Brightness));
    AddMember<bool>(list, "AffectStaticOnly", QUILL_MEMBER_POSITION(LightEvent, light.AffectStaticOnly));
    AddMember<bool>(list, "ShadowCast", QUILL_MEMBER_POSITION(LightEvent, light.ShadowCast));
    AddMember<float>(list, "FlickerRate", QUILL_MEMBER_POSITION(LightEvent, light.FlickerRate));
    AddMember<float>(list, "FlickerScale", QUILL_MEMBER_POSITION(LightEvent, light.FlickerScale));
    AddMember<bool>(list, "AllowSubtractiveBlend",
                                QUILL_MEMBER_POSITION(LightEvent, light.AllowSubtractiveBlend));
    AddMember<float>(list, "ShadowAttenuation", QUILL_MEMBER_POSITION(LightEvent, light.ShadowAttenuation));
    AddMember<float>(list, "LODScale", QUILL_MEMBER_POSITION(LightEvent, light.LODScale));
    AddMember<vec3>(list, "InnerColor", QUILL_MEMBER_POSITION(LightEvent, point.InnerColor));
    AddMember<float>(list, "InnerBrightness", QUILL_MEMBER_POSITION(LightEvent, point.InnerBrightness));
    // Radius and OuterRadius are two names for the same member, so whichever is read last decides
    // the value.
    AddMember<float>(list, "Radius", QUILL_MEMBER_POSITION(LightEvent, point.OuterRadius));
    AddMember<float>(list, "InnerRadius", QUILL_MEMBER_POSITION(LightEvent, point.InnerRadius));
    AddMember<float>(list, "OuterRadius", QUILL_MEMBER_POSITION(LightEvent, point.OuterRadius));
    AddMember<float>(list, "Duration", QUILL_MEMBER_POSITION(LightEvent, Duration));
    AddMember<float>(list, "FadeInTime", QUILL_MEMBER_POSITION(LightEvent, FadeInTime));
    AddMember<float>(list, "FadeOutTime", QUILL_MEMBER_POSITION(LightEvent, FadeOutTime));
    AddMember<Name>(list, "AttachJoint", QUILL_MEMBER_POSITION(LightEvent, AttachJoint));
}
QUILL_RTTI_DEFINE(LightEvent, fx::Event, MemoryTag::Effect, RTTICreate<LightEvent>, &LightEvent::DeclareAttributes,
                  nullptr)

EventInstance* LightEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                          const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    (void)scale;
    // Null tells the caller that this effect was started without point lights, so no instance
    // exists for the event.
    if ((kindMask & kEventLight) == 0)
        return nullptr;
    return new LightEventInstance(*this, parent, target, owner, eventIndex, worldIndex);
}

// The light data is copied because SetTint writes into m_light. The duration is scaled by the
// owner, but the fade times are not: a duration of 2 at scale 0.5 lasts 1 with its fades
// unchanged. The unlimited flag is kept apart from the duration so that Finish can give an endless
// light an end.
LightEventInstance::LightEventInstance(const LightEvent& event, const EffectTransform& parent, s32 target_,
                                       EffectInstance& owner_, s32 eventIndex_, s32 worldIndex_)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_), m_light(event.light), m_point(event.point),
      m_duration(EventSupport::ScaledDuration(event.Duration, owner_.durationScale)), m_fadeIn(event.FadeInTime),
      m_fadeOut(event.FadeOutTime), m_unlimited(event.Duration == -1.0f)
{
    // Placed with the event's offset from the start, so a light started with its effect does not
    // show at the effect's origin until the effect's first move.
    if (event.AttachJoint.IsEmpty())
        transform = event.Place(parent);
}

// Covers an instance deleted while still playing; after Stop the reference is already empty.
LightEventInstance::~LightEventInstance()
{
    EventSupport::DestroyEntity(m_entity);
}

void LightEventInstance::Start()
{
    const auto* event = static_cast<const LightEvent*>(GetEvent());
    if (!event || IsEventFiltered(*event))
    {
        // A filtered event finishes at once and never creates an entity.
        m_state = kEventFinished;
        return;
    }
    Entity* entity = CreateLightEntity("LightEvent", worldIndex, transform);
    if (entity)
    {
        auto* light = new CoPointLight(m_light, m_point);
        // With a fade-in the light starts dark, otherwise it would show at full strength until the
        // first Update.
        light->SetFade(m_fadeIn > 0.0f ? 0.0f : m_fade * m_tintAlpha);
        entity->AddComponent(light);
        EntityRef::FromObject(entity, m_entity);
    }
    // Set even when no entity could be made; the next Update then finds none and finishes the
    // event.
    m_state = kEventRunning;
    // The joint is looked up on the target entity, with the event's position and orientation as
    // the local offset. The result is ignored: without a skeleton or that joint the light stays
    // where it was created.
    if (entity && !event->AttachJoint.IsEmpty())
        (void)EventSupport::AttachToJoint(EventSupport::FindEntity(target), CoTransform::Find(entity),
                                          event->AttachJoint, Transform::Set(event->Position, event->Orientation));
}

s32 LightEventInstance::Update(float dt)
{
    if (m_state != kEventRunning)
        return m_state;
    Entity* entity = m_entity.Get();
    // The entity can be destroyed from elsewhere during play, which ends the event too.
    if (!entity || entity->IsDestroyPending())
        Stop();
    else if (m_unlimited || m_elapsed <= m_duration)
    {
        // The weight uses the time before dt is added. With a duration of 1 and steps of 0.4, the
        // light is set at 0, 0.4 and 0.8 and stopped at 1.2.
        const float weight = FadeWeight(m_elapsed, m_duration, m_fadeIn, m_fadeOut, !m_unlimited);
        if (auto* light = entity->GetComponent<CoPointLight>())
        {
            // Copied on each update, so a tint set during play reaches the light.
            light->colourMultiplier = m_light.colourMultiplier;
            // The weight is clamped because Finish puts the elapsed time below zero when the
            // fade-out is longer than the duration.
            light->SetFade((weight < 0.0f ? 0.0f : (weight > 1.0f ? 1.0f : weight)) * m_fade * m_tintAlpha);
        }
    }
    else
        Stop();
    m_elapsed += dt;
    return m_state;
}

void LightEventInstance::Stop()
{
    EventSupport::DestroyEntity(m_entity);
    m_state = kEventFinished;
}

// Ends the light softly by moving the clock to the start of the fade-out; the entity lives on
// until Update passes the end. An endless light first gets a duration made of both fades: with a
// fade-in of 0.5 and a fade-out of 1 it becomes 1.5 and the clock goes to 0.5, just past the
// fade-in, so the light falls from full strength. With no fade-out the clock lands on the end
// itself, and the light is stopped once time moves on.
void LightEventInstance::Finish()
{
    if (m_unlimited)
    {
        m_unlimited = false;
        m_duration = m_fadeOut + m_fadeIn;
    }
    m_elapsed = m_duration - m_fadeOut;
}

void LightEventInstance::SetTransform(const EffectTransform& moved)
{
    const auto* event = static_cast<const LightEvent*>(GetEvent());
    // A light on a joint moves with the skeleton, so the effect's own motion must not overwrite
    // its transform.
    if (!event || !event->AttachJoint.IsEmpty())
        return;
    // Stored even before Start, when there is no entity to move, so a light that starts late is
    // created at the effect's current place.
    transform = event->Place(moved);
    EventSupport::MoveEntity(m_entity, transform);
}

// Colour and alpha go separate ways: the colour multiplies the light's colour, while the alpha
// joins the fade. Both take effect at the next Update.
void LightEventInstance::SetTint(const vec4& tint)
{
    m_light.colourMultiplier = vec3{tint.x, tint.y, tint.z};
    m_tintAlpha = tint.w;
}

// ---- ProjectedLightEvent ----

String ProjectedLightEvent::GetShaderName() const
{
    // No shader and a shader without a name both read as an empty string, which SetShaderName
    // turns back into a null shader.
    return projection.shader && projection.shader->name ? String(projection.shader->name) : String();
}

void ProjectedLightEvent::SetShaderName(const String& name)
{
    projection.shader = name.IsEmpty() ? nullptr : ShaderCache::Get(name.CStr());
}

void ProjectedLightEvent::DeclareAttributes(AttributeArray& list)
{
    using Self = ProjectedLightEvent;
    AddMember<bool>(list, "AllowSubtractiveBlend", QUILL_MEMBER_POSITION(Self, light.AllowSubtractiveBlend));
    AddMember<bool>(list, "AffectStaticOnly", QUILL_MEMBER_POSITION(Self, light.AffectStaticOnly));
    AddMember<float>(list, "ShadowAttenuation", QUILL_MEMBER_POSITION(Self, light.ShadowAttenuation));
    AddMember<float>(list, "Brightness", QUILL_MEMBER_POSITION(Self, Brightness));
    AddMember<float>(list, "FlickerRate", QUILL_MEMBER_POSITION(Self, FlickerRate));
    AddMember<float>(list, "FlickerScale", QUILL_MEMBER_POSITION(Self, FlickerScale));
    AddMember<RsRef<Texture>>(list, "Texture", QUILL_MEMBER_POSITION(Self, projection.Texture_));
    AddMember<float>(list, "Diameter", QUILL_MEMBER_POSITION(Self, projection.Diameter));
    AddMember<float>(list, "FarDistance", QUILL_MEMBER_POSITION(Self, projection.FarDistance));
    AddMember<float>(list, "NearDistance", QUILL_MEMBER_POSITION(Self, projection.NearDistance));
    AddMember<float>(list, "FadeInDistance", QUILL_MEMBER_POSITION(Self, projection.FadeInDistance));
    AddMember<float>(list, "FieldOfView", QUILL_MEMBER_POSITION(Self, projection.FieldOfView));
    AddMember<vec3>(list, "ProjectionVector", QUILL_MEMBER_POSITION(Self, projection.ProjectionVector));
    AddMember<vec3>(list, "UpVector", QUILL_MEMBER_POSITION(Self, projection.UpVector));
    // The shader is held as a pointer, so it is read and written by name through the accessor
    // pair.
    list.Add(new AccessorAttribute<String, Self>("ShaderName", false, &Self::GetShaderName, &Self::SetShaderName));
    AddMember<vec3>(list, "Color", QUILL_MEMBER_POSITION(Self, Color));
    AddMember<float>(list, "Duration", QUILL_MEMBER_POSITION(Self, Duration));
    AddMember<float>(list, "FadeInTime", QUILL_MEMBER_POSITION(Self, FadeInTime));
    AddMember<float>(list, "FadeOutTime", QUILL_MEMBER_POSITION(Self, FadeOutTime));
}
QUILL_RTTI_DEFINE(ProjectedLightEvent, fx::Event, MemoryTag::Effect, RTTICreate<ProjectedLightEvent>,
                  &ProjectedLightEvent::DeclareAttributes, nullptr)

EventInstance* ProjectedLightEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                                   const EffectTransform& parent, float scale, s32 worldIndex,
                                                   s32 target)
{
    (void)scale;
    if ((kindMask & kEventProjectedLight) == 0)
        return nullptr;
    return new ProjectedLightEventInstance(*this, parent, target, owner, eventIndex, worldIndex);
}

// Copies the authored values as the point light does, but there is no joint case here, so the
// event's offset is always applied.
ProjectedLightEventInstance::ProjectedLightEventInstance(const ProjectedLightEvent& event,
                                                         const EffectTransform& parent, s32 target_,
                                                         EffectInstance& owner_, s32 eventIndex_, s32 worldIndex_)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_), m_color(event.Color),
      m_brightness(event.Brightness), m_light(event.light), m_projection(event.projection),
      m_flickerRate(event.FlickerRate), m_flickerScale(event.FlickerScale),
      m_duration(EventSupport::ScaledDuration(event.Duration, owner_.durationScale)), m_fadeIn(event.FadeInTime),
      m_fadeOut(event.FadeOutTime)
{
    transform = event.Place(parent);
}

ProjectedLightEventInstance::~ProjectedLightEventInstance()
{
    EventSupport::DestroyEntity(m_entity);
}

void ProjectedLightEventInstance::Start()
{
    const fx::Event* event = GetEvent();
    if (!event || IsEventFiltered(*event))
    {
        m_state = kEventFinished;
        return;
    }
    if (Entity* entity = CreateLightEntity("ProjectedLightEvent", worldIndex, transform))
    {
        // The component is fully set up before it joins the entity, including zero brightness when
        // a fade-in is to follow.
        auto* light = new CoProjectedLight(m_light, m_projection);
        light->SetTexture(m_projection.Texture_); // held while the light lives
        light->Color = m_color;
        light->Brightness = m_fadeIn > 0.0f ? 0.0f : m_brightness;
        light->FlickerRate = m_flickerRate;
        light->FlickerScale = m_flickerScale;
        entity->AddComponent(light);
        EntityRef::FromObject(entity, m_entity);
    }
    m_state = kEventRunning;
}

s32 ProjectedLightEventInstance::Update(float dt)
{
    if (m_state != kEventRunning)
        return m_state;
    // This kind keeps no separate flag: the scaled duration still holds exactly -1 for an endless
    // light, since ScaledDuration passes that value through.
    const bool unlimited = m_duration == -1.0f;
    Entity* entity = m_entity.Get();
    if (!entity || entity->IsDestroyPending())
        Stop();
    else if (unlimited || m_elapsed <= m_duration)
    {
        // The result is computed from the stored brightness, not from the light's current one, so
        // the factors do not build up from update to update.
        const float weight = FadeWeight(m_elapsed, m_duration, m_fadeIn, m_fadeOut, !unlimited);
        if (auto* light = entity->GetComponent<CoProjectedLight>())
            light->Brightness = m_brightness * weight * m_fade;
    }
    else
        Stop();
    m_elapsed += dt;
    return m_state;
}

void ProjectedLightEventInstance::Stop()
{
    // Destroying the entity takes the light with it, and the finished state keeps later updates
    // from doing anything.
    EventSupport::DestroyEntity(m_entity);
    m_state = kEventFinished;
}

void ProjectedLightEventInstance::SetTransform(const EffectTransform& moved)
{
    const fx::Event* event = GetEvent();
    if (!event)
        return;
    // The new place is kept in the instance as well as given to the entity, because Start reads it
    // when the event has not begun yet.
    transform = event->Place(moved);
    EventSupport::MoveEntity(m_entity, transform);
}
