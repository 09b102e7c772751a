/*
 * Dresses an entity from an Outfit and undresses it again. The first outfit, a costume change and
 * SetOutfit all end in Wear, which strips the old outfit before it draws material replacements,
 * makes the accessories and hands the footstep layer to the locomotion. Accessories that
 * CreateAccessory completes are recorded with their attachment points, and ClearAccessories works
 * from those records on a change, a detach and destruction.
 */
#include "game/characters/CoOutfit.h"

#include "core/Log.h"
#include "core/Random.h"
#include "game/characters/CoInventory.h"
#include "game/characters/CoLocomotionCharacter.h"
#include "reflection/CoreAttributeValues.h"
#include "reflection/TypedAttribute.h"
#include "sim/CoTransform.h"
#include "sim/Entity.h"
#include "sim/Prototype.h"

QUILL_RTTI_DEFINE(CoOutfit, Component, MemoryTag::Object, RTTICreate<CoOutfit>, &CoOutfit::DeclareAttributes, nullptr)

namespace
{
// Accessories made while making an accessory (one that wears an outfit of its own). An outfit
// whose accessory wears that outfit again would nest without end; past this depth none is made.
constexpr u32 kDeepestAccessory = 4;
// Counted per thread, since the nesting it measures is that of calls: CreateAccessory raises it
// around Prototype::CreateEntity, so an outfit put on inside that call sees the higher value.
thread_local u32 t_accessoryDepth = 0;
} // namespace

CoOutfit::CoOutfit() : m_accessories(MemoryTag::Entity), m_materials(MemoryTag::Entity)
{
}

CoOutfit::~CoOutfit()
{
    // After a detach the list is already empty and this does nothing.
    ClearAccessories();
}

void CoOutfit::DeclareAttributes(AttributeArray& list)
{
    list.Add(new ReferenceAttribute<RsRef<Outfit>>("Outfit", false, QUILL_MEMBER_POSITION(CoOutfit, OutfitRef)));
    list.Add(new ReferenceAttribute<bool>("IsFemale", false, QUILL_MEMBER_POSITION(CoOutfit, IsFemale)));
    list.Add(new ReferenceAttribute<Name>("FakeOwnerClass", false, QUILL_MEMBER_POSITION(CoOutfit, FakeOwnerClass)));
}

CoOutfit* CoOutfit::Find(const Entity* entity)
{
    return entity != nullptr ? entity->GetComponent<CoOutfit>() : nullptr;
}

void CoOutfit::OnEntityReady()
{
    // The outfit the character was made with is what it wears without a costume.
    m_bareOutfit = OutfitRef;
    // Existing accessories or material choices mean something was put on before this call, and it
    // is kept rather than replaced.
    if (OutfitRef.IsValid() && m_accessories.IsEmpty() && m_materials.IsEmpty())
        Wear(Outfit::Get(OutfitRef));
}

void CoOutfit::OnDetached()
{
    ClearAccessories();
    ClearMaterialOverrides();
}

void CoOutfit::OnMessageReceived(Message& message)
{
    if (!RTTIType::IsKindOf(message.GetType(), CostumeChangedMessage::StaticType()))
        return;
    const CostumeChangedMessage& change = static_cast<const CostumeChangedMessage&>(message);
    m_costumeAlias = change.NewCostume;
    // The fallback when the costume is not found or the entity has no inventory: the character
    // returns to the outfit it was made with.
    RsRef<Outfit> next = m_bareOutfit;
    CoInventory* inventory = CoInventory::Find(GetOwner());
    if (const Costume* costume = inventory != nullptr ? inventory->FindCostume(change.NewCostume) : nullptr)
    {
        // Both conditions count: an upgraded costume that names no upgraded outfit keeps its
        // ordinary one.
        const bool upgraded = inventory->IsCostumeUpgraded(*costume) && costume->OutfitResourceUpgraded.IsValid();
        next = upgraded ? costume->OutfitResourceUpgraded : costume->OutfitRef;
    }
    SetOutfit(next, false);
}

void CoOutfit::SetOutfit(RsRef<Outfit> outfit, bool force)
{
    // Forcing the outfit already worn draws its materials afresh and makes its accessories anew.
    if (outfit == OutfitRef && !force)
        return;
    OutfitRef = outfit;
    Wear(Outfit::Get(outfit));
}

void CoOutfit::Wear(const Outfit* outfit)
{
    ClearMaterialOverrides();
    ClearAccessories();
    // Emptied first so that a null outfit also reaches the locomotion below, with an empty layer
    // in place of the previous outfit's.
    m_footstepLayer = Name();
    if (outfit != nullptr)
    {
        ApplyMaterialOverrides(*outfit);
        for (const AccessoryInfo& info : outfit->Accessories)
            CreateAccessory(info);
        m_footstepLayer = outfit->FootstepLayer;
    }
    if (CoLocomotionCharacter* legs = GetOwner() != nullptr ? GetOwner()->GetComponent<CoLocomotionCharacter>() : nullptr)
        legs->SetFootstepLayer(m_footstepLayer);
}

