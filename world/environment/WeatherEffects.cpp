/*
 * Keeps one climate layer's visual effects alive around a moving focus, driven by one Update per
 * tick. For each of the four slots, Refresh takes up the wanted effect, Spawn creates its instance
 * once the resources are ready, and Place moves and tints it, so the order of these calls matters.
 * An instance whose effect has been replaced moves to the fading list and is carried along there
 * until its handle no longer resolves. Random and world-space effects run on count-downs instead
 * and are not tracked after they are spawned. Waiting never blocks: a step that finds something
 * not loaded gives up and the next tick tries again.
 */
#include "world/environment/WeatherEffects.h"

#include "core/MathUtil.h"
#include "core/Random.h"
#include "resources/Clumps.h"
#include "resources/Rs_InstanceMgr.h"
#include "world/environment/Weather.h"

#include <cmath>

namespace
{
constexpr float kSkyPhaseStep = 2000.0f;
// Weather effects not loaded yet are asked for at this priority and tried again the next tick.
constexpr u32 kRequestPriority = 100;

// The colour with its alpha faded by the layer's weight.
vec4 Tint(const Color& colour, float weight)
{
    // Only alpha is scaled: alpha 0.8 at weight 0.5 gives 0.4, while red, green and blue stay as
    // they are.
    return vec4{colour.r, colour.g, colour.b, colour.a * weight};
}

// Null means either no manager or a handle that no longer resolves, and callers treat both as "no
// instance".
EffectInstanceBase* LiveInstance(const EffectHandle& handle)
{
    EffectManager* effects = EffectManager::Get();
    return effects != nullptr ? effects->GetInstance(handle) : nullptr;
}

// Clumps keep resources resident, so there are none without a resource system.
bool HaveResources()
{
    return Rs_InstanceMgr::Get() != nullptr;
}

// Takes the pointer by reference so that the owner's copy is cleared too, which makes a second
// call harmless.
void DestroyClump(ClumpRef*& clump)
{
    if (clump != nullptr)
        clump->Destroy();
    clump = nullptr;
}

// Spawned at the place, started at once and left to the manager (fire and forget).
void FireAndForget(RsRef<Effect> effect, const vec3& at, const quat& rotation, const Color& colour, float weight,
                   s32 worldIndex)
{
    EffectManager* effects = EffectManager::Get();
    if (effects == nullptr)
        return;
    EffectSpawn spawn;
    spawn.effect = effect;
    spawn.position = at;
    spawn.rotation = rotation;
    spawn.worldIndex = worldIndex;
    // The handle is not kept, so the tint is set this once and later changes of weight do not
    // reach the instance.
    if (EffectInstanceBase* instance = effects->GetInstance(effects->SpawnEffect(spawn)))
        instance->SetTint(Tint(colour, weight));
}

void Place(const WeatherEffects::Slot& slot, const vec3& at, const quat& rotation, float weight)
{
    if (EffectInstanceBase* instance = LiveInstance(slot.instance))
    {
        EffectManager::MoveInstance(rotation, at, *instance);
        instance->SetTint(Tint(slot.colour, weight));
    }
}
} // namespace

WeatherEffects::~WeatherEffects()
{
    // Stop ends the instances but leaves the clumps alone, so they are released here, after the
    // effects that use them.
    Stop();
    DestroyClump(m_sky.clump);
    DestroyClump(m_precipitation.clump);
    DestroyClump(m_solar.clump);
    DestroyClump(m_lunar.clump);
    DestroyClump(m_randomClump);
}

void WeatherEffects::Stop()
{
    EffectManager* effects = EffectManager::Get();
    for (Slot* slot : {&m_sky, &m_precipitation, &m_solar, &m_lunar})
    {
        if (effects != nullptr)
            effects->StopEffect(slot->instance, false);
        slot->instance = EffectHandle();
        // With the effect forgotten, the next Update sees a difference in Refresh and takes effect
        // and colour from the weather again.
        slot->effect = RsRef<Effect>();
    }
    if (effects != nullptr)
        for (const Fading& fading : m_fading)
            effects->StopEffect(fading.instance, false);
    m_fading.Resize(0);
}

