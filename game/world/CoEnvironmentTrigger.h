#pragma once

#include "audio/Audio.h"
#include "core/Array.h"
#include "core/EntityRef.h"
#include "game/rules/EnvironmentLayerStack.h"
#include "game/world/TriggerVolumes.h"
#include "reflection/RsRef.h"
#include "render/SceneGraph.h"

class AttributeModifier;
class AudioEnvironment;
class Climate;

// The layers an environment volume pushed: a climate, an audio environment and a modifier set.
struct EnvironmentOverrides
{
    EnvironmentSlot climate;
    EnvironmentSlot audio;
    ModifierSetHandle modifiers;

    // Sets the weight of every one that is live.
    void SetWeight(float weight) const;
    // Takes every one off; the handles are emptied.
    void Remove();
};

// Changes the environment locally while the local player is inside: its climate, audio
// environment, reverb and post-processing, fog and performance modifiers are added with a weight
// that rises from 0 at the surface to 1 at "EdgeWidth" inside. Leaving, a cleared or deactivated
// volume and detaching release them at once; a default climate or audio environment set instead
// of pushed stays set. Simulation thread.
class CoEnvironmentTrigger final : public CoPlayerTrigger
{
    QUILL_RTTI(CoEnvironmentTrigger)
public:
    CoEnvironmentTrigger();
    ~CoEnvironmentTrigger() override;

    void OnDetached() override;
    void Tick(float dt) override;
    // Deactivating clears the contents and releases; so does activating.
    void OnActiveChanged() override;
    void NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left) override;

    // 0 outside or without an entity; else the depth inside times the inverse edge width,
    // capped at 1.
    float GetEdgeFactor(Entity* entity);
    // Forgets who was inside and releases everything pushed.
    void ClearContentsAndRelease();
    // Takes off the climate and audio layers, the modifiers and the reverb zone.
    void Release();

    void SetClimateOverride(const RsRef<Climate>& climate) { m_climateOverride = climate; }
    void SetAudioEnvironment(const RsRef<AudioEnvironment>& environment) { m_audioEnvironment = environment; }
    const RsRef<AudioEnvironment>& GetAudioEnvironment() const { return m_audioEnvironment; }
    void SetDefaultClimateInstead(bool on) { m_setDefaultClimate = on; }
    void SetDefaultAudioEnvironmentInstead(bool on) { m_setDefaultAudioEnvironment = on; }
    Array<AttributeModifier*>& GetPostModifiers() { return m_postModifiers; }
    float GetEdgeWidth() const { return 1.0f / m_inverseEdgeWidth; }
    void SetEdgeWidth(const float& width);

    const EnvironmentOverrides& GetOverrides() const { return m_overrides; }
    const FreeListArray<ReverbLayer>::Handle& GetReverbZone() const { return m_reverbZone; }
    Entity* GetOccupant() { return m_occupant.Get(); }

    static void DeclareAttributes(AttributeArray& list);

private:
    // Only the local player is ever inside, so an occupant is inside while anyone is.
    bool IsOccupantInside();
    void ApplyWeight(float weight);

    RsRef<Climate> m_climateOverride;
    bool m_setDefaultClimate = false;
    RsRef<AudioEnvironment> m_audioEnvironment;
    FreeListArray<ReverbLayer>::Handle m_reverbZone{nullptr, u32(-1), -1};
    bool m_setDefaultAudioEnvironment = false;
    Array<AttributeModifier*> m_postModifiers;
    Array<AttributeModifier*> m_fogModifiers;
    Array<AttributeModifier*> m_perfModifiers;
    EnvironmentOverrides m_overrides;
    EntityRef m_occupant;
    float m_inverseEdgeWidth = 0.1f;
};

// Destroys every modifier of the list and empties it.
void DestroyModifiers(Array<AttributeModifier*>& modifiers);