void CoOutfit::ApplyMaterialOverrides(const Outfit& outfit)
{
    ClearMaterialOverrides();
    RandomGenerator& random = Component::GetRandomGenerator(this);
    const Array<OutfitMaterialOverride>& candidates = outfit.MaterialOverrides;
    for (u32 i = 0; i < candidates.Count(); ++i)
    {
        // A material is settled at its first candidate with a positive total. Later entries for it
        // are skipped through m_materials, which is why the sums below can start at i instead of
        // 0.
        const Name& material = candidates[i].Material;
        bool seen = false;
        for (const MaterialChoice& choice : m_materials)
            seen = seen || choice.material == material;
        if (seen)
            continue;
        // One draw over the summed weights of this material's candidates.
        float total = 0.0f;
        for (u32 j = i; j < candidates.Count(); ++j)
            if (candidates[j].Material == material && candidates[j].Weight > 0.0f)
                total += candidates[j].Weight;
        // With no positive weight the material gets no choice at all, so it has no entry in
        // m_materials.
        if (total <= 0.0f)
            continue;
        // With weights 1 and 3 the total is 4. A draw of 0.5 falls below zero at the first
        // candidate and takes it; a draw of 2.5 leaves 1.5 after the first and -1.5 after the
        // second, which is taken.
        float draw = random.NextFloatRange(0.0f, total);
        MaterialChoice choice{material, Name()};
        for (u32 j = i; j < candidates.Count(); ++j)
        {
            if (candidates[j].Material != material || candidates[j].Weight <= 0.0f)
                continue;
            // Stored before the draw is tested, so if rounding or a draw equal to the total never
            // brings it below zero, the last candidate with a positive weight stands.
            choice.replacement = candidates[j].Replacement;
            draw -= candidates[j].Weight;
            if (draw < 0.0f)
                break;
        }
        m_materials.Add(choice);
    }
}

Entity* CoOutfit::CreateAccessory(const AccessoryInfo& info)
{
    Entity* wearer = GetOwner();
    CoTransform* place = wearer != nullptr ? wearer->GetTransform() : nullptr;
    if (place == nullptr || !info.Prototype)
        return nullptr;
    const quat rotation = place->GetWorldRotation();
    // The accessory's offset is in the wearer's space, so it turns with the wearer before it is
    // added to the world position.
    const vec3 position = place->GetWorldPosition() + quat::Rotate(rotation, info.Position);
    CoSkeleton* wearerSkeleton = wearer->GetComponent<CoSkeleton>();
    const bool hangs = !info.AttachmentGroup.IsEmpty();
    // Asked before the entity is made, so a full group costs no creation. An accessory without a
    // group needs neither a free point nor a wearer's skeleton.
    if (hangs && (wearerSkeleton == nullptr || !wearerSkeleton->HasFreeAttachmentPoint(info.AttachmentGroup)))
    {
        Log::Get().Printf(kLogGame, kLogWarning, "outfit: no free attachment point \"%s\" for an accessory of \"%s\"",
                          info.AttachmentGroup.Text(), wearer->GetName().Text());
        return nullptr;
    }
    // The outermost wearer creates at depth 0 and its accessory's own outfit at depth 1, so
    // creation goes ahead at depths 0 to 3 and is refused at 4.
    if (t_accessoryDepth >= kDeepestAccessory)
    {
        Log::Get().Printf(kLogGame, kLogWarning, "outfit: accessories of \"%s\" nest too deep; its outfit wears itself",
                          wearer->GetName().Text());
        return nullptr;
    }
    ++t_accessoryDepth;
    Entity* accessory = Prototype::CreateEntity(wearer->GetWorld(), info.Prototype.Get(), wearer->GetDomain(), true,
                                                position, rotation, 1.0f);
    --t_accessoryDepth;
    if (accessory == nullptr)
        return nullptr;
    AttachmentPointRef point;
    if (hangs)
    {
        // The wearer's skeleton cannot be null here, because a hanging accessory without one has
        // already returned above.
        point = wearerSkeleton->AcquireAttachmentPoint(info.AttachmentGroup, accessory, position);
        if (!point.AttachEntity(accessory))
        {
            // No transform to hang (or no joint for the point): nothing is left half worn.
            Log::Get().Printf(kLogGame, kLogWarning, "outfit: an accessory of \"%s\" cannot hang from \"%s\"",
                              wearer->GetName().Text(), info.AttachmentGroup.Text());
            // The accessory is not yet in m_accessories, so ClearAccessories would not find it;
            // the point and the entity both have to be given up here.
            point.Release();
            accessory->Destroy();
            return nullptr;
        }
    }
    if (CoSkeleton* own = accessory->GetComponent<CoSkeleton>())
    {
        // A figure on a rig of its own plays the wearer's clips through its map; one on the
        // wearer's rig (or on none) shares the wearer's pose.
        if (own->GetRig() != nullptr && wearerSkeleton != nullptr && own->GetRig() != wearerSkeleton->GetRootRig())
            own->SetLeader(wearer, info.FollowMap, 0.0f);
        else
            own->AttachToSkeleton(wearer);
    }
    Accessory& record = m_accessories[m_accessories.AddDefault()];
    EntityRef::FromObject(accessory, record.entity);
    record.point = point;
    return accessory;
}

void CoOutfit::ClearAccessories()
{
    for (Accessory& accessory : m_accessories)
    {
        // Released outside the entity test, so the point comes free even when the accessory has
        // already gone by other means.
        accessory.point.Release();
        if (Entity* entity = accessory.entity.Get())
        {
            // Its copies of the wearer's playback go now, not when the deferred destroy runs.
            if (CoSkeleton* own = entity->GetComponent<CoSkeleton>())
                own->SetLeader(nullptr, RsRef<AnimMap>(), 0.0f);
            entity->Destroy();
        }
    }
    m_accessories.Resize(0);
}
