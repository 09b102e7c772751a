/*
 * Puts a material modifier table on the meshes of a target entity and drives its weight over time.
 * An event makes an instance, whose Start runs a first Update at time zero; later Updates collect
 * the meshes afresh, take a modifier layer on those not yet held, and write the weight where the
 * held layer is on top. The table of held layers, keyed by mesh serial, links Update to
 * ReleaseMeshes, which gives the layers back on Stop, on expiry or on destruction. Finish does not
 * release at once but moves the clock to the start of the fade-out, so later Updates must run to
 * end it.
 */
#include "effects/MaterialEvent.h"

#include "effects/EffectInstance.h"
#include "effects/EventSupport.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "render/CoRenderMesh.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"

namespace
{
// The topmost occupied modifier layer of a mesh: the base plus the highest occupied bit.
s32 TopLayer(const MeshInstance& mesh)
{
    // The zero test comes first because __builtin_clz is undefined for zero. With base 2 and mask
    // 0b101 the highest bit is 31 - 29 = 2, so the top layer is 4.
    const u32 mask = mesh.GetModifierMask();
    return mask == 0 ? -1 : mesh.GetModifierBase() + (31 - __builtin_clz(mask));
}
} // namespace

void MaterialEvent::DeclareAttributes(AttributeArray& list)
{
    using Self = MaterialEvent;
    list.Add(new ReferenceAttribute<MaterialModifierTable>("MaterialModifiers", false,
                                                           QUILL_MEMBER_POSITION(Self, MaterialModifiers)));
    list.Add(new ReferenceAttribute<bool>("ModifyAllMaterials", false, QUILL_MEMBER_POSITION(Self, ModifyAllMaterials)));
    list.Add(new ReferenceAttribute<float>("Duration", false, QUILL_MEMBER_POSITION(Self, Duration)));
    list.Add(new ReferenceAttribute<float>("FadeInTime", false, QUILL_MEMBER_POSITION(Self, FadeInTime)));
    list.Add(new ReferenceAttribute<float>("FadeOutTime", false, QUILL_MEMBER_POSITION(Self, FadeOutTime)));
}
QUILL_RTTI_DEFINE(MaterialEvent, fx::Event, MemoryTag::Effect, RTTICreate<MaterialEvent>,
                  &MaterialEvent::DeclareAttributes, nullptr)

EventInstance* MaterialEvent::CreateInstance(EffectInstance& owner, s32 eventIndex, u32 kindMask,
                                             const EffectTransform& parent, float scale, s32 worldIndex, s32 target)
{
    (void)scale;
    if ((kindMask & kEventMaterial) == 0)
        return nullptr;
    return new MaterialEventInstance(*this, parent, target, owner, eventIndex, worldIndex);
}

// The endless flag is read from the authored duration, so scaling cannot hide the -1.
MaterialEventInstance::MaterialEventInstance(const MaterialEvent& event, const EffectTransform& parent, s32 target_,
                                             EffectInstance& owner_, s32 eventIndex_, s32 worldIndex_)
    : EventInstance(parent, target_, owner_, eventIndex_, worldIndex_),
      m_duration(EventSupport::ScaledDuration(event.Duration, owner_.durationScale)), m_fadeInTime(event.FadeInTime),
      m_fadeOutTime(event.FadeOutTime), m_untilFinished(event.Duration == -1.0f)
{
    transform = event.Place(parent);
}

MaterialEventInstance::~MaterialEventInstance()
{
    // A finished instance has already released its layers, or was filtered out before it took one.
    if (m_state != kEventFinished)
        ReleaseMeshes();
}

void MaterialEventInstance::Start()
{
    const fx::Event* event = GetEvent();
    if (!event || IsEventFiltered(*event))
    {
        m_state = kEventFinished;
        return;
    }
    // The state must be running before this first Update, which otherwise returns without touching
    // a mesh.
    m_state = kEventRunning;
    (void)Update(0.0f);
}

float MaterialEventInstance::WeightAt(float e) const
{
    // A zero fade-in gives full weight from time zero without reaching the division. With a
    // fade-in of 1, a fade-out of 2 and a duration of 10, the weight is 0.5 at 0.5 and again at 9,
    // where (10 - 9) / 2 replaces the fade-in value.
    float w = e - m_fadeInTime >= 0.0f ? 1.0f : e / m_fadeInTime;
    if (!m_untilFinished && m_duration - m_fadeOutTime < e)
        w = m_fadeOutTime - 0.00001f >= 0.0f ? (m_duration - e) / m_fadeOutTime : 0.0f;
    return w;
}

