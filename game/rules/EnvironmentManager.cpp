/*
 * Runs the level's environment by pairing two layer stacks of its own, for climates and audio
 * environments, with the climate runtime and the audio stack that do the blending. Callers hold
 * slots; a mirrored list maps each live slot to the handle the runtime or audio stack gave for it,
 * and the two sides must change together. Each update feeds the focus to the runtime, advances it,
 * serves the listener, ambient sounds and music, then copies the blend to the scene. Create must
 * come before the other calls, since they use the runtime and audio stack unchecked.
 */
#include "game/rules/EnvironmentManager.h"

#include "core/CalendarTime.h"
#include "audio/Audio.h"
#include "core/Quat.h"
#include "core/Random.h"
#include "game/rules/EnvironmentAudio.h"
#include "game/rules/GameRules.h"
#include "input/camera/CameraManager.h"
#include "physics/CoPhysics.h"
#include "render/SceneGraph.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "world/environment/AudioEnvironment.h"
#include "world/environment/ClimateRuntime.h"

namespace
{
constexpr u32 kNoResource = 0xFFFFFFF0u;
// The one manager lives in static storage, so one made at start-up and never destroyed by a game's
// end is not left behind at exit.
EnvironmentManager s_environment;
// Tells whether the static object counts as existing; Get answers null while it is false.
bool s_environmentLive = false;
EnvironmentAudio s_environmentAudio;

// The entry of a slot (an empty or stale slot gets a new one).
template <class Layer>
Layer& FindMirroredLayer(Array<Layer>& layers, const EnvironmentSlot& slot, bool live)
{
    // Index and serial must both match, because an index is reused after a removal. When live is
    // false, or nothing matches, a default entry is appended, so callers that must not add one
    // check the slot first.
    if (live)
        for (Layer& layer : layers)
            if (layer.slot.index == slot.index && layer.slot.serial == slot.serial)
                return layer;
    return layers[layers.AddDefault()];
}

// The velocity of the platform a body rides: the outermost physics of its transform chain (its
// own when it rides nothing).
vec3 PlatformVelocity(CoTransform* body)
{
    // Overwritten at each physics found on the way up, so the last one wins: for a player on a
    // cart on a ship it is the ship's velocity.
    const CoPhysics* platform = nullptr;
    for (CoTransform* node = body; node != nullptr; node = node->GetParent())
        if (const CoPhysics* physics = node->GetOwner()->GetComponent<CoPhysics>())
            platform = physics;
    return platform != nullptr ? platform->GetVelocity() : vec3{0.0f, 0.0f, 0.0f};
}

template <class Layer>
void ForgetMirroredLayer(Array<Layer>& layers, const Layer& layer)
{
    // The index comes from the address, so the layer must be a reference into this very array, not
    // a copy.
    layers.RemoveAt(u32(&layer - layers.Data()));
}
} // namespace

EnvironmentManager* EnvironmentManager::Get()
{
    return s_environmentLive ? &s_environment : nullptr;
}

EnvironmentManager* EnvironmentManager::Create()
{
    if (!s_environmentLive)
    {
        // Assigning a fresh object clears the level handles, layers and battle flag left from an
        // earlier life.
        s_environment = EnvironmentManager();
        s_environment.m_runtime = new ClimateRuntime();
        AmbientAudio::Set(&s_environmentAudio);
        s_environment.m_audioStack = new AudioEnvironmentStack();
        s_environmentLive = true;
    }
    return &s_environment;
}

void EnvironmentManager::Destroy()
{
    if (!s_environmentLive)
        return;
    // The sound interface is unregistered only after the audio stack is deleted, so it stays
    // available through the stack's whole life, destructor included. A second Destroy returns at
    // the check above.
    delete s_environment.m_runtime;
    s_environment.m_runtime = nullptr;
    delete s_environment.m_audioStack;
    s_environment.m_audioStack = nullptr;
    AmbientAudio::Set(nullptr);
    s_environment.m_runtimeLayers.Free();
    s_environment.m_audioLayers.Free();
    s_environmentLive = false;
}

void EnvironmentManager::Update(float dt, GameRules* rules)
{
    SceneGraph* scene = SceneGraph::Get();
    // The scene's light direction is the one it drew its last frame with.
    if (scene != nullptr)
        m_runtime->SetPreviousLightDirection(scene->Weather().sunDirection);
    // The focus goes in before the runtime advances, so this update's blend works with the current
    // position.
    m_runtime->SetFocus(GetWeatherFocus(rules));
    m_runtime->Update(dt);
    if (rules != nullptr)
    {
        UpdateListener(rules);
        m_audioStack->UpdateAmbientSounds(m_runtime->TopWeatherType(), m_runtime->GetTimeOfDay(), m_worldIndex,
                                          GetGlobalRandomGenerator(2));
        m_audioStack->UpdateAmbientMusic();
    }
    // Checked only now: the clock, the listener and the ambient sounds run without a scene too.
    if (scene == nullptr)
        return;
    if (m_runtime->GetLighting().enabled == 0)
    {
        // No layer contributed (no climate, or the weathers still load): the scene's lighting goes
        // back to its defaults, marked invalid, so the renderer draws with its own, not the last
        // blend. The other records keep their last values.
        scene->Weather() = WeatherLighting();
        return;
    }
    scene->Weather() = m_runtime->GetLighting();
    scene->Fog() = m_runtime->GetFog();
    scene->Post() = m_runtime->GetPost();
    scene->Perf() = m_runtime->GetPerf();
    // Without a blended ocean the scene keeps the one it was last given.
    if (m_runtime->HasOcean())
        scene->SetBlendedOcean(m_runtime->GetOcean());
}

