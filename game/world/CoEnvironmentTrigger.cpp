/*
 * Pushes environment layers when the local player enters, reweights them each tick by depth inside
 * the volume, and takes them off through Release. NotifyListeners creates the layers and records
 * the occupant, Tick feeds GetEdgeFactor into ApplyWeight, and every way out (leaving, activation
 * change, detaching, destruction) ends in Release. The handles in m_overrides and m_reverbZone are
 * the only link to what was pushed, so they must last until then. The modifier objects belong to
 * this component and are deleted only after the set that uses them has been removed.
 */
#include "game/world/CoEnvironmentTrigger.h"

#include "game/rules/EnvironmentManager.h"
#include "game/rules/QuillRules.h"
#include "reflection/AttributeModifier.h"
#include "reflection/ContainerAttributes.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/ObjectAttributeValue.h"
#include "reflection/TypedAttribute.h"
#include "sim/Entity.h"
#include "sim/SimWorld.h"
#include "world/environment/AudioEnvironment.h"
#include "world/environment/Climate.h"

#include <cmath>

QUILL_RTTI_DEFINE(CoEnvironmentTrigger, CoPlayerTrigger, MemoryTag::Object, RTTICreate<CoEnvironmentTrigger>,
                  &CoEnvironmentTrigger::DeclareAttributes, nullptr)

void DestroyModifiers(Array<AttributeModifier*>& modifiers)
{
    for (AttributeModifier* modifier : modifiers)
        delete modifier;
    // The list is emptied because both OnDetached and the destructor come here; the second pass
    // then finds nothing to delete.
    modifiers.Free();
}

void EnvironmentOverrides::SetWeight(float weight) const
{
    // The environment manager and the scene are checked separately, so one being absent does not
    // keep the other from getting its weight.
    if (EnvironmentManager* environment = EnvironmentManager::Get())
    {
        environment->SetClimateWeight(climate, weight);
        environment->SetAudioEnvironmentWeight(audio, weight);
    }
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetModifierSetWeight(modifiers, weight);
}

void EnvironmentOverrides::Remove()
{
    if (EnvironmentManager* environment = EnvironmentManager::Get())
    {
        environment->RemoveClimate(climate);
        environment->RemoveAudioEnvironment(audio);
    }
    if (SceneGraph* scene = SceneGraph::Get())
        scene->RemoveModifierSet(modifiers);
    modifiers = ModifierSetHandle();
}

CoEnvironmentTrigger::CoEnvironmentTrigger()
    : CoPlayerTrigger(true), m_postModifiers(MemoryTag::Object), m_fogModifiers(MemoryTag::Object),
      m_perfModifiers(MemoryTag::Object)
{
}

CoEnvironmentTrigger::~CoEnvironmentTrigger()
{
    // Takes the modifier set off the scene before the modifiers it was built from are deleted.
    Release();
    DestroyModifiers(m_postModifiers);
    DestroyModifiers(m_fogModifiers);
    DestroyModifiers(m_perfModifiers);
}

void CoEnvironmentTrigger::DeclareAttributes(AttributeArray& list)
{
    using Self = CoEnvironmentTrigger;
    list.Add(new ReferenceAttribute<RsRef<Climate>>("ClimateOverride", false,
                                                    QUILL_MEMBER_POSITION(Self, m_climateOverride)));
    list.Add(new ReferenceAttribute<bool>("SetDefaultClimate", false, QUILL_MEMBER_POSITION(Self, m_setDefaultClimate)));
    list.Add(new AccessorAttribute<float, Self>("EdgeWidth", false, &Self::GetEdgeWidth, &Self::SetEdgeWidth));
    list.Add(new ReferenceAttribute<RsRef<AudioEnvironment>>("AudioEnvironment", false,
                                                             QUILL_MEMBER_POSITION(Self, m_audioEnvironment)));
    list.Add(new ReferenceAttribute<bool>("SetDefaultAudioEnvironment", false,
                                          QUILL_MEMBER_POSITION(Self, m_setDefaultAudioEnvironment)));
    list.Add(new ReferenceAttribute<Array<AttributeModifier*>>("PostModifiers", false,
                                                               QUILL_MEMBER_POSITION(Self, m_postModifiers)));
    list.Add(new ReferenceAttribute<Array<AttributeModifier*>>("FogModifiers", false,
                                                               QUILL_MEMBER_POSITION(Self, m_fogModifiers)));
    list.Add(new ReferenceAttribute<Array<AttributeModifier*>>("PerfModifiers", false,
                                                               QUILL_MEMBER_POSITION(Self, m_perfModifiers)));
}

void CoEnvironmentTrigger::SetEdgeWidth(const float& width)
{
    // Stores the inverse so that the per-tick factor needs only a multiplication. Widths below
    // 0.001, including zero and negative ones, count as 0.001, which limits the inverse to 1000
    // and avoids a division by zero; GetEdgeWidth then reports 0.001.
    m_inverseEdgeWidth = 1.0f / std::fmax(width, 0.001f);
}

