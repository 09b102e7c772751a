#pragma once

#include "core/HashTable.h"
#include "effects/Effect.h"
#include "render/MaterialTables.h"

class CoRenderMesh;

// The event that puts material modifiers on every mesh of the target entity and of the entities
// below it, with a weight that fades in, holds and fades out. Each mesh keeps a stack of modifier
// layers; only the event on its topmost layer is in force.
class MaterialEvent final : public fx::Event
{
    QUILL_RTTI(MaterialEvent)
public:
    MaterialModifierTable MaterialModifiers;
    bool ModifyAllMaterials = false;
    float Duration = 0.0f; // -1: until finished
    float FadeInTime = 0.0f;
    float FadeOutTime = 0.0f;

    EventInstance* CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask, const EffectTransform& parent,
                                  float scale, s32 worldIndex, s32 target) override;
    static void DeclareAttributes(AttributeArray& list);
};

class MaterialEventInstance final : public EventInstance
{
    QUILL_RTTI(MaterialEventInstance)
public:
    MaterialEventInstance(const MaterialEvent& event, const EffectTransform& parent, s32 target, EffectInstance& owner,
                          s32 eventIndex, s32 worldIndex);
    // Lets go of the meshes it holds.
    ~MaterialEventInstance() override;

    void Start() override;
    void Stop() override;
    void Finish() override;
    void SetTransform(const EffectTransform& moved) override;
    s32 Update(float dt) override;

    // The weight at `elapsed`.
    float WeightAt(float elapsed) const;
    u32 HeldLayerCount() const { return m_layers.Count(); }

private:
    // The meshes of the target and its descendants, depth first.
    void CollectMeshes(Array<CoRenderMesh*>& out);
    void ReleaseMeshes();

    float m_duration;
    float m_elapsed = 0.0f;
    float m_fadeInTime;
    float m_fadeOutTime;
    bool m_untilFinished;
    s32 m_state = kEventWaiting;
    HashTable<s32, s32> m_layers{MemoryTag::Effect}; // mesh serial -> layer, -1 once released
};