WeatherFocus EnvironmentManager::GetWeatherFocus(GameRules* rules) const
{
    WeatherFocus focus;
    if (rules == nullptr || GameRules::GetActivePlayerCount() <= 0)
        return focus;
    Entity* player = rules->GetLocalPlayer();
    Entity* camera = player != nullptr ? CameraManager::Get().GetCameraEntity(player) : nullptr;
    CoTransform* view = camera != nullptr ? camera->GetTransform() : nullptr;
    // In a battle only the camera's position counts and the velocity keeps its default; outside
    // one the player's body gives both.
    if (m_inBattle)
    {
        if (view == nullptr)
            return focus;
        focus.position = view->GetWorldPosition();
    }
    else
    {
        CoTransform* body = player != nullptr ? player->GetTransform() : nullptr;
        if (body == nullptr)
            return focus;
        focus.position = body->GetWorldPosition();
        focus.velocity = PlatformVelocity(body);
    }
    // Set only once a position is known; the early returns hand back the focus without it.
    focus.valid = true;
    return focus;
}

void EnvironmentManager::UpdateListener(GameRules* rules)
{
    vec3 position{0.0f, 0.0f, 0.0f};
    vec3 velocity{0.0f, 0.0f, 0.0f};
    vec3 forward{0.0f, 0.0f, 1.0f};
    vec3 up{0.0f, 1.0f, 0.0f};
    vec3 side{1.0f, 0.0f, 0.0f};
    Entity* player = rules->GetLocalPlayer();
    Entity* camera = player != nullptr ? CameraManager::Get().GetMainCamera() : nullptr;
    // The directions come from the camera in both modes, while the position comes from it only in
    // a battle. A missing camera leaves the default axes.
    if (CoTransform* view = camera != nullptr ? camera->GetTransform() : nullptr)
    {
        const quat rotation = view->GetWorldRotation();
        forward = view->GetForward();
        up = quat::Rotate(rotation, vec3(0.0f, 1.0f, 0.0f));
        side = quat::Rotate(rotation, vec3(1.0f, 0.0f, 0.0f));
        if (m_inBattle)
            position = view->GetWorldPosition();
    }
    // Outside a battle the listener stands at the player but still faces as the camera does, and
    // moves with the platform the player rides. In a battle its velocity stays zero.
    if (!m_inBattle)
    {
        if (CoTransform* body = player != nullptr ? player->GetTransform() : nullptr)
        {
            position = body->GetWorldPosition();
            velocity = PlatformVelocity(body);
        }
    }
    Audio::SetListener(position, velocity, forward, up, side);
}

void EnvironmentManager::SetClock(s32 hours, s32 minutes, float seconds)
{
    TimeOfDay time;
    // Minutes come before hours in this call: a clock of 14:30 passes 30, then 14.
    GameTime::ToClock(u32(minutes), u32(hours), time, seconds);
    m_runtime->SetTimeOfDay(time);
}

float EnvironmentManager::GetSecondsOfDay() const
{
    return m_runtime->GetSecondsOfDay();
}

void EnvironmentManager::SetLevelDefaults(u32 climate, u32 audioEnvironment, u32 ocean)
{
    // The handle words are kept as well as passed on, so the getters can answer and
    // ResetClimateStack can apply the climate again.
    m_climate = climate;
    m_audioEnvironment = audioEnvironment;
    m_ocean = ocean;
    m_runtime->SetDefaultOcean(RsRef<OceanData>(RsHandle(ocean)));
    m_runtime->SetDefaultClimate(RsRef<Climate>(RsHandle(climate)));
    m_audioStack->SetDefaultAudioEnvironment(RsRef<AudioEnvironment>(RsHandle(audioEnvironment)));
    // The level's water is the scene's (none at the level's end).
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetOceanData(ocean);
}

void EnvironmentManager::SetDefaultClimate(u32 climate)
{
    // Remembered too, so a later ResetClimateStack returns to this climate and not to the one the
    // level named.
    m_climate = climate;
    m_runtime->SetDefaultClimate(RsRef<Climate>(RsHandle(climate)));
}