void WeatherEffects::Refresh(Slot& slot, RsRef<Effect> effect, const Color& colour, const vec3& focus)
{
    // The colour is taken over only together with a new effect; while the effect stays the same,
    // the slot keeps its colour.
    if (slot.effect == effect)
        return;
    if (EffectInstanceBase* instance = LiveInstance(slot.instance))
    {
        Fading& fading = m_fading[m_fading.AddDefault()];
        fading.instance = slot.instance;
        fading.colour = slot.colour;
        // Stored relative to the focus, because Update adds the current focus back each tick. An
        // instance at x = 10 with the focus at x = 8 keeps offset 2, and is put at x = 11 once the
        // focus reaches 9.
        fading.offset = instance->position - focus;
        fading.orientation = instance->rotation;
        // Finished without freeing the handle, so the record finds the instance until the
        // manager deletes it; a graceful stop would free the handle at once.
        instance->Finish();
    }
    // The clump belongs to the old effect; clearing it makes Spawn create one for the new effect.
    DestroyClump(slot.clump);
    slot.instance = EffectHandle();
    slot.effect = effect;
    slot.colour = colour;
}

bool WeatherEffects::Spawn(Slot& slot, const vec3& at, s32 worldIndex)
{
    EffectManager* effects = EffectManager::Get();
    if (!slot.effect.IsValid() || effects == nullptr)
        return false;
    if (slot.clump == nullptr && HaveResources())
    {
        slot.clump = ClumpRef::Create(slot.effect.GetWord());
        if (slot.clump != nullptr)
            slot.clump->AddRef(1);
    }
    if (!EffectManager::RequestEffect(slot.effect, kRequestPriority))
    {
        if (slot.clump != nullptr)
            slot.clump->Preload(2);
        return false;
    }
    // A live instance also yields false, so true marks just the tick of creation. An instance that
    // has ended by itself is spawned again here.
    if (LiveInstance(slot.instance) != nullptr)
        return false;
    if (slot.clump != nullptr && !slot.clump->IsLoaded())
    {
        // The effect waits for what its clump holds, which a preload leaves out in part (the
        // textures): it is asked for whole.
        slot.clump->Load(2);
        return false;
    }
    EffectSpawn spawn;
    spawn.effect = slot.effect;
    spawn.position = at;
    spawn.worldIndex = worldIndex;
    slot.instance = effects->SpawnEffect(spawn);
    // True guarantees that the handle resolves, which Update relies on when it sets the sky's
    // phase without a null check.
    return LiveInstance(slot.instance) != nullptr;
}

void WeatherEffects::Update(const Weather& weather, float weight, Array<float>& timers,
                            const WeatherEffectContext& context, float dt)
{
    if (!context.focus.valid)
        return;
    const vec3 focus = context.focus.position;
    // Leads the focus by its motion: velocity 10 along x, dt 0.05 and scale 2 put the
    // precipitation 1 unit ahead.
    vec3 rain = focus + context.focus.velocity * (dt * weather.PrecipitationEffectVelocityScale);
    if (weather.SnapPrecipitationToGround && context.groundHeight != nullptr)
    {
        float height = 0.0f;
        if (context.groundHeight(context.worldIndex, rain, true, height))
            rain.y = height;
    }
    const WeatherEffectOverrides none;
    const WeatherEffectOverrides& overrides = context.overrides != nullptr ? *context.overrides : none;
    // The flag decides, not the reference: a set flag with an empty reference switches the
    // precipitation off.
    const RsRef<Effect> precipitation = overrides.precipitationSet ? overrides.precipitation : weather.PrecipitationEffect;
    const RsRef<Effect> random = overrides.randomSet ? overrides.random : weather.RandomEffect;

    Refresh(m_precipitation, precipitation, weather.PrecipitationEffectColor, focus);
    (void)Spawn(m_precipitation, rain, context.worldIndex);
    Refresh(m_sky, weather.SkyEffect, weather.SkyEffectColor, focus);
    // Spawn stands first so that it runs even without a counter. The counter advances per spawned
    // sky, not per tick: 3 wraps to 0 and gives phase 0, 1 gives 2000.
    if (Spawn(m_sky, focus, context.worldIndex) && context.skyCounter != nullptr)
    {
        *context.skyCounter = (*context.skyCounter + 1u) % 4u;
        LiveInstance(m_sky.instance)->SetPhase(kSkyPhaseStep * float(*context.skyCounter));
    }
    Refresh(m_solar, weather.SolarEffect, weather.SolarEffectColor, focus);
    (void)Spawn(m_solar, focus, context.worldIndex);
    Refresh(m_lunar, weather.LunarEffect, weather.LunarEffectColor, focus);
    (void)Spawn(m_lunar, focus, context.worldIndex);

    const vec3 sun = context.towardsSun;
    const vec3 up{0.0f, 1.0f, 0.0f};
    Place(m_precipitation, rain, quat(), weight);
    Place(m_sky, focus, quat(), weight);
    // The solar and lunar effects sit on opposite sides of the focus, each facing it. With sun
    // (0.6, 0.8, 0), both distances 100 and the focus at the origin, they are at (60, 80, 0) and
    // (-60, -80, 0).
    Place(m_solar, focus + sun * weather.SolarEffectDistance, quat::FromDirection(sun * -1.0f, up), weight);
    Place(m_lunar, focus - sun * weather.LunarEffectDistance, quat::FromDirection(sun, up), weight);

    UpdateRandomEffect(weather, random, weight, context, dt);

    for (u32 i = 0; i < weather.WorldSpaceEffects.Count() && i < timers.Count(); ++i)
    {
        const WSWeatherEffect& entry = weather.WorldSpaceEffects[i];
        timers[i] -= dt;
        // The request comes first so that loading is asked for before the timer runs out. The
        // timer keeps falling meanwhile, so an overdue effect fires on the first tick it is ready.
        if (!EffectManager::RequestEffect(entry.Effect_, kRequestPriority) || timers[i] >= 0.0f)
            continue;
        FireAndForget(entry.Effect_, entry.Position, Euler::ToQuat(entry.Orientation), entry.Color_, weight,
                      context.worldIndex);
        // Without a generator u is 0 and the interval is its minimum. With min 5, max 15 and u 0.5
        // the next wait is 10.
        const float u = context.random != nullptr ? float(context.random->NextUInt32()) * kRandomScale : 0.0f;
        timers[i] = entry.TriggerInterval.min + u * (entry.TriggerInterval.max - entry.TriggerInterval.min);
    }

    for (u32 i = 0; i < m_fading.Count();)
    {
        Fading& fading = m_fading[i];
        EffectInstanceBase* instance = LiveInstance(fading.instance);
        if (instance == nullptr)
        {
            // The last record fills the gap and i stays put, so the moved record is handled next.
            // Order in the list is not kept.
            m_fading[i] = m_fading[m_fading.Count() - 1];
            m_fading.Resize(m_fading.Count() - 1);
            continue;
        }
        EffectManager::MoveInstance(fading.orientation, focus + fading.offset, *instance);
        instance->SetTint(Tint(fading.colour, weight));
        ++i;
    }
}