float CoEnvironmentTrigger::GetEdgeFactor(Entity* entity)
{
    CoTransform* transform = entity != nullptr ? entity->GetTransform() : nullptr;
    if (transform == nullptr)
        return 0.0f;
    // The same frame as the containment test: the box turns with the volume.
    vec3 local = transform->GetWorldPosition() - GetWorldPosition();
    if (GetShapeKind() == kShapeBox)
        local = quat::InverseRotate(GetWorldRotation(), local);
    // The signed distance is negative inside, so negating it gives the depth. With the default
    // inverse of 0.1 (a width of 10), a depth of 3 gives 0.3, a depth of 12 gives 1.2 and is
    // capped at 1, and a point outside gives a negative value that becomes 0.
    const float f = m_inverseEdgeWidth * -SignedDistance(local);
    return f > 0.0f ? std::fmin(f, 1.0f) : 0.0f;
}

void CoEnvironmentTrigger::NotifyListeners(const Array<OverlapHit>& entered, const Array<OverlapHit>& left)
{
    CoPlayerTrigger::NotifyListeners(entered, left);
    // Exits are handled before entries, so a player in both lists has the old layers released
    // before new ones are pushed. A hit whose entity no longer exists is treated as the occupant
    // leaving. One release takes everything off, hence the break.
    for (OverlapHit hit : left)
        if (hit.entity.Get() == nullptr || hit.entity == m_occupant)
        {
            Release();
            break;
        }
    QuillRules* rules = QuillRules::GetCurrentQuill();
    Entity* local = rules != nullptr ? rules->GetLocalPlayer() : nullptr;
    if (local == nullptr)
        return;
    bool found = false;
    // Other entities that enter are ignored; without the local player among them nothing is
    // pushed.
    for (OverlapHit hit : entered)
        found = found || hit.entity.Get() == local;
    if (!found)
        return;

    const float c = GetEdgeFactor(local);
    if (EnvironmentManager* environment = EnvironmentManager::Get())
    {
        // A default is set without a slot or weight, so Release has no handle to take it back
        // with. A pushed climate starts at the current edge factor rather than at full strength.
        // The audio environment below follows the same scheme.
        if (m_setDefaultClimate)
            environment->SetDefaultClimate(m_climateOverride.GetWord());
        else if (m_climateOverride.IsValid())
            environment->PushClimate(m_overrides.climate, m_climateOverride.GetWord(), c);
        if (m_setDefaultAudioEnvironment)
            environment->SetDefaultAudioEnvironment(m_audioEnvironment.GetWord());
        else if (m_audioEnvironment.IsValid())
            environment->PushAudioEnvironment(m_overrides.audio, m_audioEnvironment.GetWord(), c);
    }
    if (SceneGraph* scene = SceneGraph::Get())
        scene->AddModifierSet(m_postModifiers, m_overrides.modifiers, m_fogModifiers, m_perfModifiers, c, false);

    // A zone that is still live is kept rather than pushed twice. A new one needs a loaded audio
    // environment with a reverb preset and a volume of some size; for shapes other than a sphere
    // the size is the length of the half extents, so (3, 4, 0) counts as 5.
    if (!Audio::IsReverbLayerLive(m_reverbZone))
    {
        const AudioEnvironment* loaded = AudioEnvironment::GetLoaded(m_audioEnvironment);
        const float radius = GetShapeKind() == kShapeSphere ? GetSphere().radius : GetHalfExtents().Length();
        if (loaded != nullptr && !loaded->ReverbPreset.IsEmpty() && radius > 0.00001f)
            m_reverbZone = Audio::PushReverbLayer(loaded->ReverbPreset);
    }
    // The push above takes no weight, so it is given here, and a zone that was kept gets the new
    // weight as well.
    Audio::SetReverbLayerWeight(m_reverbZone, c);
    // From here on Tick follows this entity, and a later exit is matched against it.
    EntityRef::FromObject(local, m_occupant);
}

bool CoEnvironmentTrigger::IsOccupantInside()
{
    Entity* occupant = m_occupant.Get();
    return occupant != nullptr && IsOccupied();
}

void CoEnvironmentTrigger::ApplyWeight(float weight)
{
    m_overrides.SetWeight(weight);
    Audio::SetReverbLayerWeight(m_reverbZone, weight);
}

void CoEnvironmentTrigger::Tick(float dt)
{
    // Calls the transform's tick directly and does the contents update itself, so the weight below
    // is worked out after that update. Contents are not updated until the world's tick counter
    // reaches 2.
    CoTransform::Tick(dt);
    const SimWorld* world = GetOwner() != nullptr ? GetOwner()->GetWorld() : nullptr;
    if (IsActive() && world != nullptr && world->GetTickCounter() > 1)
        UpdateContents();
    if (IsOccupantInside())
        ApplyWeight(GetEdgeFactor(m_occupant.Get()));
}

void CoEnvironmentTrigger::Release()
{
    // Several paths can reach this in a row, for example detaching and then destruction, so each
    // step also has to cope with handles that are already empty.
    m_overrides.Remove();
    Audio::RemoveReverbLayer(m_reverbZone);
    m_occupant.Release();
}

void CoEnvironmentTrigger::ClearContentsAndRelease()
{
    ClearContents();
    Release();
}

void CoEnvironmentTrigger::OnActiveChanged()
{
    ClearContentsAndRelease();
}

void CoEnvironmentTrigger::OnDetached()
{
    CoPlayerTrigger::OnDetached(); // deactivates (clearing and releasing) and drops the listeners
    // The layers must be gone before the modifiers are deleted below.
    ClearContentsAndRelease();
    DestroyModifiers(m_postModifiers);
    DestroyModifiers(m_fogModifiers);
    DestroyModifiers(m_perfModifiers);
}
