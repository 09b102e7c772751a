#pragma once

#include "core/Array.h"
#include "effects/Effect.h"
#include "physics/CollisionFilter.h"
#include "reflection/RsRef.h"

class Material;

// The event that lays decals and surface effects where short rays from its place hit the world:
// one burst when EventLifetime is 0, else a steady rate for EventLifetime seconds. It finishes
// once the last decal it placed has faded; the decals themselves belong to the scene graph.
class DecalEvent final : public fx::Event
{
    QUILL_RTTI(DecalEvent)
public:
    RsRef<Material> Material_;
    RsRef<Effect> Effect_;
    vec2 Scale{1.0f, 1.0f};
    float Lifetime = 1.0f;
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;
    float Rotation = 0.0f;
    float SpawnRate = 1.0f;
    float SpawnPositionVar = 0.0f;
    float SpawnRotationVar = 0.0f;
    float SpawnScaleVar = 0.0f;
    float EventLifetime = 0.0f;
    float VerticalBias = -1.0f;
    CollisionQuery Query = kQUERY_Static;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list);

    // How material handles resolve at creation: the resident material or null.
    using MaterialResolver = const ::Material* (*)(RsHandle handle);
    static void SetMaterialResolver(MaterialResolver resolver);
};

class DecalEventInstance final : public EventInstance
{
    QUILL_RTTI(DecalEventInstance)
public:
    DecalEventInstance(const DecalEvent& event, const EffectTransform& parent, s32 target, EffectInstance& owner,
                       s32 eventIndex, s32 worldIndex);
    // Drops the render references on the material's textures.
    ~DecalEventInstance() override;

    void Start() override;
    void Stop() override { m_state = kEventStopped; }
    void Finish() override { m_state = kEventFinishing; }
    void SetTransform(const EffectTransform& moved) override;
    s32 Update(float dt) override;
    void SetFade(float fade) override { m_fade = fade; }

    const Array<u32>& GetTextureReferences() const { return m_textures; }
    float GetLingerTime() const { return m_lingerTime; }
    float GetSpawnClock() const { return m_spawnClock; }

private:
    // One ray from a jittered point along the facing; a decal and the effect where it hits.
    void SpawnOne(const DecalEvent& event);
    // Takes render references on the material's textures once the material has loaded (it may
    // still be loading when the instance is made); until then its decals are not placed.
    void HoldTextures(const DecalEvent& event);
    void ReleaseTextures();

    Array<u32> m_textures{MemoryTag::Texture};
    bool m_texturesHeld = false;
    s32 m_state = kEventWaiting;
    float m_spawnRate;
    float m_spawnClock = 0.0f;
    float m_positionVar;
    float m_rotationVar;
    float m_scaleVar;
    float m_spawnTimeLeft;
    float m_fade = 1.0f;
    float m_lingerTime;
};