void WeatherEffects::UpdateRandomEffect(const Weather& weather, RsRef<Effect> chosen, float weight,
                                        const WeatherEffectContext& context, float dt)
{
    if (!(chosen == m_randomEffect))
    {
        // The new clump is built and loading before the old one is destroyed, so a resource in
        // both stays held throughout. An invalid choice leaves null here and just drops the old
        // clump.
        ClumpRef* clump = nullptr;
        if (chosen.IsValid() && HaveResources())
        {
            clump = ClumpRef::Create(chosen.GetWord());
            if (clump == nullptr)
            {
                const char* name = RsHandle::GetHooks().getName != nullptr ? RsHandle::GetHooks().getName(chosen.GetWord())
                                                                          : nullptr;
                // Fallback when no clump can be created from the resource itself: a named one that
                // starts without it and has it added by hand.
                clump = ClumpRef::InitNamed(name != nullptr ? name : "");
                (void)clump->AddResource(chosen.GetWord());
            }
            clump->AddRef(1);
            clump->Load(1);
        }
        DestroyClump(m_randomClump);
        m_randomClump = clump;
        m_randomEffect = chosen;
    }
    if (!m_randomEffect.IsValid())
        return;
    // The count-down is not reset when the effect changes, so a new effect inherits the time left.
    m_randomTimer -= dt;
    if (!EffectManager::RequestEffect(m_randomEffect, kRequestPriority) || m_randomTimer > 0.0f || context.random == nullptr)
        return;
    const float r = context.random->NextFloatRange(weather.RandomEffectDistance.min, weather.RandomEffectDistance.max);
    const float angle = 2.0f * kPi * (float(context.random->NextUInt32()) * kRandomScale);
    // A point on a circle around the focus: r = 10 at a quarter turn lies 10 along z. It keeps the
    // focus height if no ground is found.
    vec3 point = context.focus.position + vec3{r * std::cos(angle), 0.0f, r * std::sin(angle)};
    float height = 0.0f;
    if (context.groundHeight != nullptr && context.groundHeight(context.worldIndex, point, false, height))
        point.y = height;
    FireAndForget(m_randomEffect, point, quat(), weather.RandomEffectColor, weight, context.worldIndex);
    m_randomTimer =
        context.random->NextFloatRange(weather.RandomEffectInterval.min, weather.RandomEffectInterval.max);
}