void MaterialEventInstance::CollectMeshes(Array<CoRenderMesh*>& out)
{
    Entity* entity = EventSupport::FindEntity(target);
    CoTransform* root = entity ? CoTransform::Find(entity) : nullptr;
    if (!root)
        return;
    // The root goes in first so that the target's own mesh is included; entities without a mesh
    // are passed over.
    Array<CoTransform*> transforms(MemoryTag::Effect);
    transforms.Add(root);
    root->GetDescendants(transforms);
    for (CoTransform* placed : transforms)
        if (Entity* placedOwner = placed->GetOwner())
            if (auto* mesh = placedOwner->GetComponent<CoRenderMesh>())
                out.Add(mesh);
}

s32 MaterialEventInstance::Update(float dt)
{
    if (m_state != kEventRunning && m_state != kEventFinishing)
        return m_state;
    // The comparison is strict, so a pass at exactly the duration still writes its weight before a
    // later one stops the event.
    if (!m_untilFinished && m_duration < m_elapsed)
        Stop();
    else if (const auto* event = static_cast<const MaterialEvent*>(GetEvent()))
    {
        const float w = WeightAt(m_elapsed);
        Array<CoRenderMesh*> meshes(MemoryTag::Effect);
        CollectMeshes(meshes);
        for (CoRenderMesh* mesh : meshes)
        {
            const s32 id = s32(mesh->GetSerial());
            s32* held = m_layers.Find(id);
            // A missing entry and a released one both mean that this mesh needs a layer.
            if (!held || *held == -1)
            {
                const s32 layer = mesh->AcquireModifierSlot();
                if (layer < 0)
                    continue; // every layer of the mesh is taken
                m_layers.Set(id, layer);
                // Looked up again because the earlier pointer may be null and does not refer to
                // the entry just set.
                held = m_layers.Find(id);
            }
            // The layer stays held while covered, so this event takes over again once the layers
            // above are released.
            if (*held != TopLayer(*mesh))
                continue; // a later event holds the mesh
            MaterialModifierState* state = mesh->GetModifierState();
            // Tables are compared by address, so the modifiers are set again after another event's
            // table was in force, not on each update.
            if (!state || state->lastTable != &event->MaterialModifiers)
            {
                mesh->ClearMaterialModifiers();
                mesh->SetMaterialModifiers(event->MaterialModifiers, event->ModifyAllMaterials);
                state = mesh->GetModifierState();
            }
            if (state && state->lastTable == &event->MaterialModifiers)
                state->alpha = w;
        }
    }
    // Time advances after the weight is written, so a pass shows the weight from before its own
    // dt.
    m_elapsed += dt;
    return m_state;
}

void MaterialEventInstance::ReleaseMeshes()
{
    const auto* event = static_cast<const MaterialEvent*>(GetEvent());
    Array<CoRenderMesh*> meshes(MemoryTag::Effect);
    CollectMeshes(meshes);
    for (CoRenderMesh* mesh : meshes)
    {
        s32* held = m_layers.Find(s32(mesh->GetSerial()));
        if (!held || *held == -1)
            continue;
        const s32 layer = *held;
        *held = -1;
        mesh->ReleaseModifierSlot(layer);
        // The modifiers are cleared only if this event's table is the one applied; a later event's
        // table is left in place.
        const MaterialModifierState* state = mesh->GetModifierState();
        if (state && event && state->lastTable == &event->MaterialModifiers)
            mesh->ClearMaterialModifiers();
    }
    m_layers.Clear();
}

void MaterialEventInstance::Stop()
{
    if (m_state == kEventFinished)
        return;
    ReleaseMeshes();
    m_state = kEventFinished;
}

void MaterialEventInstance::Finish()
{
    if (m_untilFinished)
    {
        // An endless event gets a finite duration here. With a fade-in of 1 and a fade-out of 2 it
        // becomes 3, and the clock below is set to 1, where the fade-in is just complete, so the
        // weight falls from full.
        m_untilFinished = false;
        m_duration = m_fadeOutTime + m_fadeInTime;
    }
    m_state = kEventFinishing;
    m_elapsed = m_duration - m_fadeOutTime;
}

void MaterialEventInstance::SetTransform(const EffectTransform& moved)
{
    if (const fx::Event* event = GetEvent())
        transform = event->Place(moved);
}