void EnvironmentManager::SetDefaultAudioEnvironment(u32 environment)
{
    m_audioEnvironment = environment;
    m_audioStack->SetDefaultAudioEnvironment(RsRef<AudioEnvironment>(RsHandle(environment)));
}

void EnvironmentManager::SetWorldIndex(s32 world)
{
    // Kept here for the layers pushed next and for the ambient sounds; layers already in the two
    // stacks keep the world they were pushed with.
    m_worldIndex = world;
    m_runtime->SetWorldIndex(world);
}

void EnvironmentManager::PushClimate(EnvironmentSlot& slot, u32 climate, float weight)
{
    // An empty or stale slot gets a new entry; a live one keeps its runtime layer, which the
    // runtime keeps or replaces as the stack does.
    RuntimeLayer& layer = FindMirroredLayer(m_runtimeLayers, slot, m_climates.Find(slot) != nullptr);
    m_climates.Push(slot, climate, weight, m_worldIndex);
    // The push may have renamed the slot. If {0, 0} held another climate, its entry is freed and
    // reused, the slot becomes {0, 1}, and the mirrored entry found under the old name must follow
    // it.
    layer.slot = slot;
    m_runtime->PushClimate(layer.handle, RsRef<Climate>(RsHandle(climate)), weight);
}

void EnvironmentManager::RemoveClimate(EnvironmentSlot& slot)
{
    // The runtime's layer goes first, while the slot still names its mirrored entry; the stack's
    // Remove empties the slot. A stale slot skips to that and is only emptied.
    if (m_climates.Find(slot) != nullptr)
    {
        RuntimeLayer& layer = FindMirroredLayer(m_runtimeLayers, slot, true);
        m_runtime->RemoveClimate(layer.handle);
        ForgetMirroredLayer(m_runtimeLayers, layer);
    }
    m_climates.Remove(slot);
}

void EnvironmentManager::PushAudioEnvironment(EnvironmentSlot& slot, u32 environment, float weight)
{
    // Looked up before the push for the same reason as with climates: afterwards the slot may
    // carry a new serial and the old entry would not be found.
    AudioLayer& layer = FindMirroredLayer(m_audioLayers, slot, m_audioEnvironments.Find(slot) != nullptr);
    m_audioEnvironments.Push(slot, environment, weight, m_worldIndex);
    layer.slot = slot;
    m_audioStack->PushAudioEnvironment(layer.handle, RsRef<AudioEnvironment>(RsHandle(environment)), weight);
}

void EnvironmentManager::RemoveAudioEnvironment(EnvironmentSlot& slot)
{
    if (m_audioEnvironments.Find(slot) != nullptr)
    {
        AudioLayer& layer = FindMirroredLayer(m_audioLayers, slot, true);
        m_audioStack->RemoveAudioEnvironment(layer.handle);
        ForgetMirroredLayer(m_audioLayers, layer);
    }
    m_audioEnvironments.Remove(slot);
}

void EnvironmentManager::SetClimateWeight(const EnvironmentSlot& slot, float weight)
{
    // Without this check the lookup below would append a mirrored entry for a slot that names
    // nothing.
    if (m_climates.Find(slot) == nullptr)
        return;
    m_climates.SetWeight(slot, weight);
    // The weight lives in both places: the stack's copy is what GetClimates reports, the runtime's
    // is the one in its own layer.
    if (ClimateLayer* layer = m_runtime->FindLayer(FindMirroredLayer(m_runtimeLayers, slot, true).handle))
        layer->weight = weight;
}

void EnvironmentManager::SetAudioEnvironmentWeight(const EnvironmentSlot& slot, float weight)
{
    if (m_audioEnvironments.Find(slot) == nullptr)
        return;
    m_audioEnvironments.SetWeight(slot, weight);
    if (AudioEnvironmentLayer* layer = m_audioStack->FindLayer(FindMirroredLayer(m_audioLayers, slot, true).handle))
        layer->weight = weight;
}

void EnvironmentManager::ResetClimateStack()
{
    // All three lists are emptied together, so slots still held by their owners go stale and
    // removing them later does nothing.
    m_climates.Clear();
    m_runtime->ClearClimates();
    m_runtimeLayers.Resize(0);
    m_runtime->SetDefaultClimate(RsRef<Climate>(RsHandle(m_climate)));
}

void EnvironmentManager::ClearLevelState()
{
    // The defaults are replaced by the no-resource word first, which also takes the water from the
    // scene; then the pushed layers go on both sides.
    SetLevelDefaults(kNoResource, kNoResource, kNoResource);
    m_climates.Clear();
    m_audioEnvironments.Clear();
    m_runtime->ClearClimates();
    m_runtimeLayers.Resize(0);
    m_audioStack->ClearAudioEnvironments();
    m_audioLayers.Resize(0);
    // Layers pushed for the next level belong to world 0 again, even if a battle's world was set.
    SetWorldIndex(0);
    // The level's blend goes with it.
    if (SceneGraph* scene = SceneGraph::Get())
        scene->Weather() = WeatherLighting();
}
